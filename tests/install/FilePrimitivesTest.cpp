// The card operations the installation is built on, on real files: what they refuse, what they keep,
// and that no failure leaves a partial file under a real name.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "install/card/CardCopy.h"
#include "install/card/CardEntryOps.h"
#include "install/card/CardFilesystem.h"
#include "install/card/CardMoves.h"
#include "install/card/CardReads.h"
#include "install/card/CardRoot.h"
#include "install/card/CopyContent.h"
#include "tests/support/Mounts.h"
#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;
using test::WriteFile;

// Uses lstat, so a link reports its own mode and not its target's. The mask 07777 drops the file
// type but keeps the setuid, setgid and sticky bits, which the mode test needs to see.
mode_t Mode(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Counts direct children only, with links and hidden files included and without descending into
// folders. Tests use it to show that no temporary or partial file was left beside the real ones.
int CountEntries(const fs::path& folder) {
    return static_cast<int>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Gives each test a fresh tree with a card, a data and a temporary folder side by side. The
// members initialise in declaration order and each builds on the one before, so dir_ has to stay
// first and tmpdir_ after temp_.
class FilePrimitivesTest : public ::testing::Test {
  protected:
    // Derived fixtures call this before their own setup, since they work on these folders or mount
    // over one of them.
    void SetUp() override {
        fs::create_directories(card_);
        fs::create_directories(data_);
        fs::create_directories(temp_);
    }

    test::TempDir dir_{"norvel-fileprim"};
    fs::path root_ = dir_.path();
    fs::path card_ = root_ / "card";
    fs::path data_ = root_ / "data";
    fs::path temp_ = root_ / "tmp";
    // Points TMPDIR into the test's own tree, so what MoveAside puts in the temporary folder can
    // be listed and counted there.
    test::ScopedEnv tmpdir_{"TMPDIR", temp_.string()};

    // Builds a new root at each call and not once in the fixture. SmallCardTest relies on this:
    // its filesystem is mounted over card_ before any root is made from it.
    CardRoot Card() const { return CardRoot(card_); }
};

TEST_F(FilePrimitivesTest, ExistsSeesEveryKindOfEntryByExactName) {
    WriteFile(card_ / "Trip.exe", "x");
    fs::create_directory(card_ / "RUX");
    // The target is never created. A check that followed the link would report false here, so a
    // true result shows the entry itself is looked at.
    fs::create_symlink(card_ / "nowhere", card_ / "dangling");
    EXPECT_TRUE(Exists(Card(), card_ / "Trip.exe"));
    EXPECT_TRUE(Exists(Card(), card_ / "RUX"));
    EXPECT_TRUE(Exists(Card(), card_ / "dangling"));
    EXPECT_FALSE(Exists(Card(), card_ / "Trip.ex"));
    EXPECT_FALSE(Exists(Card(), card_ / "missing" / "Trip.exe"));
    EXPECT_FALSE(Exists(Card(), fs::path()));
}

TEST_F(FilePrimitivesTest, EnsureFolderAcceptsAnyExistingEntry) {
    EXPECT_TRUE(EnsureFolder(Card(), card_ / "IBox"));
    EXPECT_TRUE(fs::is_directory(card_ / "IBox"));
    WriteFile(card_ / "IBox" / "keep.txt", "kept");
    EXPECT_TRUE(EnsureFolder(Card(), card_ / "IBox"));
    EXPECT_EQ(ReadFile(card_ / "IBox" / "keep.txt"), "kept");
    // A true result only says the name is taken, not that it is a folder. The next call shows the
    // consequence: with a file as the parent, nothing can be created beneath it.
    WriteFile(card_ / "TRIP", "a file where a folder is expected");
    EXPECT_TRUE(EnsureFolder(Card(), card_ / "TRIP"));
    EXPECT_FALSE(EnsureFolder(Card(), card_ / "TRIP" / "RUX"));
    EXPECT_FALSE(EnsureFolder(Card(), card_ / "a" / "b"));  // one level at a time
}

TEST_F(FilePrimitivesTest, CopyOverReplacesAndCarriesTheTime) {
    WriteFile(data_ / "RUXPlayer.exe", "new player");
    // Access and modification time are both set to one fixed moment in the past, so a copy that
    // merely got the current time could not pass the comparison below.
    const struct timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
    ::utimensat(AT_FDCWD, (data_ / "RUXPlayer.exe").c_str(), times, 0);
    // The old content is longer than the ten new bytes, so a copy that wrote over it without
    // truncating would leave a visible tail.
    WriteFile(card_ / "Trip.exe", "old player, longer than the new one");

    ASSERT_TRUE(CopyOver(Card(), data_ / "RUXPlayer.exe", card_ / "Trip.exe"));
    EXPECT_EQ(ReadFile(card_ / "Trip.exe"), "new player");
    EXPECT_EQ(fs::last_write_time(card_ / "Trip.exe"), fs::last_write_time(data_ / "RUXPlayer.exe"));
    EXPECT_EQ(CountEntries(card_), 1) << "no temporary file stays behind";

    ASSERT_TRUE(CopyOver(Card(), data_ / "RUXPlayer.exe", card_ / "Fresh.exe"));
    EXPECT_EQ(ReadFile(card_ / "Fresh.exe"), "new player");
}

// The mode of a Data file says where the program is installed, not what the card file should be.
TEST_F(FilePrimitivesTest, CardFilesGetTheCardsModeWhateverTheSourceHas) {
    // The umask can only be read by setting it, so it is changed for a moment and put straight
    // back.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // With the common mask 022 this is 0666 & ~022 = 0644, the mode any ordinary new file gets.
    const mode_t normal = 0666 & ~mask;
    // The first three modes carry setuid, setgid and sticky bits, the last two have no write bit.
    // If 0444 or 0400 were carried over, the second copy would meet a read-only destination, which
    // CopyOver refuses.
    for (const mode_t source : {mode_t{04755}, mode_t{02755}, mode_t{01644}, mode_t{0444}, mode_t{0400}}) {
        // The trace prints the mode in decimal: 04755 shows up as 2541.
        SCOPED_TRACE(std::to_string(source));
        WriteFile(data_ / "src", "bytes");
        ::chmod((data_ / "src").c_str(), source);

        ASSERT_TRUE(CopyOver(Card(), data_ / "src", card_ / "fresh"));
        ASSERT_TRUE(CopyOver(Card(), data_ / "src", card_ / "fresh"));  // and again over the first copy
        EXPECT_EQ(Mode(card_ / "fresh"), normal);
        // Both files go before the next round: the first copy must again create its destination,
        // and an ordinary user could not rewrite a source left at 0444.
        fs::remove(card_ / "fresh");
        fs::remove(data_ / "src");
    }
}

TEST_F(FilePrimitivesTest, CopiesRefuseWhatTheCardProtects) {
    WriteFile(data_ / "src", "source");
    WriteFile(card_ / "readonly", "keep me");
    ::chmod((card_ / "readonly").c_str(), 0444);
    fs::create_directory(card_ / "folder");
    WriteFile(card_ / "existing", "keep me too");

    // CopyOver and CopyNoReplace share this signature, so one table drives both. Default arguments
    // do not work through a function pointer, which is why the loop passes an empty progress
    // callback itself.
    struct Case {
        const char* what;
        bool (*copy)(const CardRoot&, const fs::path&, const fs::path&, const CopyProgress&);
        fs::path source;
        fs::path destination;
    };
    const Case cases[] = {
        {"read-only destination", CopyOver, data_ / "src", card_ / "readonly"},
        {"folder destination", CopyOver, data_ / "src", card_ / "folder"},
        {"missing source", CopyOver, data_ / "absent", card_ / "new"},
        {"source is a folder", CopyOver, data_, card_ / "new"},
        {"missing destination folder", CopyOver, data_ / "src", card_ / "nofolder" / "x"},
        {"existing destination, no replace", CopyNoReplace, data_ / "src", card_ / "existing"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.copy(Card(), c.source, c.destination, {})) << c.what;
    }
    // A false result is not enough: a refused copy must also leave the bytes that were there.
    EXPECT_EQ(ReadFile(card_ / "readonly"), "keep me");
    EXPECT_EQ(ReadFile(card_ / "existing"), "keep me too");
    EXPECT_FALSE(Exists(Card(), card_ / "new"));
    // The three are readonly, folder and existing. A leftover from any of the six refused copies
    // would raise the count.
    EXPECT_EQ(CountEntries(card_), 3);
    // The name that two refused copies aimed at is still free, and a copy that may not replace
    // anything succeeds on it.
    EXPECT_TRUE(CopyNoReplace(Card(), data_ / "src", card_ / "new"));
    EXPECT_EQ(ReadFile(card_ / "new"), "source");
}

TEST_F(FilePrimitivesTest, MoveNoReplaceTellsAnExistingDestinationApart) {
    WriteFile(card_ / "GiNi_CNS.exe", "host");
    WriteFile(card_ / "GiNi_CNS_.exe", "saved earlier");
    // Neither file may change: the source stays under its name and the earlier saved copy is not
    // overwritten.
    EXPECT_EQ(MoveNoReplace(Card(), card_ / "GiNi_CNS.exe", card_ / "GiNi_CNS_.exe"),
              MoveResult::kAlreadyExists);
    EXPECT_EQ(ReadFile(card_ / "GiNi_CNS.exe"), "host");
    EXPECT_EQ(ReadFile(card_ / "GiNi_CNS_.exe"), "saved earlier");

    // Freeing the destination name is the only difference between the refused move above and the
    // one that works below.
    ASSERT_TRUE(DeleteFile(Card(), card_ / "GiNi_CNS_.exe"));
    EXPECT_EQ(MoveNoReplace(Card(), card_ / "GiNi_CNS.exe", card_ / "GiNi_CNS_.exe"), MoveResult::kMoved);
    EXPECT_FALSE(Exists(Card(), card_ / "GiNi_CNS.exe"));
    EXPECT_EQ(ReadFile(card_ / "GiNi_CNS_.exe"), "host");
    // A missing source gives kFailed and not kAlreadyExists, so a caller can tell a taken name
    // from a move that could not be done.
    EXPECT_EQ(MoveNoReplace(Card(), card_ / "absent", card_ / "elsewhere"), MoveResult::kFailed);
}

// On POSIX, removing a file needs write permission on its folder, not on the file. A plain unlink
// would delete the 0444 file, so the refusal has to come from DeleteFile itself.
TEST_F(FilePrimitivesTest, DeleteFileRefusesFoldersAndReadOnlyFiles) {
    fs::create_directory(card_ / "folder");
    WriteFile(card_ / "readonly", "x");
    ::chmod((card_ / "readonly").c_str(), 0444);
    EXPECT_FALSE(DeleteFile(Card(), card_ / "folder"));
    EXPECT_FALSE(DeleteFile(Card(), card_ / "readonly"));
    EXPECT_FALSE(DeleteFile(Card(), card_ / "absent"));
    EXPECT_TRUE(Exists(Card(), card_ / "folder"));
    EXPECT_TRUE(Exists(Card(), card_ / "readonly"));
}

TEST_F(FilePrimitivesTest, MoveAsideTakesTheFileIntoTheTemporaryFolder) {
    WriteFile(card_ / "CP210xVCP.dll", "old driver");
    ASSERT_TRUE(MoveAside(Card(), card_ / "CP210xVCP.dll", "CP210xVCP.dll"));
    EXPECT_FALSE(Exists(Card(), card_ / "CP210xVCP.dll"));

    // The platform's naming: an empty CP2<hex>.TMP, and the moved file beside it with ".tmp" added.
    int empties = 0;
    int moved = 0;
    for (const auto& entry : fs::directory_iterator(temp_)) {
        const std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        ASSERT_EQ(name.rfind("CP2", 0), 0u) << name;
        // The suffix has eight characters, and the length check keeps the unsigned subtraction
        // from wrapping. For CP21A.TMP.tmp, 13 characters long, the comparison starts at index 5.
        if (name.size() > 8 && name.substr(name.size() - 8) == ".TMP.tmp") {
            ++moved;
            EXPECT_EQ(ReadFile(entry.path()), "old driver");
        } else {
            ++empties;
            EXPECT_EQ(name.substr(name.size() - 4), ".TMP");
            EXPECT_EQ(fs::file_size(entry.path()), 0u);
        }
    }
    // One move makes exactly one pair. Two empties would mean a reservation was left over from
    // another try.
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(empties, 1);
}

TEST_F(FilePrimitivesTest, MoveAsidePassesOverTakenNames) {
    // Seven in eight of the names beside a reservation are taken; a single try would mostly fail.
    for (unsigned number = 1; number <= 0xFFFF; ++number) {
        // Only multiples of eight stay free: 8, 16 and so on up to 0xFFF8, which is 8191 names out
        // of 65535.
        if (number % 8 != 0) {
            char name[32];
            // The number is written in upper-case hex without leading zeros, so 9 gives
            // CP29.TMP.tmp and 26 gives CP21A.TMP.tmp. The names only collide if they match the
            // platform's form exactly.
            std::snprintf(name, sizeof name, "CP2%X.TMP.tmp", number);
            ::close(::open((temp_ / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        }
    }
    WriteFile(card_ / "CP210xVCP.dll", "old driver");

    ASSERT_TRUE(MoveAside(Card(), card_ / "CP210xVCP.dll", "CP210xVCP.dll"));

    EXPECT_FALSE(Exists(Card(), card_ / "CP210xVCP.dll"));
    int moved = 0;
    for (const auto& entry : fs::directory_iterator(temp_)) {
        // The moved file is found by content, because thousands of names here have the same form.
        // The files made above are empty, so none of them can match, and one that was overwritten
        // would not go unnoticed in a second match.
        moved += ReadFile(entry.path()) == "old driver" ? 1 : 0;
    }
    EXPECT_EQ(moved, 1);
}

// The fixture's TMPDIR is replaced by a folder that does not exist. MoveAside must then fail with
// the file still in place, and neither pick another folder nor delete the file.
TEST_F(FilePrimitivesTest, MoveAsideWithoutATemporaryFolderLeavesTheFile) {
    WriteFile(card_ / "ftdi_ser.dll", "old driver");
    ::setenv("TMPDIR", (root_ / "no-such-folder").c_str(), 1);
    EXPECT_FALSE(MoveAside(Card(), card_ / "ftdi_ser.dll", "ftdi_ser.dll"));
    EXPECT_EQ(ReadFile(card_ / "ftdi_ser.dll"), "old driver");
    EXPECT_EQ(CountEntries(card_), 1) << "nothing may land in the current folder either";
}

TEST_F(FilePrimitivesTest, ReadCardFileRefusesOrCutsAFileOverItsLimit) {
    WriteFile(card_ / "small", "0123");
    WriteFile(card_ / "exact", "0123456789");
    WriteFile(card_ / "large", std::string(200000, 'x') + "tail");
    // An empty optional stands for a refusal, which keeps it distinct from a file that was read
    // and cut.
    struct Case {
        const char* file;
        Oversize oversize;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"small", Oversize::kRefuse, "0123"},       {"small", Oversize::kFirstBytes, "0123"},
        {"exact", Oversize::kRefuse, "0123456789"}, {"exact", Oversize::kFirstBytes, "0123456789"},
        {"large", Oversize::kRefuse, std::nullopt}, {"large", Oversize::kFirstBytes, std::string(10, 'x')},
    };
    const CardRoot card = Card();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.oversize == Oversize::kRefuse ? ", refused" : ", cut"));
        // The limit is 10 bytes: small has 4, exact has 10 and large has 200004. A file of exactly
        // the limit is not oversize, so both modes return it whole.
        EXPECT_EQ(ReadCardFile(card, card_ / c.file, 10, c.oversize), c.expected);
    }
    // A file larger than the read buffer is cut at the limit, not at a buffer's end.
    const std::optional<std::string> cut = ReadCardFile(card, card_ / "large", 100000, Oversize::kFirstBytes);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->size(), 100000u);
    // The limit equals the file's size, 200000 + 4, so the whole file comes back, with the tail
    // showing that the last bytes were read too.
    EXPECT_EQ(ReadCardFile(card, card_ / "large", 200004), std::string(200000, 'x') + "tail");
}

