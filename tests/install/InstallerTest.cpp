/*
 * Runs whole installations onto a test card and checks what each leaves behind: the result, the
 * error code, the details text, the progress reports and the files on the card. A test picks a
 * selection with Choose, arranges the card, the Data folder or the temporary folder through the
 * InstallTest fixture, calls Install and then reads installErrorCode and details. Both outlive a
 * call to Install, as does a progress callback once set, so a table-driven test has to put back
 * whatever its next case depends on. Two of the tables are also read as text by
 * InstallCodeTableTest.cpp, which makes their layout part of the contract.
 */
#include "install/InstallEngine.h"
#include "install/InstallResultText.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/install/TestCard.h"

namespace norvel::test {
namespace {

// One way to make an installation fail. prepare runs on a freshly reset card and creates exactly
// one obstacle, so that the code can be traced to one step; where an earlier step would fail too,
// prepare also has to supply what that step needs.
struct Failure {
    const char* what;
    SelectionState state;
    std::function<void(InstallTest&)> prepare;
    int code;
};

// For cases where the freshly reset card is itself the obstacle: device 514 finds no host folder
// on it (code 1), and device 2816 finds no Version.dat (code 33).
void Nothing(InstallTest&) {}

// InstallCodeTableTest.cpp finds this table by the test's name and takes a code only where a line
// ends with the number, a closing brace and a comma. A remark after that comma, or a case closed
// in another way, hides the code, and the other test then reports that it has no failing step.
// Renaming the test or the loop variable's type breaks that search as well.
TEST_F(InstallTest, EachFailingStepReportsItsCode) {
    const Failure cases[] = {
        // Launchers.
        {"host folder missing", Choose(1, 2, 514), Nothing, 1},
        {"no card to make TRIP on", Choose(1, 2, 262), [](InstallTest& t) { fs::remove(t.card); }, 1},
        {"host program missing", Choose(1, 2, 514),
         [](InstallTest& t) { fs::create_directories(t.OnCard("SpeedNavi_GiNi/Bin")); }, 2},
        {"host program without version information, no saved copy", Choose(1, 2, 2048),
         [](InstallTest& t) { t.Guard(t.PlaceHostProgram(2048, std::nullopt)); }, 3},
        {"read-only host program without version information", Choose(1, 2, 514),
         [](InstallTest& t) {
             // The saved copy matters here: a host program without version information and without
             // a saved copy is the case above, which reports 3. With a copy present, the read-only
             // host program becomes the obstacle and the code is 4.
             t.MakeReadOnlyAndGuard(t.PlaceHostProgram(514, std::nullopt));
             t.Guard(t.PlaceSavedProgram(514));
         },
         4},
        {"launcher that cannot be copied after the move", Choose(1, 2, 514),
         [](InstallTest& t) {
             // A folder under the launcher's name gets past the check that reports 30 for an
             // absent launcher, so the failure comes only at the copy. By then the host program
             // has been moved, which is why it is not guarded here, unlike in the case for code
             // 30.
             t.PlaceHostProgram(514);
             t.FolderInData("arm/AutoLauncher-CNS01.exe");
         },
         6},
        {"launcher in place without the saved program", Choose(1, 2, 514),
         [](InstallTest& t) { t.Guard(t.PlaceHostProgram(514, "Auto Launcher")); }, 7},
        {"read-only launcher in place", Choose(1, 2, 514),
         [](InstallTest& t) {
             // The saved program has to be there. A launcher in place without it is the case above
             // and ends with 7 before the read-only file plays a part.
             t.MakeReadOnlyAndGuard(t.PlaceHostProgram(514, "Hook Launcher"));
             t.PlaceSavedProgram(514);
         },
         8},
        {"read-only trip program of a Fine head unit", Choose(1, 2, 262),
         [](InstallTest& t) { t.PutReadOnlyOnCard("TRIP/Trip.exe", "Fine trip program"); }, 8},
        {"saved program that cannot be deleted", Choose(1, 2, 514),
         [](InstallTest& t) {
             // Both programs are guarded: when the old saved copy cannot be deleted, the host
             // program must not have been moved either.
             t.Guard(t.PlaceHostProgram(514));
             t.MakeReadOnlyAndGuard(t.PlaceSavedProgram(514));
         },
         26},
        {"launcher missing in Data", Choose(1, 2, 514),
         [](InstallTest& t) {
             // Guarding the host program pins the order: the launcher is looked for in Data before
             // the head unit's own program is touched, so a launcher that is absent leaves the
             // card able to start as before.
             t.Guard(t.PlaceHostProgram(514));
             t.DropFromData("arm/AutoLauncher-CNS01.exe");
         },
         30},
        {"Fine launcher missing in Data", Choose(1, 2, 262),
         [](InstallTest& t) { t.DropFromData("arm/HookLauncher-FINE01.exe"); }, 30},
        // Card preparation.
        {"a file where the parent IBox is expected", Choose(1, 2, 0),
         [](InstallTest& t) {
             t.PutOnCard("IBox", "not a folder");
             t.Guard(t.OnCard("IBox"));
         },
         24},
        {"a file where the parent of TRIP/RUX is expected", Choose(1, 2, 2318),
         [](InstallTest& t) {
             t.PutOnCard("TRIP", "not a folder");
             t.Guard(t.OnCard("TRIP"));
         },
         24},
        {"a file where the first parent of a nested parent is expected", Choose(1, 2, 2564),
         [](InstallTest& t) {
             // Only the first folder of the nested parent is blocked. That gives 25, while a
             // blocked parent with a single level, such as IBox for device 0, gives 24.
             t.PutOnCard("softmanNavi", "not a folder");
             t.Guard(t.OnCard("softmanNavi"));
         },
         25},
        {"platform 22 makes TRIP/RUX as a parent", Choose(1, 2, 532),
         [](InstallTest& t) {
             t.PutOnCard("TRIP", "not a folder");
             t.Guard(t.OnCard("TRIP"));
         },
         25},
        // Deployment.
        {"trip player missing in Data", Choose(1, 2, 0),
         [](InstallTest& t) { t.DropFromData("arm/RUXPlayer.exe"); }, 9},
        {"a file where the trip folder is expected", Choose(1, 2, 256),
         [](InstallTest& t) {
             // The same obstacle, a file named TRIP, gives three codes depending on the part TRIP
             // plays. For device 2318 it is the parent of the trip folder (24), for 532 it lies on
             // the way to the parent TRIP/RUX (25), and for 256 it is the trip folder itself,
             // noticed only when the player is copied into it (9).
             t.PutOnCard("TRIP", "not a folder");
             t.Guard(t.OnCard("TRIP"));
         },
         9},
        {"read-only ExcLauncher of a CNS device", Choose(1, 2, 515),
         [](InstallTest& t) {
             t.PlaceHostProgram(515);
             t.PutReadOnlyOnCard("RUX/ExcLauncher.exe", "old");
         },
         10},
        {"CNS ExcLauncher missing in Data", Choose(1, 2, 532),
         [](InstallTest& t) { t.DropFromData("arm/ExcLauncher-CNS02.exe"); }, 10},
        {"read-only Trip.exe of a Fine ExcLauncher", Choose(1, 2, 260),
         [](InstallTest& t) { t.PutReadOnlyOnCard("TRIP/Trip.exe", "old"); }, 11},
        {"read-only Trip_K5.exe", Choose(1, 2, 1538),
         [](InstallTest& t) { t.PutReadOnlyOnCard("TRIP/Trip_K5.exe", "old"); }, 11},
        {"a file where the folder extra is expected", Choose(1, 2, 803),
         [](InstallTest& t) {
             // Blocking apps/extra itself shows up only when a file is copied into it (11). The
             // next case blocks apps one level higher, and there making the folder already fails
             // (25).
             t.PutOnCard("apps/extra", "not a folder");
             t.Guard(t.OnCard("apps/extra"));
         },
         11},
        {"a file where apps/extra is to be made", Choose(1, 2, 803),
         [](InstallTest& t) {
             t.PutOnCard("apps", "not a folder");
             t.Guard(t.OnCard("apps"));
         },
         25},
        {"old CP210x driver and no temporary folder", Choose(1, 2, 0),
         [](InstallTest& t) {
             // An old driver is moved aside to the temporary folder before the new one is copied,
             // and the two steps have separate codes: 12 for the move and 13 for the copy. Without
             // an old driver there is nothing to move, so the case for 13 needs only the file
             // dropped from Data. The guard covers the old driver, which has to survive a failed
             // move.
             t.PutOnCard("IBox/TRIP/CP210xVCP.dll", "old driver");
             t.Guard(t.OnCard("IBox/TRIP/CP210xVCP.dll"));
             t.MakeTempFolderUnusable();
         },
         12},
        {"old CP210x driver in apps/extra and no temporary folder", Choose(1, 2, 802),
         [](InstallTest& t) {
             t.PutOnCard("apps/extra/CP210xVCP.dll", "old driver");
             t.Guard(t.OnCard("apps/extra/CP210xVCP.dll"));
             t.MakeTempFolderUnusable();
         },
         12},
        {"CP210x driver missing in Data", Choose(1, 2, 0),
         [](InstallTest& t) { t.DropFromData("arm/CP210xVCP.dll"); }, 13},
        {"old FTDI driver and no temporary folder", Choose(1, 2, 0),
         [](InstallTest& t) {
             // Only the FTDI driver is old here. An old CP210x driver would be moved first and end
             // the installation with 12 instead of 14.
             t.PutOnCard("IBox/TRIP/ftdi_ser.dll", "old driver");
             t.Guard(t.OnCard("IBox/TRIP/ftdi_ser.dll"));
             t.MakeTempFolderUnusable();
         },
         14},
        {"FTDI driver missing in Data", Choose(1, 2, 3),
         [](InstallTest& t) { t.DropFromData("mips/ftdi_ser.dll"); }, 15},
        {"own theme missing in Data", Choose(1, 59, 0),
         [](InstallTest& t) { t.DropFromData("arm/Theme-SM.dll"); }, 16},
        {"vehicle data missing in Data", Choose(5, 94, 789),
         [](InstallTest& t) { t.DropFromData("rux_e5t_1.bin"); }, 18},
        {"trip.cer source missing in Data", Choose(1, 59, 19),
         [](InstallTest& t) { t.DropFromData("ThemeSM.bin"); }, 32},
        {"no Version.dat", Choose(1, 2, 2816), Nothing, 33},
        {"read-only copy of Version.dat", Choose(1, 2, 2816),
         [](InstallTest& t) {
             // Version.dat has to be present, or the case would fail for the reason of the one
             // above. Both report 33, so the code alone would not show the mix-up.
             t.PutOnCard("HMS/Data/Version.dat", "new version");
             t.PutReadOnlyOnCard("HMS/Data/Version - 복사본.dat", "old version");
         },
         33},
        {"TripSelector.exe missing in Data", Choose(1, 2, 2318),
         [](InstallTest& t) { t.DropFromData("TripSelector.exe"); }, 35},
        {"vehicle template missing in Data", Choose(1, 2, 0),
         [](InstallTest& t) { t.DropFromData("Trip-i40.ini"); }, 20},
    };
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.what);
        // These three calls undo what an earlier prepare did to the card, to Data and to the
        // temporary folder. They have to come before prepare, or a file dropped for one case would
        // also fail the cases after it.
        ResetCard();
        UseSampleAppFolder();
        UseTempFolder();
        // Install leaves an earlier code standing when it sets none, so without this reset a case
        // that reports nothing could pass on the number of the case before it.
        installErrorCode = kNoInstallCode;
        c.prepare(*this);

