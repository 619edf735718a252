// Cards that are not what a head unit leaves: links out of the card, FIFOs and device nodes where
// files are read, folders where files go. Each installation runs under a time limit, so a call that
// blocks shows as a killed process rather than a hung test. Also: every written file is flushed, and
// the modes of the Data folder never reach the card.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/Mounts.h"
#include "tests/support/TestSupport.h"
#include "tools/pe/PeWriter.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

// Stands only in files outside the card. The table test compares every regular file on the card
// with it as a whole, so a file equal to it shows that a link was followed and its target copied.
const std::string kSecret = "bytes that must never reach the card";

// Builds a small ARM program whose version resource carries the product name, so a row that places
// it on the card is refused for the link in its path and not for an unreadable program.
std::string NavigationProgram(const std::string& product) {
    PeImage pe;
    pe.machine = PeMachine::Arm;
    pe.payloadSeed = 11;
    pe.version = SimplePeVersion(product, "2, 1, 0, 0");
    const std::vector<std::uint8_t> bytes = BuildPe(pe);
    // The iterator pair copies every byte, whereas a string made from a plain char pointer would
    // end at the first zero byte of the image.
    return {bytes.begin(), bytes.end()};
}

// Every entry below `root` with its kind and content (a link's target), links not followed.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    // The iterator does not descend into linked folders by default, so a link to a folder gives
    // one entry and nothing of the tree behind it.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).generic_string();
        // The status of the entry itself: plain status() would follow a link and report the kind
        // of its target.
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status)) {
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_regular_file(status)) {
            entries[name] = "file " + ReadFile(entry.path());
        } else if (fs::is_directory(status)) {
            entries[name] = "folder";
        } else {
            // FIFOs and device nodes are named but never opened: reading one here could block the
            // test itself or never end.
            entries[name] = "special";
        }
    }
    return entries;
}

// Three trees side by side in one temporary folder: the card, the files outside it that links
// point to, and a private copy of the application folder. The members are public because the rows'
// prepare functions reach them through a HostileCard reference, which protected access would not
// allow from a derived test class.
class HostileCard : public ::testing::Test {
  public:
    void SetUp() override {
        fs::create_directories(card);
        // A copy, because tests replace files in Data with FIFOs and nodes and strip its modes;
        // the shared sample has to stay as it is for the others.
        fs::copy(test::SmallSampleAppFolder(), app, fs::copy_options::recursive);
        WriteFile(outside / "secret.txt", kSecret);
        // The victim folder stands in for several card folders in turn (IBox, IBox/TRIP, HMS/Data,
        // SpeedNavi_GiNi/Bin), so it holds files under names an installation works with there. An
        // installation that followed a link would find something to read, replace or remove.
        WriteFile(outside / "victim" / "GiNi_CNS.exe", NavigationProgram("GiNi Navigation"));
        WriteFile(outside / "victim" / "GiNi_CNS.exe__", "stale");
        WriteFile(outside / "victim" / "Trip.ini", "[CONFIG]\r\nKEY=outside\r\n");
        WriteFile(outside / "victim" / "Version.dat", kSecret);
    }

    // norvel-cli install, killed when it runs for more than a minute.
    test::ProcessResult Install(int trip, int vehicle, int navigation,
                                const std::vector<std::string>& environment = {}) const {
        // KILL cannot be caught or ignored, and timeout then ends with 137, which the table test
        // tells apart from norvel-cli's own exit code 1.
        return test::RunProcess(test::FindProgram("timeout"),
                                {"-s", "KILL", "60", NORVEL_CLI, "install", "--card", card.string(), "--trip",
                                 std::to_string(trip), "--vehicle", std::to_string(vehicle), "--navigation",
                                 std::to_string(navigation), "--app-folder", app.string()},
                                environment);
    }

    // The first argument is relative to the card. Only the parents are made as real folders, and
    // the last name must still be free, since create_symlink throws on an existing entry.
    void Link(const std::string& onCard, const fs::path& target) const {
        fs::create_directories((card / onCard).parent_path());
        fs::create_symlink(target, card / onCard);
    }
    // Nobody opens the other end, so a plain blocking open for reading would wait until the time
    // limit. The old entry is removed first because mkfifo fails on a name that exists, as the
    // copied files in Data do.
    void Fifo(const fs::path& path) const {
        fs::create_directories(path.parent_path());
        fs::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    }
    // A node of /dev/zero, which never ends; false where nodes cannot be made (no root).
    bool Device(const fs::path& path) const {
        fs::create_directories(path.parent_path());
        fs::remove(path);
        // Failure is returned, not asserted: the row hands it on as its prepare result and is
        // skipped.
        return ::mknod(path.c_str(), S_IFCHR | 0644, ::makedev(1, 5)) == 0;
    }

