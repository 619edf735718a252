#include "cli/Common.h"

#include <sys/stat.h>

#include <ctime>
#include <iostream>

#include "platform/ProgramFolder.h"

namespace norvel::cli {

int BadArguments(const std::string& message) {
    std::cerr << message << '\n';
    return kBadArguments;
}

void Print(const Json& document) {
    std::cout << document.dump(2) << '\n';
}

std::optional<std::filesystem::path> AppFolderOption(const Args& args, std::string& error) {
    const auto app = args.options.find("app-folder");
    if (app == args.options.end()) {
        return ProgramFolder();
    }
    struct stat st {};
    if (::stat(app->second.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "program folder \"" + app->second + "\" does not exist";
        return std::nullopt;
    }
    return std::filesystem::path(app->second);
}

std::optional<IdChoice> ReadChoice(const Args& args, std::string& error) {
    IdChoice choice;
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
