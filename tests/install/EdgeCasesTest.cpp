// Cards an unlucky or a hostile user brings: an installation cut short at the host program, a card
// filled to the last cluster, links and device nodes where files are expected, drivers far larger
// than any driver, folders swapped while the installation runs, a card another installation is
// writing, and names that would forge a line of the support log.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "install/InstallEngine.h"
#include "install/InstallLog.h"
#include "install/InstallResultText.h"
#include "tests/install/TestCard.h"
#include "tests/support/Mounts.h"

namespace norvel::test {
namespace {

// What a kill, a power cut or an older version leaves: the navigation program under its saved name
// only. The installation puts the launcher in place instead of giving up with code 2.
TEST_F(InstallTest, SavedProgramWithoutHostProgramGetsTheLauncher) {
    for (const std::int32_t navigation : {514, 524, 2560}) {
        SCOPED_TRACE("navigation " + std::to_string(navigation));
        ResetCard();
        const fs::path saved = PlaceSavedProgram(navigation);
        const std::string original = ReadBytes(saved);
        PrepareCardFor(navigation);
        fs::remove(HostProgram(navigation));

        ASSERT_TRUE(Install(Choose(1, 2, navigation))) << installErrorCode;

        const HookedDevice* device = FindHookedDevice(navigation);
        EXPECT_TRUE(SameBytes(HostProgram(navigation), Source(device->processor, device->launcher)));
        EXPECT_TRUE(HasBytes(saved, original));
    }
}

// The free space of a card that lies in its own size-limited filesystem (tmpfs, so root only), and
// what an installation needs on it: the allocated blocks of every file it adds, less those of the
// files it replaces. Folders cost nothing on tmpfs; the ones the installation makes exist already.
class FullCardTest : public InstallTest {
  public:
    void SetUp() override {
        InstallTest::SetUp();
        if (::geteuid() != 0) {
            GTEST_SKIP() << "mounting a tmpfs card needs root";
        }
    }
    void TearDown() override {
        Unmount();
        InstallTest::TearDown();
    }
    static std::uint64_t Allocated(const fs::path& root) {
        std::uint64_t bytes = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            struct stat st {};
            if (::lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                bytes += static_cast<std::uint64_t>(st.st_blocks) * 512;
            }
        }
        return bytes;
    }
    void Mount(std::uint64_t bytes) {
        Unmount();
        const std::string options = "size=" + std::to_string(bytes);
        ASSERT_EQ(::mount("norvel-full-card", card.c_str(), "tmpfs", 0, options.c_str()), 0);
        mounted_ = true;
    }
    void Unmount() {
        if (mounted_) {
            ::umount2(card.c_str(), MNT_DETACH);
            mounted_ = false;
        }
    }
    bool mounted_ = false;
};

TEST_F(FullCardTest, SpaceCheckCountsEveryStageToTheLastPage) {
    struct Case {
        const char* what;
        std::int32_t navigation;
        std::vector<const char*> folders;  // made before, so that only files take space
    };
    const Case cases[] = {
        {"USB device", 0, {"IBox/TRIP"}},
        {"hooked device whose program moves aside", 514, {"RUX"}},
    };
    constexpr std::uint64_t kPage = 4096;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same installation on an unlimited card tells what the finished card holds.
        Unmount();
        ResetCard();
        for (const char* folder : c.folders) {
            fs::create_directories(OnCard(folder));
        }
        PrepareCardFor(c.navigation);
        const std::map<std::string, std::string> before = [&] {
            std::map<std::string, std::string> files;
            for (const std::string& e : Entries(card)) {
                if (fs::is_regular_file(OnCard(e))) {
                    files[e] = CardBytes(e);
                }
            }
            return files;
        }();
        ASSERT_TRUE(Install(Choose(1, 2, c.navigation))) << installErrorCode;
        // Pages of the finished card on tmpfs: each file rounded up to whole pages.
        std::uint64_t after = 0;
        std::uint64_t bytes = 0;
        for (const std::string& e : Entries(card)) {
            if (fs::is_regular_file(OnCard(e))) {
                const std::uint64_t size = fs::file_size(OnCard(e));
                after += (size + kPage - 1) / kPage * kPage;
                bytes += size;
            }
        }

        // At the rounded size it fits; one page less is refused before anything is written, even
        // though the bytes themselves would fit.
        for (const std::uint64_t size : {after, after - kPage}) {
            SCOPED_TRACE("card of " + std::to_string(size) + " bytes for " + std::to_string(bytes));
            ASSERT_GE(size, bytes);
            Mount(size);
            for (const char* folder : c.folders) {
                fs::create_directories(OnCard(folder));
            }
            for (const auto& [name, content] : before) {
                PutOnCard(name, content);
            }
            installErrorCode = kNoInstallCode;

            const bool ok = Install(Choose(1, 2, c.navigation));

            if (size == after) {
                EXPECT_TRUE(ok) << installErrorCode << ": " << details.reason;
            } else {
                EXPECT_FALSE(ok);
                EXPECT_EQ(installErrorCode, kCardFullCode);
                for (const auto& [name, content] : before) {
                    EXPECT_TRUE(HasBytes(OnCard(name), content)) << name;
                }
                std::set<std::string> files;
                for (const std::string& e : Entries(card)) {
                    if (!fs::is_directory(OnCard(e))) {
                        files.insert(e);
                    }
                }
                std::set<std::string> names;
                for (const auto& [name, content] : before) {
                    names.insert(name);
                }
                EXPECT_EQ(files, names);
            }
        }
    }
}

