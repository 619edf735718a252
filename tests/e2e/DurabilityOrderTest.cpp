// What a pulled card or a power cut may keep of an installation: a killed process loses nothing it
// wrote, but the card keeps only what was flushed. norvel-cli runs with a library preloaded that
// records its writes, flushes and renames in order (OperationLog.c); the record of each installation
// is checked against the order that keeps the card whole, on a tmpfs (syncfs reaches it) and on the
// FUSE drivers of real cards (each file and folder flushed by itself):
// - a file written in the run takes its real name only after a flush that follows its last write;
// - the launcher's bytes are flushed before the navigation program moves aside or the launcher takes
//   its name, and the name the head unit starts never goes without a program;
// - the navigation program's saved name is flushed before the launcher takes the program's name, so
//   that a card pulled after the launcher's rename never lost the program;
// - on FUSE, every folder that received an entry is flushed before the installation ends.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/Mounts.h"
#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

struct Operation {
    std::string kind;  // write, flush, syncfs, sync, rename, link, unlink
    unsigned long long dev = 0;
    unsigned long long ino = 0;
    unsigned long long folder = 0;  // the folder that received a renamed or linked entry
    fs::path from;
    fs::path to;  // the renamed or linked entry's new name; the removed name of an unlink
};

std::vector<Operation> ReadOperations(const fs::path& log) {
    std::vector<Operation> ops;
    std::istringstream in(fs::exists(log) ? ReadFile(log) : std::string());
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) {
            fields.push_back(field);
        }
        Operation op;
        op.kind = fields.at(0);
        if (op.kind == "unlink") {
            op.to = fields.at(1);
        } else if (fields.size() > 1) {
            op.dev = std::stoull(fields[1]);
        }
        if (op.kind == "write" || op.kind == "flush" || op.kind == "rename" || op.kind == "link") {
            op.ino = std::stoull(fields.at(2));
        }
        if (op.kind == "rename" || op.kind == "link") {
            op.folder = std::stoull(fields.at(3));
            op.from = fields.at(4);
            op.to = fields.at(5);
        }
        ops.push_back(std::move(op));
    }
    return ops;
}

// A hidden temporary copy of the installation, ".NAME.XXXXXX.norvel-tmp": not a real name.
bool IsTemporary(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.starts_with('.') && name.ends_with(".norvel-tmp");
}

struct Card {
    unsigned long long dev = 0;
    fs::path root;  // as the kernel names it
    bool fuse = false;
    fs::path host;   // the name the head unit starts
    fs::path saved;  // the navigation program's saved name
};

