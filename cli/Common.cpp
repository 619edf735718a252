/*
 * Turns the parsed options of a command into a program folder and a complete selection, and
 * carries its answer out as JSON or as one line on standard error. ChooseFullSelection builds on
 * ReadChoice, and NeededAppFolder on AppFolderOption. On refusal these return nothing, and the
 * caller ends with the message or the status it was handed.
 */
#include "cli/Common.h"

#include <sys/stat.h>

#include <ctime>
#include <iostream>

#include "cli/Help.h"
#include "platform/ProgramFolder.h"
#include "platform/Utf8.h"

namespace norvel::cli {

int BadArguments(const std::string& message) {
    std::cerr << message << '\n';
    return kBadArguments;
}

namespace {

// File names are bytes to Linux and may be Latin-1 or anything else; JSON text is UTF-8. Each byte
// that is no part of UTF-8 stands as U+FFFD, keys as well as values.
Json ValidText(const Json& value) {
    if (value.is_string()) {
        return ValidUtf8(value.get_ref<const std::string&>());
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& item : value) {
            out.push_back(ValidText(item));
        }
        return out;
    }
    if (value.is_object()) {
        Json out = Json::object();
        // ordered_json hands its entries out in insertion order, so the copy keeps the order in
        // which the command set its fields.
        for (const auto& [key, item] : value.items()) {
            out[ValidUtf8(key)] = ValidText(item);
        }
        return out;
    }
    return value;
}

}  // namespace

void Print(const Json& document) {
    // ensure_ascii is false, so letters outside ASCII stay as UTF-8; the replace handler keeps
    // dump from throwing on a byte that is not.
    std::cout << ValidText(document).dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

std::optional<std::filesystem::path> AppFolderOption(const Args& args, std::string& error) {
    const auto app = args.options.find("app-folder");
    if (app == args.options.end()) {
        return ProgramFolder();
    }
    struct stat st {};
    // stat follows symbolic links, so a link to a folder passes.
    if (::stat(app->second.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "program folder \"" + app->second + "\" does not exist";
        return std::nullopt;
    }
    return std::filesystem::path(app->second);
}

std::optional<std::filesystem::path> NeededAppFolder(const Args& args, int& status) {
    std::string error;
    auto folder = AppFolderOption(args, error);
    if (!folder) {
        status = BadArguments(error);
        return std::nullopt;
    }
    // AppFolderOption may succeed with an empty path, so that case is told apart here from a
    // refused DIR and ends with 1 instead of 2.
    if (folder->empty()) {
        std::cerr << kProgramName << ": " << kNoProgramFolderText << '\n';
        status = kFailed;
        return std::nullopt;
    }
    return folder;
}

std::optional<IdChoice> ReadChoice(const Args& args, std::string& error) {
    IdChoice choice;
    // The verdict rests on `error` alone, since an option that was not given yields no value
    // either; callers must therefore hand in an empty string.
    auto read = [&](const char* name, std::optional<std::int32_t>& into) {
        if (const auto v = IntOption(args, name, 0, 65535, error)) {
            into = static_cast<std::int32_t>(*v);
        }
        return error.empty();
    };
    if (!read("trip", choice.trip) || !read("vehicle", choice.vehicle) ||
        !read("navigation", choice.navigation) || !read("key", choice.key)) {
        return std::nullopt;
    }
    return choice;
}

std::optional<SelectionController> ChooseFullSelection(const Args& args, std::string& error) {
    const auto choice = ReadChoice(args, error);
    if (!choice) {
        return std::nullopt;
    }
    if (!choice->trip || !choice->vehicle || !choice->navigation) {
        error = args.command + " needs --trip, --vehicle and --navigation";
        return std::nullopt;
    }
    SelectionController controller(static_cast<std::int64_t>(std::time(nullptr)));
    if (auto refused = ChooseByIds(controller, *choice)) {
        error = *refused;
        return std::nullopt;
    }
    return controller;
}

}  // namespace norvel::cli