        EXPECT_FALSE(Install(c.state));

        EXPECT_EQ(installErrorCode, c.code);
        CheckGuardedFiles();
    }
}

// Makes one file at a time read-only and expects the installation to stop exactly there. Like the
// table above, this one is read as text by InstallCodeTableTest.cpp, which looks for a quoted file
// name followed by a nonzero code inside one pair of braces and skips the zeros.
TEST_F(InstallTest, DeploymentStopsAtTheFirstFileItCannotWrite) {
    struct Step {
        const char* file;
        int code;  // 0: a read-only file there does not stop the installation
    };
    struct Sequence {
        const char* what;
        SelectionState state;
        // Repeats the device id passed to Choose, because SelectionState holds table rows while
        // PrepareCardFor takes the id. The two have to agree, or the card is prepared for another
        // device.
        std::int32_t navigation;
        std::vector<Step> steps;  // in the order they are written
    };
    // A zero has one of three reasons: an old driver is moved aside before the copy,
    // TripSelector.exe is kept when the card already has one, and a failure to write TripInfo.cfg
    // is ignored. These files stay in the lists because the check of what reached the card covers
    // them too.
    const Sequence sequences[] = {
        {"USB device of platform 1",
         Choose(1, 2, 0),
         0,
         {{"IBox/TRIP/Trip.exe", 9},
          {"IBox/TRIP/CP210xVCP.dll", 0},
          {"IBox/TRIP/ftdi_ser.dll", 0},
          {"IBox/TRIP/Theme.dll", 16},
          {"IBox/TRIP/Theme02.dll", 16},
          {"IBox/TRIP/Theme01.dll", 16},
          {"IBox/TRIP/rux.bin", 18},
          {"IBox/TRIP/touch.wav", 19},
          {"IBox/TRIP/TripRecovery.exe", 28},
          {"IBox/TRIP/Trip.ini", 20}}},
        {"hooked device with TripInfo and ExcLauncher",
         Choose(1, 2, 2054),
         2054,
         {{"RUX/RUXPlayer.exe", 9},
          {"RUX/TripInfo.cfg", 0},
          {"RUX/ExcLauncher.exe", 11},
          {"RUX/CP210xVCP.dll", 0},
          {"RUX/ftdi_ser.dll", 0},
          {"RUX/Theme.dll", 16},
          {"RUX/Theme02.dll", 16},
          {"RUX/Theme01.dll", 16},
          {"RUX/rux.bin", 18},
          {"RUX/touch.wav", 19},
          {"RUX/TripRecovery.exe", 28},
          {"RUX/AutoLauncher.exe", 29},
          {"RUX/Trip.ini", 20}}},
        {"device with apps/extra and a vehicle with rux.vme",
         Choose(1, 56, 802),
         802,
         {{"RUX/RUXPlayer.exe", 9},
          {"RUX/ExcLauncher.exe", 11},
          {"apps/extra/Trip.exe", 11},
          {"RUX/CP210xVCP.dll", 0},
          {"RUX/ftdi_ser.dll", 0},
          {"apps/extra/CP210xVCP.dll", 0},
          {"apps/extra/ftdi_ser.dll", 0},
          {"RUX/Theme.dll", 16},
          {"RUX/Theme02.dll", 16},
          {"RUX/Theme01.dll", 16},
          {"RUX/rux.bin", 18},
          {"RUX/rux.vme", 34},
          {"RUX/touch.wav", 19},
          {"RUX/TripRecovery.exe", 28},
          {"RUX/Trip.ini", 20}}},
        {"Fine device with Theme.dat",
         Choose(1, 2, 261),
         261,
         {{"TRIP/RUXPlayer.exe", 9},
          {"TRIP/Trip.exe", 11},
          {"TRIP/Theme.dat", 31},
          {"TRIP/Theme.dll", 16},
          {"TRIP/Theme02.dll", 16},
          {"TRIP/Theme01.dll", 16},
          {"TRIP/rux.bin", 18},
          {"TRIP/touch.wav", 19},
          {"TRIP/TripRecovery.exe", 28},
          {"TRIP/Trip.ini", 20}}},
        {"device with trip.cer",
         Choose(4, 2, 14),
         14,
         {{"IBox/TRIP/Trip.exe", 9},
          {"IBox/TRIP/Theme.dll", 16},
          {"IBox/TRIP/Theme02.dll", 16},
          {"IBox/TRIP/Theme01.dll", 16},
          {"IBox/TRIP/rux1.bin", 18},
          {"IBox/TRIP/rux2.bin", 18},
          {"IBox/TRIP/touch.wav", 19},
          {"IBox/TRIP/trip.cer", 32},
          {"IBox/TRIP/TripRecovery.exe", 28},
          {"IBox/TRIP/Trip.ini", 20}}},
        {"device with TripSelector",
         Choose(1, 2, 2318),
         2318,
         {{"TRIP/RUX/Trip.exe", 9},
          {"TRIP/RUX/Theme.dll", 16},
          {"TRIP/RUX/Theme02.dll", 16},
          {"TRIP/RUX/Theme01.dll", 16},
          {"TRIP/RUX/rux.bin", 18},
          {"TRIP/RUX/touch.wav", 19},
          {"TRIP/TripSelector.exe", 0},
          {"TRIP/TripSelector.cfg", 33},
          {"TRIP/RUX/TripRecovery.exe", 28},
          {"TRIP/RUX/Trip.ini", 20}}},
    };
    for (const Sequence& sequence : sequences) {
        for (std::size_t failing = 0; failing < sequence.steps.size(); ++failing) {
            if (sequence.steps[failing].code == 0) {
                continue;
            }
            SCOPED_TRACE(std::string(sequence.what) + ", read-only " + sequence.steps[failing].file);
            ResetCard();
            // Comes after the reset and before the installation, so that a hooked device such as
            // 2054 gets through the launcher stage and the run reaches the file under test.
            PrepareCardFor(sequence.navigation);
            PutReadOnlyOnCard(sequence.steps[failing].file, "written by someone else");

            EXPECT_FALSE(Install(sequence.state));

            EXPECT_EQ(installErrorCode, sequence.steps[failing].code);
            CheckGuardedFiles();
            // Files written before the failure stay on the card, the blocked one is there because
            // the test put it there, and nothing after it may exist. In the first sequence,
            // failing = 3 blocks Theme.dll with code 16: entries 0 to 3 are present and 4 to 9,
            // from Theme02.dll to Trip.ini, are absent. This also pins the order, since two
            // swapped steps would break the comparison.
            for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
                EXPECT_EQ(CardHas(sequence.steps[i].file), i <= failing) << sequence.steps[i].file;
            }
        }
    }
}

