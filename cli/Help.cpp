/*
 * Builds each text as one string from rows of the command table and prints nothing itself. Plain
 * help goes through Wrap and Columns, which set the line width. The manual page sends table text
 * through Roff for escaping, while fixed roff requests are written out by hand. The bash script
 * sorts each command's options by their placeholder to decide what to offer after them. No state
 * is kept between calls.
 */
#include "cli/Help.h"

#include <algorithm>
#include <sstream>

namespace norvel::cli {

namespace {

// Counts the indent as well: at an indent of 14, 65 columns are left for the words.
constexpr std::size_t kWidth = 79;

// Gives "--card DIR" for an option with a value and the bare "--dry-run" for a switch, whose null
// value must not be appended to a string.
std::string OptionWords(const OptionRow& option) {
    std::string words = std::string("--") + option.name;
    if (option.value != nullptr) {
        words += std::string(" ") + option.value;
    }
    return words;
}

// Breaks `text` into lines of at most kWidth columns, each starting with `indent` blanks.
std::string Wrap(const std::string& text, std::size_t indent) {
    // Reading word by word turns line breaks and runs of blanks into single blanks, so paragraphs
    // inside a text are not kept.
    std::istringstream words(text);
    std::string out;
    std::string line;
    std::string word;
    while (words >> word) {
        // The 1 is the blank before the word. With indent 14 and 60 characters in the line, a word
        // of 4 just fits (79) and one of 5 starts a new line. A word too long for any line stands
        // unbroken on its own, because an empty line is not flushed.
        if (!line.empty() && indent + line.size() + 1 + word.size() > kWidth) {
            out += std::string(indent, ' ') + line + '\n';
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) {
        out += std::string(indent, ' ') + line + '\n';
    }
    return out;
}

// Two-column list: names padded to a common width, then the wrapped text.
std::string Columns(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::size_t width = 0;
    for (const auto& [name, text] : rows) {
        width = std::max(width, name.size());
    }
    // Two blanks before the name and at least two after it. For "-h, --help" and "--version" the
    // width is 10 and the indent 14.
    const std::size_t indent = 2 + width + 2;
    std::string out;
    for (const auto& [name, text] : rows) {
        std::string wrapped = text.empty() ? std::string(indent, ' ') + '\n' : Wrap(text, indent);
        // The name overwrites blanks of the first line's indent, so the text keeps its column:
        // "--version" takes 11 of 14 and leaves 3. An empty text gets a line of blanks above, to
        // have something to overwrite.
        wrapped.replace(0, 2 + name.size(), "  " + name);
        out += wrapped;
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> OptionRows(const CommandRow& command) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const OptionRow& option : command.options) {
        rows.emplace_back(OptionWords(option), option.help);
    }
    // Added here and not in the table, so a command without options of its own still lists one.
    rows.emplace_back("-h, --help", "show this help and exit");
    return rows;
}

// Text for a roff line: backslashes and hyphens escaped, no control character at the line start.
std::string Roff(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            // An unescaped hyphen may be set as a typographic one, which spoils an option copied
            // from the page; "--trip" becomes "\-\-trip".
            out += "\\-";
        } else {
            out += c;
        }
    }
    // A leading dot or apostrophe would be read as a roff request. The zero-width \& goes in after
    // the loop, or its backslash would be escaped too. Only the start of the text is checked, so
    // each text must be a single line.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
        out.insert(0, "\\&");
    }
    return out;
}

// Roff synopsis with bold literals and italic placeholders.
std::string RoffSynopsis(const CommandRow& command) {
    std::string out = std::string("\\fB") + kProgramName + " " + Roff(command.name) + "\\fR";
    auto option = [](const OptionRow& o) {
        // The font changes and the two hyphens are written ready-made; passed through Roff, their
        // backslashes would be printed.
        std::string words = std::string("\\fB\\-\\-") + Roff(o.name) + "\\fR";
        if (o.value != nullptr) {
            words += std::string(" \\fI") + Roff(o.value) + "\\fR";
        }
        return words;
    };
    // Two passes put required options first and keep table order within each group. Synopsis does
    // the same, and the two must stay alike.
    for (const OptionRow& o : command.options) {
        if (o.required) {
            out += " " + option(o);
        }
    }
    for (const OptionRow& o : command.options) {
        if (!o.required) {
            out += " [" + option(o) + "]";
        }
    }
    // Looks at the first character, so a row without operands needs "" and not nullptr.
    if (*command.operands != '\0') {
        out += std::string(" \\fI") + Roff(command.operands) + "\\fR";
    }
    return out;
}