TEST_F(FilePrimitivesTest, ReadBackQueueComparesEveryFilePastItsWindowInOrder) {
    // More files than the card is asked for ahead of the one compared: the window moves on, and a
    // difference or a missing file deep in the list is found where it is.
    constexpr std::size_t kFiles = 75;
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < kFiles; ++i) {
        files.push_back(card_ / ("f" + std::to_string(i)));
        // Length and letter both depend on the index. Files 0 and 26 are both made of 'a' but have
        // 70000 and 70026 bytes, so a file compared at the wrong index cannot pass as the same.
        WriteFile(files.back(), std::string(70000 + i, static_cast<char>('a' + i % 26)));
    }
    // Equals file 40 byte for byte: 70040 times 'o', since 40 % 26 is 14.
    WriteFile(data_ / "source", std::string(70000 + 40, static_cast<char>('a' + 40 % 26)));
    // Keeps the length of file 60 and changes only the letter, from 'i' to 'Z', so a comparison of
    // sizes alone would miss it.
    WriteFile(files[60], std::string(70000 + 60, 'Z'));
    // Removed before the queue is built, so it is already absent when the queue first asks for it.
    fs::remove(files[70]);

    const CardRoot card = Card();
    ReadBackQueue queue(card, files);
    for (std::size_t i = 0; i < kFiles; ++i) {
        SCOPED_TRACE(i);
        const std::string expected(70000 + i, static_cast<char>('a' + i % 26));
        const ReadBack want = i == 60   ? ReadBack::kDiffers
                              : i == 70 ? ReadBack::kUnreadable
                                        : ReadBack::kSame;
        // Index 40 is compared with a file and the others with text, which shows both calls
        // advance the same sequence. The loop goes on past 60 and 70, so a difference or a missing
        // file must not stop the queue.
        EXPECT_EQ(i == 40 ? queue.CompareWithSource(i, data_ / "source") : queue.CompareWithText(i, expected),
                  want);
    }

    // Files are taken once each, in order: any other index is refused rather than compared.
    ReadBackQueue again(card, files);
    // Index 1 is asked for before index 0. The result is kUnreadable and not kDiffers, although
    // the text does not match file 1 either, so nothing was compared.
    EXPECT_EQ(again.CompareWithText(1, "b"), ReadBack::kUnreadable);
    // The refused request did not use up a turn: index 0 is still next. Once taken, it is refused
    // in the line after.
    EXPECT_EQ(again.CompareWithText(0, std::string(70000, 'a')), ReadBack::kSame);
    EXPECT_EQ(again.CompareWithText(0, std::string(70000, 'a')), ReadBack::kUnreadable);
}