// The code is written only by a failure that has one. After the 19 below, a success, a device
// whose plan stops without a code and a call without a drive all leave 19 in place, so callers
// have to look at the return value first.
TEST_F(InstallTest, ErrorCodeStartsUnsetAndOutlivesLaterInstallations) {
    EXPECT_EQ(installErrorCode, -1);
    EXPECT_TRUE(launcherSource.empty());

    PutReadOnlyOnCard("IBox/TRIP/touch.wav", "old sound");
    EXPECT_FALSE(Install(Choose(1, 2, 0)));
    EXPECT_EQ(installErrorCode, 19);

    // Succeeds on the same card although touch.wav is still read-only, because device 256 installs
    // into TRIP and not into IBox/TRIP.
    EXPECT_TRUE(Install(Choose(1, 2, 256)));
    EXPECT_EQ(installErrorCode, 19);

    // The plan for device 528 is a single failing entry that carries kNoInstallCode, so there is
    // no number to replace the 19.
    EXPECT_FALSE(Install(Choose(1, 2, 528)));
    EXPECT_EQ(installErrorCode, 19);

    EXPECT_FALSE(Install(Choose(1, 2, 256), fs::path()));  // no drive chosen
    EXPECT_EQ(installErrorCode, 19);
}

TEST_F(InstallTest, IncompleteSelectionTouchesNoCard) {
    struct Case {
        const char* what;
        int SelectionState::*row;  // nullptr: no drive chosen
    };
    const Case cases[] = {
        {"no vehicle", &SelectionState::vehicleRow},
        {"no navigation device", &SelectionState::navRow},
        {"no drive", nullptr},
        {"no trip type", &SelectionState::tripRow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Device 262 needs no host program and makes TRIP on an empty card, so an installation
        // that went ahead despite the gap would leave an entry for the last check to find.
        SelectionState state = Choose(1, 2, 262);
        if (c.row != nullptr) {
            // A row of -1 stands for nothing chosen in that list.
            state.*c.row = -1;
        }

        EXPECT_FALSE(c.row != nullptr ? Install(state) : Install(state, fs::path()));

        EXPECT_EQ(installErrorCode, -1);
        EXPECT_TRUE(Entries(card).empty());
    }
}

TEST_F(InstallTest, ProgramsComeFromTheFolderOfTheDevicesProcessor) {
    struct Case {
        std::int32_t navigation;
        const char* processor;
    };
    // If both folders held the same player, the comparisons below could not tell which one it came
    // from.
    ASSERT_FALSE(SameBytes(Source("arm", "RUXPlayer.exe"), Source("mips", "RUXPlayer.exe")));
    for (const Case c : {Case{3, "mips"}, Case{4, "mips"}, Case{0, "arm"}}) {
        SCOPED_TRACE("navigation " + std::to_string(c.navigation));
        ResetCard();

        ASSERT_TRUE(Install(Choose(1, 2, c.navigation))) << installErrorCode;

        // Pairs the name on the card with the name in the processor's folder, since some files are
        // renamed on the way: RUXPlayer.exe becomes Trip.exe and Theme-i40.dll becomes Theme.dll.
        for (const auto& [onCard, source] : {std::pair{"Trip.exe", "RUXPlayer.exe"},
                                             {"CP210xVCP.dll", "CP210xVCP.dll"},
                                             {"ftdi_ser.dll", "ftdi_ser.dll"},
                                             {"Theme.dll", "Theme-i40.dll"},
                                             {"Theme01.dll", "Theme-Integration-Red.dll"}}) {
            EXPECT_TRUE(SameBytes(OnCard(std::string("IBox/TRIP/") + onCard), Source(c.processor, source)));
        }
        // The recovery program is the exception: it comes from Data itself, whatever the
        // processor.
        EXPECT_TRUE(SameBytes(OnCard("IBox/TRIP/TripRecovery.exe"), DataFile("TripRecovery.exe")));
    }
}

TEST_F(InstallTest, ProgressNamesEachStageAndEveryFileWritten) {
    std::vector<std::string> stages;
    std::set<std::string> files;
    InstallProgress last;
    // Collects every total ever reported. A single element at the end means that the total was
    // known at the first report and never changed.
    std::set<std::uint64_t> planned;
    SetProgressCallback([&](const InstallProgress& p) {
        last = p;
        planned.insert(p.bytesPlanned);
        // Repeated reports of one stage collapse into one entry, but a stage that came back later
        // would be added again, so the list compared below also proves that no stage is revisited.
        if (stages.empty() || stages.back() != InstallStageName(p.stage)) {
            stages.push_back(std::string(InstallStageName(p.stage)));
        }
        // Some reports carry no file, such as the one the verification test below waits for. Where
        // there is a file, its path is relative to the card, as in RUX/Trip.ini.
        if (!p.file.empty()) {
            EXPECT_TRUE(p.file.is_relative()) << p.file;
            files.insert(p.file.generic_string());
        }
    });
    PrepareCardFor(2054);

    ASSERT_TRUE(Install(Choose(1, 2, 2054))) << installErrorCode;

    EXPECT_EQ(stages, (std::vector<std::string>{"launchers", "folders", "files", "flush", "verify"}));
    // Known from the start, and every planned byte was copied.
    EXPECT_EQ(planned.size(), 1u);
    EXPECT_GT(last.bytesPlanned, 0u);
    EXPECT_EQ(last.bytesDone, last.bytesPlanned);
    for (const char* written : {"SpeedNavi_GiNi/Bin/GiNi_CW.exe", "RUX/RUXPlayer.exe", "RUX/Trip.ini",
                                "RUX/touch.wav", "RUX/AutoLauncher.exe"}) {
        EXPECT_TRUE(files.contains(written)) << written;
    }
    // Every name shown must exist on the card afterwards, so a temporary name used during a copy
    // must not appear in the progress.
    for (const std::string& file : files) {
        EXPECT_TRUE(CardHas(file)) << file;
    }
}

TEST_F(InstallTest, ACardThatReturnsOtherBytesFailsVerification) {
    // What a worn or counterfeit card does to a file: other bytes of the same length, or fewer, or more.
    struct Damage {
        const char* what;
        std::function<void(std::string&)> apply;
    };
    const Damage damages[] = {
        {"a flipped byte",
         [](std::string& b) { b[b.size() / 2] = static_cast<char>(b[b.size() / 2] ^ 0x40); }},
        {"a truncated file", [](std::string& b) { b.resize(b.size() - 1); }},
        {"an extended file", [](std::string& b) { b += '\0'; }},
    };
    const fs::path player = OnCard("IBox/TRIP/Trip.exe");
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        ResetCard();
        // The verify stage's report without a file is the moment to do the damage: the files are
        // written and flushed but not yet read back. The flipped byte relies on this happening
        // once per installation, since a second XOR with the same value would restore it.
        SetProgressCallback([&](const InstallProgress& p) {
            if (p.stage == InstallStage::kVerify && p.file.empty()) {
                std::string bytes = ReadBytes(player);
                damage.apply(bytes);
                WriteBytes(player, bytes);
            }
        });

        EXPECT_FALSE(Install(Choose(1, 2, 0)));

        EXPECT_EQ(installErrorCode, kVerifyFailedCode);
        // The details must name the damaged file and the Data file it was copied from, not just
        // the stage.
        EXPECT_EQ(details.step, "read back");
        EXPECT_EQ(details.file, player);
        EXPECT_EQ(details.source, Source("arm", "RUXPlayer.exe"));
    }
    // The callback would damage the next installation as well. That one runs without a reset,
    // which shows that installing again over the damaged file repairs the card.
    SetProgressCallback({});
    EXPECT_TRUE(Install(Choose(1, 2, 0))) << installErrorCode;
}

