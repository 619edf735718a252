// Option parsing shared by every norvel-cli command: the --now time and the end of options.
#include <gtest/gtest.h>

#include <string>

#include "RunCli.h"

namespace norvel::test {
namespace {

TEST(CliOptions, NowMustBeARealCalendarTime) {
    struct Case {
        const char* now;
        bool valid;
    };
    const Case cases[] = {
        {"2024-02-29 23:59:59", true},  {"2000-02-29 00:00:00", true},  {"2024-02-31 00:00:00", false},
        {"2023-02-29 12:00:00", false}, {"1900-02-29 12:00:00", false}, {"2024-04-31 12:00:00", false},
        {"2024-01-01 00:00:60", false}, {"2024-01-01 24:00:00", false}, {"2024-+2-01 00:00:00", false},
        {"2024- 2-01 00:00:00", false}, {"2024-02-01T00:00:00", false}, {"2024-02-01 00:00:0x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        const CliResult r = RunCli({"catalogue", "--now", c.now});
        EXPECT_EQ(r.exitStatus, c.valid ? 0 : 2);
        if (!c.valid) {
            EXPECT_NE(r.err.find(std::string("\"") + c.now + "\""), std::string::npos) << r.err;
        }
    }
}

TEST(CliOptions, DoubleDashEndsTheOptions) {
    // After "--" the word is the file to read (missing here: a failure, 1), not an option (2).
    const CliResult afterDash = RunCli({"version", "--", "--card"});
    EXPECT_EQ(afterDash.exitStatus, 1) << afterDash.err;
    EXPECT_NE(afterDash.out.find("\"ok\": false"), std::string::npos) << afterDash.out;

    const CliResult withoutDash = RunCli({"version", "--card", "x"});
    EXPECT_EQ(withoutDash.exitStatus, 2);
}

}  // namespace
}  // namespace norvel::test
