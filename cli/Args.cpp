#include "cli/Args.h"

#include <charconv>
#include <ctime>
#include <vector>

#include "catalogue/Catalogue.h"
#include "cli/CommandTable.h"

namespace norvel::cli {

namespace {

const OptionRow* FindOption(const CommandRow& command, const std::string& name) {
    for (const OptionRow& option : command.options) {
        if (name == option.name) {
            return &option;
        }
    }
    return nullptr;
}

// "--trip, --vehicle and --navigation": every required option, when one of them is missing.
std::string RequiredList(const CommandRow& command, const Args& args) {
    std::vector<std::string> required;
    bool missing = false;
    for (const OptionRow& option : command.options) {
        if (option.required) {
            required.push_back(std::string("--") + option.name);
            missing = missing || !args.options.contains(option.name);
        }
    }
    if (!missing) {
        return {};
    }
    std::string text;
    for (std::size_t i = 0; i < required.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == required.size() ? " and " : ", ") + required[i];
    }
    return text;
}

}  // namespace

std::optional<Args> ParseArgs(const CommandRow& command, int first, int argc, char** argv,
                              std::string& error) {
    Args args;
    args.command = command.name;
    bool operandsOnly = false;
    for (int i = first; i < argc; ++i) {
        const std::string word = argv[i];
        // A negative number is an operand, so that a command can refuse it with its own message.
        const bool negativeNumber = word.size() > 1 && word[0] == '-' && word[1] >= '0' && word[1] <= '9';
        if (operandsOnly || word.size() < 2 || word[0] != '-' || negativeNumber) {
            args.positional.push_back(word);
            continue;
        }
        if (word == "--") {
            operandsOnly = true;
            continue;
        }
        if (word == "--help" || word == "-h") {
            args.help = true;
            continue;
        }
        if (word[1] != '-') {
            error = "unknown option " + word + " for " + command.name;
            return std::nullopt;
        }
        std::string name = word.substr(2);
        std::optional<std::string> value;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const OptionRow* option = FindOption(command, name);
        if (option == nullptr) {
            error = "unknown option --" + name + " for " + command.name;
            return std::nullopt;
        }
        if (option->value == nullptr && value) {
            error = "option --" + name + " takes no value";
            return std::nullopt;
        }
        if (option->value != nullptr && !value) {
            if (i + 1 >= argc) {
                error = "option --" + name + " needs a value " + option->value;
                return std::nullopt;
            }
            value = argv[++i];
        }
        if (!args.options.emplace(name, value.value_or("")).second) {
            error = "option --" + name + " is given twice";
            return std::nullopt;
        }
    }
    if (args.help) {
        return args;
    }
    const auto operands = static_cast<int>(args.positional.size());
    if (operands > command.maxOperands) {
        error =
            "unexpected argument \"" + args.positional[static_cast<std::size_t>(command.maxOperands)] + "\"";
        return std::nullopt;
    }
    if (operands < command.minOperands) {
        error = std::string(command.name) + " needs " + command.operands;
        return std::nullopt;
    }
    if (const std::string missing = RequiredList(command, args); !missing.empty()) {
        error = std::string(command.name) + " needs " + missing;
        return std::nullopt;
    }
    return args;
}

std::optional<std::int64_t> IntOption(const Args& args, const std::string& name, std::int64_t min,
                                      std::int64_t max, std::string& error) {
    const auto it = args.options.find(name);
    if (it == args.options.end()) {
        return std::nullopt;
    }
    const std::string& text = it->second;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        error = "--" + name + " needs a number from " + std::to_string(min) + " to " + std::to_string(max) +
                ", not \"" + text + "\"";
        return std::nullopt;
    }
    return value;
}

namespace {

// The digits of text[from, from + count) as a number, or -1 when any of them is not a digit: sscanf
// would take signs and blanks as well.
int Digits(const std::string& text, std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<std::int64_t> ParseLocalTime(const std::string& text) {
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    const int y = Digits(text, 0, 4);
    const int mo = Digits(text, 5, 2);
    const int d = Digits(text, 8, 2);
    const int h = Digits(text, 11, 2);
    const int mi = Digits(text, 14, 2);
    const int s = Digits(text, 17, 2);
    if (y < 1900 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h < 0 || h > 23 || mi < 0 ||
        mi > 59 || s < 0 || s > 59) {
        return std::nullopt;
    }
    return LocalTimeToSeconds(y, mo, d, h, mi, s);
}

std::string FormatLocalTime(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) {
        return {};
    }
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

}  // namespace norvel::cli