// The places where one installation's record breaks the durability order, in words.
std::vector<std::string> DurabilityFaults(const std::vector<Operation>& ops, const Card& card,
                                          bool hostAtStart) {
    std::vector<std::string> faults;
    const auto onCard = [&](const fs::path& path) {
        const std::string text = path.string();
        return text.starts_with(card.root.string() + "/");
    };
    const auto at = [&](std::size_t i) {
        return "operation " + std::to_string(i + 1) + " (" + ops[i].kind + ")";
    };
    // Whether the bytes of the file (dev, ino) written up to operation `from` are durable at `to`.
    const auto flushedBetween = [&](std::size_t from, std::size_t to, unsigned long long dev,
                                    unsigned long long ino) {
        for (std::size_t i = from + 1; i < to; ++i) {
            const Operation& f = ops[i];
            if ((f.kind == "flush" && f.dev == dev && f.ino == ino) || (f.kind == "syncfs" && f.dev == dev) ||
                f.kind == "sync") {
                return true;
            }
        }
        return false;
    };

    std::map<std::pair<unsigned long long, unsigned long long>, std::size_t> lastWrite;
    std::optional<unsigned long long> launcher;  // the file that takes the host program's name
    for (const Operation& op : ops) {
        if ((op.kind == "rename" || op.kind == "link") && op.to == card.host) {
            launcher = op.ino;
        }
    }
    bool hostBound = hostAtStart;
    std::optional<std::size_t> savedNamed;  // where the program took its saved name
    unsigned long long savedFolder = 0;
    bool reportedEmpty = false;
    std::map<unsigned long long, std::size_t> lastEntryInto;  // folder inode -> operation
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const Operation& op = ops[i];
        if (op.kind == "write") {
            lastWrite[{op.dev, op.ino}] = i;
        } else if ((op.kind == "rename" || op.kind == "link") && op.dev == card.dev && onCard(op.to)) {
            const auto written = lastWrite.find({op.dev, op.ino});
            if (!IsTemporary(op.to) && written != lastWrite.end() &&
                !flushedBetween(written->second, i, op.dev, op.ino)) {
                faults.push_back(at(i) + ": " + op.to.string() +
                                 " took its name before its bytes were flushed");
            }
            if (launcher && (op.from == card.host || op.to == card.host)) {
                const auto bytes = lastWrite.find({card.dev, *launcher});
                if (bytes != lastWrite.end() &&
                    (bytes->second > i || !flushedBetween(bytes->second, i, card.dev, *launcher))) {
                    faults.push_back(at(i) + ": " + op.from.string() + " -> " + op.to.string() +
                                     " before the launcher's bytes were flushed");
                }
            }
            if (op.to == card.host && savedNamed && !flushedBetween(*savedNamed, i, card.dev, savedFolder)) {
                faults.push_back(at(i) + ": the launcher took " + card.host.string() +
                                 " before the program's saved name was flushed");
            }
            if (op.to == card.saved) {
                savedNamed = i;
                savedFolder = op.folder;
            }
            if (op.kind == "rename" && op.from == card.host) {
                hostBound = false;
            }
            if (op.to == card.host) {
                hostBound = true;
            }
            lastEntryInto[op.folder] = i;
        } else if (op.kind == "unlink" && op.to == card.host) {
            hostBound = false;
        }
        if (hostAtStart && !hostBound && !reportedEmpty) {
            reportedEmpty = true;
            faults.push_back(at(i) + ": " + card.host.string() +
                             " holds no program from here on, so a pulled card may keep it empty");
        }
    }
    if (hostAtStart && !hostBound && !reportedEmpty) {
        faults.push_back(card.host.string() + " holds no program at the end");
    }
    if (card.fuse) {
        for (const auto& [folder, renamed] : lastEntryInto) {
            bool flushed = false;
            for (std::size_t i = renamed + 1; i < ops.size() && !flushed; ++i) {
                flushed = ops[i].kind == "flush" && ops[i].dev == card.dev && ops[i].ino == folder;
            }
            if (!flushed) {
                faults.push_back("the folder of " + ops[renamed].to.string() + " is not flushed after " +
                                 at(renamed));
            }
        }
    }
    return faults;
}

class DurabilityOrder : public ::testing::TestWithParam<const char*> {
  protected:
    test::TempDir dir_{"norvel-order"};
    fs::path mount_ = dir_.path() / "card";
};

TEST_P(DurabilityOrder, EveryInstallationFlushesBeforeItNames) {
    const std::string filesystem = GetParam();
    std::optional<test::FuseCard> fuse;
    struct Unmount {
        fs::path path;
        ~Unmount() {
            if (!path.empty()) {
                ::umount2(path.c_str(), MNT_DETACH);
            }
        }
    } unmount;
    if (filesystem == "tmpfs") {
        fs::create_directories(mount_);
        if (const std::string why = test::MountTmpfs(mount_, "size=64m"); !why.empty()) {
            GTEST_SKIP() << why;
        }
        unmount.path = mount_;
    } else {
        fuse.emplace(dir_.path(), mount_, filesystem);
        if (!fuse->WhyNot().empty()) {
            GTEST_SKIP() << filesystem << " card: " << fuse->WhyNot();
        }
    }
    struct stat root {};
    ASSERT_EQ(::stat(mount_.c_str(), &root), 0);
    const Card card{root.st_dev, fs::canonical(mount_), filesystem != "tmpfs",
                    fs::canonical(mount_) / "SpeedNavi_GiNi/Bin/GiNi_CNS.exe",
                    fs::canonical(mount_) / "SpeedNavi_GiNi/Bin/GiNi_CNS_.exe"};
    const fs::path app = test::SmallSampleAppFolder();
    WriteFile(card.host, ReadFile(app / "Data/TripRecovery.exe"));  // a program with another product name

    const fs::path log = dir_.path() / "operations.log";
    const fs::path tmp = dir_.path() / "tmp";
    fs::create_directories(tmp);
    const std::vector<std::string> environment = test::Preloading(
        NORVEL_OPERATION_LOG, {"NORVEL_OPERATION_LOG=" + log.string(), "TMPDIR=" + tmp.string()});
    struct Run {
        const char* what;
        int navigation;
    };
    for (const Run& run :
         {Run{"USB device with drivers, fresh card", 0}, Run{"USB device with drivers, again", 0},
          Run{"hooked device, first installation", 514}, Run{"hooked device, again", 514}}) {
        SCOPED_TRACE(std::string(run.what) + " on " + filesystem);
        fs::remove(log);
        const bool hostAtStart = fs::exists(card.host);
        const test::ProcessResult r =
            test::RunProcess(NORVEL_CLI,
                             {"install", "--card", mount_.string(), "--trip", "1", "--vehicle", "2",
                              "--navigation", std::to_string(run.navigation), "--app-folder", app.string()},
                             environment);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

        const std::vector<Operation> ops = ReadOperations(log);
        ASSERT_FALSE(ops.empty()) << "the operation log was not written";
        std::string faults;
        for (const std::string& fault : DurabilityFaults(ops, card, hostAtStart)) {
            faults += "  " + fault + "\n";
        }
        EXPECT_EQ(faults, "");
    }
}

