/*
 * Builds the card, temporary folder and app data that installation tests work on, runs
 * installations there and compares the resulting files. SetUp puts everything under one scratch
 * folder, while app starts as the sample folder shared by the tests; helpers that alter data first
 * switch app to a copy under root. The device table supplies host and saved paths apart from the
 * installation's entries, so tests can check one against the other. Problems inside helpers are
 * reported as test failures but do not end the calling test, which goes on with an empty path,
 * empty bytes or row 0.
 */
#include "tests/install/TestCard.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "app/SelectionController.h"
#include "catalogue/Catalogue.h"
#include "install/InstallEntries.h"
#include "install/InstallPlanner.h"
#include "tools/pe/PeWriter.h"

namespace norvel::test {

namespace {

constexpr std::string_view kManual = "사용자 매뉴얼";
// Devices share this folder but not always the program in it: 514 has GiNi_CNS.exe there and 515
// has GiNi_DCNS.exe.
constexpr std::string_view kGiNi = "SpeedNavi_GiNi/Bin";

// clang-format off
constexpr HookedDevice kHookedDevices[] = {
    {5, "mips", "AutoLauncher.exe", kManual, "ManualViewer.exe", "ManualViewer_.exe"},
    {8, "mips", "AutoLauncher.exe", kManual, "ManualViewer.exe", "ManualViewer_.exe"},
    {9, "mips", "AutoLauncher.exe", kManual, "ManualViewer.exe", "ManualViewer_.exe"},
    {12, "mips", "AutoLauncher.exe", kManual, "ManualViewer.exe", "ManualViewer_.exe"},
    {6, "arm", "AutoLauncher-ACCheck.exe", kManual, "ManualViewer.exe", "ManualViewer_.exe"},
    {13, "arm", "AutoLauncher.exe", "GPS", "GPS.exe", "GPS_.exe"},
    {17, "arm", "AutoLauncher.exe", "GPS", "GPS.exe", "GPS_.exe"},
    {514, "arm", "AutoLauncher-CNS01.exe", kGiNi, "GiNi_CNS.exe", "GiNi_CNS_.exe"},
    {521, "arm", "AutoLauncher-CNS01.exe", kGiNi, "GiNi_CNS.exe", "GiNi_CNS_.exe"},
    {522, "arm", "AutoLauncher-CNS01.exe", kGiNi, "GiNi_CNS.exe", "GiNi_CNS_.exe"},
    {523, "arm", "AutoLauncher-CNS01.exe", kGiNi, "GiNi_CNS.exe", "GiNi_CNS_.exe"},
    {517, "arm", "HookLauncher-CNS01.exe", kGiNi, "GiNi_CNS.exe", "GiNi_CNS_.exe"},
    {525, "arm", "HookLauncher-CNS01.exe", kGiNi, "GiNi_CNS.exe", "GiNi_CNS_.exe"},
    {529, "arm", "HookLauncher-CNS01.exe", kGiNi, "GiNi_CNS.exe", "GiNi_CNS_.exe"},
    {515, "arm", "HookLauncher-CNS01.exe", kGiNi, "GiNi_DCNS.exe", "GiNi_DCNS_.exe"},
    {516, "arm", "HookLauncher-CNS01.exe", kGiNi, "GiNi_DCNS.exe", "GiNi_DCNS_.exe"},
    {520, "arm", "HookLauncher-CNS01.exe", kGiNi, "GiNi_DCNS.exe", "GiNi_DCNS_.exe"},
    {519, "arm", "HookLauncher-CNS01.exe", kGiNi, "GiNi_DCNS.exe", "GiNi_DCNS_.exe"},
    {530, "arm", "HookLauncher-CNS02.exe", kGiNi, "GiNi_DCNS.exe", "GiNi_DCNS_.exe"},
    {524, "arm", "HookLauncher-CNS02.exe", "Atlan/APP", "Atlan.exe", "Atlan_.exe"},
    {531, "arm", "HookLauncher-CNS02.exe", "Atlan/APP", "Atlan.exe", "Atlan_.exe"},
    {533, "arm", "HookLauncher-CNS02.exe", "Atlan/APP", "Atlan.exe", "Atlan_.exe"},
    {526, "arm", "HookLauncher-CNS02.exe", "GNX/Bin", "GNXNaviApp_KR.exe", "GNXNaviApp_KR_.exe"},
    {527, "arm", "HookLauncher-CNS02.exe", "GNX/Bin", "GNXNaviApp_KR.exe", "GNXNaviApp_KR_.exe"},
    {2560, "arm", "HookLauncher-CNS01.exe", "softmanNavi/Bin", "softman.exe", "softman_.exe"},
    {2561, "arm", "HookLauncher-CNS01.exe", "softmanNavi/Bin", "softman.exe", "softman_.exe"},
    {768, "arm", "HookLauncher-SOC01.exe", kGiNi, "GiNi_CSOC.exe", "GiNi_CSOC_.exe"},
    {769, "arm", "HookLauncher-SOC01.exe", kGiNi, "GiNi_CSOC.exe", "GiNi_CSOC_.exe"},
    {770, "arm", "HookLauncher-SOC01.exe", kGiNi, "GiNi_CSOC.exe", "GiNi_CSOC_.exe"},
    {776, "arm", "HookLauncher-SOC01.exe", kGiNi, "GiNi_CSOC.exe", "GiNi_CSOC_.exe"},
    {777, "arm", "HookLauncher-SOC01.exe", kGiNi, "GiNi_CSOC.exe", "GiNi_CSOC_.exe"},
    {779, "arm", "HookLauncher-SOC01.exe", kGiNi, "GiNi_CSOC.exe", "GiNi_CSOC_.exe"},
    {780, "arm", "HookLauncher-SOC01.exe", kGiNi, "GiNi_CSOC.exe", "GiNi_CSOC_.exe"},
    {781, "arm", "HookLauncher-SOC01.exe", kGiNi, "GiNi_CSOC.exe", "GiNi_CSOC_.exe"},
    {782, "arm", "HookLauncher-SOC01.exe", kGiNi, "GiNi_CSOC.exe", "GiNi_CSOC_.exe"},
    {3846, "arm", "HookLauncher-SOC01.exe", kGiNi, "GiNi_CSOC.exe", "GiNi_CSOC_.exe"},
    {771, "arm", "HookLauncher-SOC01.exe", kGiNi, "GiNi_DHMNS.exe", "GiNi_DHMNS_.exe"},
    {775, "arm", "HookLauncher-SOC01.exe", kGiNi, "GiNi_DSO.exe", "GiNi_DSO_.exe"},
    {3842, "arm", "HookLauncher-SOC01.exe", kGiNi, "GiNi_CSS.exe", "GiNi_CSS_.exe"},
    {1792, "arm", "HookLauncher-HSD01.exe", kGiNi, "GiNi_CSS.exe", "GiNi_CSS_.exe"},
    {1793, "arm", "HookLauncher-HSD01.exe", kGiNi, "GiNi_CSS.exe", "GiNi_CSS_.exe"},
    {1794, "arm", "HookLauncher-HSD01.exe", kGiNi, "GiNi_CSS.exe", "GiNi_CSS_.exe"},
    {2048, "arm", "HookLauncher-HSD01.exe", kGiNi, "GiNi_CW.exe", "GiNi_CW_.exe"},
    {2051, "arm", "HookLauncher-HSD01.exe", kGiNi, "GiNi_CW.exe", "GiNi_CW_.exe"},
    {2052, "arm", "HookLauncher-HSD01.exe", kGiNi, "GiNi_CW.exe", "GiNi_CW_.exe"},
    {2054, "arm", "HookLauncher-HSD01.exe", kGiNi, "GiNi_CW.exe", "GiNi_CW_.exe"},
    {2049, "arm", "HookLauncher-HSD01.exe", kGiNi, "GiNi_DW.exe", "GiNi_DW_.exe"},
    {2050, "arm", "HookLauncher-HSD01.exe", kGiNi, "GiNi_DW.exe", "GiNi_DW_.exe"},
    {2053, "arm", "HookLauncher-HSD01.exe", kGiNi, "GiNi_DW.exe", "GiNi_DW_.exe"},
    {2055, "arm", "HookLauncher-HSD01.exe", kGiNi, "GiNi_DW.exe", "GiNi_DW_.exe"},
    {2304, "arm", "HookLauncher-HSD01.exe", kGiNi, "GiNi_CAV.exe", "GiNi_CAV_.exe"},
    {2308, "arm", "HookLauncher-HSD01.exe", kGiNi, "GiNi_CAV.exe", "GiNi_CAV_.exe"},
    {2312, "arm", "HookLauncher-HSD01.exe", kGiNi, "GiNi_CAV.exe", "GiNi_CAV_.exe"},
    {2305, "arm", "HookLauncher-HSD01.exe", kGiNi, "GiNi_DMU.exe", "GiNi_DMU_.exe"},
    {2314, "arm", "HookLauncher-HSD01.exe", kGiNi, "GiNi_DMU.exe", "GiNi_DMU_.exe"},
    {2315, "arm", "HookLauncher-HSD01.exe", kGiNi, "GiNi_DMU.exe", "GiNi_DMU_.exe"},
};
// clang-format on

// Any fixed moment: it only decides which rows the lists mark as new.
constexpr std::int64_t kNow = 1700000000;

// Turns a catalogue id into its row number. An unknown id fails the test but still returns row 0,
// so that the caller can index the table.
template <typename Row>
int RowOf(std::span<const Row> table, std::int32_t id, const char* what) {
    const std::optional<int> row = FindRowById(table, id);
    if (!row) {
        ADD_FAILURE() << what << " " << id << " is not in the catalogue";
    }
    return row.value_or(0);
}

}  // namespace

std::span<const HookedDevice> HookedDevices() {
    return kHookedDevices;
}

// Returns a pointer into the static table, valid for the whole run, or null for a device whose
// host program is not replaced, such as 262, where the launcher becomes the trip program instead.
const HookedDevice* FindHookedDevice(std::int32_t navigation) {
    const auto it = std::find_if(std::begin(kHookedDevices), std::end(kHookedDevices),
                                 [navigation](const HookedDevice& d) { return d.navigation == navigation; });
    return it == std::end(kHookedDevices) ? nullptr : &*it;
}

const fs::path& SampleAppFolder() {
    return SmallSampleAppFolder();
}

// A missing file or a folder fails the test and reads as empty, so two missing files compare equal
// but the test does not pass.
std::string ReadBytes(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        ADD_FAILURE() << "no file " << path;
        return {};
    }
    return ReadFile(path);
}