    // Has to be declared before the three paths, which are built from it in declaration order.
    test::TempDir dir{"norvel-hostile"};
    fs::path card = dir.path() / "card";
    fs::path outside = dir.path() / "outside";
    fs::path app = dir.path() / "app";
};

// Each row starts from a fresh card and Data folder, plants one odd entry, installs, and then
// checks four things: the process ended by itself, the expected code was printed, nothing outside
// changed, and no file on the card holds the outside bytes.
TEST_F(HostileCard, NothingOutsideTheCardChangesAndNothingBlocks) {
    if (test::FindProgram("timeout").empty()) {
        GTEST_SKIP() << "needs timeout(1)";
    }
    struct Row {
        const char* what;
        int trip;
        int vehicle;
        int navigation;
        std::function<bool(HostileCard&)> prepare;  // false: this machine cannot build the card
        // This is the number printed after "에러코드", not the exit code, which is 1 for every refused
        // row.
        int code;                                   // 0: the installation succeeds
    };
    const auto program = [](HostileCard& t, const std::string& relative) {
        WriteFile(t.card / relative, NavigationProgram("GiNi Navigation"));
    };
    const Row rows[] = {
        {"parent of the trip folder is a link", 1, 2, 0,
         [](HostileCard& t) {
             // If this link were followed, a TRIP folder would appear inside victim and the
             // snapshots would differ.
             t.Link("IBox", t.outside / "victim");
             return true;
         },
         24},
        {"trip folder is a link", 1, 2, 0,
         [](HostileCard& t) {
             // IBox is a real folder here and only TRIP is a link, which gives 9 where a linked
             // parent gives 24.
             t.Link("IBox/TRIP", t.outside / "victim");
             return true;
         },
         9},
        {"Version.dat is a link", 4, 2, 2816,
         [](HostileCard& t) {
             t.Link("HMS/Data/Version.dat", t.outside / "secret.txt");
             return true;
         },
         33},
        {"folder of Version.dat is a link", 4, 2, 2816,
         [](HostileCard& t) {
             // The path resolves to a regular, readable Version.dat in victim, so looking at the
             // last name alone would not reveal the link.
             t.Link("HMS/Data", t.outside / "victim");
             return true;
         },
         33},
        {"navigation program folder is a link", 1, 2, 514,
         [](HostileCard& t) {
             t.Link("SpeedNavi_GiNi/Bin", t.outside / "victim");
             return true;
         },
         2},
        {"navigation program is a link", 1, 2, 514,
         [](HostileCard& t) {
             // The folder is real and the link leads to a valid program, so the link is the only
             // reason for the 3.
             t.Link("SpeedNavi_GiNi/Bin/GiNi_CNS.exe", t.outside / "victim" / "GiNi_CNS.exe");
             return true;
         },
         3},
        {"Trip.ini is a link", 1, 2, 0,
         [](HostileCard& t) {
             t.Link("IBox/TRIP/Trip.ini", t.outside / "victim" / "Trip.ini");
             return true;
         },
         20},
        {"TripInfo.cfg is a link, which the installation may skip", 1, 2, 2054,
         [&](HostileCard& t) {
             // Success is expected here, so the exit code alone proves little; the later
             // comparison with kSecret shows that the link's target was not copied.
             program(t, "SpeedNavi_GiNi/Bin/GiNi_CW.exe");
             t.Link("RUX/TripInfo.cfg", t.outside / "secret.txt");
             return true;
         },
         0},
        {"TripSelector.cfg is a link", 1, 2, 2318,
         [](HostileCard& t) {
             t.Link("TRIP/TripSelector.cfg", t.outside / "secret.txt");
             return true;
         },
         33},
        {"FIFO as Version.dat", 4, 2, 2816,
         [](HostileCard& t) {
             t.Fifo(t.card / "HMS/Data/Version.dat");
             return true;
         },
         33},
        {"device node as Version.dat", 4, 2, 2816,
         [](HostileCard& t) { return t.Device(t.card / "HMS/Data/Version.dat"); }, 33},
        {"folder as Version.dat", 4, 2, 2816,
         [](HostileCard& t) { return fs::create_directories(t.card / "HMS/Data/Version.dat"); }, 33},
        {"FIFO as the navigation program", 1, 2, 514,
         [](HostileCard& t) {
             t.Fifo(t.card / "SpeedNavi_GiNi/Bin/GiNi_CNS.exe");
             return true;
         },
         3},
        {"device node as the navigation program", 1, 2, 514,
         [](HostileCard& t) { return t.Device(t.card / "SpeedNavi_GiNi/Bin/GiNi_CNS.exe"); }, 3},
        {"FIFO as the old driver", 1, 2, 0,
         [](HostileCard& t) {
             t.Fifo(t.card / "IBox/TRIP/CP210xVCP.dll");
             return true;
         },
         12},
        {"FIFO where Trip.ini goes", 1, 2, 0,
         [](HostileCard& t) {
             t.Fifo(t.card / "IBox/TRIP/Trip.ini");
             return true;
         },
         20},
        {"folder where the trip player goes", 1, 2, 0,
         [](HostileCard& t) { return fs::create_directories(t.card / "IBox/TRIP/Trip.exe"); }, 9},
        {"FIFO as the trip player in Data", 1, 2, 0,
         [](HostileCard& t) {
             t.Fifo(t.app / "Data/arm/RUXPlayer.exe");
             return true;
         },
         9},
        {"device node as touch.wav in Data", 1, 2, 0,
         [](HostileCard& t) { return t.Device(t.app / "Data/touch.wav"); }, 19},
        {"FIFO as the Trip.ini template in Data", 1, 2, 0,
         [](HostileCard& t) {
             t.Fifo(t.app / "Data/Trip-i40.ini");
             return true;
         },
         20},
        {"a vendor's link in Data to a regular file", 1, 2, 0,
         [](HostileCard& t) {
             // The one link to a file that is accepted as a source: it lies in Data, not on the
             // card, and leads to a regular file.
             fs::rename(t.app / "Data/touch.wav", t.dir.path() / "touch.wav");
             fs::create_symlink(t.dir.path() / "touch.wav", t.app / "Data/touch.wav");
             return true;
         },
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Both trees are rebuilt because rows change Data as well as the card: a FIFO left as
        // RUXPlayer.exe would break every later row. The outside tree is not rebuilt, so each row
        // compares it with its own snapshot.
        test::RemoveTree(card);
        test::RemoveTree(app);
        fs::create_directories(card);
        fs::copy(test::SmallSampleAppFolder(), app, fs::copy_options::recursive);
        if (!row.prepare(*this)) {
            std::cout << "[ SKIPPED  ] " << row.what << ": cannot be made here\n";
            continue;
        }
        const auto outsideBefore = Snapshot(outside);

        const test::ProcessResult r = Install(row.trip, row.vehicle, row.navigation);

        // 137 is 128 + 9, the number of SIGKILL. The assertion ends the whole test, so later rows
        // do not run.
        ASSERT_NE(r.exitCode, 137) << "the installation blocked and was killed";
        if (row.code == 0) {
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
            // The newline closes the number: without it, an expected 3 would also be found in a
            // printed 33.
            EXPECT_NE(r.out.find("에러코드 : " + std::to_string(row.code) + "\n"), std::string::npos)
                << r.out;
        }
        EXPECT_EQ(Snapshot(outside), outsideBefore);
        for (const auto& entry : fs::recursive_directory_iterator(card)) {
            // The planted links may still be on the card. Following one to secret.txt would read
            // kSecret and fail a row in which nothing was copied.
            if (fs::is_regular_file(entry.symlink_status())) {
                EXPECT_NE(ReadFile(entry.path()), kSecret) << "copied onto the card: " << entry.path();
            }
        }
    }
}

// The flush calls norvel-cli made: how many, and how many of them were syncfs.
struct Flushes {
    int calls = 0;
    int syncfs = 0;
};

// A missing log counts as no flushes, which then fails the test's lower bound.
Flushes ReadFlushes(const fs::path& log) {
    Flushes flushes;
    std::istringstream in(fs::exists(log) ? ReadFile(log) : std::string());
    std::string call;
    unsigned long long dev = 0;
    unsigned long long ino = 0;
    while (in >> call >> dev >> ino) {
        ++flushes.calls;
        flushes.syncfs += call == "syncfs" ? 1 : 0;
    }
    return flushes;
}

// On a filesystem that passes syncfs on, an installation flushes in barriers, not per file: the
// data of all new files at once, then their renames (and, for a navigation program that gives its
// name to the launcher, once each around its saved copy's rename), whatever the number of files.
TEST_F(HostileCard, FlushesInBarriersNotPerFile) {
    WriteFile(card / "SpeedNavi_GiNi/Bin/GiNi_CNS.exe", NavigationProgram("GiNi Navigation"));
    const fs::path log = dir.path() / "flushes.log";
    const std::vector<std::string> environment =
        test::Preloading(NORVEL_FLUSH_COUNTER, {"NORVEL_FLUSH_LOG=" + log.string()});

    // A first installation writes new files; the second replaces them.
    for (const auto& [trip, navigation] : {std::pair{1, 514}, {1, 0}, {1, 514}, {1, 0}}) {
        SCOPED_TRACE("trip " + std::to_string(trip) + ", navigation " + std::to_string(navigation));
        // The preloaded library appends to the log, so the counts of successive installations
        // would otherwise add up.
        fs::remove(log);

        const test::ProcessResult r = Install(trip, 2, navigation, environment);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

        const Flushes flushes = ReadFlushes(log);
        EXPECT_GE(flushes.syncfs, 2);
        // Counts fsync and fdatasync too: two barriers plus one fsync for each of three files
        // would make 5 and fail.
        EXPECT_LE(flushes.calls, 4);
    }
}

// A Data folder without write bits (read-only media, a read-only install location) and with
// setuid, setgid and sticky bits: none of it reaches the card, and installing again still works.
TEST_F(HostileCard, ModesOfTheDataFolderNeverReachTheCard) {
    ::chmod((app / "Data/arm/RUXPlayer.exe").c_str(), 04755);
    ::chmod((app / "Data/arm/Theme-i40.dll").c_str(), 02755);
    ::chmod((app / "Data/touch.wav").c_str(), 01644);
    for (const auto& entry : fs::recursive_directory_iterator(app)) {
        const fs::perms perms = fs::status(entry.path()).permissions();
        // Only the write bits go; the special bits set above remain, so 04755 becomes 04555 and
        // 01644 becomes 01444.
        fs::permissions(entry.path(),
                        perms & ~(fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write));
    }
    // The second round has to replace what the first one wrote.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("installation " + std::to_string(round + 1));
        const test::ProcessResult r = Install(1, 2, 0);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        for (const auto& entry : fs::recursive_directory_iterator(card)) {
            struct stat st {};
            ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
            // 07000 covers setuid (04000), setgid (02000) and sticky (01000). Folders are checked
            // as well as files.
            EXPECT_EQ(st.st_mode & 07000, 0u) << entry.path();
            EXPECT_NE(st.st_mode & S_IWUSR, 0u) << entry.path();
        }
    }
    EXPECT_EQ(ReadFile(card / "IBox/TRIP/Trip.exe"), ReadFile(app / "Data/arm/RUXPlayer.exe"));
}

