// The free space an installation needs against what the card really has: what the plan counts
// for folders and files, and installations onto the filesystems cards carry (and the kernel's own)
// with the free space swept from above the plan's need down to nothing. Each one ends whole, or is
// refused with code 22 and leaves the card exactly as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "install/InstallEngine.h"
#include "install/InstallPlan.h"
#include "install/InstallResultText.h"
#include "install/card/CardFilesystem.h"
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
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        tree[name] = std::to_string(st.st_mode & 07777) + " " + std::to_string(size) +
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

// A file of `bytes`, rounded up to 4 KiB, flushed so that the card's free space shows it. A card
// that runs full first ends it there: the file is as large as the card lets it be.
void Fill(const fs::path& file, std::uint64_t bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << file;
    const std::string block(4096, 'f');
    for (std::uint64_t blocks = (bytes + block.size() - 1) / block.size(); blocks > 0; --blocks) {
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
            break;
        }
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

// What the plan counts: every folder it makes and every file it writes in whole clusters, and a
// cluster at least for each folder that receives new entries; nothing for what the old files give
// back, since they stay on the card until every new file is prepared.
TEST_F(InstallTest, SpaceNeededCountsEverythingPreparedAndNothingGivenBack) {
    const SelectionState selection = Choose(1, 2, 0);
    const auto need = [&](const std::function<void()>& lay) {
        ResetCard();
        lay();
        const InstallPlan plan = engine.Plan(selection, app, card);
        return std::pair{plan.bytesNeeded, plan};
    };
    const std::string oldDriver(64 * 1024, 'd');
    struct Case {
        const char* what;
        std::function<void()> lay;
        std::function<void()> more;  // what may change the need
        std::uint64_t clusters;      // by how many clusters, where folders take clusters
    };
    const Case cases[] = {
        {"two folders made: their own clusters and the growth of the folders that receive them",
         [&] { fs::create_directories(OnCard("IBox/TRIP")); }, [&] { fs::remove_all(OnCard("IBox")); }, 4},
        {"old files of every size give nothing back before the peak",
         [&] { fs::create_directories(OnCard("IBox/TRIP")); },
         [&] {
             PutOnCard("IBox/TRIP/CP210xVCP.dll", oldDriver);
             PutOnCard("IBox/TRIP/Trip.ini", std::string(40 * 1024, 'i'));
             PutOnCard("IBox/TRIP/Trip.exe", std::string(3, 'p'));
         },
         0},
        {"a replaced file with a second link gives nothing back either",
         [&] { PutOnCard("IBox/TRIP/Trip.ini", std::string(40 * 1024, 'i')); },
         [&] { fs::create_hard_link(OnCard("IBox/TRIP/Trip.ini"), OnCard("Trip.ini backup")); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [without, plan] = need(c.lay);
        const auto [with, unused] = need([&] {
            c.lay();
            c.more();
        });
        const std::uint64_t growth = plan.foldersTakeClusters ? c.clusters : 2;
        EXPECT_EQ(with - without, (c.clusters == 0 ? 0 : growth) * plan.clusterBytes)
            << "cluster " << plan.clusterBytes;
    }
}

// Every file the plan writes is counted in whole clusters of the card, plus the folders: the need
// is never below what the finished files take.
TEST_F(InstallTest, SpaceNeededCoversTheFilesInWholeClusters) {
    PlaceHostProgram(514);
    const InstallPlan plan = engine.Plan(Choose(1, 2, 514), app, card);
    ASSERT_TRUE(plan.spaceKnown);
    std::uint64_t files = 0;
    for (const CardOp& op : plan.ops) {
        if (op.kind == CardOpKind::kCopy || op.kind == CardOpKind::kWrite) {
            files += RoundUp(op.bytes, plan.clusterBytes);
            EXPECT_EQ(op.added, RoundUp(op.bytes, plan.clusterBytes)) << op.path;
        }
    }
    EXPECT_GE(plan.bytesNeeded, files);
    ASSERT_TRUE(plan.host.has_value());
    EXPECT_EQ(plan.ops[plan.host->saved].path, SavedProgram(514));
    EXPECT_EQ(plan.ops[plan.host->launcher].path, HostProgram(514));
}

// The cards of every kind, each as a table of layouts swept through its free space: from above the
// plan's need down to nothing, with a closer look around the need of a navigation program moved
// instead of copied. Every installation ends whole, or with code 22 and the card exactly as it was
// (names, bytes and modes, the old drivers included).
struct CardKind {
    CardFilesystem filesystem;
    std::vector<std::string> mkfsOptions;
    const char* what;
    std::uint64_t cluster;  // as the card was made
    int crowdedFiles = 0;   // small files already in RUX, so that its folder has no free entry left
};

class CardSpaceTest;

struct CardLayout {
    const char* what;
    std::function<void(CardSpaceTest&)> lay;
};

class CardSpaceTest : public InstallTest {
  public:
    void TearDown() override {
        mounted.Unmount();
        InstallTest::TearDown();
    }
    void Lay(const CardKind& kind, const CardLayout& layout);
    void SweepFreeSpace(const SelectionState& selection, const CardKind& kind, const CardLayout& layout);
    // Installs with `target` free bytes left on the card; whether it ended whole.
    bool InstallWithFree(const SelectionState& selection, const CardKind& kind, const CardLayout& layout,
                         std::uint64_t target, std::uint64_t& lowestNeed);

    MountedCard mounted;
};

constexpr std::uint64_t kCardBytes = 32 << 20;
constexpr std::uint64_t kLargeProgram = 8 << 20;

void CheckWhole(CardSpaceTest& t, const std::string& program) {
    const HookedDevice& device = *FindHookedDevice(514);
    EXPECT_TRUE(SameBytes(t.HostProgram(514), t.Source(device.processor, device.launcher)));
    EXPECT_TRUE(HasBytes(t.SavedProgram(514), program));
    EXPECT_TRUE(SameBytes(t.OnCard("RUX/RUXPlayer.exe"), t.Source("arm", "RUXPlayer.exe")));
    EXPECT_TRUE(SameBytes(t.OnCard("RUX/CP210xVCP.dll"), t.Source("arm", "CP210xVCP.dll")));
    EXPECT_TRUE(t.CardHas("RUX/Trip.ini"));
    for (const auto& [entry, what] : Snapshot(t.card)) {
        EXPECT_NE(fs::path(entry).filename().string().front(), '.') << "left behind: " << entry;
    }
}

// Free space to sweep: around the need, then halving the distance to nothing.
std::vector<std::uint64_t> Targets(std::uint64_t need, std::uint64_t cluster) {
    std::vector<std::uint64_t> targets{need + 2 * cluster, need + cluster, need};
    for (std::uint64_t less = cluster; less < need; less *= 2) {
        targets.push_back(need - less);
    }
    targets.push_back(0);
    return targets;
}

TEST_F(CardSpaceTest, EveryFreeSpaceEndsWholeOrRefusedUntouched) {
    const SelectionState selection = Choose(1, 2, 514);
    const CardLayout layouts[] = {
        {"fresh card", [](CardSpaceTest& t) { t.PlaceHostProgram(514); }},
        {"earlier installation with other file sizes",
         [](CardSpaceTest& t) {
             t.PlaceHostProgram(514);
             t.PlaceSavedProgram(514);
             t.PutOnCard("RUX/Trip.ini", std::string(40 * 1024, 'i'));
             t.PutOnCard("RUX/RUXPlayer.exe", std::string(60 * 1024, 'p'));
             t.PutOnCard("RUX/CP210xVCP.dll", std::string(24 * 1024, 'c'));
             t.PutOnCard("RUX/ftdi_ser.dll", std::string(24 * 1024, 'f'));
             t.PutOnCard("RUX/rux.bin", std::string(12 * 1024, 'r'));
             ::chmod(t.OnCard("RUX/rux.bin").c_str(), 0640);
         }},
        {"large navigation program",
         [](CardSpaceTest& t) {
             // Built once: a program of megabytes takes a while to write out byte by byte.
             static const std::string large = [&t] {
                 const fs::path built = t.root / "large.exe";
                 WriteProgram(built, "Navigation", 1514, kLargeProgram);
                 return ReadBytes(built);
             }();
             WriteBytes(t.HostProgram(514), large);
         }},
    };
    const CardKind kinds[] = {
        {CardFilesystem::kTmpfs, {}, "tmpfs", 4096},
        {CardFilesystem::kExt4, {}, "ext4", 4096},
        // Its driver's statvfs counts 4 KiB blocks but half as many clusters.
        {CardFilesystem::kExfat, {"-c", "4K", "-b", "4M"}, "exFAT, 4 KiB clusters", 4096},
        {CardFilesystem::kExfat, {"-c", "32K"}, "exFAT, 32 KiB clusters, a crowded folder", 32768, 329},
        // Its driver's statvfs counts in 1 KiB units.
        {CardFilesystem::kFat16, {"-s", "4"}, "FAT16, 2 KiB clusters", 2048},
    };
    std::string skipped;
    for (const CardKind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        if (const std::string why = mounted.Mount(kind.filesystem, card, root, kCardBytes, kind.mkfsOptions);
            !why.empty()) {
            skipped += std::string(skipped.empty() ? "" : "; ") + kind.what + ": " + why;
            continue;
        }
        ASSERT_EQ(NotASmallFilesystem(card, kCardBytes), "");
        for (const CardLayout& layout : layouts) {
            SCOPED_TRACE(layout.what);
            SweepFreeSpace(selection, kind, layout);
        }
        mounted.Unmount();
    }
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
}

void CardSpaceTest::Lay(const CardKind& kind, const CardLayout& layout) {
    for (int i = 0; i < kind.crowdedFiles; ++i) {
        PutOnCard("RUX/note" + std::to_string(i) + ".txt", "n");
    }
    layout.lay(*this);
}

bool CardSpaceTest::InstallWithFree(const SelectionState& selection, const CardKind& kind,
                                    const CardLayout& layout, std::uint64_t target,
                                    std::uint64_t& lowestNeed) {
    EmptyCardBut(card, kFiller);
    Lay(kind, layout);
    const std::uint64_t free = FreeBytes(card);
    EXPECT_GE(free, target);
    if (free > target) {
        Fill(card / kTuning, free - target);
    }
    const std::uint64_t left = FreeBytes(card);
    const InstallPlan plan = engine.Plan(selection, app, card);
    lowestNeed = std::min(lowestNeed, plan.bytesNeeded);
    SCOPED_TRACE("need " + std::to_string(plan.bytesNeeded) + ", free " + std::to_string(left) +
                 ", cluster " + std::to_string(plan.clusterBytes));
    const std::string program = ReadBytes(HostProgram(514));
    const Tree before = Snapshot(card);
    installErrorCode = kNoInstallCode;

    const bool ok = Install(selection);

    if (ok) {
        CheckWhole(*this, program);
    } else {
        EXPECT_EQ(installErrorCode, kCardFullCode) << InstallDetailsText(details, false);
        EXPECT_EQ(Snapshot(card), before) << "the card changed";
        const std::string text = InstallDetailsText(details, false);
        EXPECT_NE(text.find(" MB가 필요한데, 빈 공간은 "), std::string::npos) << text;
    }
    // What the plan promises, the card keeps.
    if (plan.Fits()) {
        EXPECT_TRUE(ok) << installErrorCode << ": " << InstallDetailsText(details, ok);
    }
    return ok;
}

void CardSpaceTest::SweepFreeSpace(const SelectionState& selection, const CardKind& kind,
                                   const CardLayout& layout) {
    EmptyCardBut(card, "");
    Lay(kind, layout);
    const InstallPlan plan = engine.Plan(selection, app, card);
    ASSERT_TRUE(plan.spaceKnown);
    ASSERT_FALSE(plan.failsAtEnd);
    const std::uint64_t need = plan.bytesNeeded;
    const std::uint64_t cluster = plan.clusterBytes;
    EXPECT_EQ(cluster, kind.cluster) << "the card's cluster";
    ASSERT_GT(FreeBytes(card), need + 8 * cluster);
    Fill(card / kFiller, FreeBytes(card) - need - 4 * cluster);

    int whole = 0;
    int refused = 0;
    std::uint64_t lowestNeed = need;
    for (const std::uint64_t target : Targets(need, cluster)) {
        (InstallWithFree(selection, kind, layout, target, lowestNeed) ? whole : refused)++;
    }
    // Where the program is moved rather than copied, the need drops: its edge is swept too.
    if (lowestNeed < need) {
        for (const std::uint64_t target : {lowestNeed + cluster, lowestNeed, lowestNeed - cluster}) {
            (InstallWithFree(selection, kind, layout, target, lowestNeed) ? whole : refused)++;
        }
    }
    EXPECT_GT(whole, 0);
    EXPECT_GT(refused, 0);
}

// A card that fills while the new files are prepared (another program writing to it, or a count
// that erred): the installation ends with 22, and the temporary files and the folders it made are
// gone again, wherever in the prepare phase the card ran full.
TEST_F(CardSpaceTest, ACardThatFillsWhileFilesArePreparedIsLeftAsItWas) {
    constexpr std::uint64_t kBytes = 16 << 20;
    if (const std::string why = mounted.Mount(CardFilesystem::kTmpfs, card, root, kBytes); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ASSERT_EQ(NotASmallFilesystem(card, kBytes), "");
    for (const char* fullAt : {"IBox/TRIP/Trip.exe", "IBox/TRIP/ftdi_ser.dll", "IBox/TRIP/Trip.ini"}) {
        SCOPED_TRACE(std::string("full at ") + fullAt);
        EmptyCardBut(card, "");
        PutOnCard("IBox/note.txt", "the user's own file");
        const Tree before = Snapshot(card);
        bool filled = false;
        SetProgressCallback([&](const InstallProgress& p) {
            if (!filled && p.stage == InstallStage::kFiles && p.file == fullAt) {
                filled = true;
                Fill(card / kFiller, kBytes);
            }
        });
        installErrorCode = kNoInstallCode;

        EXPECT_FALSE(Install(Choose(1, 2, 0)));

        ASSERT_TRUE(filled);
        EXPECT_EQ(installErrorCode, kCardFullCode) << InstallDetailsText(details, false);
        fs::remove(card / kFiller);
        EXPECT_EQ(Snapshot(card), before);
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
