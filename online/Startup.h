// The online steps of the window's start, before it first appears: the first-run bootstrap, the
// update check with its prompt, and the notice board. norvel-cli runs the same functions.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "online/NoticeBoard.h"
#include "platform/Settings.h"

namespace norvel {

inline constexpr char kUpdatePromptText[] = "업데이트 파일이 존재합니다.\n업데이트 하시겠습니까?";
inline constexpr char kBootstrapText[] =
    "Norvel Setup 설치를 진행합니다.\n\n앞으로는 바탕화면 또는 시작->모든 프로그램->Norvel Setup에 있는 "
    "\nNorvel Setup을 실행해주세요.";
inline constexpr char kUpdaterRefusedText[] =
    "업데이트 프로그램의 서명을 확인할 수 없어 업데이트 프로그램을 실행하지 않았습니다.";

// The window's side of the steps: its message boxes (caption "Norvel Setup", no icon) and the start
// of a verified program.
struct OnlineContext {
    std::filesystem::path appFolder;
    Settings settings;
    std::function<void(const std::string&)> showMessage;             // OK button only; returns when closed
    std::function<bool(const std::string&)> askYesNo;                // true for Yes
    std::function<bool(const std::filesystem::path&)> startProgram;  // StartProgram when not set
    // The installer is being fetched and checked (true), or that has ended (false).
    std::function<void(bool)> preparingInstaller;
};

// True when the marker "nsetup.ins" (a file or a folder) is in the program folder.
bool IsSetupInstalled(const std::filesystem::path& appFolder);

// Without the marker: fetches the installer and its signature from the download base into temporary
// files; when the signature verifies against the settings' key, shows the installation message,
// starts the installer and returns true (the window ends). Every failure returns false silently.
bool RunFirstRunBootstrap(const OnlineContext& context);

struct StartupOutcome {
    bool endWindow = false;         // end the window as if OK had been pressed
    bool installerStarted = false;  // the bootstrap ran; no update check, no notice board
    bool updateAvailable = false;
    bool updaterStarted = false;
    std::string updateBaseUrl;
    NoticeBoard board;
};

// Bootstrap, update check and prompt, notice board, in that order; none of them without a program
// folder. On Yes to the prompt the updater
// is started only when its signature verifies (otherwise the user is told why), and the window ends
// after the notice board was loaded.
StartupOutcome RunStartupOnlineSteps(const OnlineContext& context);

}  // namespace norvel