// A substring test, so a longer placeholder such as "FILE..." counts too; the null placeholder of
// a switch is ruled out first.
bool TakesFile(const char* placeholder) {
    return placeholder != nullptr && std::string(placeholder).find("FILE") != std::string::npos;
}

bool TakesFolder(const char* placeholder) {
    return placeholder != nullptr && std::string(placeholder) == "DIR";
}

}  // namespace

std::string Synopsis(const CommandRow& command) {
    std::string out = command.name;
    for (const OptionRow& option : command.options) {
        if (option.required) {
            out += " " + OptionWords(option);
        }
    }
    for (const OptionRow& option : command.options) {
        if (!option.required) {
            out += " [" + OptionWords(option) + "]";
        }
    }
    if (*command.operands != '\0') {
        out += std::string(" ") + command.operands;
    }
    return out;
}

std::string ProgramHelp(std::span<const CommandRow> commands) {
    std::string out = std::string("Usage: ") + kProgramName + " COMMAND [OPTION]... [OPERAND]...\n" +
                      "       " + kProgramName + " COMMAND --help\n" + "       " + kProgramName +
                      " --help | --version\n\n";
    out += Wrap(
        "The headless front end of NorvelSetup, the installer of the Norvel trip computer: it runs the "
        "window's rules without a display. JSON goes to standard output, one document per call.",
        0);
    out += "\nCommands:\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const CommandRow& command : commands) {
        rows.emplace_back(command.name, command.summary);
    }
    out += Columns(rows);
    out += "\nOptions:\n";
    out += Columns({{"-h, --help", "show this help and exit"}, {"--version", "show the version and exit"}});
    out += std::string("\nRun '") + kProgramName + " COMMAND --help' for the options of a command.\n\n";
    out += "Exit status:\n";
    // These are kOk, kFailed and kBadArguments of Common.h in words. ManPage states them once
    // more, so a change of meaning touches all three places.
    out += Columns({{"0", "success"},
                    {"1", "the operation ran and failed (an installation error, an unreadable file)"},
                    {"2", "bad arguments, or an id that the catalogue or the lists do not offer"}});
    return out;
}

std::string CommandHelp(const CommandRow& command) {
    std::string out = std::string("Usage: ") + kProgramName + " " + Synopsis(command) + "\n\n";
    out += Wrap(command.description, 0);
    out += "\nOptions:\n";
    out += Columns(OptionRows(command));
    return out;
}

std::string VersionText(const std::string& version) {
    return std::string(kProgramName) + " (NorvelSetup) " + version + "\n";
}

std::string ManPage(std::span<const CommandRow> commands, const std::string& version) {
    std::ostringstream out;
    out << ".TH NORVEL\\-CLI 1 \"\" \"NorvelSetup " << Roff(version) << "\" \"User Commands\"\n";
    out << ".SH NAME\n"
        << kProgramName << " \\- install the Norvel trip computer onto a memory card from the "
        << "command line\n";
    out << ".SH SYNOPSIS\n";
    // Each .br starts a new output line; without it roff would fill the synopses into one running
    // paragraph.
    for (const CommandRow& command : commands) {
        out << ".br\n" << RoffSynopsis(command) << "\n";
    }
    out << ".br\n\\fB" << kProgramName << "\\fR \\fICOMMAND\\fR \\fB\\-\\-help\\fR\n";
    out << ".br\n\\fB" << kProgramName << "\\fR \\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR\n";
    out << ".SH DESCRIPTION\n"
        << Roff(
               "norvel-cli is the headless front end of NorvelSetup, the installer of the Norvel trip "
               "computer. Dealers and scripts use it to install memory cards in bulk. Each command runs "
               "the same rules as the window norvel-setup. JSON goes to standard output, one document per "
               "call, UTF-8.")
        << "\n.PP\n"
        << Roff(
               "Catalogue rows are named by their ids (for example --trip 4, --vehicle 72), not by their "
               "positions in the lists. Options take their value as the next word or after an equals sign "
               "(--trip=4).")
        << "\n";
    out << ".SH COMMANDS\n";
    for (const CommandRow& command : commands) {
        out << ".SS " << Roff(command.name) << "\n"
            << RoffSynopsis(command) << "\n.PP\n"
            << Roff(command.description) << "\n";
        for (const OptionRow& option : command.options) {
            // After .TP the next line is the tag and the text after it the indented body, so the
            // line break before the help text is what separates the two.
            out << ".TP\n\\fB\\-\\-" << Roff(option.name) << "\\fR";
            if (option.value != nullptr) {
                out << " \\fI" << Roff(option.value) << "\\fR";
            }
            out << "\n" << Roff(option.help) << (option.required ? " (required)" : "") << "\n";
        }
    }
    out << ".SH OPTIONS\n"
        << ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nShow the help of the program, or after a command its own "
        << "help, and exit.\n"
        << ".TP\n\\fB\\-\\-version\\fR\nShow the version and exit.\n";
    out << ".SH EXIT STATUS\n"
        << ".TP\n0\nSuccess.\n"
        << ".TP\n1\nThe operation ran and failed: an installation error, an unreadable file.\n"
        << ".TP\n2\n"
        << Roff(
               "Bad arguments, or an id that the catalogue or the current lists do not offer. One line on "
               "standard error names the problem.")
        << "\n";
    out << ".SH FILES\n"
        << ".TP\n\\fINorvelSetup.ini\\fR\n"
        << Roff(
               "Settings (section [Settings]: DownloadBase, ProductSiteBase, UpdatePublicKey) in the program "
               "folder, overridden key by key by the user's file $XDG_CONFIG_HOME/norvel/NorvelSetup.ini "
               "(~/.config/norvel/NorvelSetup.ini).")
        << "\n"
        << ".TP\n\\fIData\\fR\n"
        << Roff(
               "The vendor's folder in the program folder that an installation copies from. An installed "
               "package keeps each user's program folder in $XDG_DATA_HOME/norvel-setup "
               "(~/.local/share/norvel-setup); --app-folder names another.")
        << "\n";
    out << ".SH SEE ALSO\n\\fBnorvel\\-setup\\fR(1)\n";
    return out.str();
}

