// The folder of the running program (AppFolder): its Data sub-folder holds what is installed.
#pragma once

#include <filesystem>

namespace norvel {

// The folder that holds the running executable, without a trailing separator; empty when the
// system does not tell.
std::filesystem::path ProgramFolder();

}  // namespace norvel
