// The program's settings: the program folder's NorvelSetup.ini, overridden key by key by the user's.
#include <gtest/gtest.h>

#include "platform/Settings.h"
#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

// Runs LoadSettings against a temporary program folder and a temporary user folder named by
// XDG_CONFIG_HOME, so settings of whoever runs the tests cannot change the result. One test leaves
// both folders empty and checks the defaults; the other writes both files and checks which value
// wins for each key.
TEST(LoadSettings, DefaultsSendNothingAndTrustNoKey) {
    TempDir app;
    TempDir config;
    const ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
    const Settings settings = LoadSettings(app.path());
    // The .invalid top-level domain is reserved and never resolves, so an unconfigured program
    // reaches no real host.
    EXPECT_NE(settings.downloadBase.find(".invalid/"), std::string::npos);
    EXPECT_EQ(settings.downloadBase.back(), '/');
    EXPECT_NE(settings.productSiteBase.find(".invalid/"), std::string::npos);
    EXPECT_EQ(settings.updatePublicKey, "");
}

TEST(LoadSettings, UserFileOverridesKeyByKey) {
    TempDir app;
    TempDir config;
    const ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
    WriteFile(app / "NorvelSetup.ini",
              "[Settings]\r\nDownloadBase=http://127.0.0.1:1/app/\r\nUpdatePublicKey=APPKEY\r\n"
              "ProductSiteBase=http://127.0.0.1:1/site/\r\n");
    // Lower-case names, spaces around the equals sign and bare line feeds must match the program
    // file's keys all the same.
    WriteFile(config / "norvel/NorvelSetup.ini",
              "[settings]\ndownloadbase = http://127.0.0.1:2/user/\nUpdatePublicKey=\n");
    const Settings settings = LoadSettings(app.path());
    EXPECT_EQ(settings.downloadBase, "http://127.0.0.1:2/user/");
    // Only the program folder's file has this key, so its value stays.
    EXPECT_EQ(settings.productSiteBase, "http://127.0.0.1:1/site/");
    EXPECT_EQ(settings.updatePublicKey, "APPKEY");  // an empty value sets nothing

    // Without XDG_CONFIG_HOME the user's file is in ~/.config.
    const ScopedEnv noXdg("XDG_CONFIG_HOME", std::nullopt);
    const ScopedEnv home("HOME", config.path().string());
    // The earlier user file lies outside .config, so HOMEKEY can come only from this one.
    WriteFile(config / ".config/norvel/NorvelSetup.ini", "[Settings]\nUpdatePublicKey=HOMEKEY\n");
    EXPECT_EQ(LoadSettings(app.path()).updatePublicKey, "HOMEKEY");
}

}  // namespace
}  // namespace norvel