// A leftover is a regular file in a folder the installation writes into, named with a leading dot,
// the target's name, a dot, six lowercase letters or digits and the suffix. Each kept name breaks
// one of these conditions: capitals, five characters, no leading dot, something after the suffix,
// or another folder.
TEST_F(InstallTest, LeftoversOfAnInterruptedCopyGoAndNothingElse) {
    const char* leftovers[] = {"IBox/TRIP/.Trip.exe.k2x9q0.norvel-tmp",
                               "IBox/TRIP/.touch.wav.000000.norvel-tmp"};
    const char* kept[] = {
        "IBox/TRIP/.Trip.exe.K2X9Q0.norvel-tmp",  // not our pattern
        "IBox/TRIP/.Trip.exe.k2x9q.norvel-tmp",
        "IBox/TRIP/.hidden",
        "IBox/TRIP/Trip.exe.k2x9q0.norvel-tmp",
        "IBox/TRIP/.Trip.exe.k2x9q0.norvel-tmp.bak",
        "IBox/.TRIP.k2x9q0.norvel-tmp",  // a folder the installation does not write into
        ".x.k2x9q0.norvel-tmp",
    };
    for (const char* leftover : leftovers) {
        PutOnCard(leftover, "part of a copy");
    }
    for (const char* file : kept) {
        PutOnCard(file, "someone else's");
    }
    // Matches the pattern in full but is a folder, so the cleanup has to leave it alone.
    fs::create_directories(OnCard("IBox/TRIP/.dir.k2x9q0.norvel-tmp"));

    ASSERT_TRUE(Install(Choose(1, 2, 0))) << installErrorCode;

    for (const char* leftover : leftovers) {
        EXPECT_FALSE(CardHas(leftover)) << leftover;
    }
    for (const char* file : kept) {
        EXPECT_EQ(CardBytes(file), "someone else's") << file;
    }
    EXPECT_TRUE(fs::is_directory(OnCard("IBox/TRIP/.dir.k2x9q0.norvel-tmp")));
}