// Opens that the kernel saw on entries of one card folder.
class OpenWatch {
  public:
    explicit OpenWatch(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
    }
    ~OpenWatch() { ::close(fd_); }
    std::set<std::string> Opened() const {
        std::set<std::string> names;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                return names;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) {
                    names.insert(event->name);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

  private:
    int fd_;
};

// A device node or FIFO where the installation reads or replaces a file is refused by its type,
// before anything opens it: a driver behind a node must never see an open.
TEST_F(InstallTest, DeviceNodesAndFifosOnTheCardAreNeverOpened) {
    struct Case {
        const char* what;
        std::int32_t trip;
        std::int32_t navigation;
        const char* onCard;
        bool device;
        int code;
    };
    const Case cases[] = {
        {"FIFO as the navigation program", 1, 514, "SpeedNavi_GiNi/Bin/GiNi_CNS.exe", false, 3},
        {"device as the navigation program", 1, 514, "SpeedNavi_GiNi/Bin/GiNi_CNS.exe", true, 3},
        {"FIFO as Version.dat", 4, 2816, "HMS/Data/Version.dat", false, 33},
        {"device as Version.dat", 4, 2816, "HMS/Data/Version.dat", true, 33},
        {"device as the old driver", 1, 0, "IBox/TRIP/CP210xVCP.dll", true, 12},
        {"device where Trip.ini goes", 1, 0, "IBox/TRIP/Trip.ini", true, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCard();
        installErrorCode = kNoInstallCode;
        const fs::path node = OnCard(c.onCard);
        fs::create_directories(node.parent_path());
        if (c.device) {
            if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
                std::cout << "[ SKIPPED  ] " << c.what << ": device nodes need root\n";
                continue;
            }
        } else {
            ASSERT_EQ(::mkfifo(node.c_str(), 0666), 0);
        }
        const OpenWatch watch(node.parent_path());

        EXPECT_FALSE(Install(Choose(c.trip, 2, c.navigation)));

        EXPECT_EQ(installErrorCode, c.code);
        EXPECT_FALSE(watch.Opened().contains(node.filename().string()));
    }
}

// An old driver on the card that no driver could be (a sparse file of 200 MB) is refused with the
// step's code and never copied off the card; whatever the installation moved into the temporary
// folder or reserved there is gone when it ends.
TEST_F(InstallTest, OldDriversAreBoundedAndLeaveNothingInTheTemporaryFolder) {
    const fs::path huge = OnCard("IBox/TRIP/ftdi_ser.dll");
    fs::create_directories(huge.parent_path());
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 200 << 20), 0);
        ::close(fd);
    }
    PutOnCard("IBox/TRIP/CP210xVCP.dll", "old CP210x driver");

    EXPECT_FALSE(Install(Choose(1, 2, 0)));

    EXPECT_EQ(installErrorCode, 14);
    EXPECT_EQ(fs::file_size(huge), 200u << 20);
    EXPECT_TRUE(Entries(tmp).empty()) << *Entries(tmp).begin();

    fs::remove(huge);
    PutOnCard("IBox/TRIP/ftdi_ser.dll", "old FTDI driver");
    ASSERT_TRUE(Install(Choose(1, 2, 0))) << installErrorCode;
    EXPECT_TRUE(Entries(tmp).empty()) << *Entries(tmp).begin();
}

