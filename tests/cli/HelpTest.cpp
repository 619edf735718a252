// The help, version, manual page and completion of norvel-cli, run as a user runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RunCli.h"
#include "tests/support/TestSupport.h"

namespace norvel::test {
namespace {

// The command words that `norvel-cli --help` lists under "Commands:".
std::vector<std::string> ListedCommands() {
    // Read from the help itself, so the tests that loop over the result cover a new command
    // without being changed.
    const CliResult r = RunCli({"--help"});
    std::istringstream lines(r.out);
    std::vector<std::string> commands;
    bool inList = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "Commands:") {
            // The title itself is not a command; collecting starts with the line after it.
            inList = true;
        } else if (inList && line.rfind("  ", 0) == 0) {
            // Searching backwards from position 0 tests for a prefix. Any line indented by two
            // spaces counts as a command, so a description wrapped onto such a line would add a
            // false one.
            std::istringstream words(line);
            std::string word;
            words >> word;
            commands.push_back(word);
        } else if (inList) {
            // The first line without the indent, an empty one included, ends the list, so indented
            // lines of later sections are not taken for commands.
            break;
        }
    }
    return commands;
}

// Options that `norvel-cli COMMAND --help` lists, as "--name".
std::set<std::string> HelpOptions(const std::string& command) {
    const CliResult r = RunCli({command, "--help"});
    std::set<std::string> options;
    // Takes the long name only: "  -h, --help" gives "--help", and "  --card DIR" gives "--card".
    // An option mentioned inside a description does not match, because the name must follow the
    // indent.
    const std::regex option(R"(^  (?:-h, )?(--[a-z-]+))");
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, option)) {
            options.insert(m[1]);
        }
    }
    return options;
}

TEST(CliHelp, ProgramHelpAndVersionExitZeroOnStandardOutput) {
    for (const char* word : {"--help", "-h"}) {
        SCOPED_TRACE(word);
        const CliResult r = RunCli({word});
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("Usage: norvel-cli COMMAND", 0), 0u) << r.out;
    }
    const std::vector<std::string> commands = ListedCommands();
    // These must be present, but the list may hold more; the order does not matter either.
    for (const char* contract : {"catalogue", "offered", "player", "install", "version"}) {
        EXPECT_NE(std::find(commands.begin(), commands.end(), contract), commands.end()) << contract;
    }

    const CliResult version = RunCli({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    // The expression must match the whole output, so anything before or after this one line fails.
    EXPECT_TRUE(std::regex_match(version.out, std::regex(R"(norvel-cli \(NorvelSetup\) \d+\.\d+\.\d+\n)")))
        << version.out;
}

TEST(CliHelp, EveryCommandHasItsOwnHelpThatWinsOverMissingOrWrongValues) {
    TempDir card("norvel-card");
    for (const std::string& command : ListedCommands()) {
        SCOPED_TRACE(command);
        // No operand or required option is given. A command such as version, which otherwise
        // refuses to run without its file, must still succeed here.
        const CliResult r = RunCli({command, "--help"});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("Usage: norvel-cli " + command, 0), 0u) << r.out;
        EXPECT_TRUE(HelpOptions(command).contains("--help"));
    }
    // Help does not run the command: no installation, although every option is there.
    const CliResult install = RunCli({"install", "--card", card.path().string(), "--trip", "1", "--vehicle",
                                      "2", "--navigation", "0", "-h"});
    EXPECT_EQ(install.exitStatus, 0);
    // The -h comes last, after a complete set of options, so an empty folder shows that help was
    // recognised before any work began.
    EXPECT_TRUE(std::filesystem::is_empty(card.path()));
    EXPECT_NE(install.out.find("--app-folder DIR"), std::string::npos) << install.out;
}

// The two outputs are compared as a whole, which shows that both spellings lead to the same
// choice.
TEST(CliHelp, OptionsTakeTheirValueAfterAnEqualsSignToo) {
    const CliResult spaced = RunCli({"offered", "--trip", "4", "--vehicle", "72"}, {"TZ=UTC0"});
    const CliResult joined = RunCli({"offered", "--trip=4", "--vehicle=72"}, {"TZ=UTC0"});
    EXPECT_EQ(spaced.exitStatus, 0) << spaced.err;
    EXPECT_EQ(joined.exitStatus, 0) << joined.err;
    EXPECT_EQ(joined.out, spaced.out);
}

