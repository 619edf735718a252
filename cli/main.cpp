// norvel-cli: the headless front end of NorvelSetup. Every command calls the same core functions
// the window calls; see the README for the commands.
#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "app/SelectionController.h"
#include "catalogue/Catalogue.h"
#include "catalogue/ListFill.h"
#include "catalogue/TripPlayer.h"
#include "cli/Args.h"
#include "cli/Commands.h"
#include "cli/Common.h"

namespace norvel::cli {

namespace {

std::optional<std::int64_t> Now(const Args& args, std::string& error) {
    const auto it = args.options.find("now");
    if (it == args.options.end()) {
        return static_cast<std::int64_t>(std::time(nullptr));
    }
    const auto t = ParseLocalTime(it->second);
    if (!t) {
        error = "--now needs a local time \"YYYY-MM-DD HH:MM:SS\", not \"" + it->second + "\"";
    }
    return t;
}

Json TripTypeJson(const TripType& t) {
    return Json{{"id", t.id}, {"name", t.name}, {"vehicleMask", t.vehicleMask}, {"deviceMask", t.deviceMask}};
}

Json KeyKitJson(const KeyKit& k) {
    return Json{{"id", k.id},
                {"name", k.name},
                {"nameEn", k.nameEn},
                {"keyCode", k.keyCode},
                {"tripMask", k.tripMask}};
}

Json VehicleJson(const Vehicle& v) {
    return Json{{"id", v.id},
                {"baseId", v.baseId},
                {"name", v.name},
                {"themeName", v.themeName},
                {"profileName", v.profileName},
                {"vehicleClass", v.vehicleClass},
                {"dataSet", v.dataSet},
                {"themeFlags", v.themeFlags},
                {"addedOn", FormatLocalTime(v.addedOn)}};
}

Json NavigationJson(const Navigation& n) {
    return Json{{"id", n.id},
                {"baseId", n.baseId},
                {"name", n.name},
                {"platform", n.platform},
                {"cpu", n.cpu},
                {"link", n.link},
                {"comPort", n.comPort},
                {"themeVariant", n.themeVariant},
                {"vehicleMask", n.vehicleMask},
                {"tripMask", n.tripMask},
                {"addedOn", FormatLocalTime(n.addedOn)}};
}

template <typename Row, typename ToJson>
Json Rows(std::span<const Row> table, ToJson toJson, const std::function<void(Json&, const Row&)>& extra) {
    Json rows = Json::array();
    for (std::size_t i = 0; i < table.size(); ++i) {
        Json row{{"row", i}};
        row.update(toJson(table[i]));
        if (extra) {
            extra(row, table[i]);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

int Catalogue(const Args& args) {
    std::string error;
    if (auto unknown = UnknownOption(args, {"now"})) {
        return BadArguments(*unknown);
    }
    const auto now = Now(args, error);
    if (!now) {
        return BadArguments(error);
    }
    auto flags = [&](Json& json, const auto& row) {
        json["isHeading"] = IsHeading(row);
        json["isNew"] = IsNew(row, *now);
    };
    Json doc;
    doc["tripTypes"] = Rows<TripType>(TripTypes(), TripTypeJson, nullptr);
    doc["keyKits"] = Rows<KeyKit>(KeyKits(), KeyKitJson, nullptr);
    doc["vehicles"] = Rows<Vehicle>(Vehicles(), VehicleJson, flags);
    doc["navigation"] = Rows<Navigation>(NavigationDevices(), NavigationJson, flags);
    Print(doc);
    return kOk;
}

Json ItemsJson(const SelectionList& list, bool idFromTripRow) {
    Json items = Json::array();
    for (const ListItem& item : list.items) {
        const std::int32_t id = idFromTripRow ? TripTypes()[item.row].id : item.presentation.itemValue;
        items.push_back(Json{{"row", item.row},
                             {"id", id},
                             {"text", item.text},
                             {"bold", item.presentation.bold ? 1 : 0},
                             {"textColour", item.presentation.textColour}});
    }
    return items;
}

int Offered(const Args& args) {
    std::string error;
    if (auto unknown = UnknownOption(args, {"trip", "vehicle", "now"})) {
        return BadArguments(*unknown);
    }
    const auto now = Now(args, error);
    const auto choice = now ? ReadChoice(args, error) : std::nullopt;
    if (!choice) {
        return BadArguments(error);
    }
    SelectionController controller(*now);
    if (auto refused = ChooseByIds(controller, *choice)) {
        return BadArguments(*refused);
    }
    const SelectionLists& lists = controller.Lists();
    Json doc;
    doc["tripTypes"] = ItemsJson(lists.tripTypes, true);
    doc["vehicles"] = ItemsJson(lists.vehicles, false);
    doc["navigation"] = ItemsJson(lists.navigation, false);
    doc["keyKits"] = ItemsJson(lists.keyKits, false);
    Print(doc);
    return kOk;
}

int Player(const Args& args) {
    std::string error;
    if (auto unknown = UnknownOption(args, {"trip", "vehicle", "navigation"})) {
        return BadArguments(*unknown);
    }
    const auto controller = ChooseFullSelection(args, error);
    if (!controller) {
        return BadArguments(error);
    }
    const SelectionState& s = controller->State();
    const TripPlayerNames names =
        SelectTripPlayer(Vehicles()[s.VehicleRow], NavigationDevices()[s.NavRow], TripTypes()[s.TripRow]);
    std::cout << names.source << '\t' << names.destination << '\n';
    return kOk;
}

}  // namespace

int Run(int argc, char** argv) {
    std::string error;
    const auto args = ParseArgs(argc, argv, error);
    if (!args) {
        return BadArguments(
            error +
            " (commands: catalogue, offered, player, install, version, read-card, restore-code, manual)");
    }
    const std::map<std::string, std::function<int(const Args&)>> commands{
        {"catalogue", Catalogue},
        {"offered", Offered},
        {"player", Player},
        {"install", RunInstallCommand},
        {"version", RunVersionCommand},
        {"read-card", RunReadCardCommand},
        {"restore-code", RunRestoreCodeCommand},
        {"check-updates", RunCheckUpdatesCommand},
        {"notice", RunNoticeCommand},
        {"manual", RunManualCommand},
    };
    const auto it = commands.find(args->command);
    if (it == commands.end()) {
        return BadArguments("unknown command \"" + args->command + "\"");
    }
    if (args->command != "version" && args->command != "restore-code" && !args->positional.empty()) {
        return BadArguments("unexpected argument \"" + args->positional.front() + "\"");
    }
    return it->second(*args);
}

}  // namespace norvel::cli

int main(int argc, char** argv) {
    return norvel::cli::Run(argc, argv);
}
