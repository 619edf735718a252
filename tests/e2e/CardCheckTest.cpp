// The check of a card's filesystem before an installation, against a real UDisks2 on a private
// system bus with loop-device cards: FAT16 and FAT32 cards with the faults a card gets in a car (the
// dirty bit of a card pulled while mounted, a cluster chain no file owns) are found and repaired
// without a byte of any file changing; an ext4 card with a block freed behind the filesystem's back
// stops the installation until it is repaired; a card in use is not unmounted; exFAT, which this
// service cannot check, installs as before. Skipped where the machine cannot run the service.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/DiskService.h"
#include "tests/support/Mounts.h"
#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::RunProcess;

test::ProcessResult Cli(const std::vector<std::string>& args) {
    return RunProcess(NORVEL_CLI, args);
}

// Trip 1 with vehicle 2 puts its Trip.ini under IBox/TRIP, which is where the tests look for an
// installation. `card` may be any mounted folder, and callers append --repair when they want it.
std::vector<std::string> InstallArgs(const std::string& card) {
    return {"install",      "--verbose", "--card",       card,
            "--trip",       "1",         "--vehicle",    "2",
            "--navigation", "0",         "--app-folder", test::SmallSampleAppFolder().string()};
}

// Where the service has `device` mounted now; empty when nowhere.
std::string MountPointOf(const std::string& device) {
    const test::ProcessResult r = Cli({"drives"});
    for (const json& d : json::parse(r.out)) {
        // The mount point is a string only while the device is mounted, so an unmounted card falls
        // through to the empty result just as an unknown device does.
        if (d["device"] == device && d["mountPoint"].is_string()) {
            return d["mountPoint"];
        }
    }
    return {};
}

// Repeatable filler from a linear congruential generator: the same size and seed give the same
// bytes, so the expected contents can be made again for a comparison. Unsigned arithmetic wraps
// without error. Seed 1 becomes 0x41C67EA6, whose bits 16 to 23 give the first byte, 0xC6.
std::string Bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(seed >> 16);
    }
    return bytes;
}

// --- FAT images, written and read with mtools, since no FAT driver needs to be loaded ---

const std::vector<std::string> kMtools = {"MTOOLS_SKIP_CHECK=1"};

