// The start-up of norvel-setup, shared by its main() and the start-up benchmark.
#pragma once

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace norvel {

struct WindowOptions;

// Reads [--card DIR]... [--app-folder DIR] from the arguments QApplication left, the folder names
// as the bytes they are; why the command line is refused, or nothing.
std::optional<std::string> ParseWindowArguments(int argc, char* argv[], WindowOptions& options);

// Parses the command line ([--card DIR]... [--app-folder DIR]), makes sure one copy runs, builds
// and runs the window. `whenShown` runs once the window is first on screen. Returns the exit status.
int RunNorvelSetup(int argc, char* argv[], const std::function<void(QWidget&)>& whenShown = {});

}  // namespace norvel