// Tests write to paths such as TRIP/Trip.exe on an empty card, so they depend on the parent
// folders being created here.
void WriteBytes(const fs::path& path, std::string_view bytes) {
    WriteFile(path, std::string(bytes));
}

// Reading stays allowed, so HasBytes can still examine the file later. A failed ASSERT returns
// from this function only, not from the test that called it.
void MakeReadOnly(const fs::path& path) {
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0) << path;
}

::testing::AssertionResult HasBytes(const fs::path& file, std::string_view expected) {
    // Checked here and not left to ReadBytes, which would record a failure of its own; this way
    // the caller alone decides what a missing file means.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        return ::testing::AssertionFailure() << "no file " << file;
    }
    const std::string actual = ReadBytes(file);
    if (actual == expected) {
        return ::testing::AssertionSuccess();
    }
    // With both ends given, the comparison stops at the shorter text. For abc against an expected
    // abcd the message says 3 bytes instead of 4, differing from byte 3.
    const auto [differs, unused] =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return ::testing::AssertionFailure()
           << file << " holds " << actual.size() << " bytes instead of " << expected.size()
           << ", differing from byte " << (differs - actual.begin());
}

::testing::AssertionResult SameBytes(const fs::path& file, const fs::path& original) {
    // A missing original would otherwise read as empty and match an empty file.
    std::error_code ec;
    if (!fs::is_regular_file(original, ec)) {
        return ::testing::AssertionFailure() << "no file " << original;
    }
    return HasBytes(file, ReadBytes(original)) << " (the bytes of " << original << ")";
}

