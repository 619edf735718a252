// The free space an installation needs against what the card really has: what the plan counts
// for folders and replaced files, and installations onto the filesystems cards carry (and the
// kernel's own) with the free space swept around the plan's need. Each one ends whole, or is
// refused with code 22 and leaves the card exactly as it was.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "install/InstallEngine.h"
#include "install/InstallResultText.h"
#include "tests/install/TestCard.h"
#include "tests/support/Mounts.h"

namespace norvel::test {
namespace {

constexpr const char* kFiller = "filler";
constexpr const char* kTuning = "tuning";

// Every entry below the card by its path: a folder, or a file with its size and a hash of its bytes
// (only the size of the files that fill the card).
using Tree = std::map<std::string, std::string>;

Tree Snapshot(const fs::path& root) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).generic_string();
        if (entry.is_directory()) {
            tree[name] = "folder";
            continue;
        }
        const std::uint64_t size = fs::file_size(entry.path());
        tree[name] = std::to_string(size) +
                     (name == kFiller || name == kTuning
                          ? std::string()
                          : " " + std::to_string(std::hash<std::string>{}(ReadBytes(entry.path()))));
    }
    return tree;
}

std::uint64_t FreeBytes(const fs::path& folder) {
    struct statvfs vfs {};
    EXPECT_EQ(::statvfs(folder.c_str(), &vfs), 0);
    return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

// A file of `bytes`, flushed so that the card's free space shows it.
void Fill(const fs::path& file, std::uint64_t bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << file;
    const std::string block(64 * 1024, 'f');
    while (bytes > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, block.size()));
        ASSERT_EQ(::write(fd, block.data(), n), static_cast<ssize_t>(n)) << file;
        bytes -= n;
    }
    ::fsync(fd);
    ::close(fd);
}

// Everything on the card but the filler.
void EmptyCardBut(const fs::path& card, const char* keep) {
    for (const auto& entry : fs::directory_iterator(card)) {
        if (entry.path().filename() != keep) {
            fs::remove_all(entry.path());
        }
    }
}

