// Installations onto the filesystems memory cards really carry, FAT and exFAT, mounted from an image
// through FUSE: no hard links, no permission bits to set, long names in UTF-16. Skipped where the
// machine cannot mount them (the tools are missing, or there is no root or /dev/fuse).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/Mounts.h"
#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using test::FindProgram;
using test::ReadFile;
using test::RunProcess;
using test::WriteFile;

struct CardFormat {
    const char* name;
    const char* mkfs;
    std::vector<std::string> mkfsArgs;
    const char* mounter;
    bool needsLoopDevice;
    bool koreanNames;  // whether the FUSE driver stores names beyond ASCII
};

void PrintTo(const CardFormat& format, std::ostream* os) {
    *os << format.name;
}

class FatCard : public ::testing::TestWithParam<CardFormat> {
  protected:
    void SetUp() override {
        const CardFormat& f = GetParam();
        mkfs_ = FindProgram(f.mkfs);
        mounter_ = FindProgram(f.mounter);
        std::string missing = test::NeedsRoot();
        for (const auto& [program, path] : {std::pair{f.mkfs, mkfs_}, std::pair{f.mounter, mounter_},
                                            std::pair{"umount", FindProgram("umount")}}) {
            if (path.empty()) {
                missing += (missing.empty() ? "" : "; ") + std::string(program) + " is not installed";
            }
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            missing += (missing.empty() ? "" : "; ") + std::string("no usable /dev/fuse");
        }
        if (!missing.empty()) {
            GTEST_SKIP() << f.name << " card: " << missing;
        }
        fs::create_directory(mount_);
        const fs::path image = dir_ / "card.img";
        WriteFile(image, "");
        fs::resize_file(image, 64 * 1024 * 1024);
        std::vector<std::string> args = f.mkfsArgs;
        args.push_back(image.string());
        ASSERT_EQ(RunProcess(mkfs_, args).exitCode, 0);

        std::string device = image.string();
        if (f.needsLoopDevice) {
            const test::ProcessResult loop =
                RunProcess(FindProgram("losetup"), {"-f", "--show", image.string()});
            if (loop.exitCode != 0) {
                GTEST_SKIP() << "no loop device: " << loop.err;
            }
            loop_ = loop.out.substr(0, loop.out.find('\n'));
            device = loop_;
        }
        std::vector<std::string> mountArgs;
        if (std::string(f.mounter) == "fusefat") {
            mountArgs = {"-o", "rw+", device, mount_.string()};
        } else {
            mountArgs = {device, mount_.string()};
        }
        const test::ProcessResult mounted = RunProcess(mounter_, mountArgs);
        if (mounted.exitCode != 0) {
            GTEST_SKIP() << "cannot mount " << f.name << ": " << mounted.err;
        }
        mounted_ = true;
    }

    void TearDown() override {
        if (mounted_) {
            RunProcess(FindProgram("umount"), {mount_.string()});
        }
        if (!loop_.empty()) {
            RunProcess(FindProgram("losetup"), {"-d", loop_});
        }
    }

    test::ProcessResult Install(int trip, int vehicle, int navigation,
                                const std::vector<std::string>& env = {}) {
        return RunProcess(NORVEL_CLI,
                          {"install", "--verbose", "--card", mount_.string(), "--trip", std::to_string(trip),
                           "--vehicle", std::to_string(vehicle), "--navigation", std::to_string(navigation),
                           "--app-folder", test::SmallSampleAppFolder().string()},
                          env);
    }

    static std::string Data(const std::string& relative) {
        return ReadFile(test::SmallSampleAppFolder() / "Data" / relative);
    }

    test::TempDir dir_{"norvel-fat"};
    fs::path mount_ = dir_.path() / "card";
    std::string mkfs_;
    std::string mounter_;
    std::string loop_;
    bool mounted_ = false;
};