// Lists files and folders of every depth relative to root, with forward slashes: a card holding
// only Atlan/APP/Atlan.exe gives Atlan, Atlan/APP and Atlan/APP/Atlan.exe. A root that cannot be
// opened gives an empty set.
std::set<std::string> Entries(const fs::path& root) {
    std::set<std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        entries.insert(fs::relative(it->path(), root).generic_string());
    }
    return entries;
}

void WriteProgram(const fs::path& path, const std::optional<std::string>& product, std::uint32_t seed,
                  std::uint64_t totalSize) {
    PeImage pe;
    pe.machine = PeMachine::Arm;
    // The seed sets the payload, so programs written for different devices can be told apart by
    // their bytes.
    pe.payloadSeed = seed;
    pe.totalSize = totalSize;
    // Tests whether a product was given, not whether it has text: an empty name still gets version
    // information.
    if (product) {
        pe.version = SimplePeVersion(*product, "2, 1, 0, 7", PeTranslation{0x0412, 0x04B0});
    }
    // Placing a program on an empty card thereby also creates the host folder that the
    // installation looks for.
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(WritePe(path, pe)) << path;
}

// Selects through SelectionController, as opposed to Rows, which fills the state by hand. If the
// ids cannot be chosen the test fails, and the state reached so far is returned.
SelectionState Choose(std::int32_t trip, std::int32_t vehicle, std::int32_t navigation,
                      std::optional<std::int32_t> key) {
    SelectionController controller(kNow);
    if (const std::optional<std::string> error =
            ChooseByIds(controller, IdChoice{trip, vehicle, navigation, key})) {
        ADD_FAILURE() << *error;
    }
    SelectionState state = controller.State();
    return state;
}