TEST_F(InstallTest, DetailsNameTheFailedStepItsFilesAndTheReason) {
    PutReadOnlyOnCard("IBox/TRIP/touch.wav", "old sound");

    EXPECT_FALSE(Install(Choose(1, 2, 0)));

    EXPECT_EQ(installErrorCode, 19);
    // The second argument tells whether the installation succeeded. It selects the heading over
    // the list of written files: before the failure here, and plain for the success below.
    const std::string text = InstallDetailsText(details, false);
    // rfind with position 0 matches only at the very start, so this pins the order of the first
    // lines: step, file, source, reason.
    EXPECT_EQ(text.rfind("단계: 복사\n파일: " + OnCard("IBox/TRIP/touch.wav").string() + "\n원본: " +
                             DataFile("touch.wav").string() + "\n원인: 권한이 없거나 읽기 전용입니다\n",
                         0),
              0u)
        << text;
    // Trip.exe is written before touch.wav, so it has to be listed as already on the card when
    // touch.wav fails.
    EXPECT_NE(text.find("실패 전에 카드에 쓴 파일:\n  " + OnCard("IBox/TRIP/Trip.exe").string() + "\n"),
              std::string::npos)
        << text;

    // Takes away the only obstacle, so the same card now accepts the same selection.
    fs::remove(OnCard("IBox/TRIP/touch.wav"));
    ASSERT_TRUE(Install(Choose(1, 2, 0))) << installErrorCode;
    const std::string success = InstallDetailsText(details, true);
    EXPECT_EQ(success.rfind("카드에 쓴 파일:\n", 0), 0u) << success;
    EXPECT_NE(success.find(OnCard("IBox/TRIP/Trip.ini").string()), std::string::npos) << success;
}

