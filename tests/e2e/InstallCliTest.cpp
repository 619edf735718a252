// Whole installations through norvel-cli onto card folders, compared file by file with what the card
// must hold afterwards; and the faults a real card brings: full, removed, read-only, hostile files.
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/SelectionController.h"
#include "catalogue/Catalogue.h"
#include "install/CardLayout.h"
#include "install/InstallPlanner.h"
#include "platform/IniFile.h"
#include "tests/install/StageRun.h"
#include "tests/support/Mounts.h"
#include "tests/support/TestSupport.h"
#include "tools/pe/PeWriter.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using test::FileTree;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Runs the real norvel-cli in a child process and hands back its exit code and both output streams
// unchecked, so each test decides what counts as right. The three ids are always passed; a test
// that leaves one out, or adds --key or --dry-run, builds its own argument list.
test::ProcessResult Install(const fs::path& card, int trip, int vehicle, int navigation) {
    return test::RunProcess(
        NORVEL_CLI, {"install", "--card", card.string(), "--trip", std::to_string(trip), "--vehicle",
                     std::to_string(vehicle), "--navigation", std::to_string(navigation), "--app-folder",
                     test::SmallSampleAppFolder().string()});
}

// Compared with the whole of standard output, so any extra line printed by a successful
// installation fails the tests, and so does a missing final newline.
const std::string kSuccess = "정상적으로 설치가 되었습니다.\n";

// Gives the whole expected output of a failed installation, with the code on the last line:
// Failure(16) ends in "에러코드 : 16" and a newline. Comparing the full text checks the message and
// the code together.
std::string Failure(int code) {
    return "설치중 에러가 발생했습니다.\n네비게이션 모델과 메모리 카드를 확인하세요.\n\n에러코드 : " +
           std::to_string(code) + "\n";
}

// Builds an ARM executable in memory to stand on the card as the device's own navigation program.
// An empty product leaves the version resource out altogether. The bytes come back as a string
// because WriteFile, ReadFile and Tree all carry file contents that way, zero bytes included.
std::string NavigationProgram(const std::string& product, std::uint32_t seed = 7) {
    PeImage pe;
    pe.machine = PeMachine::Arm;
    pe.payloadSeed = seed;
    if (!product.empty()) {
        pe.version = SimplePeVersion(product, "2, 1, 0, 0");
    }
    const std::vector<std::uint8_t> bytes = BuildPe(pe);
    return {bytes.begin(), bytes.end()};
}

// Reads the expected bytes from the same sample folder that Install passes as --app-folder, so a
// golden case names the source file of each copy and stays valid when the sample's contents
// change.
std::string Data(const std::string& relative) {
    return ReadFile(test::SmallSampleAppFolder() / "Data" / relative);
}

// What a card must hold after an installation: each file's bytes, from the sample Data folder or as
// they stood on the card before.
using Tree = std::map<std::string, std::string>;

// One selection with the card before and after it. The comparison is exact, so a file from before
// that should survive must be listed in after as well, as Version.dat is in the platform 12 case;
// a file left out of after is expected to be gone.
struct GoldenCase {
    const char* what;
    int trip;
    int vehicle;
    int navigation;
    // Paths are relative to the card root with forward slashes, the form in which FileTree returns
    // them; both trees must keep to it or the lookups miss.
    Tree before;
    Tree after;           // besides Trip.ini, checked on its own
    const char* tripIni;  // card path of Trip.ini, or nullptr when none is written
};

