// The start's online steps in order: bootstrap, update check and prompt, notice board.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "HttpTestServer.h"
#include "MinisignTool.h"
#include "online/Startup.h"
#include "tests/support/TestSupport.h"
#include "tools/pe/PeWriter.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using test::HttpTestServer;
using test::MinisignKey;
using test::TempDir;
using test::WriteFile;

// What the window would have done: its message boxes and the programs it started.
struct Window {
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    std::vector<fs::path> started;
    bool answerYes = false;
};

// Builds the context for a run of RunStartupOnlineSteps, with window in place of a real one. The
// callbacks capture window by reference, so it has to outlive the context; the tests pass the
// context as a temporary and keep window in the fixture.
OnlineContext Context(const fs::path& app, const std::string& base, const std::string& key, Window& window) {
    OnlineContext context;
    context.appFolder = app;
    context.settings.downloadBase = base;
    context.settings.updatePublicKey = key;
    context.showMessage = [&window](const std::string& text) { window.messages.push_back(text); };
    context.askYesNo = [&window](const std::string& text) {
        window.questions.push_back(text);
        return window.answerYes;
    };
    context.startProgram = [&window](const fs::path& program) {
        window.started.push_back(program);
        // Nothing is launched, yet success is reported, so installerStarted in the outcome means
        // that the program was handed to this callback.
        return true;
    };
    return context;
}

class Startup : public testing::Test {
  protected:
    Startup() : key(keys / "ours"), otherKey(keys / "theirs") {}

    // A program file signed by `signer` as the file `signedAs` (its own name by default), served
    // under /pub/.
    void Publish(const std::string& name, const MinisignKey& signer, const std::string& signedAs = {}) {
        const fs::path file = keys / name;
        WriteFile(file, "#!/bin/sh\necho " + name + "\n");
        if (signedAs.empty()) {
            signer.Sign(file);
        } else {
            fs::copy_file(file, keys / signedAs, fs::copy_options::overwrite_existing);
            // The signature is made for the copy named signedAs but stored beside file. The bytes
            // are equal, so it fits the contents while naming another program: a genuine signature
            // for the wrong file.
            signer.Sign(keys / signedAs, false, file.string() + ".minisig");
        }
        server.Serve("/pub/" + name, test::ReadFile(file));
        server.Serve("/pub/" + name + ".minisig", test::ReadFile(file.string() + ".minisig"));
    }

    HttpTestServer server;
    // Has to stand above key and otherKey: members are constructed in the order of declaration,
    // and the constructor makes both keys inside this folder.
    TempDir keys;
    TempDir app;
    MinisignKey key;
    MinisignKey otherKey;
    Window window;
};

// The installer is on the server and correctly signed, so the marker alone keeps it from being
// fetched. The marker counts by its existence, whether it is an empty file or a folder.
TEST_F(Startup, MarkerFileOrFolderSkipsTheBootstrap) {
    Publish("norvel-install", key);
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder" : "file");
        // remove_all clears either kind of marker; the file of the first round would otherwise
        // stand in the way of create_directory in the second.
        fs::remove_all(app / "nsetup.ins");
        if (folder) {
            fs::create_directory(app / "nsetup.ins");
        } else {
            WriteFile(app / "nsetup.ins", "");
        }
        const auto outcome =
            RunStartupOnlineSteps(Context(app.path(), server.Url("/pub/"), key.PublicKey(), window));
        EXPECT_FALSE(outcome.installerStarted);
        EXPECT_FALSE(outcome.endWindow);
    }
    // The later steps may still talk to the server, so the list of paths need not be empty.
    // Searching for the name as a substring also covers its .minisig.
    for (const auto& path : server.Paths()) {
        EXPECT_EQ(path.find("norvel-install"), std::string::npos) << path;
    }
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(window.started.empty());
}

// An installed package run where the user has no data folder has no program folder: nothing is asked
// of the server, started, or written beside the current folder.
TEST_F(Startup, NoProgramFolderRunsNoStep) {
    Publish("norvel-install", key);
    server.Serve("/pub/UpdateInfo.cfg",
                 "[MainURL] " + server.Url("/pub/") + " [MainProgram] norvel-setup 9.0.0.0");
    server.Serve("/pub/NoticeInfo.cfg", "[Notice] 1.jpg http://one/");
    const fs::path startedIn = fs::current_path();
    // A path built on an empty program folder would be relative and land in the current folder.
    // Making app current lets the is_empty check below catch such a write.
    fs::current_path(app.path());
    const auto outcome = RunStartupOnlineSteps(Context({}, server.Url("/pub/"), key.PublicKey(), window));
    // The current folder belongs to the whole process, so it is put back before the checks and
    // before app goes away.
    fs::current_path(startedIn);
    EXPECT_FALSE(outcome.endWindow);
    EXPECT_FALSE(outcome.updateAvailable);
    EXPECT_TRUE(server.Paths().empty());
    EXPECT_TRUE(window.started.empty());
    EXPECT_TRUE(fs::is_empty(app.path()));
    EXPECT_EQ(TilePicture({}, 1), fs::path());
}

