#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

#include "cli/Commands.h"
#include "cli/Common.h"
#include "formats/VersionInfo.h"
#include "install/CardCheck.h"
#include "install/DataCheck.h"
#include "install/InstallCode.h"
#include "install/InstallEngine.h"
#include "install/InstallJob.h"
#include "install/InstallLog.h"
#include "install/InstallResultText.h"

namespace norvel::cli {

namespace fs = std::filesystem;

namespace {

// A card's root folder, or the device of a card nobody mounted (checked, then mounted for the
// installation; a plan needs the folder).
bool IsCard(const std::string& path, bool folderOnly) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || (!folderOnly && S_ISBLK(st.st_mode)));
}

// The plan of an installation as one JSON document; card paths are card-relative.
int PrintPlan(const InstallPlan& plan) {
    Json steps = Json::array();
    fs::path root = fs::absolute(plan.driveRoot).lexically_normal();
    if (!root.has_filename()) {
        root = root.parent_path();
    }
    const auto onCard = [&](const fs::path& path) {
        const fs::path relative = fs::absolute(path).lexically_normal().lexically_relative(root);
        return relative.empty() || *relative.begin() == ".." ? path.generic_string()
                                                             : relative.generic_string();
    };
    for (const CardOp& op : plan.ops) {
        Json source = nullptr;
        if (!op.source.empty() && !op.offCard) {
            source = onCard(op.source);  // card-relative where it lies on the card
        }
        steps.push_back(Json{{"step", op.step},
                             {"code", op.code},
                             {"op", std::string(CardOpName(op.kind))},
                             {"path", onCard(op.path)},
                             {"source", source},
                             {"bytes", op.bytes}});
    }
    const bool fits = plan.selectionComplete && plan.Fits();
    Json document{{"fits", fits},
                  {"bytesToCopy", plan.bytesToCopy},
                  {"bytesNeeded", plan.bytesNeeded},
                  {"bytesFree", plan.bytesFree},
                  {"steps", steps}};
    if (plan.selectionComplete && !plan.Fits()) {
        document["room"] = CardRoomText(plan.bytesNeeded, plan.bytesFree);
    }
    if (plan.failsAtEnd) {
        // Where the installation would stop, and with which code (-1: none is set).
        document["failure"] =
            Json{{"step", plan.failStep}, {"code", plan.failCode}, {"path", onCard(plan.failFile)}};
    }
    Print(document);
    return fits && !plan.failsAtEnd ? kOk : kFailed;
}

}  // namespace

int RunInstallCommand(const Args& args) {
    const auto card = args.options.find("card");
    if (card == args.options.end()) {
        return BadArguments("install needs --card DIR");
    }
    if (!IsCard(card->second, args.options.contains("dry-run"))) {
        return BadArguments("card folder \"" + card->second + "\" does not exist");
    }
    int status = kOk;
    const auto appFolderOption = NeededAppFolder(args, status);
    if (!appFolderOption) {
        return status;
    }
    const fs::path& appFolder = *appFolderOption;
    std::string error;
    auto controller = ChooseFullSelection(args, error);
    if (!controller) {
        return BadArguments(error);
    }
    const std::optional<CardCheckRequest> check = CheckRequestOf(args, error);
    if (!check) {
        return BadArguments(error);
    }
    const SelectionState& state = controller->State();
    if (args.options.contains("dry-run")) {
        return PrintPlan(InstallEngine().Plan(state, appFolder, fs::path(card->second)));
    }
    int errorCode = kNoInstallCode;  // one installation per run of the command
    const InstallResult result = RunCheckedInstallJob(state, appFolder, card->second, errorCode, *check);
    std::cout << result.message << '\n';
    if (args.options.contains("verbose")) {
        std::cerr << InstallDetailsText(result.details, result.success);
        if (!result.logged) {
            std::cerr << "the support log " << InstallLogPath() << " could not be written\n";
        }
    }
    return result.success ? kOk : kFailed;
}

int RunCheckDataCommand(const Args& args) {
    int status = kOk;
    const auto appFolder = NeededAppFolder(args, status);
    if (!appFolder) {
        return status;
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
    Print(Json{{"ok", v.ok}, {"ProductName", v.productName}, {"FileVersion", v.fileVersion}});
    // A file without version information is an answer; a file that cannot be read is a failure.
    return readable ? kOk : kFailed;
}

}  // namespace norvel::cli