// A card that cannot hold the selection is refused before anything is written.
TEST_F(HostileCard, ACardTooSmallIsRefusedBeforeWriting) {
    if (const std::string why = test::MountTmpfs(card, "size=24k"); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // Unmounts on every way out, a failed assertion included, and before the fixture's temporary
    // folder is destroyed. MNT_DETACH works even while something still holds the mount.
    struct Unmount {
        fs::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{card};
    // Written after the mount, which would otherwise hide it.
    WriteFile(card / "keep.txt", "the user's file");

    // Started directly because Install does not pass --verbose, and the stage line is looked for
    // in the error output below.
    const test::ProcessResult r =
        test::RunProcess(NORVEL_CLI, {"install", "--card", card.string(), "--trip", "1", "--vehicle", "2",
                                      "--navigation", "0", "--app-folder", app.string(), "--verbose"});

    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("에러코드 : 22\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("단계: 빈 공간 확인\n"), std::string::npos) << r.err;
    // Comparing the whole map also rules out an empty folder or a temporary file left behind.
    EXPECT_EQ(Snapshot(card), (std::map<std::string, std::string>{{"keep.txt", "file the user's file"}}));
    // XDG_STATE_HOME has to be set for the test process, since a path cannot be made from a null
    // pointer.
    const std::string log = ReadFile(fs::path(std::getenv("XDG_STATE_HOME")) / "norvel" / "install.log");
    EXPECT_NE(log.find("trip=1 vehicle=2 navigation=0 key="), std::string::npos) << log;
    EXPECT_NE(log.find("card=" + card.string() + " result=error 22\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace norvel
