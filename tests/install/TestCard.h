// A scratch memory card, a sample program folder and selections for the installation tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/Selection.h"
#include "install/InstallCode.h"
#include "install/InstallEngine.h"
#include "install/InstallOutcome.h"
#include "install/InstallProgress.h"
#include "install/InstallResultText.h"
#include "tests/support/TestSupport.h"

namespace norvel::test {

namespace fs = std::filesystem;

// A device whose navigation program a launcher takes the place of, with the program's saved name.
struct HookedDevice {
    std::int32_t navigation;
    std::string_view processor;  // sub-folder of Data the launcher comes from
    std::string_view launcher;
    std::string_view hostFolder;  // card-relative
    std::string_view hostProgram;
    std::string_view savedHostProgram;
};

std::span<const HookedDevice> HookedDevices();
const HookedDevice* FindHookedDevice(std::int32_t navigation);

// The sample program folder (Data, Data/arm, Data/mips), written once per test program.
const fs::path& SampleAppFolder();

std::string ReadBytes(const fs::path& path);
// Creates missing parent folders.
void WriteBytes(const fs::path& path, std::string_view bytes);
// How a read-only FAT file looks: no write bit for anyone.
void MakeReadOnly(const fs::path& path);
// Whether `file` holds exactly `expected`, or the bytes of `original`; tells where they differ.
::testing::AssertionResult HasBytes(const fs::path& file, std::string_view expected);
::testing::AssertionResult SameBytes(const fs::path& file, const fs::path& original);
// Paths relative to `root`, "/"-separated, of every file and folder below it.
std::set<std::string> Entries(const fs::path& root);

// A head-unit program. With a product name it carries version information (an empty name gives
// version information without ProductName); without one it has none.
// `totalSize` pads it to that many bytes.
void WriteProgram(const fs::path& path, const std::optional<std::string>& product, std::uint32_t seed,
                  std::uint64_t totalSize = 0);

// The selection the window holds after the user picked these ids, with a drive chosen. The kit is
// the list's first one unless given.
SelectionState Choose(std::int32_t trip, std::int32_t vehicle, std::int32_t navigation,
                      std::optional<std::int32_t> key = std::nullopt);
// The rows of these ids, also for combinations the lists never offer.
SelectionState Rows(std::int32_t trip, std::int32_t vehicle, std::int32_t navigation, std::int32_t key = 0);

// One memory card (an empty folder), the program folder and an engine, per test, and what the
// window keeps of its installations: the code shown, the details of the last one. $TMPDIR points
// to a folder of the test while it runs, so that driver files moved off the card can be found.
class InstallTest : public ::testing::Test {
  public:
    void SetUp() override;
    void TearDown() override;

    // Installs onto the card, or onto `drive` (empty: none chosen), as the window does.
    bool Install(const SelectionState& state);
    bool Install(const SelectionState& state, const fs::path& drive);
    // Progress of the installations from then on; an empty callback stops it.
    void SetProgressCallback(InstallProgressCallback callback) { progress_ = std::move(callback); }

    fs::path OnCard(std::string_view relative) const { return card / fs::path(std::string(relative)); }
    std::string CardBytes(std::string_view relative) const { return ReadBytes(OnCard(relative)); }
    bool CardHas(std::string_view relative) const;
    void PutOnCard(std::string_view relative, std::string_view bytes);
    // CheckGuardedFiles tells whether a guarded file is still as it was.
    void Guard(const fs::path& file);
    void MakeReadOnlyAndGuard(const fs::path& file);
    void PutReadOnlyOnCard(std::string_view relative, std::string_view bytes);
    void CheckGuardedFiles() const;
    // Empties the card.
    void ResetCard();

    // What the head unit of a device keeps on its card before anything is installed: the
    // navigation program a launcher replaces, the Version.dat of the HMS software.
    void PrepareCardFor(std::int32_t navigation);
    // Where a hooked device keeps its navigation program, and the saved copy of it.
    fs::path HostProgram(std::int32_t navigation) const;
    fs::path SavedProgram(std::int32_t navigation) const;
    // The navigation program of a hooked device on the card; see WriteProgram for `product`.
    fs::path PlaceHostProgram(std::int32_t navigation,
                              const std::optional<std::string>& product = "Navigation",
                              std::uint64_t totalSize = 0);
    // A saved copy from an earlier installation.
    fs::path PlaceSavedProgram(std::int32_t navigation);

    fs::path Source(std::string_view processor, std::string_view name) const;
    fs::path DataFile(std::string_view name) const;
    // The program folder becomes a copy of the sample that this test may change.
    void DropFromData(std::string_view relative);
    void FolderInData(std::string_view relative);
    // A file of that copy that may be changed in place.
    fs::path DataToChange(std::string_view relative);
    // Back to the shared sample, dropping this test's copy.
    void UseSampleAppFolder();
    // No temporary file can be made any more, until UseTempFolder.
    void MakeTempFolderUnusable();
    void UseTempFolder();

    fs::path root;
    fs::path card;
    fs::path tmp;
    fs::path app;
    InstallEngine engine;
    // The code the window shows after the installations so far, kNoInstallCode before any failure.
    int installErrorCode = kNoInstallCode;
    InstallDetails details;  // of the last installation
    // The launcher the last installation's plan chose; empty when the device needs none.
    fs::path launcherSource;

  private:
    void OwnAppFolder();

    InstallProgressCallback progress_;
    std::optional<TempDir> scratch_;
    std::optional<ScopedEnv> tmpdir_;
    std::vector<std::pair<fs::path, std::string>> guarded_;
};

}  // namespace norvel::test
