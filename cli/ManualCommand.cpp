/*
 * Answers with the manual page of one selection as a single JSON document, its missing parts
 * written as null. The folder option is checked first, then the selection, and the first refusal
 * ends the run with 2 before any JSON is printed.
 */
#include "cli/Commands.h"
#include "cli/Common.h"
#include "manual/ManualRules.h"
#include "platform/Settings.h"

namespace norvel::cli {

namespace {

template <typename T>
Json OrNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace

int RunManualCommand(const Args& args) {
    std::string error;
    // Unlike NeededAppFolder this lets an empty path through, so the page is composed even when
    // the program has no folder of its own.
    const auto appFolder = AppFolderOption(args, error);
    if (!appFolder) {
        return BadArguments(error);
    }
    const auto controller = ChooseFullSelection(args, error);
    if (!controller) {
        return BadArguments(error);
    }
    const auto chosen = MakeManualSelection(controller->State());
    if (!chosen) {
        return BadArguments("manual needs a trip type, a vehicle and a navigation device");
    }
    const ManualSelection& selection = *chosen;
    const ManualPage page = ComposeManualPage(selection);
    const auto product = ChooseProductPage(selection);
    const Settings settings = LoadSettings(*appFolder);

    Json doc;
    doc["title"] = page.title;
    doc["vehicleLine"] = page.vehicleLine;
    doc["navigationLine"] = page.navigationLine;
    doc["wiring"] = Json{{"picture", page.wiring.picture}, {"heading", page.wiring.heading}};
    doc["audioCable"] = OrNull(page.audioCable);
    doc["connection"] = OrNull(page.connection);
    doc["setupText"] = OrNull(page.setupText);
    doc["notes"] = page.notes;
    // The address is made from the site base in the settings, which is why they are loaded first;
    // null when the selection has no product page.
    doc["productPage"] = product ? Json(ProductPageUrl(settings.productSiteBase, *product)) : Json(nullptr);
    Print(doc);
    return kOk;
}

}  // namespace norvel::cli
