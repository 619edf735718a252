// An installation killed just before each call that changes a file, in turn, on a hooked device and
// on a USB device with drivers, each as a first installation and as a re-installation. After every
// kill no file under a real name holds part of its bytes, and a plain re-run leaves exactly the card
// of an installation that was never interrupted.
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

void Restore(const fs::path& card, const Tree& tree) {
    test::RemoveTree(card);
    fs::create_directories(card);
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
        std::vector<std::string> env = environment;
        env.push_back("TMPDIR=" + tmp.string());
        return test::RunProcess(NORVEL_CLI,
                                {"install", "--card", card.string(), "--trip", "1", "--vehicle", "2",
                                 "--navigation", std::to_string(navigation), "--app-folder", app.string()},
                                env);
    }
    std::vector<std::string> Preload(const std::vector<std::string>& more) const {
        std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
        std::vector<std::string> env{
            std::string("LD_PRELOAD=") + NORVEL_CRASH_POINT,
            "ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"};
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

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

            Install(514, Preload({"NORVEL_FAIL_FLUSH_AT=" + std::to_string(at)}));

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

}  // namespace
}  // namespace norvel