// Where the card has no room for a copy of the navigation program beside it, the program is renamed
// to its saved name instead. That rename is flushed before the launcher takes the program's name,
// and the time between the two is the one place where the name the head unit starts holds nothing:
// the only fault the order shows, and only when the copy cannot fit.
class DurabilityOrderOnAFullCard : public ::testing::Test {
  protected:
    test::TempDir dir_{"norvel-order-full"};
    fs::path mount_ = dir_.path() / "card";
};

TEST_F(DurabilityOrderOnAFullCard, AProgramMovedForWantOfRoomIsTheOnlyGapAndIsFlushedFirst) {
    constexpr std::uint64_t kCardBytes = 8 << 20;
    fs::create_directories(mount_);
    if (const std::string why = test::MountTmpfs(mount_, "size=" + std::to_string(kCardBytes));
        !why.empty()) {
        GTEST_SKIP() << why;
    }
    struct Unmount {
        fs::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mount_};
    ASSERT_EQ(test::NotASmallFilesystem(mount_, kCardBytes), "");
    struct stat root {};
    ASSERT_EQ(::stat(mount_.c_str(), &root), 0);
    const Card card{root.st_dev, fs::canonical(mount_), false,
                    fs::canonical(mount_) / "SpeedNavi_GiNi/Bin/GiNi_CNS.exe",
                    fs::canonical(mount_) / "SpeedNavi_GiNi/Bin/GiNi_CNS_.exe"};
    const fs::path app = test::SmallSampleAppFolder();
    // A large program with another product name: its padding lies after the version resource.
    const std::string program = ReadFile(app / "Data/TripRecovery.exe") + std::string(3 << 20, 'p');
    WriteFile(card.host, program);
    const std::vector<std::string> install{"install",   "--card", mount_.string(), "--trip", "1",
                                           "--vehicle", "2",      "--navigation",  "514",    "--app-folder",
                                           app.string()};
    const auto need = [&] {
        std::vector<std::string> dryRun = install;
        dryRun.push_back("--dry-run");
        const test::ProcessResult plan = test::RunProcess(NORVEL_CLI, dryRun);
        const std::string key = "\"bytesNeeded\":";
        const std::size_t at = plan.out.find(key);
        EXPECT_NE(at, std::string::npos) << plan.out;
        return std::pair{at == std::string::npos ? 0 : std::stoull(plan.out.substr(at + key.size())),
                         plan.out};
    };
    const auto [copying, unused] = need();
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(mount_.c_str(), &vfs), 0);
    const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    const std::uint64_t programBlocks = (program.size() + 4095) / 4096 * 4096;
    ASSERT_GT(free, copying);
    WriteFile(mount_ / "filler", std::string(free - (copying - programBlocks), 'f'));
    const auto [moving, plan] = need();
    EXPECT_EQ(moving, copying - programBlocks);
    EXPECT_TRUE(
        std::regex_search(plan, std::regex(R"("op": "move",\s*"path": "SpeedNavi_GiNi/Bin/GiNi_CNS_\.exe")")))
        << plan;

    const fs::path log = dir_.path() / "operations.log";
    const fs::path tmp = dir_.path() / "tmp";
    fs::create_directories(tmp);
    const test::ProcessResult r = test::RunProcess(
        NORVEL_CLI, install,
        test::Preloading(NORVEL_OPERATION_LOG,
                         {"NORVEL_OPERATION_LOG=" + log.string(), "TMPDIR=" + tmp.string()}));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    EXPECT_EQ(ReadFile(card.saved), program);
    EXPECT_EQ(ReadFile(card.host), ReadFile(app / "Data/arm/AutoLauncher-CNS01.exe"));
    const std::vector<std::string> faults = DurabilityFaults(ReadOperations(log), card, true);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("holds no program from here on"), std::string::npos) << faults[0];
}

INSTANTIATE_TEST_SUITE_P(Filesystems, DurabilityOrder, ::testing::Values("tmpfs", "exFAT", "FAT16"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
}  // namespace norvel