std::vector<GoldenCase> GoldenCases() {
    // Stands as the navigation program in both hooked cases, where it must turn up again unchanged
    // under the name with an added underscore. It is an ARM image even in the MIPS case, so the
    // mips folder there follows from the chosen device and not from the program found on the card.
    const std::string host = NavigationProgram("GiNi Navigation");
    // The CNS case starts with a stale GiNi_CNS.exe__ that after does not list, so the
    // installation has to delete it. The platform 15 case overwrites an existing Trip.exe without
    // keeping a copy, unlike the hooked cases, which save the program first.
    return {
        {"USB device of platform 1 with Norvel 1.0",
         1,
         2,
         0,
         {},
         {{"IBox/TRIP/Trip.exe", Data("arm/RUXPlayer.exe")},
          {"IBox/TRIP/CP210xVCP.dll", Data("arm/CP210xVCP.dll")},
          {"IBox/TRIP/ftdi_ser.dll", Data("arm/ftdi_ser.dll")},
          {"IBox/TRIP/Theme.dll", Data("arm/Theme-i40.dll")},
          {"IBox/TRIP/Theme02.dll", Data("arm/Theme-Integration-Blue.dll")},
          {"IBox/TRIP/Theme01.dll", Data("arm/Theme-Integration-Red.dll")},
          {"IBox/TRIP/rux.bin", Data("rux03.bin")},
          {"IBox/TRIP/touch.wav", Data("touch.wav")},
          {"IBox/TRIP/TripRecovery.exe", Data("TripRecovery.exe")}},
         "IBox/TRIP/Trip.ini"},
        {"hooked CNS device, Renault Samsung vehicle, Norvel E5",
         4,
         59,
         514,
         {{"SpeedNavi_GiNi/Bin/GiNi_CNS.exe", host}, {"SpeedNavi_GiNi/Bin/GiNi_CNS.exe__", "stale"}},
         {{"SpeedNavi_GiNi/Bin/GiNi_CNS.exe", Data("arm/AutoLauncher-CNS01.exe")},
          {"SpeedNavi_GiNi/Bin/GiNi_CNS_.exe", host},
          {"RUX/RUXPlayer.exe", Data("arm/TripCanSm_new-E5.exe")},
          {"RUX/Theme.dll", Data("arm/Theme-SM.dll")},
          {"RUX/rux1.bin", Data("rux_e5_1.bin")},
          {"RUX/rux2.bin", Data("rux_e5_2.bin")},
          {"RUX/touch.wav", Data("touch.wav")},
          {"RUX/TripRecovery.exe", Data("TripRecovery.exe")},
          {"RUX/AutoLauncher.exe", Data("arm/AutoLauncher-CNS01.exe")}},
         "RUX/Trip.ini"},
        {"device 802: starter and drivers in the trip folder and in apps/extra",
         1,
         2,
         802,
         {},
         {{"RUX/RUXPlayer.exe", Data("arm/RUXPlayer.exe")},
          {"RUX/ExcLauncher.exe", Data("arm/ExcLauncher-SOC03.exe")},
          {"apps/extra/Trip.exe", Data("arm/ExcLauncher-SOC03.exe")},
          {"RUX/CP210xVCP.dll", Data("arm/CP210xVCP.dll")},
          {"RUX/ftdi_ser.dll", Data("arm/ftdi_ser.dll")},
          {"apps/extra/CP210xVCP.dll", Data("arm/CP210xVCP.dll")},
          {"apps/extra/ftdi_ser.dll", Data("arm/ftdi_ser.dll")},
          {"RUX/Theme.dll", Data("arm/Theme-i40.dll")},
          {"RUX/Theme02.dll", Data("arm/Theme-Integration-Blue.dll")},
          {"RUX/Theme01.dll", Data("arm/Theme-Integration-Red.dll")},
          {"RUX/rux.bin", Data("rux03.bin")},
          {"RUX/touch.wav", Data("touch.wav")},
          {"RUX/TripRecovery.exe", Data("TripRecovery.exe")}},
         "RUX/Trip.ini"},
        {"platform 15: only the hook launcher as TRIP/Trip.exe",
         1,
         2,
         267,
         {{"TRIP/Trip.exe", "whatever was there"}},
         {{"TRIP/Trip.exe", Data("arm/HookLauncher-FINE02.exe")}},
         nullptr},
        {"platform 12 duplicates the device's Version.dat",
         4,
         2,
         2816,
         {{"HMS/Data/Version.dat", "VER=1.2"}},
         {{"HMS/Data/Version.dat", "VER=1.2"},
          {"HMS/Data/Version - 복사본.dat", "VER=1.2"},
          {"HMS/TRIP/Trip.exe", Data("arm/RUXPlayer-E5.exe")},
          {"HMS/TRIP/Theme.dll", Data("arm/Theme-i40.dll")},
          {"HMS/TRIP/Theme02.dll", Data("arm/Theme-Integration-Blue.dll")},
          {"HMS/TRIP/Theme01.dll", Data("arm/Theme-Integration-Red.dll")},
          {"HMS/TRIP/rux1.bin", Data("rux_e5_1.bin")},
          {"HMS/TRIP/rux2.bin", Data("rux_e5_2.bin")},
          {"HMS/TRIP/touch.wav", Data("touch.wav")},
          {"HMS/TRIP/TripRecovery.exe", Data("TripRecovery.exe")}},
         "HMS/TRIP/Trip.ini"},
        {"MIPS device of platform 0 takes its programs from the mips folder",
         1,
         56,
         5,
         {{"사용자 매뉴얼/ManualViewer.exe", host}},
         {{"사용자 매뉴얼/ManualViewer.exe", Data("mips/AutoLauncher.exe")},
          {"사용자 매뉴얼/ManualViewer_.exe", host},
          {"RUX/RUXPlayer.exe", Data("mips/RUXPlayer.exe")},
          {"RUX/CP210xVCP.dll", Data("mips/CP210xVCP.dll")},
          {"RUX/ftdi_ser.dll", Data("mips/ftdi_ser.dll")},
          {"RUX/Theme.dll", Data("mips/Theme-T4B2-BL.dll")},
          {"RUX/Theme02.dll", Data("mips/Theme-Integration-Blue.dll")},
          {"RUX/Theme01.dll", Data("mips/Theme-Integration-Red.dll")},
          {"RUX/rux.bin", Data("rux01.bin")},
          {"RUX/rux.vme", Data("rux.vme")},
          {"RUX/touch.wav", Data("touch.wav")},
          {"RUX/TripRecovery.exe", Data("TripRecovery.exe")},
          {"RUX/AutoLauncher.exe", Data("mips/AutoLauncher.exe")}},
         "RUX/Trip.ini"},
    };
}

