// The Data files the offered selections need, held against what the installation really copies, and
// the check of a program folder against them.
#include "install/DataCheck.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "catalogue/ListFill.h"
#include "install/CardLayout.h"
#include "install/TripIni.h"
#include "tests/install/TestCard.h"

namespace norvel::test {
namespace {

struct Offered {
    const TripType* trip;
    const Vehicle* vehicle;
    const Navigation* navigation;
};

// Offered selections that together need every required file, and meet every platform with every
// trip type, processor and link, so that each rule of the set is met by a real installation both
// where it adds a file and where it does not.
std::vector<Offered> CoveringSelections() {
    std::vector<Offered> chosen;
    std::set<std::string> files;
    std::set<std::tuple<int, int, int, int, bool>> kinds;
    ForEachOfferedSelection([&](const TripType& trip, const Vehicle& vehicle, const Navigation& nav) {
        bool adds =
            kinds.insert({nav.platform, trip.id, nav.cpu, nav.link, ExcLauncherFor(nav.id).has_value()})
                .second;
        for (const std::string& file : DataFilesFor(trip, vehicle, nav)) {
            adds = files.insert(file).second || adds;
        }
        if (adds) {
            chosen.push_back({&trip, &vehicle, &nav});
        }
    });
    return chosen;
}

// A program folder whose Data holds the sample's files named, and nothing else.
void LinkData(const fs::path& app, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        const fs::path target = SampleAppFolder() / "Data" / file;
        fs::create_directories((app / "Data" / file).parent_path());
        fs::create_symlink(target, app / "Data" / file);
    }
}

// With exactly the files named for it, each selection installs; and each of them lands on the card.
// So the set names every file the installation reads from Data and none it does not copy.
TEST_F(InstallTest, EachSelectionInstallsFromExactlyItsDataFiles) {
    const std::vector<Offered> selections = CoveringSelections();
    ASSERT_GT(selections.size(), 100u);
    // A card in memory where there is one: a few hundred flushes of a disk that other work shares
    // would cost far more than the copying.
    std::optional<TempDir> memoryCard;
    if (::access("/dev/shm", W_OK) == 0) {
        ScopedEnv tmpdir("TMPDIR", "/dev/shm");
        memoryCard.emplace("norvel-memory-card");
        card = memoryCard->path();
    }
    engine.SetVerifyAfterWriting(false);
    for (const Offered& s : selections) {
        SCOPED_TRACE("trip " + std::to_string(s.trip->id) + " vehicle " + std::to_string(s.vehicle->id) +
                     " navigation " + std::to_string(s.navigation->id));
        const std::vector<std::string> files = DataFilesFor(*s.trip, *s.vehicle, *s.navigation);
        if (s.navigation->id == 528) {
            EXPECT_TRUE(files.empty());  // its installation cannot run at all
            continue;
        }
        ResetCard();
        PrepareCardFor(s.navigation->id);
        if (s.navigation->platform == 12) {
            PutOnCard("HMS/Data/Version.dat", "VER=1");
        }
        TempDir narrow("norvel-narrow-app");
        LinkData(narrow.path(), files);
        app = narrow.path();
        ASSERT_TRUE(Install(Rows(s.trip->id, s.vehicle->id, s.navigation->id)))
            << installErrorCode << "\n"
            << InstallDetailsText(details, false);

        std::set<std::string> onCard;
        for (const auto& [path, bytes] : FileTree(card)) {
            onCard.insert(bytes);
        }
        for (const std::string& file : files) {
            // The template becomes Trip.ini and gets its keys; everything else is copied as it is.
            if (file == TripIniTemplate(*s.vehicle)) {
                EXPECT_TRUE(CardHas(std::string(FindPlatformLayout(PlatformOf(*s.navigation))->tripFolder) +
                                    "/Trip.ini"));
                continue;
            }
            EXPECT_TRUE(onCard.count(ReadFile(SampleAppFolder() / "Data" / file)))
                << file << " is not copied";
        }
    }
}

TEST(RequiredDataFiles, AreSortedOnceEachAndAllInTheSample) {
    const std::vector<std::string>& files = RequiredDataFiles();
    EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));
    EXPECT_EQ(std::adjacent_find(files.begin(), files.end()), files.end());
    // Both processor folders, the shared files and every vehicle template are among them.
    for (const char* file : {"arm/RUXPlayer.exe", "mips/AutoLauncher.exe", "arm/CP210xVCP.dll", "touch.wav",
                             "rux.vme", "TripSelector.exe", "Trip-i40.ini"}) {
        EXPECT_TRUE(std::binary_search(files.begin(), files.end(), file)) << file;
    }
    const DataFolderCheck sample = CheckDataFolder(SampleAppFolder());
    EXPECT_FALSE(sample.vendorDataMissing);
    EXPECT_EQ(sample.missing, std::vector<std::string>{});
}

TEST(CheckDataFolder, NamesWhatIsMissing) {
    const std::vector<std::string>& required = RequiredDataFiles();
    struct Case {
        const char* what;
        std::function<void(const fs::path& app)> prepare;
        bool vendorDataMissing;
        std::vector<std::string> missing;
    };
    const auto copySample = [](const fs::path& app) {
        fs::copy(SampleAppFolder() / "Data", app / "Data", fs::copy_options::recursive);
    };
    const Case cases[] = {
        {"no Data folder", [](const fs::path&) {}, true, required},
        {"a file where Data should be", [](const fs::path& app) { WriteBytes(app / "Data", "x"); }, true,
         required},
        {"only the notice pictures this program keeps",
         [](const fs::path& app) { WriteBytes(app / "Data/notice/1.jpg", "picture"); }, true, required},
        {"complete", copySample, false, {}},
        {"one file missing",
         [&](const fs::path& app) {
             copySample(app);
             fs::remove(app / "Data/arm/HookLauncher-CNS02.exe");
         },
         false,
         {"arm/HookLauncher-CNS02.exe"}},
        {"a folder and a dangling link in place of files",
         [&](const fs::path& app) {
             copySample(app);
             fs::remove(app / "Data/touch.wav");
             fs::create_directory(app / "Data/touch.wav");
             fs::remove(app / "Data/arm/Theme.dat");
             fs::create_symlink("gone.dat", app / "Data/arm/Theme.dat");
         },
         false,
         {"arm/Theme.dat", "touch.wav"}},
        {"files in Data linked from elsewhere",
         [&](const fs::path& app) {
             fs::create_directory(app / "Data");
             for (const std::string& file : required) {
                 fs::create_directories((app / "Data" / file).parent_path());
                 fs::create_symlink(SampleAppFolder() / "Data" / file, app / "Data" / file);
             }
         },
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir app("norvel-check-app");
        c.prepare(app.path());
        const DataFolderCheck check = CheckDataFolder(app.path());
        EXPECT_EQ(check.dataFolder, app.path() / "Data");
        EXPECT_EQ(check.vendorDataMissing, c.vendorDataMissing);
        EXPECT_EQ(check.missing, c.missing);
    }
}

}  // namespace
}  // namespace norvel::test
