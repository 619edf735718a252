// norvel-cli check-data on program folders without Data, with one file missing, and complete.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RunCli.h"
#include "install/DataCheck.h"
#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::TempDir;

TEST(CheckDataCli, ListsWhatIsMissingAndExitsOneForIt) {
    struct Case {
        const char* what;
        void (*prepare)(const fs::path& app);
        std::vector<std::string> missing;
        int exitStatus;
    };
    const auto copySample = [](const fs::path& app) {
        fs::copy(test::SmallSampleAppFolder() / "Data", app / "Data", fs::copy_options::recursive);
    };
    const Case cases[] = {
        {"no Data folder", [](const fs::path&) {}, RequiredDataFiles(), 1},
        {"one file missing",
         [](const fs::path& app) {
             fs::copy(test::SmallSampleAppFolder() / "Data", app / "Data", fs::copy_options::recursive);
             fs::remove(app / "Data/mips/RUXPlayer.exe");
         },
         {"mips/RUXPlayer.exe"},
         1},
        {"complete", copySample, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir app("norvel-check-data");
        c.prepare(app.path());
        const test::CliResult r = test::RunCli({"check-data", "--app-folder", app.path().string()});
        EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
        EXPECT_EQ(r.err, "");
        const Json doc = Json::parse(r.out);
        EXPECT_EQ(doc, (Json{{"dataFolder", (app.path() / "Data").string()}, {"missing", c.missing}}));
    }
}

// The programs as a package installs them (lib/norvel-setup), run where no data folder of the user's
// can be had: the package's folder is not taken in its place, so nothing is read from or written to
// it, and the commands that need a program folder say so.
TEST(CheckDataCli, PackageWithoutAUserFolderIsNoProgramFolder) {
    TempDir root("norvel-package");
    TempDir config("norvel-package-config");
    const fs::path package = root / "lib/norvel-setup";
    fs::create_directories(package);
    fs::copy_file(test::CliPath(), package / "norvel-cli");
    fs::create_directories(root / "card");
    const test::ScopedEnv home("HOME", std::nullopt);
    const test::ScopedEnv data("XDG_DATA_HOME", "/usr/share");
    const test::ScopedEnv configHome("XDG_CONFIG_HOME", config.path().string());
    const test::ScopedEnv state("XDG_STATE_HOME", config.path().string());
    // Started in the scratch folder, so that a path taken relative to no folder lands where it shows.
    const fs::path startedIn = fs::current_path();
    fs::current_path(root.path());
    const std::vector<std::vector<std::string>> commands = {
        {"check-data"},
        {"check-updates"},
        {"notice"},
        {"install", "--card", (root / "card").string(), "--trip", "1", "--vehicle", "2", "--navigation", "0"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args.front());
        const test::ProcessResult r = test::RunProcess((package / "norvel-cli").string(), args);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("no folder for the program's data"), std::string::npos) << r.err;
        EXPECT_EQ(test::FileTree(root.path()).size(), 1u) << "a program folder was written";
        EXPECT_EQ(
            std::distance(fs::recursive_directory_iterator(root.path()), fs::recursive_directory_iterator()),
            4)
            << "a folder was made";
    }
    fs::current_path(startedIn);
    EXPECT_FALSE(fs::exists("/usr/share/norvel-setup"));
    // The manual needs no program folder: the user's settings alone give its product page.
    const test::ProcessResult manual = test::RunProcess(
        (package / "norvel-cli").string(), {"manual", "--trip", "4", "--vehicle", "75", "--navigation", "0"});
    EXPECT_EQ(manual.exitCode, 0) << manual.err;
}

TEST(CheckDataCli, RefusesAProgramFolderThatIsNotThere) {
    const test::CliResult r = test::RunCli({"check-data", "--app-folder", "/nonexistent/norvel"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("/nonexistent/norvel"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace norvel
