// The update check: UpdateInfo.cfg against a real program folder, and the fetches it makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "HttpTestServer.h"
#include "online/UpdateCheck.h"
#include "tests/support/TestSupport.h"
#include "tools/pe/PeWriter.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using test::HttpTestServer;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

TEST(CompareVersions, ComparesFourNumbersInOrder) {
    struct Case {
        const char* local;
        const char* server;
        int expected;
    };
    for (const Case& c : {
             Case{"1,2,3,4", "1.2.3.4", 0},
             Case{"1, 0, 0, 5", "1.0.0.5", 0},
             Case{"1.0.0.10", "1.0.0.9", 1},
             Case{"1.0.0.9", "1.0.0.10", -1},
             Case{"2.0.0.0", "1.9.9.9", 1},
             Case{"1.0.1.0", "1.0.0.99", 1},
             Case{"1.0", "1.0.0.0", 0},  // missing numbers count as 0
             Case{"1.0", "1.0.0.1", -1},
             Case{"abc", "0.0.0.0", 0},
         }) {
        EXPECT_EQ(CompareVersions(c.local, c.server), c.expected) << c.local << " vs " << c.server;
    }
}

// Writes a PE image carrying fileVersion. ASSERT_TRUE leaves by a plain return, so this has to be
// void, and after a failed write the caller goes on while the test is already marked failed.
void Program(const fs::path& path, const std::string& fileVersion) {
    PeImage pe;
    pe.version = SimplePeVersion("Norvel", fileVersion);
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(WritePe(path, pe));
}

// A program that exists but cannot tell its version, which the check treats differently from an
// older one.
void NoVersionProgram(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(WritePe(path, PeImage{}));
}

struct EvaluateCase {
    const char* name;
    // Null makes the loop build an entry with a program name of 200 letters.
    const char* file;
    // Lays out the local files before the check. It has to hold a function, since calling an empty
    // std::function throws; rows that need no files pass none.
    std::function<void(const fs::path& app)> setUp;
    bool available;
    // Not implied by available: an older norvel-setup sets both, while norvel-setup without
    // version information is an available update that fetches nothing.
    bool fetchUpdater;
    // The last address read before the check ended. Of two addresses after one [MainURL] the
    // second is kept, but an outdated entry ends the check, so a [MainURL] after it has no effect.
    const char* updateBaseUrl = "";
};

