#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

#include "cli/Commands.h"
#include "cli/Common.h"
#include "install/DataCheck.h"
#include "install/InstallLog.h"
#include "install/Installer.h"
#include "online/VersionInfo.h"

namespace norvel::cli {

namespace fs = std::filesystem;

namespace {

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int RunInstallCommand(const Args& args) {
    const auto card = args.options.find("card");
    if (card == args.options.end()) {
        return BadArguments("install needs --card DIR");
    }
    if (!IsFolder(card->second)) {
        return BadArguments("card folder \"" + card->second + "\" does not exist");
    }
    std::string error;
    const auto appFolderOption = AppFolderOption(args, error);
    if (!appFolderOption) {
        return BadArguments(error);
    }
    const fs::path& appFolder = *appFolderOption;
    auto controller = ChooseFullSelection(args, error);
    if (!controller) {
        return BadArguments(error);
    }
    // The card stands alone in the drive list of a headless installation.
    SelectionState state = controller->State();
    state.DriveRow = 0;

    InstallEngine engine;
    const bool ok = engine.RunInstallation(state, appFolder, fs::path(card->second));
    std::cout << InstallResultMessage(ok, engine.InstallErrorCode) << '\n';
    if (args.options.contains("verbose")) {
        std::cerr << InstallDetailsText(engine.Details(), ok);
    }
    if (!AppendInstallLog(MakeInstallLogRecord(state, fs::path(card->second), ok, engine)) &&
        args.options.contains("verbose")) {
        std::cerr << "the support log " << InstallLogPath() << " could not be written\n";
    }
    return ok ? kOk : kFailed;
}

int RunCheckDataCommand(const Args& args) {
    std::string error;
    const auto appFolder = AppFolderOption(args, error);
    if (!appFolder) {
        return BadArguments(error);
    }
    const DataFolderCheck check = CheckDataFolder(*appFolder);
    Print(Json{{"dataFolder", check.dataFolder.string()}, {"missing", check.missing}});
    return check.missing.empty() ? kOk : kFailed;
}

int RunVersionCommand(const Args& args) {
    const fs::path file = args.positional.front();
    // One open file is both read and judged, so nothing can be swapped in between; a FIFO does not
    // block it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    const bool readable = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const VersionStrings v = readable ? ReadVersionStringsFrom(fd) : VersionStrings{};
    if (fd >= 0) {
        ::close(fd);
    }
    Print(Json{{"ok", v.ok}, {"ProductName", v.ProductName}, {"FileVersion", v.FileVersion}});
    // A file without version information is an answer; a file that cannot be read is a failure.
    return readable ? kOk : kFailed;
}

}  // namespace norvel::cli
