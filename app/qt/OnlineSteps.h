// The start's online steps off the window's thread: bootstrap, update check and prompt, notice board,
// in that order, once the window is on screen. What they show or change in the window reaches it on
// its own thread, in the same order; the window never waits for the network. While the window holds
// them (an installation), their questions, messages, program starts and the window's end wait.
#pragma once

#include <QWidget>

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <thread>

#include "online/Startup.h"
#include "platform/Settings.h"

namespace norvel {

class OnlineSteps {
  public:
    // Called on the window's thread.
    struct Effects {
        std::function<void(bool)> preparingInstaller;         // the bootstrap's status line on or off
        std::function<void(const StartupOutcome&)> finished;  // the board to show, the window to end
        // Starts a verified updater or installer; StartProgram when not set.
        std::function<bool(const std::filesystem::path&)> startProgram;
    };

    // Starts the steps at once for the window, with the settings of the program folder.
    OnlineSteps(QWidget* window, const std::filesystem::path& appFolder, const Settings& settings,
                Effects effects);
    OnlineSteps(const OnlineSteps&) = delete;
    OnlineSteps& operator=(const OnlineSteps&) = delete;
    // Ends the steps within about a second: fetches are cancelled, questions count as No and no
    // program is started.
    ~OnlineSteps();

    // On the window's thread. From Hold to Release the steps' questions, messages, program starts
    // and their outcome wait, in their order; Release delivers what waited. The status line goes on.
    void Hold();
    void Release();

  private:
    struct Delivery {
        std::function<void()> onWindow;
        bool waitsWhileHeld = true;
    };

    // Runs `onWindow` on the window's thread and waits for its answer; `fallback` once cancelled.
    bool Ask(std::function<bool()> onWindow, bool fallback);
    void Post(std::function<void()> onWindow, bool waitsWhileHeld = true);
    // On the window's thread: delivers in order what may go now.
    void Deliver();
    void Run(const OnlineContext& context);

    QWidget* window_;
    Effects effects_;
    std::atomic<bool> cancelled_{false};
    // The window's thread only.
    bool held_ = false;
    bool delivering_ = false;
    std::deque<Delivery> waiting_;
    std::thread thread_;
};

}  // namespace norvel