TEST_P(FatCard, InstallsAndInstallsAgain) {
    const std::string host = Data("TripRecovery.exe");  // any program with another product name
    WriteFile(mount_ / "SpeedNavi_GiNi/Bin/GiNi_CNS.exe", host);
    const fs::path flushLog = dir_.path() / "flushes.log";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("installation " + std::to_string(round + 1));
        fs::remove(flushLog);
        test::ProcessResult r = Install(
            1, 2, 0,
            {std::string("LD_PRELOAD=") + NORVEL_FLUSH_COUNTER, "NORVEL_FLUSH_LOG=" + flushLog.string()});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        // A FUSE card driver does not get a syncfs: every file the installation wrote is flushed by
        // itself, under the inode it keeps after its rename.
        const std::string flushes = fs::exists(flushLog) ? ReadFile(flushLog) : std::string();
        struct stat player {};
        ASSERT_EQ(::stat((mount_ / "IBox/TRIP/Trip.exe").c_str(), &player), 0);
        EXPECT_NE(flushes.find("fsync " + std::to_string(player.st_dev) + " " +
                               std::to_string(player.st_ino) + "\n"),
                  std::string::npos)
            << flushes;
        EXPECT_EQ(ReadFile(mount_ / "IBox/TRIP/Trip.exe"), Data("arm/RUXPlayer.exe"));
        EXPECT_EQ(ReadFile(mount_ / "IBox/TRIP/CP210xVCP.dll"), Data("arm/CP210xVCP.dll"));
        EXPECT_EQ(ReadFile(mount_ / "IBox/TRIP/rux.bin"), Data("rux03.bin"));

        r = Install(4, 59, 514);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(ReadFile(mount_ / "SpeedNavi_GiNi/Bin/GiNi_CNS.exe"), Data("arm/AutoLauncher-CNS01.exe"));
        EXPECT_EQ(ReadFile(mount_ / "SpeedNavi_GiNi/Bin/GiNi_CNS_.exe"), host);
        EXPECT_EQ(ReadFile(mount_ / "RUX/RUXPlayer.exe"), Data("arm/TripCanSm_new-E5.exe"));
    }
    if (GetParam().koreanNames) {
        WriteFile(mount_ / "사용자 매뉴얼/ManualViewer.exe", host);
        const test::ProcessResult r = Install(1, 56, 5);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(ReadFile(mount_ / "사용자 매뉴얼/ManualViewer.exe"), Data("mips/AutoLauncher.exe"));
        EXPECT_EQ(ReadFile(mount_ / "사용자 매뉴얼/ManualViewer_.exe"), host);
    }
    for (const auto& entry : fs::recursive_directory_iterator(mount_)) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << "left behind: " << entry.path();
    }
}

// Installing the same selection again onto a card with no free space left: the new files have no
// room beside the old ones, so the card is refused with 22 before anything is written, left exactly
// as it was (no file overwritten in place), and told how much room it needs; once the space is
// freed, the same installation goes through.
TEST_P(FatCard, FullCardIsRefusedUntouchedAndTakesTheInstallationOnceFreed) {
    test::ProcessResult r = Install(1, 2, 0);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    {
        const int fd = ::open((mount_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(64 * 1024, 'f');
        std::size_t size = block.size();
        while (size > 0) {
            const ssize_t n = ::write(fd, block.data(), size);
            if (n <= 0) {
                size /= 2;  // fill the last clusters too
            }
        }
        ::close(fd);
    }
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(mount_.c_str(), &vfs), 0);
    ASSERT_LT(static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize, Data("arm/RUXPlayer.exe").size());
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(mount_)) {
        before[entry.path().string()] = entry.is_regular_file() ? ReadFile(entry.path()) : "folder";
    }

    r = Install(1, 2, 0);

    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("에러코드 : 22"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(" MB가 필요한데, 빈 공간은 "), std::string::npos) << r.err;
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(mount_)) {
        after[entry.path().string()] = entry.is_regular_file() ? ReadFile(entry.path()) : "folder";
    }
    EXPECT_TRUE(after == before) << "the card changed";

    fs::remove(mount_ / "filler");
    r = Install(1, 2, 0);

    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(mount_ / "IBox/TRIP/Trip.exe"), Data("arm/RUXPlayer.exe"));
    for (const auto& entry : fs::recursive_directory_iterator(mount_)) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << "left behind: " << entry.path();
    }
}

// Another installation holds the card (here the test, through its own open of the card's root,
// as a second norvel-cli or window would): this one is refused with its own code and writes
// nothing. The lock is the kernel's, on FUSE too, and leaves no file on the card.
TEST_P(FatCard, ACardAnotherInstallationHoldsIsRefused) {
    const int other = ::open(mount_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);

    test::ProcessResult r = Install(1, 2, 0);

    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("에러코드 : 36\n"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_empty(mount_));

    ::close(other);
    r = Install(1, 2, 0);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const auto& entry : fs::recursive_directory_iterator(mount_)) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << "left behind: " << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Filesystems, FatCard,
    ::testing::Values(CardFormat{"exFAT", "mkfs.exfat", {}, "mount.exfat-fuse", true, true},
                      CardFormat{"FAT16", "mkfs.vfat", {"-F", "16"}, "fusefat", false, false}),
    [](const ::testing::TestParamInfo<CardFormat>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvel
