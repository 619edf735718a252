#include "cli/Args.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "catalogue/Catalogue.h"

namespace norvel::cli {

std::optional<Args> ParseArgs(int argc, char** argv, std::string& error) {
    Args args;
    if (argc < 2) {
        error = "no command given";
        return std::nullopt;
    }
    args.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.rfind("--", 0) == 0 && word.size() > 2) {
            const std::string name = word.substr(2);
            if (i + 1 >= argc) {
                error = "option --" + name + " needs a value";
                return std::nullopt;
            }
            if (!args.options.emplace(name, argv[++i]).second) {
                error = "option --" + name + " is given twice";
                return std::nullopt;
            }
        } else {
            args.positional.push_back(word);
        }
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

std::optional<std::int64_t> ParseLocalTime(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    if (text.size() != 19 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) {
        return std::nullopt;
    }
    if (y < 1900 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 ||
        s > 60) {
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