// A source missing in the program's Data folder is told apart from every other failure: the vendor's
// Data is incomplete, and the details say which file it lacks. A file the card itself lacks is not.
TEST_F(InstallTest, DetailsNameTheFileTheVendorsDataLacks) {
    struct Case {
        const char* what;
        SelectionState state;
        std::function<void(InstallTest&)> prepare;
        int code;
        std::string missing;  // empty: no Data file is missing
    };
    // The last two cases report codes that an absent Data file could also cause, but here the
    // trouble is on the card, so missing stays empty. A folder under the template's name counts as
    // absent, just like no entry at all.
    const Case cases[] = {
        {"trip player", Choose(1, 2, 0), [](InstallTest& t) { t.DropFromData("arm/RUXPlayer.exe"); }, 9,
         "arm/RUXPlayer.exe"},
        {"vehicle data", Choose(1, 2, 0), [](InstallTest& t) { t.DropFromData("rux03.bin"); }, 18,
         "rux03.bin"},
        {"launcher looked for before the copy", Choose(1, 2, 514),
         [](InstallTest& t) {
             // Without a host program, device 514 would stop at the host folder with code 1,
             // before the launcher is looked for in Data.
             t.PlaceHostProgram(514);
             t.DropFromData("arm/AutoLauncher-CNS01.exe");
         },
         30, "arm/AutoLauncher-CNS01.exe"},
        {"a folder where the template should be", Choose(1, 2, 0),
         [](InstallTest& t) { t.FolderInData("Trip-i40.ini"); }, 20, "Trip-i40.ini"},
        {"the head unit's own Version.dat", Choose(1, 2, 2816), [](InstallTest&) {}, 33, ""},
        {"a read-only file on the card", Choose(1, 2, 0),
         [](InstallTest& t) { t.PutReadOnlyOnCard("IBox/TRIP/touch.wav", "old"); }, 19, ""},
    };
    const std::string incomplete = "제조사의 Data 폴더가 완전하지 않습니다. 없는 파일: ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCard();
        UseSampleAppFolder();
        c.prepare(*this);

        EXPECT_FALSE(Install(c.state));

        EXPECT_EQ(installErrorCode, c.code);
        // The path is relative to Data and compared with forward slashes, so it keeps the
        // processor folder, as in arm/RUXPlayer.exe.
        EXPECT_EQ(details.missingDataFile.generic_string(), c.missing);
        const std::string text = InstallDetailsText(details, false);
        if (c.missing.empty()) {
            // For trouble on the card the sentence must not appear anywhere in the text. For an
            // absent Data file it has to come first, directly before the step.
            EXPECT_EQ(text.find(incomplete), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.rfind(incomplete + c.missing + "\n단계: ", 0), 0u) << text;
        }
    }
}

// On success the code is ignored, even a leftover such as the 19 passed here. On failure it is
// printed as it is, including -1 when no step set one.
TEST_F(InstallTest, ResultMessageTellsSuccessOrTheCode) {
    EXPECT_EQ(InstallResultMessage(true, 19), "정상적으로 설치가 되었습니다.");
    EXPECT_EQ(InstallResultMessage(false, 12),
              "설치중 에러가 발생했습니다.\n네비게이션 모델과 메모리 카드를 확인하세요.\n\n에러코드 : 12");
    EXPECT_EQ(InstallResultMessage(false, -1),
              "설치중 에러가 발생했습니다.\n네비게이션 모델과 메모리 카드를 확인하세요.\n\n에러코드 : -1");
}

}  // namespace
}  // namespace norvel::test