// Prepares a new card for each case, installs, then compares in both directions: every expected
// file must be there with the right bytes, and no other file may be. Trip.ini is judged by its ids
// alone, because it is a template with values written into it and equals no Data file.
TEST(InstallCli, CardHoldsExactlyTheFilesOfTheSelection) {
    for (const GoldenCase& c : GoldenCases()) {
        SCOPED_TRACE(c.what);
        TempDir card("norvel-card");
        for (const auto& [path, bytes] : c.before) {
            WriteFile(card.path() / path, bytes);
        }
        const test::ProcessResult r = Install(card.path(), c.trip, c.vehicle, c.navigation);
        // A failed ASSERT leaves the whole test function, so the cases after this one do not run;
        // the trace names the case that stopped it.
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out, kSuccess);

        Tree tree = FileTree(card.path());
        if (c.tripIni != nullptr) {
            ASSERT_TRUE(tree.count(c.tripIni)) << "no Trip.ini";
            const fs::path ini = card.path() / c.tripIni;
            // The fallback -9 is no id used in the cases, so a missing key cannot pass for a
            // written one. With 0 as the fallback, the first case, whose navigation id is 0, would
            // pass without the key.
            EXPECT_EQ(GetPrivateProfileInt("INSTINFO", "INST_TRIP", -9, ini), c.trip);
            EXPECT_EQ(GetPrivateProfileInt("INSTINFO", "INST_RCAR", -9, ini), c.vehicle);
            EXPECT_EQ(GetPrivateProfileInt("INSTINFO", "INST_RNAVI", -9, ini), c.navigation);
            // Taken out so that the size check and the loops below deal only with files that are
            // listed in after.
            tree.erase(c.tripIni);
        }
        EXPECT_EQ(tree.size(), c.after.size());
        for (const auto& [path, bytes] : c.after) {
            const auto it = tree.find(path);
            if (it == tree.end()) {
                ADD_FAILURE() << "missing " << path;
                continue;
            }
            // Compares inside EXPECT_TRUE rather than with EXPECT_EQ, which would print both
            // binary contents on a mismatch.
            EXPECT_TRUE(it->second == bytes) << path << " is not the expected copy";
        }
        for (const auto& [path, bytes] : tree) {
            EXPECT_TRUE(c.after.count(path)) << "unexpected " << path;
        }
    }
}

