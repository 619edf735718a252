/*
 * Runs whole installations against a card folder on disk and checks where the launcher lands, what
 * becomes of the navigation program it displaces, and which code a stopped installation leaves.
 * The tests prepare the card with the fixture's helpers, call Install with the ids given to
 * Choose, then compare bytes and directory listings. Install refreshes launcherSource and
 * installErrorCode on the fixture, so the checks after it must come before the next call. Loops
 * over several devices call ResetCard for each one, since the files of one installation would
 * change the outcome of the next.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "tests/install/TestCard.h"

namespace norvel::test {
namespace {

// The suffix goes after the extension: GiNi_CNS.exe gives GiNi_CNS.exe__ in the same folder. The
// saved program has its underscore before the extension, GiNi_CNS_.exe, so the two names never
// meet.
fs::path Leftover(const fs::path& host) {
    return fs::path(host.string() + "__");
}

TEST_F(InstallTest, HookedDeviceMovesItsProgramAsideAndTakesTheLauncher) {
    for (const HookedDevice& device : HookedDevices()) {
        SCOPED_TRACE("navigation " + std::to_string(device.navigation));
        ResetCard();
        const fs::path host = PlaceHostProgram(device.navigation);
        // Read before the installation, because afterwards the same path holds the launcher.
        const std::string original = ReadBytes(host);
        // The listing further down allows exactly two files in the host folder, so this one fails
        // the test unless the installation removes it.
        WriteBytes(Leftover(host), "left by the navigation software's updater");

        ASSERT_TRUE(Install(Choose(1, 2, device.navigation))) << installErrorCode;

        // The expected launcher comes from the test's own device table, while launcherSource is
        // taken from the installation's entries; comparing them checks one list against the other.
        const fs::path launcher = Source(device.processor, device.launcher);
        EXPECT_EQ(launcherSource, launcher);
        EXPECT_TRUE(SameBytes(host, launcher));
        EXPECT_TRUE(HasBytes(SavedProgram(device.navigation), original));
        EXPECT_EQ(
            Entries(OnCard(device.hostFolder)),
            (std::set<std::string>{std::string(device.hostProgram), std::string(device.savedHostProgram)}));
        EXPECT_TRUE(SameBytes(OnCard("RUX/AutoLauncher.exe"), launcher));
    }
}

TEST_F(InstallTest, FineLauncherBecomesTheTripProgramInTrip) {
    struct Case {
        std::int32_t navigation;
        const char* launcher;
        // True puts a file at TRIP/Trip.exe first, so the rows cover both creating the trip
        // program and overwriting one.
        bool oldTripProgram;
    };
    const Case cases[] = {
        {262, "HookLauncher-FINE01.exe", false}, {263, "HookLauncher-FINE01.exe", true},
        {264, "HookLauncher-FINE01.exe", false}, {265, "HookLauncher-FINE01.exe", true},
        {269, "HookLauncher-FINE01.exe", true},  {267, "HookLauncher-FINE02.exe", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("navigation " + std::to_string(c.navigation));
        ResetCard();
        if (c.oldTripProgram) {
            PutOnCard("TRIP/Trip.exe", "whatever was there before");
        }

        ASSERT_TRUE(Install(Choose(1, 2, c.navigation))) << installErrorCode;

        const fs::path launcher = Source("arm", c.launcher);
        EXPECT_EQ(launcherSource, launcher);
        EXPECT_TRUE(SameBytes(OnCard("TRIP/Trip.exe"), launcher));
        // For 267 only the trip program is compared; the other five devices must also have the
        // same launcher under RUX.
        if (c.navigation != 267) {
            EXPECT_TRUE(SameBytes(OnCard("RUX/AutoLauncher.exe"), launcher));
        }
    }
}

TEST_F(InstallTest, HostProgramIsClassifiedByItsVersionInformation) {
    // Whose bytes the host name must hold afterwards: those of the program placed there, or those
    // of the launcher.
    enum class Host { kOriginal, kLauncher };
    // What the saved name must hold: nothing, the copy PlaceSavedProgram put there, or the program
    // that stood under the host name.
    enum class Saved { kAbsent, kEarlier, kOriginalHost };
    struct Case {
        const char* what;
        std::int32_t navigation;
        // An empty string differs from nothing: WriteProgram still attaches version information
        // for it, with an empty product name.
        std::optional<std::string> product;  // nothing: no version information
        bool savedBefore;
        int code;  // 0: the installation succeeds
        Host host;
        Saved saved;
    };
    // A host program named Auto Launcher or Hook Launcher means the navigation program was moved
    // aside earlier, so saving it again would overwrite the real one. For 514 with such a product,
    // an existing saved copy is kept and the launcher replaced; without a saved copy the
    // installation stops with 7 and changes neither. The name has to match in full: Hook Launcher
    // 2 on 515 is saved like any navigation program.
    const Case cases[] = {
        {"own program replaces an earlier saved copy", 514, "Navigation", true, 0, Host::kLauncher,
         Saved::kOriginalHost},
        {"version information without a product name is the navigation's own", 2305, "", false, 0,
         Host::kLauncher, Saved::kOriginalHost},
        {"installed Auto Launcher is only replaced", 514, "Auto Launcher", true, 0, Host::kLauncher,
         Saved::kEarlier},
        {"installed Hook Launcher is only replaced", 768, "Hook Launcher", true, 0, Host::kLauncher,
         Saved::kEarlier},
        {"a launcher without the saved program", 514, "Hook Launcher", false, 7, Host::kOriginal,
         Saved::kAbsent},
        {"a similar product name is the navigation's own", 515, "Hook Launcher 2", false, 0, Host::kLauncher,
         Saved::kOriginalHost},
        {"no version information, saved program present", 514, std::nullopt, true, 0, Host::kLauncher,
         Saved::kEarlier},
        {"no version information, no saved program", 514, std::nullopt, false, 3, Host::kOriginal,
         Saved::kAbsent},
        {"no version information on a softman device", 2560, std::nullopt, false, 3, Host::kOriginal,
         Saved::kAbsent},
        {"no version information, SOC device", 768, std::nullopt, false, 3, Host::kOriginal, Saved::kAbsent},
        // These head units ship their navigation program without version information.
        {"Atlan without version information", 524, std::nullopt, false, 0, Host::kLauncher,
         Saved::kOriginalHost},
        {"Atlan of 531", 531, std::nullopt, false, 0, Host::kLauncher, Saved::kOriginalHost},
        {"Atlan of 533", 533, std::nullopt, true, 0, Host::kLauncher, Saved::kOriginalHost},
        {"GNX of 526", 526, std::nullopt, false, 0, Host::kLauncher, Saved::kOriginalHost},
        {"GNX of 527", 527, std::nullopt, false, 0, Host::kLauncher, Saved::kOriginalHost},
        {"GiNi of 530", 530, std::nullopt, false, 0, Host::kLauncher, Saved::kOriginalHost},
        {"Atlan that is a launcher", 524, "Hook Launcher", true, 0, Host::kLauncher, Saved::kEarlier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCard();
        const fs::path host = PlaceHostProgram(c.navigation, c.product);
        const std::string original = ReadBytes(host);
        const fs::path saved = SavedProgram(c.navigation);
        std::string earlier;
        if (c.savedBefore) {
            // The earlier copy carries another product name and seed than the host program, so its
            // bytes tell kEarlier from kOriginalHost.
            earlier = ReadBytes(PlaceSavedProgram(c.navigation));
        }
        WriteBytes(Leftover(host), "leftover");

        const bool installed = Install(Choose(1, 2, c.navigation));

        if (c.code == 0) {
            EXPECT_TRUE(installed) << installErrorCode;
        } else {
            EXPECT_FALSE(installed);
            EXPECT_EQ(installErrorCode, c.code);
            EXPECT_FALSE(CardHas("RUX")) << "the card was prepared after the launcher stage failed";
        }
        EXPECT_TRUE(HasBytes(host, c.host == Host::kLauncher ? ReadBytes(launcherSource) : original));
        switch (c.saved) {
            case Saved::kAbsent:
                EXPECT_FALSE(fs::exists(saved));
                break;
            case Saved::kEarlier:
                EXPECT_TRUE(HasBytes(saved, earlier));
                break;
            case Saved::kOriginalHost:
                EXPECT_TRUE(HasBytes(saved, original));
                break;
        }
        // Expected in the failing rows as well: an installation that stops with 3 or 7 has still
        // removed the leftover.
        EXPECT_FALSE(fs::exists(Leftover(host)));
    }
}

// The second run finds the launcher of the first under the host name. 524 is included because a
// program without version information counts there as the navigation's own, and the launcher must
// still not be taken for it and saved over the original.
TEST_F(InstallTest, SecondInstallationKeepsTheSavedNavigationProgram) {
    for (const std::int32_t navigation : {514, 524}) {
        SCOPED_TRACE("navigation " + std::to_string(navigation));
        ResetCard();
        const std::string original = ReadBytes(PlaceHostProgram(navigation));

        ASSERT_TRUE(Install(Choose(1, 2, navigation))) << installErrorCode;
        ASSERT_TRUE(Install(Choose(1, 2, navigation))) << installErrorCode;

        EXPECT_TRUE(HasBytes(SavedProgram(navigation), original));
        EXPECT_TRUE(SameBytes(HostProgram(navigation), launcherSource));
    }
}

TEST_F(InstallTest, LeftoverThatCannotBeDeletedDoesNotStopTheInstallation) {
    const fs::path host = PlaceHostProgram(771);
    const std::string original = ReadBytes(host);
    WriteBytes(Leftover(host), "leftover");
    // On POSIX the mode of a file does not prevent its deletion, which depends on the folder. The
    // test expects the installer to spare a file of mode 0444 all the same, and CheckGuardedFiles
    // fails if it is gone or changed.
    MakeReadOnlyAndGuard(Leftover(host));

    ASSERT_TRUE(Install(Choose(1, 2, 771))) << installErrorCode;

    CheckGuardedFiles();
    EXPECT_TRUE(HasBytes(SavedProgram(771), original));
    EXPECT_TRUE(SameBytes(host, Source("arm", "HookLauncher-SOC01.exe")));
}

TEST_F(InstallTest, MissingHostFolderIsReportedBeforeTheLauncherIsLookedFor) {
    // Two things are missing at once, the launcher and the host folder, and code 1 for the folder
    // has to win. Once PlaceHostProgram has made the folder, the same missing launcher gives 30.
    DropFromData("arm/AutoLauncher-CNS01.exe");

    EXPECT_FALSE(Install(Choose(1, 2, 514)));
    EXPECT_EQ(installErrorCode, 1);
    // Install names the launcher from the entries before it runs, so the path is set although the
    // file was dropped and the run failed.
    EXPECT_EQ(launcherSource, Source("arm", "AutoLauncher-CNS01.exe"));
    EXPECT_TRUE(Entries(card).empty());

    const fs::path host = PlaceHostProgram(514);
    const std::string original = ReadBytes(host);
    WriteBytes(Leftover(host), "leftover");

    EXPECT_FALSE(Install(Choose(1, 2, 514)));
    EXPECT_EQ(installErrorCode, 30);
    EXPECT_TRUE(HasBytes(host, original));
    EXPECT_TRUE(fs::exists(Leftover(host))) << "removed before the launcher was found";
    EXPECT_FALSE(fs::exists(SavedProgram(514)));
}

TEST_F(InstallTest, MissingHostProgramIsReportedAfterTheLeftoverIsGone) {
    const fs::path host = HostProgram(2048);
    // Writing the leftover also creates the host folder, so the installation gets past the folder
    // check and stops at the absent program with 2. The listing then holds the two folders and no
    // file.
    WriteBytes(Leftover(host), "leftover");

    EXPECT_FALSE(Install(Choose(1, 2, 2048)));

    EXPECT_EQ(installErrorCode, 2);
    EXPECT_EQ(Entries(card), (std::set<std::string>{"SpeedNavi_GiNi", "SpeedNavi_GiNi/Bin"}));
}

// The launcher is written beside the navigation program before that program moves: a launcher
// that cannot be copied leaves the program where the head unit starts it.
TEST_F(InstallTest, FailedLauncherCopyLeavesTheNavigationProgramInPlace) {
    const std::string original = ReadBytes(PlaceHostProgram(514));
    // A folder under the launcher's name is found but cannot be copied as a file, which gives 6
    // where an absent launcher gives 30.
    FolderInData("arm/AutoLauncher-CNS01.exe");

    EXPECT_FALSE(Install(Choose(1, 2, 514)));
    EXPECT_EQ(installErrorCode, 6);
    EXPECT_TRUE(HasBytes(HostProgram(514), original));
    EXPECT_FALSE(fs::exists(SavedProgram(514)));
    // The exact listing also rules out a partly written launcher beside the program.
    EXPECT_EQ(Entries(card), (std::set<std::string>{"SpeedNavi_GiNi", "SpeedNavi_GiNi/Bin",
                                                    "SpeedNavi_GiNi/Bin/GiNi_CNS.exe"}));

    // The card is not reset: the same card must accept a working launcher after the failed
    // attempt.
    UseSampleAppFolder();
    ASSERT_TRUE(Install(Choose(1, 2, 514))) << installErrorCode;
    EXPECT_TRUE(HasBytes(SavedProgram(514), original));
}

// The navigation program under its saved name is the program as it was: its bytes, its mode and,
// where the installation runs as root, its owner.
TEST_F(InstallTest, SavedProgramKeepsItsModeAndOwner) {
    const fs::path host = PlaceHostProgram(514);
    const std::string original = ReadBytes(host);
    // 0750 is not what a new file gets under the common umask 022, which is 0644, so a saved
    // program written anew without its mode would show.
    ASSERT_EQ(::chmod(host.c_str(), 0750), 0);
    // Giving a file to another owner needs root, so the owner is set and checked only then.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(host.c_str(), 1234, 5678), 0);
    }

    ASSERT_TRUE(Install(Choose(1, 2, 514))) << installErrorCode;

    struct stat st {};
    ASSERT_EQ(::stat(SavedProgram(514).c_str(), &st), 0);
    EXPECT_TRUE(HasBytes(SavedProgram(514), original));
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }
}

TEST_F(InstallTest, SavedProgramThatCannotBeDeletedStopsTheInstallation) {
    const fs::path host = PlaceHostProgram(524);
    const std::string original = ReadBytes(host);
    const fs::path saved = PlaceSavedProgram(524);
    const std::string earlier = ReadBytes(saved);
    // The host program is the navigation's own, so the earlier copy would have to make way for it.
    // Unlike a leftover, a saved program that cannot go stops the installation with 26, before
    // either file changes.
    MakeReadOnly(saved);

    EXPECT_FALSE(Install(Choose(1, 2, 524)));

    EXPECT_EQ(installErrorCode, 26);
    EXPECT_TRUE(HasBytes(host, original));
    EXPECT_TRUE(HasBytes(saved, earlier));
}

TEST_F(InstallTest, TripFolderIsMadeBeforeTheFineLauncherIsLookedFor) {
    // 262 replaces the trip program and needs no host folder, so an empty card is enough to reach
    // the search for the launcher; the TRIP folder made before it stays behind.
    DropFromData("arm/HookLauncher-FINE01.exe");

    EXPECT_FALSE(Install(Choose(1, 2, 262)));

    EXPECT_EQ(installErrorCode, 30);
    EXPECT_EQ(Entries(card), std::set<std::string>{"TRIP"});
}

TEST_F(InstallTest, DevicesWithoutLauncherLeaveTheNavigationSoftwareAlone) {
    struct Case {
        std::int32_t navigation;
        const char* tripFolder;
    };
    const Case cases[] = {{802, "RUX"}, {803, "RUX"}, {0, "IBox/TRIP"}, {256, "TRIP"}, {2816, "HMS/TRIP"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("navigation " + std::to_string(c.navigation));
        ResetCard();
        // The previous installation chose a launcher; this one must not inherit it.
        EXPECT_FALSE(Install(Choose(1, 2, 514)));
        // The run on the empty card fails, yet it leaves a launcher path behind, and only then
        // does the empty check after the next run prove anything.
        ASSERT_FALSE(launcherSource.empty());
        // A program under a name that hooked devices such as 768 use; no saved copy may appear
        // beside it and its bytes must stay.
        PutOnCard("SpeedNavi_GiNi/Bin/GiNi_CSOC.exe", "navigation program");
        PutOnCard("HMS/Data/Version.dat", "version of the head unit");

        ASSERT_TRUE(Install(Choose(1, 2, c.navigation))) << installErrorCode;

        EXPECT_TRUE(launcherSource.empty());
        EXPECT_EQ(Entries(OnCard("SpeedNavi_GiNi")), (std::set<std::string>{"Bin", "Bin/GiNi_CSOC.exe"}));
        EXPECT_EQ(CardBytes("SpeedNavi_GiNi/Bin/GiNi_CSOC.exe"), "navigation program");
        EXPECT_TRUE(CardHas(std::string(c.tripFolder) + "/Trip.ini"));
        EXPECT_FALSE(CardHas(std::string(c.tripFolder) + "/AutoLauncher.exe"));
    }
}

TEST_F(InstallTest, DeviceWithoutLauncherEntryFailsWithoutSettingACode) {
    EXPECT_FALSE(Install(Choose(1, 2, 528)));
    EXPECT_EQ(installErrorCode, -1);
    EXPECT_TRUE(Entries(card).empty());

    // Gives installErrorCode a known value, 1, from the missing host folder. The next failure of
    // 528 brings no code of its own, so 1 must still be there afterwards.
    EXPECT_FALSE(Install(Choose(1, 2, 2048)));
    ASSERT_EQ(installErrorCode, 1);
    // Host programs of two hooked devices, 2048 and 524, show that 528 fails without touching
    // either.
    PutOnCard("SpeedNavi_GiNi/Bin/GiNi_DCNS.exe", "navigation program");
    PutOnCard("Atlan/APP/Atlan.exe", "navigation program");

    EXPECT_FALSE(Install(Choose(1, 2, 528)));
    EXPECT_EQ(installErrorCode, 1);
    EXPECT_EQ(Entries(card),
              (std::set<std::string>{"Atlan", "Atlan/APP", "Atlan/APP/Atlan.exe", "SpeedNavi_GiNi",
                                     "SpeedNavi_GiNi/Bin", "SpeedNavi_GiNi/Bin/GiNi_DCNS.exe"}));
}

}  // namespace
}  // namespace norvel::test