TEST_F(FilePrimitivesTest, WriteWholeFileTruncatesAndKeepsReadOnlyFiles) {
    WriteFile(card_ / "TripSelector.cfg", "a much longer old content");
    ASSERT_TRUE(WriteWholeFile(Card(), card_ / "TripSelector.cfg", "RUX\\Trip.exe"));
    EXPECT_EQ(ReadFile(card_ / "TripSelector.cfg"), "RUX\\Trip.exe");
    ASSERT_TRUE(WriteWholeFile(Card(), card_ / "TripInfo.cfg", "0"));
    EXPECT_EQ(ReadFile(card_ / "TripInfo.cfg"), "0");
    ::chmod((card_ / "TripInfo.cfg").c_str(), 0444);
    // The file is made read-only after a successful write, so the mode is the only reason for this
    // refusal.
    EXPECT_FALSE(WriteWholeFile(Card(), card_ / "TripInfo.cfg", "1"));
    EXPECT_EQ(ReadFile(card_ / "TripInfo.cfg"), "0");
    EXPECT_EQ(CountEntries(card_), 2);
}

// Every primitive, with a link at the entry it works on and at a folder on its way: each fails, and
// the folder the links point to is unchanged. Both ways of resolving are run: openat2, and the walk
// that serves kernels without it.
class CardLinksTest : public FilePrimitivesTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        FilePrimitivesTest::SetUp();
        // The parameter picks the way of resolving: false for openat2, true for the walk.
        UseWalkResolutionForTests(GetParam());
    }
    // The switch is not tied to a card object, so it is set back here or later tests would run
    // with the walk as well.
    void TearDown() override { UseWalkResolutionForTests(false); }
};