// Reads a little-endian number of up to 4 bytes, starting from its last byte. The bytes 00 02 give
// 2, then 2 << 8 | 0 = 512. The cast to unsigned char keeps bytes from 0x80 up from being
// sign-extended into the higher bits.
std::uint32_t Little(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

void Patch(const fs::path& image, std::uint64_t at, const std::string& bytes) {
    // Opening with both in and out keeps the existing contents; out alone would truncate the image
    // to nothing.
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(at));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Linux marks a FAT mounted with a bit in the boot sector and clears it at the unmount: a card pulled
// out while mounted keeps it.
void SetDirtyBit(const fs::path& image, bool fat32) {
    // The state byte lies at another offset in a FAT32 boot sector because the fields that FAT32
    // adds push it back.
    Patch(image, fat32 ? 65 : 37, std::string(1, '\x01'));
}

// Three clusters chained in every copy of the FAT that no directory entry points to: the chain a
// write cut short by the ignition leaves.
void WriteLostChain(const fs::path& image, bool fat32) {
    const std::string boot = test::ReadFile(image).substr(0, 512);
    // The fixed boot sector fields: bytes per sector at 11, reserved sectors at 14, number of FAT
    // copies at 16. The 16-bit FAT size at 22 is zero on FAT32, which keeps a 32-bit size at 36
    // instead.
    const std::uint32_t sector = Little(boot, 11, 2);
    const std::uint32_t reserved = Little(boot, 14, 2);
    const std::uint32_t fats = Little(boot, 16, 1);
    const std::uint32_t fatSectors = fat32 ? Little(boot, 36, 4) : Little(boot, 22, 2);
    const int entry = fat32 ? 4 : 2;
    // The sample files hold about 49 KB, which is fewer than 100 clusters even at 512 bytes each,
    // so cluster 1000 lies far beyond what they need when space is filled from the start.
    const std::uint32_t first = 1000;
    // The end-of-chain mark for each entry width; FAT32 uses only the low 28 bits of an entry.
    const std::uint32_t end = fat32 ? 0x0FFFFFFF : 0xFFFF;
    for (std::uint32_t copy = 0; copy < fats; ++copy) {
        // The copies follow the reserved sectors one after another. With 4 reserved sectors, 200
        // sectors per FAT and 512 bytes per sector, copy 1 starts at (4 + 200) * 512 = 104448.
        // Every copy gets the same chain, so that the lost chain is the fault and not a difference
        // between the copies.
        const std::uint64_t fat = (reserved + std::uint64_t{copy} * fatSectors) * sector;
        for (std::uint32_t c = first; c < first + 3; ++c) {
            // Cluster 1000 points to 1001, 1001 to 1002, and 1002 holds the end mark.
            const std::uint32_t next = c + 1 < first + 3 ? c + 1 : end;
            std::string value;
            for (int i = 0; i < entry; ++i) {
                // Low byte first, as FAT stores it: 1001 = 0x03E9 becomes E9 03 on FAT16 and E9 03
                // 00 00 on FAT32.
                value += static_cast<char>(next >> (8 * i) & 0xFF);
            }
            Patch(image, fat + std::uint64_t{c} * static_cast<std::uint64_t>(entry), value);
        }
    }
}

// The one list of files used both to fill a card and to check it afterwards, built on the first
// call. The names fit the 8.3 form, so they need no long-name entries.
const std::map<std::string, std::string>& FatFiles() {
    static const std::map<std::string, std::string> files = {
        {"ROAD.DAT", Bytes(40000, 1)},
        {"POI.DAT", Bytes(9000, 2)},
        {"TRIP.INI", "[CONFIG]\r\nCAR=2\r\n"},
    };
    return files;
}

std::map<std::string, std::string> ReadFatFiles(const fs::path& image, const fs::path& scratch) {
    std::map<std::string, std::string> read;
    for (const auto& [name, bytes] : FatFiles()) {
        const fs::path out = scratch / ("read-" + name);
        // The scratch folder serves all cases in turn, so the files read in the case before are
        // overwritten; -n and -o keep mcopy from stopping to ask.
        RunProcess(test::FindProgram("mcopy"), {"-n", "-o", "-i", image.string(), "::/" + name, out.string()},
                   kMtools);
        read[name] = test::ReadFile(out);
    }
    return read;
}

// Starts a private disk service for each test and gives it a scratch folder. Cards are added by
// the tests themselves, and the commands then name them by device or by mount point.
class CardCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        // Start returns the reason it could not run, or an empty string. Skipping inside SetUp
        // also keeps the test body from running.
        if (const std::string why = service_.Start(); !why.empty()) {
            GTEST_SKIP() << "UDisks2: " << why;
        }
    }

    // The check-card answer and its exit status.
    std::pair<json, int> CheckCard(const std::string& card, bool repair) {
        std::vector<std::string> args{"check-card", "--card", card};
        if (repair) {
            args.emplace_back("--repair");
        }
        const test::ProcessResult r = Cli(args);
        EXPECT_FALSE(r.out.empty()) << r.err;
        // Empty output becomes a null document, because json::parse would throw on it; the caller
        // still gets the exit status and the failure above is already recorded.
        return {r.out.empty() ? json() : json::parse(r.out), r.exitCode};
    }

    test::DiskService service_;
    test::TempDir scratch_{"norvel-check"};
};