// Every device each trip type offers, with the first vehicle offered for it, installs onto a card
// prepared as that device's card would be; every program file on the card is a copy of a Data file.
TEST(InstallCli, EveryOfferedDeviceInstalls) {
    // Holds contents, not names, because files change their names on the way: Data/rux03.bin
    // becomes rux.bin on the card and arm/Theme-i40.dll becomes Theme.dll.
    std::set<std::string> sources;
    for (const auto& [path, bytes] : FileTree(test::SmallSampleAppFolder() / "Data")) {
        sources.insert(bytes);
    }
    // Files that the installation composes itself, so their bytes match no Data file. They are
    // exempted by file name, in whatever folder they lie.
    const std::set<std::string> written{"Trip.ini", "TripInfo.cfg", "TripSelector.cfg"};
    const std::string host = NavigationProgram("Navigation");
    int installs = 0;
    for (const TripType& trip : TripTypes()) {
        // A new controller for each trip type, so no selection made for the previous one narrows
        // the lists. Only the trip id is chosen, which leaves the navigation list as it is before
        // a vehicle is picked.
        SelectionController lists(0);
        ASSERT_FALSE(ChooseByIds(lists, IdChoice{trip.id, {}, {}, {}}));
        for (const ListItem& item : lists.Lists().navigation.items) {
            // A list item carries the row in the device table, not the device id; the id that the
            // command line needs is read from the row. Vehicles are looked up the same way below.
            const Navigation& nav = NavigationDevices()[item.row];
            if (IsHeading(nav)) {
                continue;
            }
            const Vehicle* vehicle = nullptr;
            // Takes the first real vehicle that offers this device under this trip type. The
            // pointer refers to the vehicle table's own entry, so it stays usable after the loop
            // ends.
            for (const ListItem& v : lists.Lists().vehicles.items) {
                const Vehicle& candidate = Vehicles()[v.row];
                if (!IsHeading(candidate) && OffersNavigation(trip, &candidate, nav)) {
                    vehicle = &candidate;
                    break;
                }
            }
            if (vehicle == nullptr) {
                continue;  // offered before a vehicle is chosen, but with none of this trip type's
            }
            SCOPED_TRACE("trip " + std::to_string(trip.id) + " vehicle " + std::to_string(vehicle->id) +
                         " navigation " + std::to_string(nav.id));
            TempDir card("norvel-card");
            const auto launcher = LauncherFor(nav);
            // A hook launcher takes the place of a program that is already on the device's card,
            // so that program has to be there before the installation starts. For other devices
            // the card stays empty at this point.
            if (launcher && launcher->kind == LauncherKind::kHook) {
                WriteFile(
                    card.path() / std::string(launcher->hostFolder) / std::string(launcher->hostProgram),
                    host);
            }
            // Platform 12 duplicates this file, and without it the plan fails with code 33, as the
            // dry-run test shows with device 2816.
            if (nav.platform == 12) {
                WriteFile(card.path() / "HMS/Data/Version.dat", "VER=1");
            }
            const test::ProcessResult r = Install(card.path(), trip.id, vehicle->id, nav.id);
            // Counted before the outcome is looked at, so the device that is refused below counts
            // too.
            ++installs;
            if (nav.id == 528) {
                // A device of a hooked platform without a launcher: nothing is touched.
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_EQ(r.out, Failure(-1));
                EXPECT_TRUE(FileTree(card.path()).empty());
                continue;
            }
            ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
            for (const auto& [path, bytes] : FileTree(card.path())) {
                const std::string name = fs::path(path).filename().string();
                // Three kinds of file are not copies from Data: the composed ones, Version.dat and
                // its duplicate under HMS/Data, and the navigation program under its saved name.
                // Calling rfind with position 0 looks for the prefix at the very start of the path
                // only.
                if (written.count(name) || path.rfind("HMS/Data/", 0) == 0 || bytes == host) {
                    continue;
                }
                EXPECT_TRUE(sources.count(bytes)) << path << " is not a copy of a Data file";
            }
        }
    }
    // Guards against passing on nothing: if the lists came back empty or no vehicle matched, the
    // loops would skip everything and no other check would fail.
    EXPECT_GT(installs, 500);
}