// The text is a run of blank-separated tokens, and each bracketed header decides how the following
// ones are read: name and version for programs, name and size for sounds, an ini file, a version
// and one or two binaries for firmware. Entries are judged in order up to the first outdated one,
// and a text that ends inside an entry does not make that entry outdated.
TEST(EvaluateUpdateInfo, JudgesEachSectionByItsLocalItems) {
    const auto none = [](const fs::path&) {};
    const std::vector<EvaluateCase> cases{
        {"nothing outdated", "[MainURL] http://a/ http://b/", none, false, false, "http://b/"},
        {"tokens before the first header are skipped", "junk [SoundFile] [MainURL] u/", none, false, false,
         "u/"},
        {"headers are case-sensitive", "[soundfile] a.wav 1 [mainurl] u/", none, false, false},
        {"the address is code page 949 text", "[MainURL] http://a/\xB0\xF8\xC1\xF6/", none, false, false,
         "http://a/공지/"},
        {"main program older fetches the updater", "[MainURL] u/ [MainProgram] norvel-setup 1.0.0.5",
         [](const fs::path& a) { Program(a / "norvel-setup", "1, 0, 0, 4"); }, true, true, "u/"},
        {"main program current", "[MainProgram] norvel-setup 1.0.0.5",
         [](const fs::path& a) { Program(a / "norvel-setup", "1, 0, 0, 5"); }, false, false},
        {"updater missing fetches it", "[MainProgram] norvel-update 1.0.0.0", none, true, true},
        {"main program without version information", "[MainProgram] norvel-setup 1.0.0.0",
         [](const fs::path& a) { NoVersionProgram(a / "norvel-setup"); }, true, false},
        {"Windows name is just another program", "[MainProgram] NorvelSetup.exe 9.0.0.0",
         [](const fs::path& a) { Program(a / "NorvelSetup.exe", "1.0.0.0"); }, false, false},
        {"other program older counts as current", "[MainProgram] tool 2.0.0.0",
         [](const fs::path& a) { Program(a / "tool", "1.0.0.0"); }, false, false},
        {"other program missing", "[MainProgram] tool 2.0.0.0", none, true, false},
        {"sound size differs", "[SoundFile] a.wav 1234",
         [](const fs::path& a) { WriteFile(a / "Data" / "a.wav", std::string(1235, 's')); }, true, false},
        {"sound size equal", "[SoundFile] a.wav 1234",
         [](const fs::path& a) { WriteFile(a / "Data" / "a.wav", std::string(1234, 's')); }, false, false},
        {"data file only for arm", "[DataFile] x.exe 1.0.0.0",
         [](const fs::path& a) { Program(a / "Data" / "arm" / "x.exe", "1.0.0.0"); }, true, false},
        {"theme for both processors", "[Theme] t.dll 1.0.0.0",
         [](const fs::path& a) {
             Program(a / "Data" / "arm" / "t.dll", "1.0.0.0");
             Program(a / "Data" / "mips" / "t.dll", "1.0.0.1");
         },
         false, false},
        {"ini revision current", "[IniFile] t.ini 2.0.0.0",
         [](const fs::path& a) { WriteFile(a / "Data" / "t.ini", "[config]\nrev = 2,0,0,0\n"); }, false,
         false},
        {"ini revision empty", "[IniFile] t.ini 2.0.0.0",
         [](const fs::path& a) { WriteFile(a / "Data" / "t.ini", "[CONFIG]\nVER=3.0.0.0\n"); }, true, false},
        {"firmware and its file", "[FWUpFile] fw.ini 1.0.0.0 fw.bin",
         [](const fs::path& a) {
             // The revision equals the one asked for and fw.bin exists, so nothing is outdated;
             // the next row leaves out fw.bin and with that alone becomes an update.
             WriteFile(a / "Data" / "fw.ini", "[FWUPINFO]\nVER=1.0.0.0\n");
             WriteFile(a / "Data" / "fw.bin", "b");
         },
         false, false},
        {"firmware file missing", "[FWUpFile] fw.ini 1.0.0.0 fw.bin",
         [](const fs::path& a) { WriteFile(a / "Data" / "fw.ini", "[FWUPINFO]\nVER=1.0.0.0\n"); }, true,
         false},
        {"bin file reads its own section", "[BinFile] b.ini 1.0.0.0 b.bin",
         [](const fs::path& a) {
             // The version stands under a section that [BinFile] does not read, so the entry is
             // outdated although both files exist.
             WriteFile(a / "Data" / "b.ini", "[FWUPINFO]\nVER=1.0.0.0\n");
             WriteFile(a / "Data" / "b.bin", "b");
         },
         true, false},
        {"file ends where the second file should be", "[E5FWUpFile] e5.ini 1.0.0.0 a.bin",
         [](const fs::path& a) {
             // This kind of entry takes two binaries after the version. The text stops after
             // a.bin, so the entry is incomplete and reports nothing; the next row adds the name
             // b.bin, which is missing on disk, and the result turns to true.
             WriteFile(a / "Data" / "e5.ini", "[FWUPINFO]\nVER=1.0.0.0\n");
             WriteFile(a / "Data" / "a.bin", "a");
         },
         false, false},
        {"second firmware file missing", "[E5FWUpFile] e5.ini 1.0.0.0 a.bin b.bin",
         [](const fs::path& a) {
             WriteFile(a / "Data" / "e5.ini", "[FWUPINFO]\nVER=1.0.0.0\n");
             WriteFile(a / "Data" / "a.bin", "a");
         },
         true, false},
        {"second E5T firmware file missing", "[E5TFWUpFile] e5t.ini 1.0.0.0 a.bin b.bin",
         [](const fs::path& a) {
             WriteFile(a / "Data" / "e5t.ini", "[FWUPINFO]\nVER=1.0.0.0\n");
             WriteFile(a / "Data" / "a.bin", "a");
         },
         true, false},
        {"file ends inside an entry", "[RecoveryFile] r.exe", none, false, false},
        {"first outdated entry ends the check",
         "[MainURL] u1/ [EtcFile] e.exe 1.0.0.0 [MainURL] u2/ [MainProgram] norvel-update 1.0.0.0", none,
         true, false, "u1/"},
        {"a folder of the name exists but has no version", "[RecoveryFile] r.exe 1.0.0.0",
         [](const fs::path& a) { fs::create_directories(a / "Data" / "r.exe"); }, true, false},
        {"over-long name cannot be judged", nullptr, none, true, false},
    };
    for (const EvaluateCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir app;
        c.setUp(app.path());
        const std::string file =
            c.file != nullptr ? c.file : "[MainProgram] " + std::string(200, 'n') + " 1.0.0.0";
        const UpdateInfoResult result = EvaluateUpdateInfo(file, app.path(), LocalItems());
        EXPECT_EQ(result.updateAvailable, c.available);
        EXPECT_EQ(result.fetchUpdater, c.fetchUpdater);
        EXPECT_EQ(result.updateBaseUrl, c.updateBaseUrl);
    }
}

// Joining with operator/ drops the left side when the right side is an absolute path, so app /
// "/etc/passwd" would be /etc/passwd itself. The check has to build a path under app even for such
// a name.
TEST(EvaluateUpdateInfo, NamesStayBelowTheProgramFolder) {
    TempDir app;
    std::vector<fs::path> asked;
    // Stands in for the lookup on disk and notes each path asked for. Answering false makes the
    // entry outdated at once, so a single path is expected.
    struct Recording : LocalItems {
        std::vector<fs::path>* asked;
        bool Exists(const fs::path& path) const override {
            asked->push_back(path);
            return false;
        }
    } local;
    local.asked = &asked;
    EvaluateUpdateInfo("[RecoveryFile] /etc/passwd 1.0.0.0", app.path(), local);
    ASSERT_EQ(asked.size(), 1u);
    // rfind with start 0 can match only at index 0, which makes this a test for the prefix.
    EXPECT_EQ(asked[0].string().rfind(app.path().string(), 0), 0u) << asked[0];
}