// What the plan counts for the card's folders and for the files an installation replaces, on the
// folder the tests use as a card.
TEST_F(InstallTest, SpaceNeededCountsMadeFoldersAndOnlyWhatReplacedFilesGiveBack) {
    const SelectionState selection = Choose(1, 2, 0);
    const auto need = [&](const std::function<void()>& lay) {
        ResetCard();
        lay();
        const InstallPlan plan = engine.Plan(selection, app, card);
        return std::pair{plan.bytesNeeded, plan.clusterBytes};
    };
    const std::string oldDriver(64 * 1024, 'd');
    struct Case {
        const char* what;
        std::function<void()> lay;
        std::function<void()> more;  // what changes the need
        std::function<std::uint64_t(std::uint64_t cluster)> costs;
        bool exact;
    };
    const Case cases[] = {
        {"a folder the installation makes takes a cluster",
         [&] { fs::create_directories(OnCard("IBox/TRIP")); }, [&] { fs::remove_all(OnCard("IBox")); },
         [](std::uint64_t cluster) { return 2 * cluster; }, true},
        {"an old driver with another link gives nothing back when it is moved off the card",
         [&] { PutOnCard("IBox/TRIP/CP210xVCP.dll", oldDriver); },
         [&] { fs::create_hard_link(OnCard("IBox/TRIP/CP210xVCP.dll"), OnCard("driver backup")); },
         [&](std::uint64_t) {
             struct stat st {};
             EXPECT_EQ(::stat(OnCard("driver backup").c_str(), &st), 0);
             return static_cast<std::uint64_t>(st.st_blocks) * 512;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [without, cluster] = need(c.lay);
        const auto [with, unused] = need([&] {
            c.lay();
            c.more();
        });
        // The driver goes before the copies after it are written, so the peak drops by what it gives
        // back, or by less where the peak lies before it.
        if (c.exact) {
            EXPECT_EQ(with - without, c.costs(cluster)) << "cluster " << cluster;
        } else {
            EXPECT_GT(with, without);
            EXPECT_LE(with - without, c.costs(cluster));
        }
    }
}

class CardSpaceTest : public InstallTest {
  public:
    void TearDown() override {
        mounted.Unmount();
        InstallTest::TearDown();
    }
    MountedCard mounted;
};

TEST_F(CardSpaceTest, EveryFreeSpaceAroundTheNeedEndsWholeOrRefusedUntouched) {
    const SelectionState selection = Choose(1, 2, 514);
    const HookedDevice& device = *FindHookedDevice(514);
    struct Layout {
        const char* what;
        std::function<void(CardSpaceTest&)> lay;
    };
    const Layout layouts[] = {
        {"fresh card", [](CardSpaceTest& t) { t.PlaceHostProgram(514); }},
        {"card with larger old files",
         [](CardSpaceTest& t) {
             t.PlaceHostProgram(514);
             t.PlaceSavedProgram(514);
             t.PutOnCard("RUX/Trip.ini", std::string(40 * 1024, 'i'));
             t.PutOnCard("RUX/RUXPlayer.exe", std::string(60 * 1024, 'p'));
             t.PutOnCard("RUX/CP210xVCP.dll", std::string(24 * 1024, 'c'));
             t.PutOnCard("RUX/ftdi_ser.dll", std::string(24 * 1024, 'f'));
             t.PutOnCard("RUX/rux.bin", std::string(12 * 1024, 'r'));
         }},
    };
    struct Kind {
        CardFilesystem filesystem;
        std::vector<std::string> mkfsOptions;
    };
    const Kind kinds[] = {{CardFilesystem::kTmpfs, {}},
                          {CardFilesystem::kExt4, {}},
                          {CardFilesystem::kExfat, {}},
                          {CardFilesystem::kFat16, {"-s", "4"}}};  // 2 KiB clusters
    // Clusters above and below the plan's need: the band where a plan counts too little, and far
    // below, where the old files' space has to be given back before the new files fit.
    const int steps[] = {2, 1, 0, -1, -2, -4, -8, -16, -32, -64};
    std::string skipped;
    for (const Kind& kind : kinds) {
        const char* name = CardFilesystemName(kind.filesystem);
        SCOPED_TRACE(name);
        if (const std::string why = mounted.Mount(kind.filesystem, card, root, 16 << 20, kind.mkfsOptions);
            !why.empty()) {
            skipped += std::string(skipped.empty() ? "" : "; ") + name + ": " + why;
            continue;
        }
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(layout.what);
            EmptyCardBut(card, "");
            layout.lay(*this);
            const std::string program = ReadBytes(HostProgram(514));
            const InstallPlan plan = engine.Plan(selection, app, card);
            ASSERT_TRUE(plan.spaceKnown);
            ASSERT_FALSE(plan.failsAtEnd);
            const std::uint64_t need = plan.bytesNeeded;
            const std::uint64_t cluster = plan.clusterBytes;
            ASSERT_GT(FreeBytes(card), need + 80 * cluster);
            Fill(card / kFiller, (FreeBytes(card) - need - 8 * cluster) / cluster * cluster);

            int whole = 0;
            int refused = 0;
            for (const int step : steps) {
                if (step < 0 && need < static_cast<std::uint64_t>(-step) * cluster) {
                    continue;
                }
                const std::uint64_t target = need + step * static_cast<std::int64_t>(cluster);
                EmptyCardBut(card, kFiller);
                layout.lay(*this);
                const std::uint64_t free = FreeBytes(card);
                ASSERT_GE(free, target);
                if (free > target) {
                    Fill(card / kTuning, (free - target + cluster - 1) / cluster * cluster);
                }
                const std::uint64_t left = FreeBytes(card);
                SCOPED_TRACE("need " + std::to_string(need) + ", free " + std::to_string(left) + " (" +
                             std::to_string(step) + " clusters of " + std::to_string(cluster) + ")");
                const Tree before = Snapshot(card);
                const bool fits = engine.Plan(selection, app, card).Fits();
                installErrorCode = kNoInstallCode;

                const bool ok = Install(selection);

                if (ok) {
                    ++whole;
                    EXPECT_TRUE(SameBytes(HostProgram(514), Source(device.processor, device.launcher)));
                    EXPECT_TRUE(HasBytes(SavedProgram(514), program));
                    EXPECT_TRUE(SameBytes(OnCard("RUX/RUXPlayer.exe"), Source("arm", "RUXPlayer.exe")));
                    EXPECT_TRUE(CardHas("RUX/Trip.ini"));
                    for (const auto& [entry, what] : Snapshot(card)) {
                        EXPECT_NE(fs::path(entry).filename().string().front(), '.')
                            << "left behind: " << entry;
                    }
                } else {
                    ++refused;
                    EXPECT_EQ(installErrorCode, kCardFullCode) << details.reason;
                    EXPECT_EQ(Snapshot(card), before) << "the card changed";
                }
                // What the plan promises, the card keeps.
                if (fits || left >= need) {
                    EXPECT_TRUE(ok) << installErrorCode << ": " << InstallDetailsText(details, ok);
                }
            }
            EXPECT_GT(whole, 0);
            EXPECT_GT(refused, 0);
        }
        mounted.Unmount();
    }
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
}

// A card whose driver reports no size at all (fusefat on 512-byte clusters: 0 total, 0 free) is
// not taken for a full one.
TEST_F(CardSpaceTest, CardOfUnknownSizeIsNotTakenForFull) {
    if (const std::string why = mounted.Mount(CardFilesystem::kFat16, card, root, 16 << 20, {"-s", "1"});
        !why.empty()) {
        GTEST_SKIP() << why;
    }
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(card.c_str(), &vfs), 0);
    if (vfs.f_blocks != 0) {
        GTEST_SKIP() << "this fusefat reports the card's size";
    }
    const SelectionState selection = Choose(1, 2, 514);
    PlaceHostProgram(514);
    Install(selection);
    EXPECT_NE(installErrorCode, kCardFullCode) << InstallDetailsText(details, false);
    EXPECT_TRUE(CardHas("RUX/Trip.ini"));
}

}  // namespace
}  // namespace norvel::test