// Takes the rows straight from the catalogue without asking SelectionController whether they go
// together. The two flags therefore have to be derived here from the navigation row, as nothing
// else sets them.
SelectionState Rows(std::int32_t trip, std::int32_t vehicle, std::int32_t navigation, std::int32_t key) {
    SelectionState state;
    state.tripRow = RowOf(TripTypes(), trip, "trip type");
    state.vehicleRow = RowOf(Vehicles(), vehicle, "vehicle");
    state.navRow = RowOf(NavigationDevices(), navigation, "navigation");
    state.keyRow = RowOf(KeyKits(), key, "key kit");
    const Navigation& nav = NavigationDevices()[state.navRow];
    state.navIsMips = nav.cpu != 0;
    state.navIsSerial = nav.link != 0;
    return state;
}

void InstallTest::SetUp() {
    app = SampleAppFolder();
    scratch_.emplace("norvel-install-card");
    root = scratch_->path();
    card = root / "card";
    tmp = root / "tmp";
    fs::create_directory(card);
    fs::create_directory(tmp);
    // The tmp folder has to exist by now, since the standard library reports an error when TMPDIR
    // names no directory.
    tmpdir_.emplace("TMPDIR", tmp.string());
}

void InstallTest::TearDown() {
    // Released before the scratch folder, in the reverse order of SetUp, because the overridden
    // TMPDIR points into that folder.
    tmpdir_.reset();
    scratch_.reset();
}