TEST_P(CardLinksTest, NoPrimitiveGoesThroughALink) {
    // Lies beside the card and not in it, so whatever reaches it through a link has left the card.
    const fs::path outside = root_ / "outside";
    WriteFile(outside / "file", "outside");
    WriteFile(data_ / "src", "source");
    fs::create_directory_symlink(outside, card_ / "folderLink");
    fs::create_symlink(outside / "file", card_ / "fileLink");
    // A link that stays on the card: beneath the root, so only the ban on links refuses it.
    WriteFile(card_ / "real" / "sub" / "file", "in card");
    fs::create_directory_symlink("real", card_ / "inCard");
    ::mkfifo((card_ / "fifo").c_str(), 0644);
    WriteFile(card_ / "plain", "plain");
    // Takes the tree outside the card and the real folder on it together, so one comparison covers
    // links that leave the card and links that stay on it.
    const auto snapshot = [&] { return std::pair(test::FileTree(outside), test::FileTree(card_ / "real")); };
    const auto before = snapshot();

    struct Case {
        const char* what;
        std::function<bool()> operation;
    };
    const CardRoot card = Card();
    // Each operation returns true only if it went through, so every case expects false. Opening a
    // FIFO the ordinary way waits for the other end, so an operation that did this would hang the
    // test and not just fail it.
    const Case cases[] = {
        {"copy over a link", [&] { return CopyOver(card, data_ / "src", card_ / "fileLink"); }},
        {"copy into a linked folder",
         [&] { return CopyOver(card, data_ / "src", card_ / "folderLink" / "file"); }},
        {"copy over a FIFO", [&] { return CopyOver(card, data_ / "src", card_ / "fifo"); }},
        {"copy from a card link", [&] { return CopyOver(card, card_ / "fileLink", card_ / "copy"); }},
        {"copy from a linked folder",
         [&] { return CopyOver(card, card_ / "folderLink" / "file", card_ / "copy"); }},
        {"copy from a card FIFO", [&] { return CopyOver(card, card_ / "fifo", card_ / "copy"); }},
        {"write a link", [&] { return WriteWholeFile(card, card_ / "fileLink", "text"); }},
        {"write into a linked folder",
         [&] { return WriteWholeFile(card, card_ / "folderLink" / "file", "text"); }},
        {"delete through a linked folder", [&] { return DeleteFile(card, card_ / "folderLink" / "file"); }},
        {"delete a link", [&] { return DeleteFile(card, card_ / "fileLink"); }},
        {"folder in a linked folder", [&] { return EnsureFolder(card, card_ / "folderLink" / "new"); }},
        {"move a link",
         [&] { return MoveNoReplace(card, card_ / "fileLink", card_ / "moved") == MoveResult::kMoved; }},
        {"move out of a linked folder",
         [&] {
             // Only kMoved counts as going through; kFailed and kAlreadyExists both pass as a
             // refusal.
             return MoveNoReplace(card, card_ / "folderLink" / "file", card_ / "moved") == MoveResult::kMoved;
         }},
        {"move into a linked folder",
         [&] {
             return MoveNoReplace(card, card_ / "plain", card_ / "folderLink" / "moved") ==
                    MoveResult::kMoved;
         }},
        {"move aside through a linked folder",
         [&] { return MoveAside(card, card_ / "folderLink" / "file", "x"); }},
        {"exists through a linked folder", [&] { return Exists(card, card_ / "folderLink" / "file"); }},
        {"read a link", [&] { return ReadCardFile(card, card_ / "fileLink", 100).has_value(); }},
        {"read through a linked folder",
         [&] { return ReadCardFile(card, card_ / "folderLink" / "file", 100).has_value(); }},
        {"read a FIFO", [&] { return ReadCardFile(card, card_ / "fifo", 100).has_value(); }},
        {"copy into a folder linked on the card",
         [&] { return CopyOver(card, data_ / "src", card_ / "inCard" / "sub" / "file"); }},
        {"write into a folder linked on the card",
         [&] { return WriteWholeFile(card, card_ / "inCard" / "sub" / "file", "text"); }},
        {"read through a folder linked on the card",
         [&] { return ReadCardFile(card, card_ / "inCard" / "sub" / "file", 100).has_value(); }},
        {"exists through a folder linked on the card",
         [&] { return Exists(card, card_ / "inCard" / "sub" / "file"); }},
        {"delete through a folder linked on the card",
         [&] { return DeleteFile(card, card_ / "inCard" / "sub" / "file"); }},
        {"folder in a folder linked on the card",
         [&] { return EnsureFolder(card, card_ / "inCard" / "sub" / "new"); }},
        {"leave the card by ..",
         [&] { return WriteWholeFile(card, card_ / "folderLink" / ".." / ".." / "outside" / "file", "x"); }},
    };
    // All cases share one set of entries, which works because none may change anything. The
    // snapshot is compared after each one so that a change is reported under the case that made
    // it. In the last case, dropping the ".." parts by text alone would give the real
    // outside/file.
    for (const Case& c : cases) {
        EXPECT_FALSE(c.operation()) << c.what;
        EXPECT_EQ(snapshot(), before) << c.what;
    }
    // The snapshots do not cover the card's top level, so the entries there are checked here: the
    // link that was to be deleted and moved, the plain file, and the two destination names that
    // must stay unused.
    EXPECT_TRUE(fs::is_symlink(card_ / "fileLink"));
    EXPECT_EQ(ReadFile(card_ / "plain"), "plain");
    EXPECT_FALSE(Exists(card, card_ / "copy"));
    EXPECT_FALSE(Exists(card, card_ / "moved"));
}