// The script first completes the command word, then branches on the command. Inside a branch the
// word before the cursor decides, then the operands, and last the option names.
std::string BashCompletion(std::span<const CommandRow> commands) {
    std::ostringstream out;
    out << "# bash completion for " << kProgramName << "\n"
        << "_norvel_cli()\n{\n"
        << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        << "    COMPREPLY=()\n"
        << "    if [[ $COMP_CWORD -eq 1 ]]; then\n"
        << "        COMPREPLY=($(compgen -W '";
    for (const CommandRow& command : commands) {
        out << command.name << ' ';
    }
    out << "--help --version' -- \"$cur\"))\n"
        << "        return\n"
        << "    fi\n"
        << "    case ${COMP_WORDS[1]} in\n";
    for (const CommandRow& command : commands) {
        std::string folders;
        std::string files;
        std::string values;
        std::string words;
        for (const OptionRow& option : command.options) {
            const std::string word = std::string("--") + option.name;
            words += word + ' ';
            // A switch also lands on `values` here, but the null test below keeps it out of the
            // list, so the word after it is completed as usual.
            std::string& list = TakesFolder(option.value) ? folders
                                : TakesFile(option.value) ? files
                                                          : values;
            if (option.value != nullptr) {
                // The bar makes a case pattern: --trip ID and --vehicle ID give
                // "--trip|--vehicle".
                list += (list.empty() ? "" : "|") + word;
            }
        }
        words += "--help";
        out << "    " << command.name << ")\n"
            << "        case $prev in\n";
        // An empty list is skipped, since a case branch without a pattern is a syntax error in
        // bash.
        if (!folders.empty()) {
            out << "        " << folders << ")\n"
                << "            compopt -o filenames 2>/dev/null\n"
                << "            COMPREPLY=($(compgen -d -- \"$cur\"))\n"
                << "            return ;;\n";
        }
        if (!files.empty()) {
            out << "        " << files << ")\n"
                << "            compopt -o filenames 2>/dev/null\n"
                << "            COMPREPLY=($(compgen -f -- \"$cur\"))\n"
                << "            return ;;\n";
        }
        // Returns with COMPREPLY empty: the script knows no ids to offer, and option names do not
        // belong where a value is due.
        if (!values.empty()) {
            out << "        " << values << ")\n"
                << "            return ;;\n";
        }
        out << "        esac\n";
        // Comes after the look at the previous word, so an option's own value wins; a word that
        // starts with a hyphen falls through to the option names.
        if (command.maxOperands > 0 && TakesFile(command.operands)) {
            out << "        if [[ $cur != -* ]]; then\n"
                << "            compopt -o filenames 2>/dev/null\n"
                << "            COMPREPLY=($(compgen -f -- \"$cur\"))\n"
                << "            return\n"
                << "        fi\n";
        }
        out << "        COMPREPLY=($(compgen -W '" << words << "' -- \"$cur\"))\n"
            << "        ;;\n";
    }
    out << "    esac\n}\n"
        << "complete -F _norvel_cli " << kProgramName << "\n";
    return out.str();
}

}  // namespace norvel::cli