bool InstallTest::Install(const SelectionState& state) {
    // The drive list hands over the card's root with a trailing separator.
    return Install(state, card / "");
}

bool InstallTest::Install(const SelectionState& state, const fs::path& drive) {
    // The launcher of the device, as the installation's entries name it.
    launcherSource.clear();
    // A state that yields no choice leaves launcherSource empty; the engine is still run and
    // decides the outcome itself.
    if (const std::optional<InstallChoice> choice = ChoiceOf(state)) {
        for (const InstallEntry& entry :
             InstallEntriesFor(*choice->trip, *choice->vehicle, *choice->navigation)) {
            if (entry.kind == EntryKind::kHostProgram || entry.kind == EntryKind::kTripProgram) {
                // Worked out before the run, so it names the launcher even when the installation
                // fails. Source uses the current app, so a test has to switch its app folder
                // before calling Install.
                launcherSource = Source(choice->navIsMips ? "mips" : "arm", entry.source);
            }
        }
    }
    InstallOutcome outcome = engine.Run(state, app, drive, progress_);
    // The previous code is passed in because a failure may bring none of its own; the code shown
    // before then stays. This needs the complete outcome, so the details are moved out only
    // afterwards.
    installErrorCode = ShownInstallCode(outcome, installErrorCode);
    details = std::move(outcome.details);
    return outcome.success;
}

bool InstallTest::CardHas(std::string_view relative) const {
    std::error_code ec;
    // The status is that of the entry itself, so a link whose target is missing still counts as
    // present.
    return fs::exists(fs::symlink_status(OnCard(relative), ec));
}

void InstallTest::PutOnCard(std::string_view relative, std::string_view bytes) {
    WriteBytes(OnCard(relative), bytes);
}

// Remembers the bytes as they are at this moment, so call it after the last intended write to the
// file.
void InstallTest::Guard(const fs::path& file) {
    guarded_.emplace_back(file, ReadBytes(file));
}

void InstallTest::MakeReadOnlyAndGuard(const fs::path& file) {
    MakeReadOnly(file);
    Guard(file);
}

void InstallTest::PutReadOnlyOnCard(std::string_view relative, std::string_view bytes) {
    PutOnCard(relative, bytes);
    MakeReadOnlyAndGuard(OnCard(relative));
}

// Compares contents only: a file that was deleted, replaced by a folder or rewritten fails, a
// changed mode does not. Call it before ResetCard, which empties the list.
void InstallTest::CheckGuardedFiles() const {
    for (const auto& [file, bytes] : guarded_) {
        EXPECT_TRUE(HasBytes(file, bytes)) << "changed";
    }
}

// Guarded files are forgotten together with the card, or later checks would look for files that
// are gone. The app folder, launcherSource and installErrorCode keep their values across a reset.
void InstallTest::ResetCard() {
    RemoveTree(card);
    fs::create_directory(card);
    guarded_.clear();
}

// Only forms the path and creates nothing: 514 gives SpeedNavi_GiNi/Bin/GiNi_CNS.exe on the card.
fs::path InstallTest::HostProgram(std::int32_t navigation) const {
    const HookedDevice* device = FindHookedDevice(navigation);
    if (device == nullptr) {
        ADD_FAILURE() << "navigation " << navigation << " has no host program";
        return {};
    }
    return OnCard(device->hostFolder) / device->hostProgram;
}

// The name the program gets when the launcher takes its place: for 514 GiNi_CNS_.exe, in the same
// folder as the host program.
fs::path InstallTest::SavedProgram(std::int32_t navigation) const {
    const HookedDevice* device = FindHookedDevice(navigation);
    if (device == nullptr) {
        ADD_FAILURE() << "navigation " << navigation << " has no host program";
        return {};
    }
    return OnCard(device->hostFolder) / device->savedHostProgram;
}