INSTANTIATE_TEST_SUITE_P(Resolution, CardLinksTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Puts the way of resolving into the test's name, so a failure report
                             // says which of the two runs it came from.
                             return std::string(info.param ? "Walk" : "Openat2");
                         });

// A card of its own filesystem: a size-limited tmpfs, which needs root to mount.
class SmallCardTest : public FilePrimitivesTest {
  protected:
    void SetUp() override {
        // The card folder has to exist first, as it is the mount point.
        FilePrimitivesTest::SetUp();
        // An empty string means the mount succeeded; otherwise the text is the reason, shown with
        // the skip.
        if (const std::string why = test::MountTmpfs(card_, "size=256k"); !why.empty()) {
            GTEST_SKIP() << why;
        }
        mounted_ = true;
    }
    void TearDown() override {
        // TearDown also runs when SetUp skipped, so the flag keeps it from unmounting something
        // that was never mounted. MNT_DETACH lets the unmount go ahead even if a file on it is
        // still open.
        if (mounted_) {
            ::umount2(card_.c_str(), MNT_DETACH);
        }
        FilePrimitivesTest::TearDown();
    }
    bool mounted_ = false;
};

TEST_F(SmallCardTest, AFullCardKeepsTheOldFileWhole) {
    // At 512 KiB the source is twice the size of the 256 KiB card, so the copy must run out of
    // room partway.
    WriteFile(data_ / "big", std::string(512 * 1024, 'b'));
    WriteFile(card_ / "Trip.exe", "the player that was there");

    EXPECT_FALSE(CopyOver(Card(), data_ / "big", card_ / "Trip.exe"));
    EXPECT_EQ(ReadFile(card_ / "Trip.exe"), "the player that was there");
    EXPECT_FALSE(CopyOver(Card(), data_ / "big", card_ / "New.exe"));
    EXPECT_FALSE(Exists(Card(), card_ / "New.exe"));
    EXPECT_EQ(CountEntries(card_), 1) << "the partial copy is gone";
    // The filesystem can still be synced after two copies failed for lack of space.
    EXPECT_TRUE(SyncFilesystem(Card()));
}

