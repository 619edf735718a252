// Starting another program of the vendor (the updater, the installer).
#pragma once

#include <filesystem>

namespace norvel {

// Starts the executable file at `path` as a new process without arguments (argv[0] is the path),
// with this process's environment and current folder, in a session of its own, and does not wait
// for it. No shell is involved. True when the process was created.
bool StartProgram(const std::filesystem::path& path);

}  // namespace norvel