fs::path InstallTest::PlaceHostProgram(std::int32_t navigation, const std::optional<std::string>& product,
                                       std::uint64_t totalSize) {
    const fs::path host = HostProgram(navigation);
    // Host seeds run from 1005 for device 5 to 4846 for 3846, and PlaceSavedProgram starts at
    // 5005, so a host program and a saved one never share a seed.
    WriteProgram(host, product, 1000u + static_cast<std::uint32_t>(navigation), totalSize);
    return host;
}

// Puts on the card what an installation for this device expects to find. Devices outside the table
// need no host program, and 2816 gets a version file instead.
void InstallTest::PrepareCardFor(std::int32_t navigation) {
    if (FindHookedDevice(navigation) != nullptr) {
        PlaceHostProgram(navigation);
    }
    if (navigation == 2816) {
        PutOnCard("HMS/Data/Version.dat", "GI800M 1.0.3");
    }
}

fs::path InstallTest::PlaceSavedProgram(std::int32_t navigation) {
    const fs::path saved = SavedProgram(navigation);
    WriteProgram(saved, "Navigation (earlier)", 5000u + static_cast<std::uint32_t>(navigation));
    return saved;
}

// Follows app, so the result changes once OwnAppFolder has switched it; whether the file exists is
// not checked.
fs::path InstallTest::Source(std::string_view processor, std::string_view name) const {
    return app / "Data" / std::string(processor) / std::string(name);
}

fs::path InstallTest::DataFile(std::string_view name) const {
    return app / "Data" / std::string(name);
}

void InstallTest::OwnAppFolder() {
    const fs::path own = root / "app";
    // The copy is made once per test, so changes made by earlier calls survive later ones.
    if (!fs::exists(own)) {
        // Links are enough for files the test only removes; DataToChange gives a file its own copy.
        std::error_code ec;
        // Linked files share their contents and mode with the sample folder. Removing one here is
        // harmless to the sample, but writing to it or changing its mode would alter the sample
        // too.
        fs::copy(SampleAppFolder(), own, fs::copy_options::recursive | fs::copy_options::create_hard_links,
                 ec);
        if (ec) {
            // Hard links fail, for example, across file systems. Whatever was made by then has to
            // go, because the plain copy stops at files that already exist.
            RemoveTree(own);
            fs::copy(SampleAppFolder(), own, fs::copy_options::recursive);
        }
    }
    app = own;
}

fs::path InstallTest::DataToChange(std::string_view relative) {
    OwnAppFolder();
    const fs::path file = app / "Data" / std::string(relative);
    const fs::path copy = fs::path(file.string() + ".copy");
    // The copy is a separate file, and the rename puts it in place of the link without touching
    // the sample's file. Opening the link for writing would have changed both.
    fs::copy_file(file, copy);
    fs::rename(copy, file);
    return file;
}

void InstallTest::DropFromData(std::string_view relative) {
    OwnAppFolder();
    // Removal reports false for a name that is not there, so a misspelt file name fails the test.
    ASSERT_TRUE(fs::remove(app / "Data" / std::string(relative))) << relative;
}

void InstallTest::FolderInData(std::string_view relative) {
    // The file has to go first, since a folder cannot be created under a name already taken by a
    // file.
    DropFromData(relative);
    fs::create_directory(app / "Data" / std::string(relative));
}

// Discards the test's own copy with all its changes; a later OwnAppFolder starts again from the
// sample.
void InstallTest::UseSampleAppFolder() {
    RemoveTree(root / "app");
    app = SampleAppFolder();
}

// Points TMPDIR at a folder that is never created, so looking up the temporary folder fails until
// UseTempFolder is called.
void InstallTest::MakeTempFolderUnusable() {
    ::setenv("TMPDIR", (root / "no such folder").c_str(), 1);
}

// Goes back to the test's own tmp folder, not to the value TMPDIR had before SetUp.
void InstallTest::UseTempFolder() {
    ::setenv("TMPDIR", tmp.c_str(), 1);
}

}  // namespace norvel::test