// After the first run the launcher stands at GiNi_CNS.exe and the real program at GiNi_CNS_.exe.
// Should the second run save whatever it finds at GiNi_CNS.exe, the launcher would overwrite the
// only copy of the navigation program.
TEST(InstallCli, SecondInstallationRenewsTripIniAndKeepsTheSavedProgram) {
    TempDir card("norvel-card");
    const std::string host = NavigationProgram("GiNi Navigation");
    WriteFile(card.path() / "SpeedNavi_GiNi/Bin/GiNi_CNS.exe", host);
    ASSERT_EQ(Install(card.path(), 4, 59, 514).exitCode, 0);
    // The trip program stores its own values in Trip.ini; a new installation starts from the template.
    const fs::path tripIni = card.path() / "RUX/Trip.ini";
    // Adds one value to the installed file and keeps the rest of it, as if the trip program had
    // stored its reading there.
    WriteFile(tripIni, ApplyIniWrites(ReadFile(tripIni), {{"CONFIG", "ODOMETER", "12345"}}).bytes);
    // Proves that the value can be read back before the second run; otherwise its absence
    // afterwards would show nothing.
    ASSERT_EQ(GetPrivateProfileString("CONFIG", "ODOMETER", "", tripIni), "12345");
    const test::ProcessResult again = Install(card.path(), 1, 59, 514);
    ASSERT_EQ(again.exitCode, 0) << again.out;
    EXPECT_EQ(ReadFile(card.path() / "SpeedNavi_GiNi/Bin/GiNi_CNS_.exe"), host);
    // The fallback "gone" comes back only when the key is absent, so Trip.ini was made anew from
    // the template and not merged with the old one.
    EXPECT_EQ(GetPrivateProfileString("CONFIG", "ODOMETER", "gone", tripIni), "gone");
    EXPECT_EQ(GetPrivateProfileInt("INSTINFO", "INST_TRIP", 0, tripIni), 1);
    // Files of the first installation that the second does not write stay.
    EXPECT_TRUE(fs::exists(card.path() / "RUX/rux1.bin"));
    // The two runs differ in trip type: type 4 brings the pair rux1.bin and rux2.bin, type 1 the
    // single rux.bin. Finding both kinds shows that the second run adds its own files without
    // clearing the folder.
    EXPECT_TRUE(fs::exists(card.path() / "RUX/rux.bin"));
}

