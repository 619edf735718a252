// read-card and restore-code: what the window pre-selects from a card's Trip.ini and from an
// install code, run through the window's own selection controller.
#include <sys/stat.h>

#include <ctime>

#include "app/RestoreCode.h"
#include "app/SelectionController.h"
#include "catalogue/Catalogue.h"
#include "cli/Commands.h"
#include "cli/Common.h"
#include "platform/Volumes.h"

namespace norvel::cli {

namespace {

template <typename Table>
Json IdOrNull(const Table& table, int row) {
    if (row < 0 || row >= static_cast<int>(table.size())) {
        return nullptr;
    }
    return table[static_cast<std::size_t>(row)].id;
}

// The selection as ids, null where nothing is chosen.
Json SelectionJson(const SelectionController& controller) {
    const SelectionState& s = controller.State();
    return Json{{"trip", IdOrNull(TripTypes(), s.tripRow)},
                {"vehicle", IdOrNull(Vehicles(), s.vehicleRow)},
                {"navigation", IdOrNull(NavigationDevices(), s.navRow)},
                {"key", IdOrNull(KeyKits(), s.keyRow)}};
}

}  // namespace

int RunReadCardCommand(const Args& args) {
    const auto card = args.options.find("card");
    if (card == args.options.end()) {
        return BadArguments("read-card needs --card DIR");
    }
    struct stat st {};
    if (::stat(card->second.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return BadArguments("card folder \"" + card->second + "\" does not exist");
    }
    // A freshly started window whose drive list holds the card, and the user picks it.
    SelectionController controller(static_cast<std::int64_t>(std::time(nullptr)));
    controller.SetDrives({FolderVolume(card->second)});
    controller.OnDriveItemChanged(0);
    controller.OnDriveClicked(0);

    Json doc;
    const auto& file = controller.LastReadBackFile();
    doc["file"] = file ? Json(*file) : Json(nullptr);
    doc.update(SelectionJson(controller));
    Print(doc);
    return kOk;
}

int RunRestoreCodeCommand(const Args& args) {
    if (args.positional.size() != 3) {
        return BadArguments("restore-code needs three numbers: FIRST SECOND THIRD");
    }
    const RestoreCodeInput input =
        ValidateRestoreCode(args.positional[0], args.positional[1], args.positional[2]);
    if (input.refusedField >= 0) {
        return BadArguments(input.message);
    }
    SelectionController controller(static_cast<std::int64_t>(std::time(nullptr)));
    controller.ApplyRestoreCode(input.values[0], input.values[1], input.values[2]);
    Print(SelectionJson(controller));
    return kOk;
}

}  // namespace norvel::cli
