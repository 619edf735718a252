// Pieces shared by the commands of norvel-cli.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/SelectionController.h"
#include "cli/Args.h"

namespace norvel::cli {

using Json = nlohmann::ordered_json;

inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kBadArguments = 2;

// Prints the one line that names the problem and returns the exit status for bad arguments.
int BadArguments(const std::string& message);

void Print(const Json& document);

// --app-folder DIR, or the program's own folder (empty when there is none, see ProgramFolder);
// nothing and a message when DIR is not a folder.
std::optional<std::filesystem::path> AppFolderOption(const Args& args, std::string& error);

// For the commands that read or write the program folder: --app-folder DIR, or the program's own.
// Nothing when there is none to use, with the reason printed and `status` set to the exit status: bad
// arguments when DIR is not a folder, a failed operation when the program has no folder of its own.
std::optional<std::filesystem::path> NeededAppFolder(const Args& args, int& status);

// Reads --trip, --vehicle, --navigation and --key.
std::optional<IdChoice> ReadChoice(const Args& args, std::string& error);

// Chooses trip type, vehicle and navigation device (all required) and, when given, the key kit, as
// the window's lists would; nothing and a message when the lists do not offer one of them.
std::optional<SelectionController> ChooseFullSelection(const Args& args, std::string& error);

}  // namespace norvel::cli