// Fills the filesystem of `path` to the last block.
void FillUp(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A fatal assertion leaves only this helper, not the test that called it.
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    // A full filesystem makes write return -1, which ends the loop. The file is kept, so the space
    // stays taken.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
}

// With no room for a temporary copy beside it, an old file keeps its bytes, whatever it is: a plain
// file whose blocks would hold the new bytes, a hard link to a file outside the card, a sparse file.
// Overwriting in place would leave it half old and half new when the card is pulled midway.
TEST_F(SmallCardTest, AFullCardNeverHasAFileOverwrittenInPlace) {
    // The card is a subfolder of the mount here. A hard link cannot cross filesystems, so a file
    // outside the card that shares its data with one inside must lie on the same mount.
    const fs::path inner = card_ / "card";
    fs::create_directories(inner);
    WriteFile(card_ / "outside.dll", std::string(8192, 'o'));
    ASSERT_EQ(::link((card_ / "outside.dll").c_str(), (inner / "linked.dll").c_str()), 0);
    WriteFile(inner / "plain.exe", std::string(8192, 'p'));
    const std::string sparseStart(4096, 's');
    WriteFile(inner / "sparse.dll", sparseStart);
    // The length grows to 1 MiB, more than the whole filesystem holds, while only the first 4096
    // bytes have been written; the rest is a hole.
    fs::resize_file(inner / "sparse.dll", 1 << 20);
    WriteFile(data_ / "same-size", std::string(8192, 'n'));
    WriteFile(data_ / "larger", std::string(64 * 1024, 'n'));
    // Comes after the other files are in place, since nothing more fits on the mount afterwards.
    // The sources are in the data folder, which is not on it.
    FillUp(card_ / "filler");
    const CardRoot card(inner);

    // Old and new are both 8192 bytes, so writing in place would have worked. The refusal shows
    // the copy does not fall back to that.
    EXPECT_FALSE(CopyOver(card, data_ / "same-size", inner / "plain.exe"));
    EXPECT_EQ(ReadFile(inner / "plain.exe"), std::string(8192, 'p'));
    EXPECT_FALSE(WriteWholeFile(card, inner / "plain.exe", std::string(100, 't')));
    EXPECT_EQ(ReadFile(inner / "plain.exe"), std::string(8192, 'p'));
    EXPECT_FALSE(CopyOver(card, data_ / "same-size", inner / "linked.dll"));
    // Read under the outside name: both names lead to the same data, so a write through the card's
    // link would show here.
    EXPECT_EQ(ReadFile(card_ / "outside.dll"), std::string(8192, 'o'));
    // The 64 KiB lie within the file's length but mostly in its hole, which needs new blocks.
    // Writing in place would replace the start and then run out of room.
    EXPECT_FALSE(CopyOver(card, data_ / "larger", inner / "sparse.dll"));
    EXPECT_EQ(ReadFile(inner / "sparse.dll").substr(0, 4096), sparseStart);
    EXPECT_EQ(fs::file_size(inner / "sparse.dll"), 1u << 20);
}