// --dry-run prints the plan the installation would carry out and writes nothing: the launcher takes
// the navigation program's place after the program moves to its saved name, every later step
// follows in order, and the bytes add up. A plan bound to fail says where, and exits with 1.
TEST(InstallCli, DryRunPrintsThePlanAndWritesNothing) {
    TempDir card("norvel-card");
    const std::string host = NavigationProgram("GiNi Navigation");
    WriteFile(card.path() / "SpeedNavi_GiNi/Bin/GiNi_CNS.exe", host);
    const auto before = FileTree(card.path());
    // Runs every plan against the same card, which works because a dry run must leave it as it
    // was; the tree taken above is the proof after the first run and again at the end.
    const auto dryRun = [&](int navigation) {
        return test::RunProcess(
            NORVEL_CLI, {"install", "--dry-run", "--card", card.path().string(), "--trip", "1", "--vehicle",
                         "2", "--navigation", std::to_string(navigation), "--app-folder",
                         test::SmallSampleAppFolder().string()});
    };

    const test::ProcessResult r = dryRun(514);

    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(FileTree(card.path()), before);
    const nlohmann::json plan = nlohmann::json::parse(r.out);
    EXPECT_TRUE(plan["fits"].get<bool>());
    std::vector<std::string> ops;
    std::uint64_t bytes = 0;
    // Every step, mkdir included, carries a byte count, so the plain sum over all steps must equal
    // bytesToCopy.
    for (const auto& step : plan["steps"]) {
        ops.push_back(step["op"].get<std::string>() + " " + step["path"].get<std::string>());
        bytes += step["bytes"].get<std::uint64_t>();
        EXPECT_TRUE(step.contains("step") && step.contains("code") && step.contains("source"));
    }
    EXPECT_EQ(plan["bytesToCopy"].get<std::uint64_t>(), bytes);
    EXPECT_GT(plan["bytesNeeded"].get<std::uint64_t>(), bytes);  // whole clusters and the folder
    // Has to stop the test here, since the lines below index the first three entries and take the
    // last.
    ASSERT_GE(ops.size(), 4u);
    // The saving copy must come before the launcher's copy to the same place, or the navigation
    // program would already be overwritten when it is read. Its source lies on the card itself and
    // is therefore given as a card path. Codes 5 and 6 keep the two steps apart.
    EXPECT_EQ(ops[0], "copy SpeedNavi_GiNi/Bin/GiNi_CNS_.exe");
    EXPECT_EQ(plan["steps"][0]["source"], "SpeedNavi_GiNi/Bin/GiNi_CNS.exe");
    EXPECT_EQ(plan["steps"][0]["code"], 5);
    EXPECT_EQ(ops[1], "copy SpeedNavi_GiNi/Bin/GiNi_CNS.exe");
    EXPECT_EQ(plan["steps"][1]["code"], 6);
    EXPECT_EQ(ops[2], "mkdir RUX");
    EXPECT_EQ(ops.back(), "write RUX/Trip.ini");

    // A card named by a relative path gives the same card-relative paths.
    const fs::path cwd = fs::current_path();
    // The child process inherits the working directory, so the bare folder name resolves to the
    // card. The directory belongs to the whole test process and is put back straight after the
    // run.
    fs::current_path(card.path().parent_path());
    const test::ProcessResult relative =
        test::RunProcess(NORVEL_CLI, {"install", "--dry-run", "--card", card.path().filename().string(),
                                      "--trip", "1", "--vehicle", "2", "--navigation", "514", "--app-folder",
                                      test::SmallSampleAppFolder().string()});
    fs::current_path(cwd);
    // Compares the steps as whole JSON values, so sources, codes and byte counts must agree as
    // well as the paths.
    EXPECT_EQ(nlohmann::json::parse(relative.out)["steps"], plan["steps"]);

    // A plan that is bound to fail is still printed as valid JSON, with the code in its failure
    // object, and the card stays untouched.
    const test::ProcessResult failing = dryRun(2816);  // no Version.dat on this card
    EXPECT_EQ(failing.exitCode, 1) << failing.out;
    EXPECT_EQ(nlohmann::json::parse(failing.out)["failure"]["code"], 33);
    EXPECT_EQ(FileTree(card.path()), before);
}

// Exit code 2 marks a request turned down before installing, as opposed to 1 for an installation
// that failed. The reason goes to standard error as a single line.
TEST(InstallCli, RefusesWhatTheListsDoNotOffer) {
    TempDir card("norvel-card");
    struct Case {
        std::vector<std::string> args;
        // Text that the error line must contain; nullptr marks a selection that has to be
        // accepted, here trip type 5 with key kit 0.
        const char* message;
    };
    const Case cases[] = {
        {{"--trip", "4", "--vehicle", "94", "--navigation", "0"},
         "vehicle 94 is not offered for trip type 4"},
        {{"--trip", "3", "--vehicle", "2", "--navigation", "2059"}, "navigation 2059 is not offered"},
        {{"--trip", "1", "--vehicle", "2", "--navigation", "0", "--key", "4"}, "key kit 4"},
        {{"--trip", "5", "--vehicle", "94", "--navigation", "2059", "--key", "0"}, nullptr},
        {{"--trip", "1", "--vehicle", "2"}, "--navigation"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"install", "--card", card.path().string(), "--app-folder",
                                      test::SmallSampleAppFolder().string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::ProcessResult r = test::RunProcess(NORVEL_CLI, args);
        if (c.message == nullptr) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The first newline must also be the last character: in "abc" plus a newline both sides
        // are 3, while a second line would put the first newline earlier.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
    }
}

// Faults of a real card, one installation each.
class CardFaults : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so a mode change, a mount or a removal
    // on this card does not reach the next test.
    TempDir card_{"norvel-card"};
};

// Under POSIX rules, renaming a new file over an old one needs rights on the folder, not on the
// old file, so mode 0444 alone would not keep the theme from being replaced that way. The
// installation has to respect the mode itself and end with the code for this file.
TEST_F(CardFaults, ReadOnlyFileOnTheCardIsLeftAsItWas) {
    WriteFile(card_.path() / "IBox/TRIP/Theme.dll", "the user's own theme");
    ::chmod((card_.path() / "IBox/TRIP/Theme.dll").c_str(), 0444);
    const test::ProcessResult r = Install(card_.path(), 1, 2, 0);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, Failure(16));
    EXPECT_EQ(ReadFile(card_.path() / "IBox/TRIP/Theme.dll"), "the user's own theme");
}