// Each case goes through the same steps: make the image with its fault, confirm the fault with
// fsck.fat, check without repair, check with repair, then confirm that the filesystem is sound and
// that the files are unchanged.
TEST_F(CardCheck, FatCardsFoundAndRepairedWithoutTouchingAFile) {
    for (const std::string tool : {"mkfs.vfat", "fsck.fat", "mcopy"}) {
        if (test::FindProgram(tool).empty()) {
            GTEST_SKIP() << tool << " is not installed (dosfstools, mtools)";
        }
    }
    enum class Fault { kNone, kDirtyBit, kLostChain };
    struct Case {
        const char* label;
        bool fat32;
        Fault fault;
    };
    // The label serves as the card's name and its FAT volume label, which may have at most 11
    // characters.
    const Case cases[] = {
        {"F16CLEAN", false, Fault::kNone},     {"F16DIRTY", false, Fault::kDirtyBit},
        {"F16LOST", false, Fault::kLostChain}, {"F32CLEAN", true, Fault::kNone},
        {"F32DIRTY", true, Fault::kDirtyBit},  {"F32LOST", true, Fault::kLostChain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string why;
        fs::path image;
        const std::string device = service_.AddImage(
            c.label,
            [&](const fs::path& img) {
                // Kept for ReadFatFiles, which reads the files back from the image and not through
                // the device.
                image = img;
                const test::ProcessResult mkfs =
                    RunProcess(test::FindProgram("mkfs.vfat"),
                               {"-F", c.fat32 ? "32" : "16", "-n", c.label, img.string()});
                // The callback returns a message when a step fails and an empty string when the
                // image is ready. Every return has to be a std::string, because the lambda's
                // return type is deduced from all of them.
                if (mkfs.exitCode != 0) {
                    return "mkfs.vfat: " + mkfs.err;
                }
                for (const auto& [name, bytes] : FatFiles()) {
                    test::WriteFile(scratch_.path() / name, bytes);
                    const test::ProcessResult copy = RunProcess(
                        test::FindProgram("mcopy"),
                        {"-i", img.string(), (scratch_.path() / name).string(), "::/" + name}, kMtools);
                    if (copy.exitCode != 0) {
                        return "mcopy: " + copy.err;
                    }
                }
                // The fault comes after the files are copied, so that mcopy works on a sound
                // filesystem and cannot hand the lost clusters to a file.
                if (c.fault == Fault::kDirtyBit) {
                    SetDirtyBit(img, c.fat32);
                } else if (c.fault == Fault::kLostChain) {
                    WriteLostChain(img, c.fat32);
                }
                return std::string();
            },
            why);
        ASSERT_FALSE(device.empty()) << why;
        const bool faulty = c.fault != Fault::kNone;
        // An independent check, read-only through -n, that the fault is really there, or really
        // absent, before the command is asked.
        EXPECT_EQ(RunProcess(test::FindProgram("fsck.fat"), {"-n", device}).exitCode != 0, faulty)
            << "the fault is not one fsck.fat sees";

        // Without --repair a fault gives exit 1 and stays on the card; the second call still has
        // to find it there to report it as repaired.
        auto [checked, status] = CheckCard(device, false);
        EXPECT_EQ(status, faulty ? 1 : 0) << checked.dump();
        EXPECT_EQ(checked, (json{{"device", device},
                                 {"filesystem", "vfat"},
                                 {"checked", true},
                                 {"clean", !faulty},
                                 {"repaired", false},
                                 {"reason", nullptr}}));

        auto [repaired, repairStatus] = CheckCard(device, true);
        EXPECT_EQ(repairStatus, 0) << repaired.dump();
        EXPECT_EQ(repaired["clean"], true) << repaired.dump();
        // A card without a fault must not claim a repair, even though --repair was given.
        EXPECT_EQ(repaired["repaired"], faulty) << repaired.dump();
        const test::ProcessResult fsck = RunProcess(test::FindProgram("fsck.fat"), {"-n", device});
        EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
        // Contents are compared as well as names, so a repair that shortened or changed a file
        // would show.
        EXPECT_EQ(ReadFatFiles(image, scratch_.path()), FatFiles());
    }
}

TEST_F(CardCheck, Ext4CardStopsTheInstallationUntilItIsRepaired) {
    std::string why;
    const std::string device = service_.AddCard("NAVI", why);
    ASSERT_FALSE(device.empty()) << why;
    const std::string udisksctl = test::FindProgram("udisksctl");
    ASSERT_EQ(RunProcess(udisksctl, {"mount", "--no-user-interaction", "-b", device}).exitCode, 0);
    // The mount point is asked for next, so the mount has to be visible through the service first.
    ASSERT_TRUE(service_.WaitFor(device, true));
    const std::string maps = Bytes(300000, 3);
    test::WriteFile(fs::path(MountPointOf(device)) / "maps" / "road.dat", maps);
    // The card is unmounted before a block is freed behind the filesystem's back, since a mounted
    // filesystem keeps its own cached state and could hide or overwrite the change.
    ASSERT_EQ(RunProcess(udisksctl, {"unmount", "--no-user-interaction", "-b", device}).exitCode, 0);
    ASSERT_EQ(test::DiskService::FreeFirstBlock(device, "/maps/road.dat"), "");
    // The -f is needed because e2fsck skips a filesystem marked as cleanly unmounted, and this
    // fault leaves that mark alone; -n keeps the check from repairing anything.
    ASSERT_NE(RunProcess(test::FindProgram("e2fsck"), {"-fn", device}).exitCode, 0) << "no fault made";
    // The desktop mounted the card.
    ASSERT_EQ(RunProcess(udisksctl, {"mount", "--no-user-interaction", "-b", device}).exitCode, 0);
    ASSERT_TRUE(service_.WaitFor(device, true));
    const std::string mountPoint = MountPointOf(device);
    // The state to compare with after the refused installation, taken once the fault is in place.
    const std::map<std::string, std::string> before = test::FileTree(mountPoint);

    // Without the repair nothing is written, and the card is mounted again as it was.
    test::ProcessResult r = Cli(InstallArgs(mountPoint));
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("메모리 카드에 오류가 있어서 설치하지 않았습니다."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("에러코드 : 37\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("단계: 카드 검사\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("오류가 있습니다 (고치지 않았습니다) (" + device + ", ext4)"), std::string::npos)
        << r.err;
    // Asked for again, because the check unmounts the card and a new mount need not use the same
    // folder.
    const std::string again = MountPointOf(device);
    ASSERT_FALSE(again.empty()) << "the card was not mounted again";
    EXPECT_EQ(test::FileTree(again), before);

    r = Cli([&] {
        std::vector<std::string> args = InstallArgs(again);
        args.emplace_back("--repair");
        return args;
    }());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("카드 검사: 오류를 고쳤습니다 (" + device + ", ext4)"), std::string::npos) << r.err;
    const std::string installed = MountPointOf(device);
    ASSERT_FALSE(installed.empty());
    const std::map<std::string, std::string> tree = test::FileTree(installed);
    EXPECT_TRUE(tree.count("IBox/TRIP/Trip.ini")) << "nothing installed";
    // The block was marked free while road.dat still used it. Equal contents show that neither the
    // repair nor the installation that followed wrote over it.
    EXPECT_EQ(tree.at("maps/road.dat"), maps);
    // Unmounted first, because e2fsck gives reliable results only on a filesystem that is not in
    // use.
    ASSERT_EQ(RunProcess(udisksctl, {"unmount", "--no-user-interaction", "-b", device}).exitCode, 0);
    const test::ProcessResult fsck = RunProcess(test::FindProgram("e2fsck"), {"-fn", device});
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
}

TEST_F(CardCheck, ACardInUseIsNotUnmounted) {
    std::string why;
    const std::string device = service_.AddCard("BUSY", why);
    ASSERT_FALSE(device.empty()) << why;
    ASSERT_EQ(
        RunProcess(test::FindProgram("udisksctl"), {"mount", "--no-user-interaction", "-b", device}).exitCode,
        0);
    ASSERT_TRUE(service_.WaitFor(device, true));
    const std::string mountPoint = MountPointOf(device);
    // The open descriptor makes an ordinary unmount fail as busy. O_CLOEXEC keeps the commands
    // started below from inheriting it, so it is this process alone that holds the card.
    const int open = ::open((mountPoint + "/in-use.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(open, 0);

    const auto [doc, status] = CheckCard(mountPoint, true);
    // Exit 1 and not 2: the filesystem could be checked, but the card is in use. The next test
    // expects 2 where no check is possible.
    EXPECT_EQ(status, 1) << doc.dump();
    EXPECT_EQ(doc["checked"], false);
    EXPECT_TRUE(doc["reason"].is_string()) << doc.dump();
    // A card in use stops the installation too, with the same error code as a faulty one but a
    // different message.
    const test::ProcessResult r = Cli(InstallArgs(mountPoint));
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("사용하고 있어서"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("에러코드 : 37\n"), std::string::npos) << r.out;
    EXPECT_EQ(MountPointOf(device), mountPoint) << "a card in use was unmounted";
    EXPECT_FALSE(fs::exists(fs::path(mountPoint) / "IBox")) << "written onto a card in use";
    ::close(open);
}

TEST_F(CardCheck, WhatCannotBeCheckedInstallsAsBefore) {
    // Reading and writing /dev/fuse is tested as well as the two programs, since an installed
    // driver is of no use without access to the device.
    if (test::FindProgram("mkfs.exfat").empty() || test::FindProgram("mount.exfat-fuse").empty() ||
        ::access("/dev/fuse", R_OK | W_OK) != 0) {
        GTEST_SKIP() << "exFAT through FUSE is not available (exfatprogs, exfat-fuse, /dev/fuse)";
    }
    std::string why;
    const std::string device = service_.AddImage(
        "EXCARD",
        [](const fs::path& image) {
            const test::ProcessResult mkfs =
                RunProcess(test::FindProgram("mkfs.exfat"), {"-L", "EXCARD", image.string()});
            return mkfs.exitCode == 0 ? std::string() : "mkfs.exfat: " + mkfs.err;
        },
        why);
    ASSERT_FALSE(device.empty()) << why;
    auto [doc, status] = CheckCard(device, true);
    // Exit 2 stands for a card that cannot be checked. The --repair given here changes nothing
    // about that, and the reason names the filesystem.
    EXPECT_EQ(status, 2) << doc.dump();
    EXPECT_EQ(doc["filesystem"], "exfat");
    EXPECT_EQ(doc["checked"], false);
    EXPECT_NE(doc["reason"].get<std::string>().find("exfat"), std::string::npos) << doc.dump();

    // A folder given as a card is no card the service can check.
    const fs::path folder = scratch_.path() / "folder-card";
    fs::create_directories(folder);
    // Reuses the two names bound above; std::tie assigns the new pair to them.
    std::tie(doc, status) = CheckCard(folder.string(), false);
    EXPECT_EQ(status, 2) << doc.dump();
    EXPECT_EQ(doc["checked"], false);

    // The desktop mounts exFAT through FUSE here; the installation goes on unchecked and says why.
    const fs::path mounted = scratch_.path() / "fuse-card";
    fs::create_directories(mounted);
    // Mounted directly by the FUSE helper and not through the service, in a folder of the test's
    // own.
    ASSERT_EQ(RunProcess(test::FindProgram("mount.exfat-fuse"), {device, mounted.string()}).exitCode, 0);
    const test::ProcessResult r = Cli(InstallArgs(mounted.string()));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::size_t note = r.err.find("카드 검사: 검사하지 않았습니다");
    ASSERT_NE(note, std::string::npos) << r.err;
    // The search starts at the note, so that "exfat" counts only where it follows as the reason
    // and not somewhere earlier in the output.
    EXPECT_NE(r.err.find("exfat", note), std::string::npos) << "the reason is not the filesystem: " << r.err;
    EXPECT_TRUE(fs::is_regular_file(mounted / "IBox/TRIP/Trip.ini"));
    // The mount point lies inside the scratch folder, so the card is unmounted before the fixture
    // goes away.
    RunProcess(test::FindProgram("umount"), {mounted.string()});
}

}  // namespace
}  // namespace norvel
