// An installation killed just before each call that changes a file, in turn, on a hooked device and
// on a USB device with drivers, each as a first installation and as a re-installation. After every
// kill no file under a real name holds part of its bytes, and a plain re-run leaves exactly the card
// of an installation that was never interrupted.
#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/support/Mounts.h"
#include "tests/support/TestSupport.h"
#include "tools/pe/PeWriter.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

using Tree = std::map<std::string, std::string>;  // card-relative path: "folder" or "file " + bytes

Tree Snapshot(const fs::path& root) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).generic_string();
        const fs::file_status status = entry.symlink_status();
        tree[name] = fs::is_directory(status)      ? "folder"
                     : fs::is_regular_file(status) ? "file " + ReadFile(entry.path())
                                                   : "other";
    }
    return tree;
}

// The card as `tree` holds it; the card's root may be a mount point and stays.
void Restore(const fs::path& card, const Tree& tree) {
    fs::create_directories(card);
    for (const auto& entry : fs::directory_iterator(card)) {
        fs::remove_all(entry.path());
    }
    for (const auto& [name, what] : tree) {
        if (what == "folder") {
            fs::create_directories(card / name);
        } else {
            WriteFile(card / name, what.substr(5));
        }
    }
}

// Everything below the card's root, which may be a mount point and stays.
void Empty(const fs::path& card) {
    for (const auto& entry : fs::directory_iterator(card)) {
        fs::remove_all(entry.path());
    }
}

// A hidden temporary copy of the installation, ".NAME.XXXXXX.norvel-tmp": not a real name.
bool IsTemporary(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    return name.starts_with('.') && name.ends_with(".norvel-tmp");
}

// Every file under a real name on the card holds the bytes it had `before` the installation or the
// ones it has once the installation is `finished`, never a mix.
void ExpectWholeFiles(const fs::path& card, const Tree& before, const Tree& finished) {
    for (const auto& [name, what] : Snapshot(card)) {
        if (what == "folder" || IsTemporary(name)) {
            continue;
        }
        const auto old = before.find(name);
        const auto now = finished.find(name);
        EXPECT_TRUE((old != before.end() && old->second == what) ||
                    (now != finished.end() && now->second == what))
            << name << " holds neither its old nor its new bytes";
    }
}

// The navigation software's own program, as a hooked device's card carries it.
std::string NavigationProgram() {
    PeImage image;
    image.machine = PeMachine::Arm;
    image.payloadSeed = 5;
    image.version = SimplePeVersion("GiNi Navigation", "2, 1, 0, 0");
    const std::vector<std::uint8_t> bytes = BuildPe(image);
    return {bytes.begin(), bytes.end()};
}

class CrashPoint : public ::testing::Test {
  public:
    test::ProcessResult Install(int navigation, const std::vector<std::string>& environment) const {
        return InstallFrom(app, navigation, environment);
    }
    test::ProcessResult InstallFrom(const fs::path& appFolder, int navigation,
                                    const std::vector<std::string>& environment,
                                    const std::vector<std::string>& more = {}) const {
        std::vector<std::string> env = environment;
        env.push_back("TMPDIR=" + tmp.string());
        std::vector<std::string> args{"install",
                                      "--card",
                                      card.string(),
                                      "--trip",
                                      "1",
                                      "--vehicle",
                                      "2",
                                      "--navigation",
                                      std::to_string(navigation),
                                      "--app-folder",
                                      appFolder.string()};
        args.insert(args.end(), more.begin(), more.end());
        return test::RunProcess(NORVEL_CLI, args, env);
    }
    static std::vector<std::string> Preload(const std::vector<std::string>& more) {
        return test::Preloading(NORVEL_CRASH_POINT, more);
    }

    // Installs from `newer` with each call that changes a file killed in turn, then each write
    // failing in turn; `room`: the card has the room the installation needs.
    void FaultEveryStep(const fs::path& newer, bool room);

    test::TempDir dir{"norvel-crash"};
    fs::path card = dir.path() / "card";
    fs::path tmp = dir.path() / "tmp";
    fs::path app = test::SmallSampleAppFolder();
};

TEST_F(CrashPoint, EveryKillLeavesWholeFilesAndARerunFinishesTheCard) {
    struct Scenario {
        const char* what;
        int navigation;
        bool again;  // a re-installation over a finished one
    };
    const Scenario scenarios[] = {
        {"hooked device, first installation", 514, false},
        {"hooked device, re-installation", 514, true},
        {"USB device with drivers, first installation", 0, false},
        {"USB device with drivers, re-installation", 0, true},
    };
    fs::create_directories(tmp);
    const std::string program = NavigationProgram();

    int runs = 0;
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        test::RemoveTree(card);
        fs::create_directories(card);
        if (s.navigation == 514) {
            WriteFile(card / "SpeedNavi_GiNi/Bin/GiNi_CNS.exe", program);
        }
        if (s.again) {
            ASSERT_EQ(Install(s.navigation, {}).exitCode, 0);
            // Drivers of an earlier version, which the re-installation takes off the card.
            if (s.navigation == 0) {
                WriteFile(card / "IBox/TRIP/CP210xVCP.dll", "older CP210x driver");
                WriteFile(card / "IBox/TRIP/ftdi_ser.dll", "older FTDI driver");
            }
        }
        const Tree before = Snapshot(card);
        const fs::path count = dir.path() / "calls";
        const test::ProcessResult whole =
            Install(s.navigation, Preload({"NORVEL_CALL_COUNT=" + count.string()}));
        ASSERT_EQ(whole.exitCode, 0) << whole.out << whole.err;
        const Tree finished = Snapshot(card);
        const int calls = std::stoi(ReadFile(count));
        ASSERT_GT(calls, 10);

        for (int at = 1; at <= calls; ++at) {
            SCOPED_TRACE("killed before call " + std::to_string(at) + " of " + std::to_string(calls));
            Restore(card, before);
            ++runs;
            const test::ProcessResult killed =
                Install(s.navigation, Preload({"NORVEL_KILL_AT=" + std::to_string(at)}));
            ASSERT_EQ(killed.exitCode, -1) << "not killed: " << killed.out << killed.err;

            ExpectWholeFiles(card, before, finished);

            const test::ProcessResult again = Install(s.navigation, {});
            ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
            const Tree rerun = Snapshot(card);
            EXPECT_EQ(rerun, finished);
            if (rerun != finished) {
                break;  // one picture of the fault is enough
            }
        }
    }
    std::cout << "[ INFO     ] " << runs << " installations killed and finished again\n";
}

// A flush that fails, whichever it is, never leaves the name the head unit starts without a whole
// program: it holds the navigation program or the launcher, the program is kept under one of its two
// names, and installing again finishes the card. In a plain folder the barriers are syncfs calls; on
// an exFAT card through FUSE every file and folder is flushed by itself.
TEST_F(CrashPoint, EveryFailedFlushLeavesAProgramWhereTheHeadUnitStartsOne) {
    fs::create_directories(tmp);
    const std::string program = NavigationProgram();
    const std::string launcher = ReadFile(app / "Data/arm/AutoLauncher-CNS01.exe");
    const fs::path host = card / "SpeedNavi_GiNi/Bin/GiNi_CNS.exe";
    const fs::path saved = card / "SpeedNavi_GiNi/Bin/GiNi_CNS_.exe";
    test::MountedCard exfat;
    for (const bool fuse : {false, true}) {
        SCOPED_TRACE(fuse ? "exFAT card through FUSE" : "plain folder");
        fs::create_directories(card);
        Empty(card);  // a FUSE driver mounts only on an empty folder
        if (fuse) {
            if (const std::string why = exfat.Mount(test::CardFilesystem::kExfat, card, dir.path(), 32 << 20);
                !why.empty()) {
                std::cout << "[ SKIPPED  ] the exFAT card: " << why << "\n";
                continue;
            }
        }
        Empty(card);
        WriteFile(host, program);
        const fs::path count = dir.path() / "flushes";
        const test::ProcessResult whole = Install(514, Preload({"NORVEL_FLUSH_COUNT=" + count.string()}));
        ASSERT_EQ(whole.exitCode, 0) << whole.out << whole.err;
        const Tree finished = Snapshot(card);
        const int flushes = std::stoi(ReadFile(count));
        ASSERT_GE(flushes, 2);
        for (int at = 1; at <= flushes; ++at) {
            SCOPED_TRACE("flush " + std::to_string(at) + " of " + std::to_string(flushes) + " fails");
            Empty(card);
            WriteFile(host, program);

            const test::ProcessResult failed =
                Install(514, Preload({"NORVEL_FAIL_FLUSH_AT=" + std::to_string(at)}));
            // Where one syncfs makes everything durable, its failure is the flush's own code; on FUSE a
            // file's own flush fails its step.
            if (!fuse) {
                EXPECT_NE(failed.out.find("에러코드 : 21\n"), std::string::npos) << failed.out;
            }

            ASSERT_TRUE(fs::is_regular_file(host)) << "nothing where the head unit starts a program";
            const std::string now = ReadFile(host);
            EXPECT_TRUE(now == program || now == launcher) << "neither the program nor the launcher";
            EXPECT_TRUE(now == program || (fs::is_regular_file(saved) && ReadFile(saved) == program))
                << "the navigation program is lost";

            const test::ProcessResult again = Install(514, {});
            ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
            EXPECT_EQ(Snapshot(card), finished);
        }
        exfat.Unmount();
    }
}

// A newer program folder: every file of the Data folder with the same size and other bytes (the
// templates aside, which the installation reads as text).
fs::path NewerAppFolder(const fs::path& app, const fs::path& into) {
    fs::copy(app, into, fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(into / "Data")) {
        if (!entry.is_regular_file() || entry.path().extension() == ".ini") {
            continue;
        }
        std::string bytes = ReadFile(entry.path());
        if (!bytes.empty()) {
            bytes.back() = static_cast<char>(~bytes.back());
            WriteFile(entry.path(), bytes);
        }
    }
    return into;
}

// A re-installation from a newer Data folder onto a card that has exactly the room it needs, killed
// before each call that changes a file, and then with each write failing with EIO in turn: every
// file under its real name holds its old or its new bytes (the name the head unit starts, the trip
// player and Trip.ini above all), a failed write leaves the card as it was, and a plain re-run
// finishes the card.
TEST_F(CrashPoint, ACardWithoutRoomToSpareKeepsEveryFileWhole) {
    fs::create_directories(tmp);
    fs::create_directories(card);
    constexpr std::uint64_t kCardBytes = 1 << 20;
    test::MountedCard tmpfs;
    if (const std::string why = tmpfs.Mount(test::CardFilesystem::kTmpfs, card, dir.path(), kCardBytes);
        !why.empty()) {
        GTEST_SKIP() << why;
    }
    ASSERT_EQ(test::NotASmallFilesystem(card, kCardBytes), "");
    WriteFile(card / "SpeedNavi_GiNi/Bin/GiNi_CNS.exe", NavigationProgram());
    ASSERT_EQ(Install(514, {}).exitCode, 0);
    const fs::path newer = NewerAppFolder(app, dir.path() / "newer");
    const test::ProcessResult plan = InstallFrom(newer, 514, {}, {"--dry-run"});
    ASSERT_EQ(plan.exitCode, 0) << plan.out << plan.err;
    const std::string key = "\"bytesNeeded\":";
    const std::size_t at = plan.out.find(key);
    ASSERT_NE(at, std::string::npos) << plan.out;
    const std::uint64_t need = std::stoull(plan.out.substr(at + key.size()));
    const Tree installed = Snapshot(card);
    // Exactly the room the installation needs, and none at all: there it is refused, and the card
    // stays as it was whatever fails.
    for (const bool room : {true, false}) {
        SCOPED_TRACE(room ? "free space at the need" : "no free space");
        Restore(card, installed);
        struct statvfs vfs {};
        ASSERT_EQ(::statvfs(card.c_str(), &vfs), 0);
        const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
        ASSERT_GE(free, need);
        WriteFile(card / "filler", std::string(room ? free - need : free, 'f'));
        FaultEveryStep(newer, room);
    }
}

void CrashPoint::FaultEveryStep(const fs::path& newer, bool room) {
    const Tree before = Snapshot(card);
    const fs::path calls = dir.path() / "calls";
    const fs::path writes = dir.path() / "writes";
    const test::ProcessResult counted = InstallFrom(
        newer, 514,
        Preload({"NORVEL_CALL_COUNT=" + calls.string(), "NORVEL_WRITE_COUNT=" + writes.string()}));
    ASSERT_EQ(counted.exitCode, room ? 0 : 1) << counted.out << counted.err;
    const Tree finished = Snapshot(card);
    if (room) {
        ASSERT_NE(finished.at("SpeedNavi_GiNi/Bin/GiNi_CNS.exe"),
                  before.at("SpeedNavi_GiNi/Bin/GiNi_CNS.exe"));
    } else {
        ASSERT_NE(counted.out.find("에러코드 : 22"), std::string::npos) << counted.out;
        ASSERT_EQ(finished, before);
    }

    struct Fault {
        const char* variable;
        int count;
    };
    for (const Fault fault : {Fault{"NORVEL_KILL_AT", std::stoi(ReadFile(calls))},
                              Fault{"NORVEL_FAIL_WRITE_AT", std::stoi(ReadFile(writes))}}) {
        for (int n = 1; n <= fault.count; ++n) {
            SCOPED_TRACE(std::string(fault.variable) + "=" + std::to_string(n) + " of " +
                         std::to_string(fault.count));
            Restore(card, before);
            const test::ProcessResult faulty =
                InstallFrom(newer, 514, Preload({std::string(fault.variable) + "=" + std::to_string(n)}));
            // A write that fails after the card is done (the support log's) fails nothing.
            if (faulty.exitCode == 0) {
                EXPECT_EQ(Snapshot(card), finished);
            }
            ExpectWholeFiles(card, before, finished);

            const test::ProcessResult again = InstallFrom(newer, 514, {});
            ASSERT_EQ(again.exitCode, room ? 0 : 1) << again.out << again.err;
            ASSERT_EQ(Snapshot(card), finished);
        }
    }
}

}  // namespace
}  // namespace norvel