TEST_F(CardFaults, HostileVersionResourceIsJustAProgramWithoutVersion) {
    // A navigation program whose resource tree points back at itself and past the end of the file.
    PeLayout layout;
    PeImage pe;
    pe.version = SimplePeVersion("Navigation", "1");
    std::vector<std::uint8_t> bytes = BuildPe(pe, &layout);
    // Makes sure that the image really has a resource tree; without one the bytes changed below
    // would belong to something else.
    ASSERT_GT(layout.nameDirectory, 0u);
    // A resource directory starts with a 16-byte header followed by 8-byte entries, so this fills
    // the first entry with ones. The top bit of its offset then announces a subdirectory, and the
    // other 31 bits place it at 0x7FFFFFFF, far past the end of the file.
    for (std::size_t i = layout.resourceSection + 16; i < layout.resourceSection + 24; ++i) {
        bytes[i] = 0xFF;
    }
    WriteFile(card_.path() / "SpeedNavi_GiNi/Bin/GiNi_CNS.exe", std::string(bytes.begin(), bytes.end()));
    const test::ProcessResult r = Install(card_.path(), 4, 2, 514);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, Failure(3));
    // One file means that only the navigation program is there: the refusal came before anything
    // was saved, replaced or created.
    EXPECT_EQ(FileTree(card_.path()).size(), 1u);
}

