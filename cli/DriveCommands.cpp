// drives and eject: the window's drive list, and the safe removal of a card, as the window does them.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Common.h"
#include "platform/ProgramFolder.h"
#include "platform/UDisks.h"
#include "platform/Volumes.h"

namespace norvel::cli {

namespace {

// An unmounted volume keeps its row, with mountPoint and free as null, so that a reader cannot
// take them for an empty path or a full card.
Json DriveJson(const Volume& v) {
    std::string mountPoint = v.rootPath;
    // "/media/card/" becomes "/media/card", while "/" is down to one character and stays.
    while (mountPoint.size() > 1 && mountPoint.back() == '/') {
        mountPoint.pop_back();
    }
    return Json{{"name", v.displayName},
                {"mountPoint", v.mounted ? Json(mountPoint) : Json(nullptr)},
                {"device", v.device.empty() ? Json(nullptr) : Json(v.device)},
                {"label", v.label},
                {"filesystem", v.fsType},
                {"size", v.totalBytes},
                {"free", v.mounted ? Json(v.freeBytes) : Json(nullptr)},
                {"removable", v.removable},
                // The service's system hint, and without the service the computer's own volumes.
                {"system", v.system || v.own}};
}

}  // namespace

int RunDrivesCommand(const Args& /*args*/) {
    std::vector<Volume> volumes = MakeSystemVolumeSource({})->Volumes();
    // Done before the loop, because the JSON array keeps the order of the vector.
    ArrangeDriveList(volumes, OwnFolders(ProgramFolder()));
    // Starts as an array so that an empty drive list prints as [] and not as null.
    Json list = Json::array();
    for (const Volume& v : volumes) {
        list.push_back(DriveJson(v));
    }
    Print(list);
    return kOk;
}

int RunEjectCommand(const Args& args) {
    const auto card = args.options.find("card");
    if (card == args.options.end()) {
        return BadArguments("eject needs --card DIR");
    }
    struct stat st {};
    if (::stat(card->second.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return BadArguments("card folder \"" + card->second + "\" does not exist");
    }
    // st_dev is the number of the device whose file system holds the folder, so an ordinary folder
    // below the mount point leads to the same card as the mount point itself.
    const UDisksResult result = EjectThroughUDisks(st.st_dev);
    Json doc{{"device", result.device.empty() ? Json(nullptr) : Json(result.device)},
             {"ejected", result.outcome == UDisksOutcome::kDone}};
    if (result.outcome != UDisksOutcome::kDone) {
        // The window's message, then the service's own words.
        std::string reason(EjectOutcomeText(result.outcome));
        if (!result.reason.empty()) {
            reason += " (" + result.reason + ")";
        }
        doc["reason"] = reason;
    }
    // A failed removal still prints its document, with the reason added, and ends with 1; the bad
    // arguments above print no JSON.
    Print(doc);
    return result.outcome == UDisksOutcome::kDone ? kOk : kFailed;
}

}  // namespace norvel::cli
