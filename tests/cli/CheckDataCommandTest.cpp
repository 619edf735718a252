// norvel-cli check-data on program folders without Data, with one file missing, and complete.
#include <gtest/gtest.h>

#include <filesystem>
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

TEST(CheckDataCli, RefusesAProgramFolderThatIsNotThere) {
    const test::CliResult r = test::RunCli({"check-data", "--app-folder", "/nonexistent/norvel"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("/nonexistent/norvel"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace norvel
