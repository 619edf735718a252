// The start-up of norvel-setup, shared by its main() and the start-up benchmark.
#pragma once

#include <functional>

class QWidget;

namespace norvel {

// Parses the command line ([--card DIR]... [--app-folder DIR]), makes sure one copy runs, builds
// and runs the window. `whenShown` runs once the window is first on screen. Returns the exit status.
int RunNorvelSetup(int argc, char* argv[], const std::function<void(QWidget&)>& whenShown = {});

}  // namespace norvel
