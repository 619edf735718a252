// Commands of norvel-cli that drive the installation engine and the file readers.
#pragma once

#include <optional>
#include <string>

#include "cli/Args.h"
#include "install/CardCheck.h"

namespace norvel::cli {

int RunInstallCommand(const Args& args);
int RunCheckDataCommand(const Args& args);
int RunVersionCommand(const Args& args);
int RunReadCardCommand(const Args& args);
int RunRestoreCodeCommand(const Args& args);
int RunCheckUpdatesCommand(const Args& args);
int RunNoticeCommand(const Args& args);
int RunManualCommand(const Args& args);
int RunDrivesCommand(const Args& args);
int RunEjectCommand(const Args& args);
int RunCheckCardCommand(const Args& args);

// install's --repair and --no-check; nothing and a message when both are given.
std::optional<CardCheckRequest> CheckRequestOf(const Args& args, std::string& error);

}  // namespace norvel::cli