// The card is its own mount and the temporary folder is not on it, so a rename between them cannot
// work and the bytes have to be copied.
TEST_F(SmallCardTest, MovingOffTheCardCopiesThenRemoves) {
    WriteFile(card_ / "CP210xVCP.dll", "driver on the card");
    ::chmod((card_ / "CP210xVCP.dll").c_str(), 0640);
    ASSERT_EQ(MoveNoReplace(Card(), card_ / "CP210xVCP.dll", temp_ / "moved.tmp"), MoveResult::kMoved);
    EXPECT_FALSE(Exists(Card(), card_ / "CP210xVCP.dll"));
    EXPECT_EQ(ReadFile(temp_ / "moved.tmp"), "driver on the card");
    // A move keeps the file's own mode, unlike CopyOver, which gives the card's normal one. 0640
    // was set so that a default of 0644 would be noticed.
    EXPECT_EQ(Mode(temp_ / "moved.tmp"), 0640u);

    WriteFile(card_ / "again.dll", "x");
    // The copying path must respect a taken name as a rename on the card does, and must not remove
    // the source when it has not copied it.
    EXPECT_EQ(MoveNoReplace(Card(), card_ / "again.dll", temp_ / "moved.tmp"), MoveResult::kAlreadyExists);
    EXPECT_TRUE(Exists(Card(), card_ / "again.dll"));
}

}  // namespace
}  // namespace norvel