TEST(CheckForUpdates, FetchesTheUpdaterOnlyForOurTwoPrograms) {
    HttpTestServer server;
    server.Serve("/pub/norvel-update", "#!/bin/sh\n");
    server.Serve("/pub/norvel-update.minisig", "signature");
    struct Case {
        const char* program;
        bool fetches;
    };
    for (const Case& c : {Case{"norvel-setup", true}, Case{"tool", false}}) {
        SCOPED_TRACE(c.program);
        TempDir app;
        Program(app / c.program, "1.0.0.0");
        // The older norvel-setup ends the check at [MainProgram] and calls for the updater. An
        // older tool counts as current, so the check goes on to missing.wav, whose absence is an
        // update without the updater.
        server.Serve("/pub/UpdateInfo.cfg", "[MainURL] " + server.Url("/pub/") + "\n[MainProgram] " +
                                                c.program + " 2.0.0.0\n[SoundFile] missing.wav 1\n");
        const auto before = server.Paths().size();
        std::string updateBaseUrl;
        const bool available = CheckForUpdates(app.path(), server.Url("/pub/"), updateBaseUrl);
        EXPECT_EQ(updateBaseUrl, server.Url("/pub/"));
        // Either way an update is available: the program, or the sound file after it.
        EXPECT_TRUE(available);
        std::vector<std::string> paths = server.Paths();
        paths.erase(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(before));
        std::vector<std::string> expected{"/pub/UpdateInfo.cfg"};
        if (c.fetches) {
            expected.push_back("/pub/norvel-update.minisig");
            expected.push_back("/pub/norvel-update");
        }
        EXPECT_EQ(paths, expected);
        EXPECT_EQ(fs::exists(app / "norvel-update"), c.fetches);
    }
}

// The updater and its signature each pass their own cap, 16 MiB and 8 KiB: one byte over it keeps the
// file of the last run, and a file at the cap of its own kind is not refused by another kind's.
TEST(CheckForUpdates, UpdaterAndSignatureEachPassTheirOwnCap) {
    constexpr std::size_t kUpdaterCap = 16 * 1024 * 1024;
    constexpr std::size_t kSignatureCap = 8 * 1024;
    HttpTestServer server;
    struct Case {
        const char* what;
        std::size_t updater;
        std::size_t signature;
    };
    // The limits are inclusive: 16777216 and 8192 bytes still pass. The other two rows exceed one
    // limit at a time, so the file within its own limit has to be replaced while the other keeps
    // its old contents.
    for (const Case& c : {Case{"both at their caps", kUpdaterCap, kSignatureCap},
                          Case{"the updater one byte over", kUpdaterCap + 1, kSignatureCap},
                          Case{"the signature one byte over", kUpdaterCap, kSignatureCap + 1}}) {
        SCOPED_TRACE(c.what);
        TempDir app;
        Program(app / "norvel-setup", "1.0.0.0");
        // These 8 bytes are the size expected below for a file whose download was refused.
        WriteFile(app / "norvel-update", "last run");
        WriteFile(app / "norvel-update.minisig", "last run");
        server.Serve("/pub/UpdateInfo.cfg",
                     "[MainURL] " + server.Url("/pub/") + "\n[MainProgram] norvel-setup 2.0.0.0\n");
        server.Serve("/pub/norvel-update", std::string(c.updater, 'u'));
        server.Serve("/pub/norvel-update.minisig", std::string(c.signature, 's'));
        std::string updateBaseUrl;
        EXPECT_TRUE(CheckForUpdates(app.path(), server.Url("/pub/"), updateBaseUrl));
        EXPECT_EQ(fs::file_size(app / "norvel-update"), c.updater <= kUpdaterCap ? c.updater : 8u);
        EXPECT_EQ(fs::file_size(app / "norvel-update.minisig"),
                  c.signature <= kSignatureCap ? c.signature : 8u);
    }
}

TEST(CheckForUpdates, UnreachableOrUnreadableMeansNoUpdate) {
    TempDir app;
    // A value the call has to clear: a failed check leaves an empty address, not the one from
    // before.
    std::string updateBaseUrl = "untouched";
    const std::string dead = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/";
    EXPECT_FALSE(CheckForUpdates(app.path(), dead, updateBaseUrl));
    EXPECT_EQ(updateBaseUrl, "");
    EXPECT_FALSE(fs::exists(app / "norvel-update"));

    // No temporary copy can be made: "Error " goes to the standard error stream.
    const ScopedEnv tmp("TMPDIR", (app / "no-such-folder").string());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(CheckForUpdates(app.path(), dead, updateBaseUrl));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error ");
}

}  // namespace
}  // namespace norvel
