// Hosts under the reserved ".invalid" domain are never looked up, in any spelling and wherever the
// address comes from: the settings or a redirect. norvel-cli runs with a preloaded library that
// records each name lookup and answers every one with "unknown".
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "HttpTestServer.h"
#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using test::HttpTestServer;
using test::Reply;
using test::TempDir;
using test::WriteFile;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The names norvel-cli check-updates asked to have looked up, with `base` as its download base.
std::vector<std::string> LookupsOfUpdateCheck(const std::string& base) {
    TempDir dir;
    const fs::path app = dir / "app";
    fs::create_directories(app);
    WriteFile(app / "NorvelSetup.ini", "[Settings]\nDownloadBase=" + base + "\n");
    const fs::path log = dir / "lookups.log";
    WriteFile(log, "");
    const test::ProcessResult result = test::RunProcess(
        NORVEL_CLI_PATH, {"check-updates", "--app-folder", app.string()},
        test::Preloading(NORVEL_LOOKUP_COUNTER,
                         {"NORVEL_LOOKUP_LOG=" + log.string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
                          "TMPDIR=" + dir.path().string()}));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return Lines(test::ReadFile(log));
}

TEST(ReservedHosts, NoSpellingOfInvalidIsLookedUp) {
    HttpTestServer server;
    const std::vector<std::string> spellings{"norvel.invalid",  "NORVEL.INVALID", "norvel.invalid.",
                                             "Norvel.Invalid.", "invalid",        "INVALID.",
                                             "a.b.iNvAlId"};
    for (const std::string& host : spellings) {
        SCOPED_TRACE(host);
        server.Serve("/moved/" + host + "/UpdateInfo.cfg",
                     Reply{302, "", "http://" + host + "/pub/UpdateInfo.cfg", false});
        EXPECT_EQ(LookupsOfUpdateCheck("http://" + host + "/pub/"), std::vector<std::string>{});
        EXPECT_EQ(LookupsOfUpdateCheck(server.Url("/moved/" + host + "/")), std::vector<std::string>{});
    }
    // Any other name is looked up, also after a redirect: the recording sees lookups.
    const std::string other = "lookup.example";
    server.Serve("/moved/other/UpdateInfo.cfg", Reply{302, "", "http://" + other + "/UpdateInfo.cfg", false});
    EXPECT_EQ(LookupsOfUpdateCheck("http://" + other + "/"), std::vector<std::string>{other});
    EXPECT_EQ(LookupsOfUpdateCheck(server.Url("/moved/other/")), std::vector<std::string>{other});
}

}  // namespace
}  // namespace norvel