TEST_F(Startup, BootstrapStartsOnlyAVerifiedInstaller) {
    Publish("norvel-install", key);
    const auto outcome =
        RunStartupOnlineSteps(Context(app.path(), server.Url("/pub/"), key.PublicKey(), window));
    EXPECT_TRUE(outcome.installerStarted);
    EXPECT_TRUE(outcome.endWindow);
    EXPECT_EQ(window.messages, std::vector<std::string>{kBootstrapText});
    ASSERT_EQ(window.started.size(), 1u);
    const std::string started = window.started[0].filename().string();
    EXPECT_EQ(started.substr(0, 3), "nor");
    EXPECT_EQ(started.substr(started.size() - 4), ".TMP");
    EXPECT_EQ(test::ReadFile(window.started[0]), "#!/bin/sh\necho norvel-install\n");
    EXPECT_NE(fs::status(window.started[0]).permissions() & fs::perms::owner_exec, fs::perms::none);
    // The complete list of requests, in order: the program, then its signature. Neither
    // configuration file was asked for, because starting the installer ends the steps there.
    EXPECT_EQ(server.Paths(),
              (std::vector<std::string>{"/pub/norvel-install", "/pub/norvel-install.minisig"}));
}

TEST_F(Startup, InstallerThatFailsTheCheckIsAFailedFetch) {
    // Signed by another key, or by ours for another file.
    for (const std::string& signedAs : {std::string(), std::string("norvel-update")}) {
        SCOPED_TRACE(signedAs);
        Publish("norvel-install", signedAs.empty() ? otherKey : key, signedAs);
        // The server keeps the requests of both rounds, so this count marks where those of the
        // current round begin.
        const std::size_t before = server.Paths().size();
        const auto outcome =
            RunStartupOnlineSteps(Context(app.path(), server.Url("/pub/"), key.PublicKey(), window));
        EXPECT_FALSE(outcome.installerStarted);
        EXPECT_FALSE(outcome.endWindow);
        EXPECT_TRUE(window.messages.empty());
        EXPECT_TRUE(window.started.empty());
        // The start went on with the update check and the notice board.
        const auto all = server.Paths();
        const std::vector<std::string> paths(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        EXPECT_NE(std::find(paths.begin(), paths.end(), "/pub/UpdateInfo.cfg"), paths.end());
        EXPECT_NE(std::find(paths.begin(), paths.end(), "/pub/NoticeInfo.cfg"), paths.end());
    }
}

TEST_F(Startup, UpdatePromptStartsOnlyASignedUpdater) {
    // The marker skips the bootstrap, which leaves the update prompt as the first step that can
    // start a program.
    WriteFile(app / "nsetup.ins", "");
    server.Serve("/pub/UpdateInfo.cfg",
                 "[MainURL] " + server.Url("/pub/") + " [MainProgram] norvel-setup 9.0.0.0");
    server.Serve("/pub/NoticeInfo.cfg", "[NoticeText]\n1 text\n");
    struct Case {
        const char* name;
        bool yes;
        const MinisignKey* signer;
        std::string signedAs;
        // A declined prompt leaves both flags false; after a yes, each row has exactly one of them
        // true.
        bool started;
        bool refused;
    };
    for (const Case& c :
         {Case{"no", false, &key, "", false, false}, Case{"yes, signed", true, &key, "", true, false},
          Case{"yes, other key", true, &otherKey, "", false, true},
          Case{"yes, our installer as the updater", true, &key, "norvel-install", false, true},
          Case{"yes, an older updater", true, &key, "norvel-update-1.0", false, true}}) {
        SCOPED_TRACE(c.name);
        Publish("norvel-update", *c.signer, c.signedAs);
        window = Window{};
        window.answerYes = c.yes;
        const auto outcome =
            RunStartupOnlineSteps(Context(app.path(), server.Url("/pub/"), key.PublicKey(), window));
        EXPECT_TRUE(outcome.updateAvailable);
        EXPECT_EQ(window.questions, std::vector<std::string>{kUpdatePromptText});
        // A yes ends the window even when the updater is then refused, so endWindow follows the
        // answer and not the signature check.
        EXPECT_EQ(outcome.endWindow, c.yes);
        EXPECT_EQ(window.started.size(), c.started ? 1u : 0u);
        EXPECT_EQ(window.messages,
                  c.refused ? std::vector<std::string>{kUpdaterRefusedText} : std::vector<std::string>{});
        // The notice board is loaded in every case, also before the window ends.
        EXPECT_TRUE(outcome.board.labels[0].visible);
    }
}

TEST_F(Startup, DeadServerLeavesAnOrdinaryStart) {
    // A picture from an earlier run, which has to survive a notice board that cannot be loaded.
    WriteFile(TilePicture(app.path(), 1), "last run");
    const std::string dead = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/";
    testing::internal::CaptureStderr();
    const auto outcome = RunStartupOnlineSteps(Context(app.path(), dead, key.PublicKey(), window));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(outcome.endWindow);
    EXPECT_FALSE(outcome.updateAvailable);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(window.questions.empty());
    EXPECT_EQ(test::ReadFile(TilePicture(app.path(), 1)), "last run");
}

}  // namespace
}  // namespace norvel