// Hidden temporary copies anywhere on the card, links not followed.
std::vector<std::string> CopiesLeftOn(const fs::path& card) {
    std::vector<std::string> copies;
    for (const std::string& entry : Entries(card)) {
        if (entry.ends_with(".norvel-tmp")) {
            copies.push_back(entry);
        }
    }
    return copies;
}

// A destination that turns into a folder after the plan: its copy cannot take the name, which fails
// that copy's step with the system's reason, and the copies of the later files, which are never
// placed, do not stay on the card.
TEST_F(InstallTest, AFailedRenameTellsWhyAndLeavesNoLaterCopy) {
    const fs::path blocked = OnCard("IBox/TRIP/TripRecovery.exe");
    SetProgressCallback([&](const InstallProgress& p) {
        if (p.stage == InstallStage::kFlush && p.file == "IBox/TRIP/Trip.exe") {
            fs::create_directories(blocked);
        }
    });

    EXPECT_FALSE(Install(Choose(1, 2, 0)));

    EXPECT_EQ(installErrorCode, kRecoveryCopy);
    EXPECT_EQ(details.error, EISDIR);
    const std::string text = InstallDetailsText(details, false);
    EXPECT_NE(text.find("파일: " + blocked.string() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("원인: 파일이 있어야 할 자리에 폴더가 있습니다\n"), std::string::npos) << text;
    EXPECT_TRUE(SameBytes(OnCard("IBox/TRIP/Trip.exe"), Source("arm", "RUXPlayer.exe")));
    EXPECT_FALSE(CardHas("IBox/TRIP/Trip.ini"));
    EXPECT_EQ(CopiesLeftOn(card), std::vector<std::string>{});
}

// An old driver swapped for a file no driver could be between the plan and its move is refused
// when it is opened for the move, with the step's code: whether the move is a rename (the card
// beside the temporary folder) or a copy (a card of its own).
TEST_F(InstallTest, ADriverSwappedForAHugeFileAfterThePlanIsRefused) {
    struct Unmount {
        fs::path path;
        bool mounted = false;
        ~Unmount() {
            if (mounted) {
                ::umount2(path.c_str(), MNT_DETACH);
            }
        }
    } unmount{card};
    for (const bool ownFilesystem : {false, true}) {
        SCOPED_TRACE(ownFilesystem ? "card on a filesystem of its own" : "card beside the temporary folder");
        ResetCard();
        installErrorCode = kNoInstallCode;
        if (ownFilesystem) {
            if (const std::string why = test::MountTmpfs(card, "size=256m"); !why.empty()) {
                std::cout << "[ SKIPPED  ] a card of its own: " << why << "\n";
                continue;
            }
            unmount.mounted = true;
        }
        const fs::path driver = OnCard("IBox/TRIP/ftdi_ser.dll");
        PutOnCard("IBox/TRIP/ftdi_ser.dll", "old FTDI driver");
        const fs::path huge = OnCard("huge.dll");
        WriteBytes(huge, "");
        fs::resize_file(huge, 64 << 20);
        bool swapped = false;
        SetProgressCallback([&](const InstallProgress& p) {
            if (!swapped && p.stage == InstallStage::kFiles && !p.file.empty()) {
                swapped = true;
                fs::rename(huge, driver);
            }
        });

        EXPECT_FALSE(Install(Choose(1, 2, 0)));

        ASSERT_TRUE(swapped);
        EXPECT_EQ(installErrorCode, kFtdiMoveAside);
        EXPECT_EQ(details.error, EFBIG);
        const std::string text = InstallDetailsText(details, false);
        EXPECT_NE(text.find("파일: " + driver.string() + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("원인: 파일이 너무 큽니다 (이 자리에 올 파일이 아닙니다)\n"), std::string::npos)
            << text;
        EXPECT_EQ(fs::file_size(driver), 64u << 20);
        EXPECT_EQ(Entries(tmp), std::set<std::string>{});
    }
}

// The trip folder or the folder above it renamed and replaced by a link while the installation
// runs: its copies cannot be placed through the link, and none of them stays in the folder that
// moved away.
TEST_F(InstallTest, CopiesInAFolderSwappedForALinkAreRemovedWhereTheyAre) {
    for (const std::string folder : {"IBox/TRIP", "IBox"}) {
        SCOPED_TRACE(folder);
        ResetCard();
        installErrorCode = kNoInstallCode;
        const fs::path moved = OnCard(folder + ".moved");
        bool swapped = false;
        SetProgressCallback([&](const InstallProgress& p) {
            if (!swapped && p.stage == InstallStage::kFlush && !p.file.empty()) {
                swapped = true;
                fs::rename(OnCard(folder), moved);
                fs::create_directory_symlink(moved.filename(), OnCard(folder));
            }
        });

        EXPECT_FALSE(Install(Choose(1, 2, 0)));

        ASSERT_TRUE(swapped);
        EXPECT_EQ(installErrorCode, kTripPlayerCopy);
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(moved)));
        EXPECT_EQ(CopiesLeftOn(card), std::vector<std::string>{});
    }
}