TEST(CliHelp, ParserRefusesWithStatusTwoAndOneLine) {
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    // Help wins only for a known command, so "bogus --help" is still refused. An option in first
    // place that the program does not know is reported as a command. Both spellings of an option
    // count as the same one: "--trip=1" followed by "--trip 2" is given twice.
    const Case cases[] = {
        {{}, "no command"},
        {{"bogus"}, "unknown command \"bogus\""},
        {{"bogus", "--help"}, "unknown command"},
        {{"--verbose"}, "unknown command \"--verbose\""},
        {{"install", "--bogus", "1"}, "unknown option --bogus for install"},
        {{"catalogue", "-x"}, "unknown option -x"},
        {{"catalogue", "--now"}, "--now needs a value"},
        {{"catalogue", "--help=yes"}, "--help"},
        {{"catalogue", "extra"}, "unexpected argument \"extra\""},
        {{"version"}, "version needs FILE"},
        {{"version", "a", "b"}, "unexpected argument \"b\""},
        {{"offered", "--trip=1", "--trip", "2"}, "--trip is given twice"},
        {{"install", "--trip", "1", "--vehicle", "2", "--navigation", "0"},
         "install needs --card, --trip, --vehicle and --navigation"},
        {{"player", "--trip", "1"}, "player needs --trip, --vehicle and --navigation"},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) {
            trace += a + " ";
        }
        SCOPED_TRACE(trace);
        const CliResult r = RunCli(c.args);
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::ranges::count(r.err, '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
}

// The manual page is made from the same table: every command's section shows the options its help
// shows, and the page is clean roff.
TEST(CliManualPage, DescribesEveryCommandWithTheOptionsOfItsHelp) {
    const CliResult page = RunCli({"--print-man-page"});
    ASSERT_EQ(page.exitStatus, 0);
    EXPECT_EQ(page.out.rfind(".TH NORVEL\\-CLI 1 ", 0), 0u);
    for (const std::string& command : ListedCommands()) {
        SCOPED_TRACE(command);
        // roff spells a hyphen as "\-".
        const auto roff = [](const std::string& text) {
            // In the replacement text of regex_replace only the dollar sign is special, so the
            // backslash is put in as it stands: "check-data" becomes "check\-data".
            return std::regex_replace(text, std::regex("-"), "\\-");
        };
        // The line breaks on both sides make the heading match as a whole line, so a command whose
        // name begins another's is not mistaken for it.
        const std::size_t section = page.out.find("\n.SS " + roff(command) + "\n");
        ASSERT_NE(section, std::string::npos);
        // Stops at the next .SS or .SH; starting one character further on keeps the search from
        // finding this heading again. After the last section the result is npos, and substr then
        // simply runs to the end of the page.
        const std::size_t end = page.out.find("\n.S", section + 1);
        const std::string text = page.out.substr(section, end - section);
        for (const std::string& option : HelpOptions(command)) {
            // The section need not repeat --help, which every command has.
            if (option == "--help") {
                continue;
            }
            EXPECT_NE(text.find("\\fB" + roff(option) + "\\fR"), std::string::npos) << option;
        }
    }

    const std::string man = FindProgram("man");
    if (man.empty()) {
        // The checks above have already run by now, and a failure among them still counts; only
        // the rendering is left out.
        GTEST_SKIP() << "man is not installed; the page was not rendered";
    }
    TempDir dir("norvel-man");
    WriteFile(dir / "norvel-cli.1", page.out);
    // With --warnings the formatter's complaints go to the error stream, so the check for an empty
    // one below is what proves the markup correct. PAGER=cat keeps man from waiting for a key.
    const ProcessResult rendered = RunProcess(man, {"--warnings", "-l", (dir / "norvel-cli.1").string()},
                                              {"MANWIDTH=80", "MAN_KEEP_FORMATTING=0", "PAGER=cat"});
    EXPECT_EQ(rendered.exitCode, 0);
    EXPECT_EQ(rendered.err, "");
    EXPECT_NE(rendered.out.find("--app-folder"), std::string::npos);
}

// What bash offers after the words typed so far, with the completion script loaded.
std::set<std::string> Complete(const std::filesystem::path& script, const std::filesystem::path& dir,
                               const std::string& typed) {
    // Does what bash does when Tab is pressed: sets the words and the index of the current one,
    // calls the completion function and prints its answers. "install --ca" gives index 2.
    // "catalogue " first gives index 1; because of the trailing space an empty word is added and
    // the index becomes 2. The typed text goes into the script unquoted, so it must consist of
    // plain words.
    const std::string program = "source " + script.string() + "; cd " + dir.string() +
                                "; COMP_WORDS=(norvel-cli " + typed +
                                "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1));"
                                " [[ \"" +
                                typed +
                                "\" == *' ' ]] && { COMP_WORDS+=(''); COMP_CWORD=$((COMP_CWORD + 1)); };"
                                " _norvel_cli; printf '%s\\n' \"${COMPREPLY[@]}\"";
    const ProcessResult r = RunProcess("/bin/bash", {"--norc", "-c", program});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> offered;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // With no answers printf still prints one empty line; skipping it makes the result an
        // empty set.
        if (!line.empty()) {
            offered.insert(line);
        }
    }
    return offered;
}

TEST(CliCompletion, OffersCommandsOptionsFoldersAndFiles) {
    TempDir dir("norvel-completion");
    const CliResult script = RunCli({"--print-bash-completion"});
    ASSERT_EQ(script.exitStatus, 0);
    WriteFile(dir / "completion.bash", script.out);
    // A folder and a file with the same beginning, so the cases can tell completion of folders
    // from completion of files.
    std::filesystem::create_directory(dir / "card-a");
    WriteFile(dir / "card-b.txt", "x");

    using Set = std::set<std::string>;
    struct Case {
        std::string typed;
        Set offered;
    };
    // The whole set is compared, so one offer too many fails as well. The same "--v" completes to
    // --version in place of a command but to --vehicle after offered.
    const Case cases[] = {
        {"ins", {"install"}},
        {"--v", {"--version"}},
        {"install --ca", {"--card"}},
        {"install --card ca", {"card-a"}},         // folders only
        {"install --app-folder ", {"card-a"}},     // every folder
        {"install --trip ", {}},                   // an id: nothing to offer
        {"version ca", {"card-a", "card-b.txt"}},  // a file operand
        {"catalogue ", {"--now", "--help"}},
        {"offered --trip 4 --v", {"--vehicle"}},
        {"player --n", {"--navigation"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(Complete(dir / "completion.bash", dir.path(), c.typed), c.offered);
    }
}

}  // namespace
}  // namespace norvel::test