// The template is damaged in a private copy of the app folder, since the sample folder is shared
// with the other tests. The keys must still be readable afterwards, and the damaged bytes must
// come through unchanged.
TEST_F(CardFaults, BrokenTemplateStillGetsItsKeys) {
    TempDir app("norvel-app");
    fs::copy(test::SmallSampleAppFolder(), app.path(), fs::copy_options::recursive);
    std::string garbage(3000, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) {
        // Gives repeatable noise: 0, 138, 25 and so on. As 251 is prime and does not divide 7919,
        // each run of 251 bytes holds every value from 0 to 250 once, so zero bytes, line ends,
        // brackets and equals signs all occur.
        garbage[i] = static_cast<char>((i * 7919) % 251);
    }
    // Adds broken INI syntax after the noise: a section name without its closing bracket, a value
    // that is not valid UTF-8, a line with neither key nor value, and an open bracket at the very
    // end.
    WriteFile(app.path() / "Data/Trip-i40.ini", garbage + "[CONFIG\r\nCOM=\xff\xfe\r\n=\r\n[");
    const test::ProcessResult r =
        test::RunProcess(NORVEL_CLI, {"install", "--card", card_.path().string(), "--trip", "1", "--vehicle",
                                      "2", "--navigation", "0", "--app-folder", app.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const fs::path ini = card_.path() / "IBox/TRIP/Trip.ini";
    EXPECT_EQ(GetPrivateProfileInt("CONFIG", "COM", -9, ini), 9);
    EXPECT_EQ(GetPrivateProfileInt("CONFIG", "KEY", -9, ini), 2);
    EXPECT_EQ(GetPrivateProfileInt("INSTINFO", "INST_RNAVI", -9, ini), 0);
    // The noise must still open the file byte for byte, so the keys are written without cleaning
    // up or cutting the template at its first zero byte.
    EXPECT_EQ(ReadFile(ini).substr(0, garbage.size()), garbage);
}

TEST_F(CardFaults, MissingDataFileEndsWithItsCode) {
    TempDir app("norvel-app");
    fs::copy(test::SmallSampleAppFolder(), app.path(), fs::copy_options::recursive);
    fs::remove(app.path() / "Data/touch.wav");
    const test::ProcessResult r =
        test::RunProcess(NORVEL_CLI, {"install", "--card", card_.path().string(), "--trip", "1", "--vehicle",
                                      "2", "--navigation", "0", "--app-folder", app.path().string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, Failure(19));
    // The files are copied in a fixed order with rux.bin before touch.wav, and what was copied
    // before the failure stays on the card; there is no rollback.
    EXPECT_TRUE(fs::exists(card_.path() / "IBox/TRIP/rux.bin"));
    EXPECT_FALSE(fs::exists(card_.path() / "IBox/TRIP/touch.wav"));
}

// A card that is pulled between two stages: the next stage fails with its own code.
TEST_F(CardFaults, CardRemovedBetweenStages) {
    // The stages are called directly here, because a run of the command line offers no point
    // between two stages at which to remove the card.
    struct Case {
        const char* what;
        int removeAfterStage;  // 1: after the launchers, 2: after the trip folder was made
        int code;
    };
    const Case cases[] = {{"before the trip folder", 1, 25}, {"before the trip files", 2, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir card("norvel-card");
        SelectionController controller(0);
        ASSERT_FALSE(ChooseByIds(controller, IdChoice{1, 2, 0, {}}));  // platform 1: IBox/TRIP
        SelectionState state = controller.State();
        const std::optional<InstallChoice> choice = ChoiceOf(state);
        ASSERT_TRUE(choice);
        // Made while the card still exists and handed to every stage, so the later stages work
        // with a root whose folder has since gone.
        const CardRoot root(card.path());
        // Each stage is planned when it runs, on the card as the stages before it left it.
        std::string folder;
        // Runs one stage and keeps the target folder it reports, so that folder always describes
        // the latest stage.
        const auto runStage = [&](InstallStage stage) {
            test::StageRun run =
                test::RunStage(*choice, stage, test::SmallSampleAppFolder(), card.path(), root);
            folder = run.targetFolder;
            return run.outcome;
        };
        ASSERT_TRUE(runStage(InstallStage::kLaunchers).success);
        if (c.removeAfterStage == 1) {
            fs::remove_all(card.path());
        }
        // Runs in both cases. With the card already gone this is the stage under test and must
        // give 25; otherwise it makes the trip folder, and its outcome is replaced by that of the
        // file stage, which must give 9.
        InstallOutcome outcome = runStage(InstallStage::kFolders);
        if (c.removeAfterStage == 2) {
            ASSERT_EQ(folder, "IBox/TRIP");
            fs::remove_all(card.path());
            outcome = runStage(InstallStage::kFiles);
            EXPECT_FALSE(outcome.success);
        } else {
            EXPECT_EQ(folder, "");
        }
        EXPECT_EQ(outcome.code, c.code);
        // A stage that created missing parent folders would bring the card's path back as an
        // ordinary folder on the computer and fill that instead of failing.
        EXPECT_FALSE(fs::exists(card.path())) << "nothing recreates the card";
        // Puts an empty folder back, so the path that TempDir looks after exists again when it
        // goes out of scope.
        fs::create_directories(card.path());
    }
}

// A card of its own, too small for the installation: it fills up half-way.
TEST_F(CardFaults, FullCardEndsInACopyCodeWithNoPartialFile) {
    // An empty string means that the mount worked; otherwise it holds the reason, and the test is
    // skipped rather than failed where mounting is not possible.
    if (const std::string why = test::MountTmpfs(card_.path(), "size=24k"); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const test::ProcessResult r = Install(card_.path(), 1, 2, 0);
    // The tree must be read before the unmount, which uncovers the empty folder beneath. All
    // checks wait until after it, so no early exit can leave the mount behind.
    const Tree tree = FileTree(card_.path());
    ::umount2(card_.path().c_str(), MNT_DETACH);

    EXPECT_EQ(r.exitCode, 1);
    // Only the label is checked, since the file that meets the limit depends on the sizes in the
    // sample. Ruling out -1 below shows that the run ended with a more specific code.
    EXPECT_NE(r.out.find("에러코드 : "), std::string::npos) << r.out;
    EXPECT_NE(r.out, Failure(-1));
    std::set<std::string> sources;
    for (const auto& [path, bytes] : FileTree(test::SmallSampleAppFolder() / "Data")) {
        sources.insert(bytes);
    }
    for (const auto& [path, bytes] : tree) {
        EXPECT_NE(fs::path(path).filename().string().front(), '.') << "temporary file left: " << path;
        // Each file on the card must equal a complete Data file, so a copy cut short by the full
        // card fails. Trip.ini would fail as well, so the space has to run out before it is
        // written.
        EXPECT_TRUE(sources.count(bytes)) << path << " is not a whole copy";
    }
}

}  // namespace
}  // namespace norvel