// A card that another installation (another window, norvel-cli) is writing is refused before
// anything is read or written, with a code and a message of its own; once that one has ended, the
// card can be installed, and nothing of the lock stays behind, on the card or in the engine. The
// lock is the kernel's, on a card folder as on tmpfs (FAT and exFAT through FUSE: FatCardTest).
TEST_F(InstallTest, ACardAnotherInstallationHoldsIsRefusedUntouched) {
    struct Unmount {
        fs::path path;
        bool mounted = false;
        // Detached at once, as the engine keeps the card's root open until it ends.
        void operator()() {
            if (mounted) {
                ::umount2(path.c_str(), MNT_DETACH);
                mounted = false;
            }
        }
        ~Unmount() { (*this)(); }
    } unmount{card};
    // Each mounts the card, or says why it cannot here.
    struct Card {
        const char* what;
        std::function<std::string(const fs::path& card)> mount;
    };
    const Card cards[] = {
        {"card folder", nullptr},
        {"tmpfs", [](const fs::path& at) { return test::MountTmpfs(at, "size=64m"); }},
    };
    for (const Card& c : cards) {
        SCOPED_TRACE(c.what);
        installErrorCode = kNoInstallCode;
        unmount();
        ResetCard();
        if (c.mount) {
            if (const std::string why = c.mount(card); !why.empty()) {
                std::cout << "[ SKIPPED  ] " << c.what << ": " << why << "\n";
                continue;
            }
            unmount.mounted = true;
        }
        const int other = ::open(card.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

        EXPECT_FALSE(Install(Choose(1, 2, 0)));

        EXPECT_EQ(installErrorCode, kCardInUseCode);
        EXPECT_EQ(InstallResultMessage(false, kCardInUseCode),
                  "이 메모리 카드에는 다른 설치가 진행 중입니다.\n그 설치가 끝난 뒤에 다시 설치하세요.\n\n"
                  "에러코드 : 36");
        const std::string text = InstallDetailsText(details, false);
        EXPECT_NE(text.find("원인: 다른 설치가 이 카드에 쓰고 있습니다\n"), std::string::npos) << text;
        EXPECT_EQ(Entries(card), std::set<std::string>{});

        ::close(other);
        ASSERT_TRUE(Install(Choose(1, 2, 0))) << installErrorCode;
        const int after = ::open(card.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(after, 0);
        EXPECT_EQ(::flock(after, LOCK_EX | LOCK_NB), 0) << "the engine still holds the card";
        ::close(after);
        EXPECT_EQ(CopiesLeftOn(card), std::vector<std::string>{});
    }
}

// A card path with a line break, or details with control characters, never start a line of their
// own in the support log: every line after the first of a record is indented.
TEST(InstallLog, ControlCharactersInAnyFieldAreEscaped) {
    InstallLogRecord record;
    record.card =
        "/media/card\n2026-01-01 00:00:00 trip=1 vehicle=2 navigation=0 key=0 card=/x result=success";
    record.success = false;
    record.errorCode = 19;
    record.details.step = "copy\rStep: forged";
    record.details.file = "/media/card/IBox/TRIP/a\nb\tc\x1b[31m";
    record.details.source = "/data/touch.wav\n";
    record.details.reason = "Permission denied\n2026-01-01 00:00:00 forged";
    record.details.written = {"/media/card/x\ny", "/media/card/z\x7f"};

    const std::string text = FormatInstallLogRecord(record);

    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find("card=/media/card\\n2026-01-01 00:00:00 trip=1"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" result=error 19"), std::string::npos) << lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("  ", 0), 0u) << lines[i];
    }
    for (const std::string& line : lines) {
        for (const char ch : line) {
            EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) << line;
        }
    }
    EXPECT_NE(text.find("a\\nb\\tc\\x1b[31m"), std::string::npos) << text;
}

}  // namespace
}  // namespace norvel::test
