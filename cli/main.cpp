// norvel-cli: the headless front end of NorvelSetup. Every command calls the same core functions
// the window calls; the table at the end of this file lists them.
#include <cstdio>
#include <ctime>
#include <exception>
#include <functional>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/SelectionController.h"
#include "catalogue/Catalogue.h"
#include "catalogue/ListFill.h"
#include "catalogue/TripPlayer.h"
#include "cli/Args.h"
#include "cli/CommandTable.h"
#include "cli/Commands.h"
#include "cli/Common.h"
#include "cli/Help.h"

namespace norvel::cli {

namespace {

// Gives the moment that decides which rows count as new. The result is empty only when --now is
// present but cannot be parsed, and then error holds the text to print. Without the option the
// system clock is used and error stays untouched, so callers must test the result and not the
// string.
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

// Like the other row converters, this one writes no "row" key, because Rows has already set that
// key and merges the converter's object over it.
Json KeyKitJson(const KeyKit& k) {
    return Json{{"id", k.id},
                {"name", k.name},
                {"nameEn", k.nameEn},
                {"keyCode", k.keyCode},
                {"tripMask", k.tripMask}};
}

// The date leaves as text through FormatLocalTime, for reading only; whether the row is new is
// worked out in Catalogue from the row itself, not from this string.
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

// Turns one table into a JSON array in table order. Callers name Row explicitly because it cannot
// be deduced from a lambda or nullptr passed for the std::function parameter. The extra step may
// add fields that need more than the row, such as the current time.
template <typename Row, typename ToJson>
Json Rows(std::span<const Row> table, ToJson toJson, const std::function<void(Json&, const Row&)>& extra) {
    Json rows = Json::array();
    for (std::size_t i = 0; i < table.size(); ++i) {
        Json row{{"row", i}};
        // The merge overwrites keys that exist already, so a converter that wrote its own "row"
        // would replace the table index set just above.
        row.update(toJson(table[i]));
        // A std::function built from nullptr tests as false, which is how the trip-type and
        // key-kit tables go out without the heading and new flags.
        if (extra) {
            extra(row, table[i]);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The time is settled before the document is begun, so a bad --now yields only the error. All rows
// are then judged against that same moment, even if the clock moves on while the tables are
// written.
int Catalogue(const Args& args) {
    std::string error;
    const auto now = Now(args, error);
    if (!now) {
        return BadArguments(error);
    }
    // The generic row parameter lets one lambda serve both vehicles and navigation devices, with
    // IsHeading and IsNew chosen by the row's type. It captures now by reference, which holds
    // because Rows calls it before this function returns.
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

// Writes one filled list in its own order. An item's row is its index in the catalogue table, not
// its place in the list, so the numbers may have gaps where the list leaves rows out. Pass
// idFromTripRow as true only for the trip-type list: the row then indexes TripTypes() unchecked,
// and a row from another table would give a wrong id or run past the end.
Json ItemsJson(const SelectionList& list, bool idFromTripRow) {
    Json items = Json::array();
    for (const ListItem& item : list.items) {
        const std::int32_t id = idFromTripRow ? TripTypes()[item.row].id : item.presentation.itemValue;
        // Bold goes out as the number 1 or 0 and not as a JSON boolean, so readers of this output
        // must compare it as a number.
        items.push_back(Json{{"row", item.row},
                             {"id", id},
                             {"text", item.text},
                             {"bold", item.presentation.bold ? 1 : 0},
                             {"textColour", item.presentation.textColour}});
    }
    return items;
}

// Builds a controller for the given moment, applies the choice by id and prints the lists it then
// holds. Nothing is printed as JSON unless both the options and the choice were accepted.
int Offered(const Args& args) {
    std::string error;
    const auto now = Now(args, error);
    // ReadChoice runs only when the time was read, so the message about --now cannot be replaced
    // by a later one. Either failure leaves choice empty, which is why one test covers both, and
    // why now can be dereferenced below it.
    const auto choice = now ? ReadChoice(args, error) : std::nullopt;
    if (!choice) {
        return BadArguments(error);
    }
    SelectionController controller(*now);
    // A returned text means the choice was refused and says why; an empty result means it was
    // applied. This must come before the lists are read, since the chosen vehicle filters the
    // navigation list.
    if (auto refused = ChooseByIds(controller, *choice)) {
        return BadArguments(*refused);
    }
    // This is a reference into the controller, so the controller has to stay alive until the last
    // list is written.
    const SelectionLists& lists = controller.Lists();
    Json doc;
    doc["tripTypes"] = ItemsJson(lists.tripTypes, true);
    doc["vehicles"] = ItemsJson(lists.vehicles, false);
    doc["navigation"] = ItemsJson(lists.navigation, false);
    doc["keyKits"] = ItemsJson(lists.keyKits, false);
    Print(doc);
    return kOk;
}

// Resolves a full selection and prints the two names as one tab-separated line instead of JSON.
int Player(const Args& args) {
    std::string error;
    const auto controller = ChooseFullSelection(args, error);
    if (!controller) {
        return BadArguments(error);
    }
    // The rows are used as table indexes without a range check, so this relies on
    // ChooseFullSelection giving a controller only when trip type, vehicle and navigation device
    // are all chosen. The key kit plays no part in the choice of player.
    const SelectionState& s = controller->State();
    const TripPlayerNames names =
        SelectTripPlayer(Vehicles()[s.vehicleRow], NavigationDevices()[s.navRow], TripTypes()[s.tripRow]);
    // The tab is written even when the destination is empty, so a script can split the line into
    // two fields in either case.
    std::cout << names.source << '\t' << names.destination << '\n';
    return kOk;
}

// The options that several commands share, with the same help everywhere.
constexpr const char* kNowHelp =
    "local time \"YYYY-MM-DD HH:MM:SS\" that decides which rows are new (default: now)";
constexpr const char* kTripHelp = "id of the trip type (the Norvel model)";
constexpr const char* kVehicleHelp = "id of the vehicle";
constexpr const char* kNavigationHelp = "id of the navigation device";

// Shared by the commands that take no options, such as version and drives, so that their table
// rows still have a list to point at.
constexpr std::span<const OptionRow> kNoOptions;
// The option name is also the key under which the command looks up the value: "now" here must
// match the find in Now. Change both together.
constexpr OptionRow kCatalogueOptions[] = {
    {"now", "T", kNowHelp},
};
constexpr OptionRow kOfferedOptions[] = {
    {"trip", "ID", kTripHelp},
    {"vehicle", "ID", "id of the vehicle; filters the navigation list as if it were chosen"},
    {"now", "T", kNowHelp},
};
// The true at the end marks options that must be given. In kOfferedOptions the same trip and
// vehicle options lack it, because there a missing choice stands for the start-up state.
constexpr OptionRow kPlayerOptions[] = {
    {"trip", "ID", kTripHelp, true},
    {"vehicle", "ID", kVehicleHelp, true},
    {"navigation", "ID", kNavigationHelp, true},
};
// A nullptr in place of the value name marks a plain switch: --verbose, --dry-run, --repair and
// --no-check take no value, whereas --card is followed by DIR.
constexpr OptionRow kInstallOptions[] = {
    {"card", "DIR", "root folder of the memory card", true},
    {"trip", "ID", kTripHelp, true},
    {"vehicle", "ID", kVehicleHelp, true},
    {"navigation", "ID", kNavigationHelp, true},
    {"key", "ID", "id of the steering-button kit (default: the kit the window would show)"},
    {"app-folder", "DIR", "program folder whose Data folder is the source (default: the program's own)"},
    {"verbose", nullptr, "print the details of the installation on standard error"},
    {"dry-run", nullptr, "write nothing; print the plan of the installation as JSON"},
    {"repair", nullptr, "repair the problems the check of the card's filesystem finds, then install"},
    {"no-check", nullptr, "install without checking the card's filesystem first"},
};
constexpr OptionRow kCheckDataOptions[] = {
    {"app-folder", "DIR", "program folder whose Data folder is checked (default: the program's own)"},
};
// Used by both check-updates and notice, so the help text has to stay true for the two of them.
constexpr OptionRow kAppFolderOptions[] = {
    {"app-folder", "DIR",
     "program folder whose settings and notice pictures are used (default: the program's own)"},
};
constexpr OptionRow kManualOptions[] = {
    {"trip", "ID", kTripHelp, true},
    {"vehicle", "ID", kVehicleHelp, true},
    {"navigation", "ID", kNavigationHelp, true},
    {"app-folder", "DIR", "program folder whose settings give the product site (default: the program's own)"},
};
// Unlike the card option of check-card, this one takes a folder only: RunReadCardCommand refuses a
// path that is not an existing directory, and so a device node too.
constexpr OptionRow kReadCardOptions[] = {
    {"card", "DIR", "root folder of the memory card", true},
};
constexpr OptionRow kCheckCardOptions[] = {
    {"card", "DIR", "mount point of the memory card, or the device of a card nobody mounted", true},
    {"repair", nullptr, "repair what the check finds and check again"},
};
// Here DIR may be any folder on the card, not just its root, so the help text differs from that of
// the other card options.
constexpr OptionRow kEjectOptions[] = {
    {"card", "DIR", "a folder on the memory card to remove", true},
};

// One row per command. The parser, the help texts, the manual page and the completion read this table.
constexpr CommandRow kCommands[] = {
    {"catalogue", "every row of the four catalogue tables",
     "Prints every row of the trip-type, key-kit, vehicle and navigation tables in table order, each with "
     "its row index and all its fields, and for vehicle and navigation rows whether it is a heading and "
     "whether it is new.",
     kCatalogueOptions, "", 0, 0, Catalogue},
    {"offered", "the four lists as the window fills them for a choice",
     "Prints the trip-type, vehicle, navigation and key-kit lists exactly as the window fills them for the "
     "chosen trip type and vehicle (none: the window's start-up state), each item with its row, id, text, "
     "weight and colour.",
     kOfferedOptions, "", 0, 0, Offered},
    {"player", "the trip player a selection installs",
     "Prints one line: the file name of the trip player that the selection installs, a tab, and its name "
     "on the card (empty for a platform that deploys none).",
     kPlayerOptions, "", 0, 0, Player},
    {"install", "install a selection onto a memory card",
     "Runs the whole installation onto the card whose root folder is DIR, exactly as the window's Install "
     "button does, and prints the text of the window's result message. Exits with 1 when the installation "
     "fails. With --dry-run it writes nothing and prints the plan as one JSON document: whether it fits, "
     "the bytes it copies, needs and finds free, and every card operation in order with its step, error "
     "code, operation, card-relative path, source and bytes (exit 1 when the installation would fail). "
     "Where UDisks2 can check the card's filesystem, it is checked first (unmounted and mounted again, "
     "never by force) and problems stop the installation before anything is written: --repair repairs "
     "them first, --no-check skips the check. DIR may also be the device of a card nobody mounted.",
     kInstallOptions, "", 0, 0, RunInstallCommand},
    {"check-data", "the Data files the offered selections need that are missing",
     "Checks the program folder's Data folder against the files that the selections the lists offer copy "
     "from it, and prints the Data folder and the missing files (Data-relative, sorted). Exits with 1 when "
     "any is missing, as when the vendor's Data folder is not there at all.",
     kCheckDataOptions, "", 0, 0, RunCheckDataCommand},
    {"version", "version information of a program file",
     "Reads ProductName and FileVersion from the version information of a Windows executable or of one "
     "of NorvelSetup's own programs, without running it.",
     kNoOptions, "FILE", 1, 1, RunVersionCommand},
    {"read-card", "what a card's Trip.ini pre-selects",
     "Prints what choosing the card whose root folder is DIR in the drive list pre-selects on a freshly "
     "started window: the card-relative path of the Trip.ini read, and the trip type, vehicle, navigation "
     "device and key kit (null where nothing is selected).",
     kReadCardOptions, "", 0, 0, RunReadCardCommand},
    {"restore-code", "what an install code selects",
     "Prints what the install-code restore selects on a freshly started window, in the shape of read-card "
     "without the file. Input that the restore dialog refuses is refused with the dialog's message.",
     kNoOptions, "FIRST SECOND THIRD", 3, 3, RunRestoreCodeCommand},
    {"check-updates", "run the update check against the download base",
     "Runs the update check against the configured download base and prints whether an update is "
     "available and the update base address. A description file that cannot be fetched or read means no "
     "update, as it does for the window.",
     kAppFolderOptions, "", 0, 0, RunCheckUpdatesCommand},
    {"notice", "load the notice board as the window does at start",
     "Runs the notice board's loading step against the configured download base, after the update check as "
     "at start-up, and prints the notice base address, the tiles' links, the five text lines, whether the "
     "line is shown and the pictures then in the picture store.",
     kAppFolderOptions, "", 0, 0, RunNoticeCommand},
    {"manual", "the installation manual's page for a selection",
     "Prints the page that the installation manual shows for the selection: title, vehicle and navigation "
     "lines, wiring picture and heading, cable and connection pictures, set-up text, notes and product page.",
     kManualOptions, "", 0, 0, RunManualCommand},
    {"drives", "the drive list as the window shows it",
     "Prints the drive list as the window shows it, in its order: each entry's display name, mount point "
     "(null for a card that is not mounted yet), device, label, filesystem, size, free space (null when "
     "not mounted), and whether it is removable and a system disk. Cards that are not mounted come from "
     "UDisks2 where it runs on the system bus; without it the list comes from the mount table.",
     kNoOptions, "", 0, 0, RunDrivesCommand},
    {"eject", "remove a memory card safely",
     "Removes the card that holds DIR safely, as the window's button does: flushes and unmounts its "
     "filesystems through UDisks2, then powers the drive off, ejects it or detaches the loop device. "
     "Prints the device and whether it was ejected; exits with 1 and a reason when the card is busy, the "
     "removal is refused or the card cannot be removed through UDisks2.",
     kEjectOptions, "", 0, 0, RunEjectCommand},
    {"check-card", "check a memory card's filesystem through UDisks2",
     "Checks the filesystem of the card that DIR names (its mount point, or the device of a card nobody "
     "mounted) through UDisks2, unmounting it first and mounting it again where it was mounted; a card in "
     "use is left as it is. With --repair, repairs what the check found and checks again. Prints the "
     "device, the filesystem, whether it was checked, whether it is clean, whether it was repaired and "
     "the reason; exits with 0 when the card is clean, 1 when problems remain or it is in use, 2 when it "
     "cannot be checked (no UDisks2, a filesystem UDisks2 cannot check, a plain folder).",
     kCheckCardOptions, "", 0, 0, RunCheckCardCommand},
};

}  // namespace

// Gives code outside the unnamed namespace a view of the table without copying it. The table has
// static storage, so the span and pointers into it stay valid for the whole run.
std::span<const CommandRow> Commands() {
    return kCommands;
}

// Compares whole names with case, so "Install" or "inst" does not find "install". The result
// points into the caller's table and is null for an unknown name; if a name stood there twice, the
// first row would win.
const CommandRow* FindCommand(std::span<const CommandRow> commands, std::string_view name) {
    for (const CommandRow& command : commands) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

// Handles the program-wide switches first, then looks up the command, parses the remaining words
// against its row and runs it. The switches count only as the first word: in "install --version"
// the second word goes to ParseArgs as an option of install.
int Run(int argc, char** argv) {
    // Must come before argv[1] is read, since without arguments that entry is the null pointer
    // that ends argv.
    if (argc < 2) {
        return BadArguments(std::string("no command given; run '") + kProgramName + " --help'");
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        std::cout << ProgramHelp(Commands());
        return kOk;
    }
    // Not the same as the version command without dashes, which reads the version information of
    // the file it is given; this prints the program's own.
    if (first == "--version") {
        std::cout << VersionText(NORVEL_VERSION);
        return kOk;
    }
    // Used by the build to write the manual page and the completion script from this same table.
    if (first == "--print-man-page") {
        std::cout << ManPage(Commands(), NORVEL_VERSION);
        return kOk;
    }
    if (first == "--print-bash-completion") {
        std::cout << BashCompletion(Commands());
        return kOk;
    }
    const CommandRow* command = FindCommand(Commands(), first);
    if (command == nullptr) {
        return BadArguments("unknown command \"" + first + "\"; run '" + kProgramName + " --help'");
    }
    std::string error;
    // The 2 is the index of the first word to parse, after the program name and the command name.
    // For "restore-code 1 2 3" parsing thus starts at "1".
    const auto args = ParseArgs(*command, 2, argc, argv, error);
    if (!args) {
        return BadArguments(error);
    }
    // Tested before the command runs, so "install --help" prints the help and touches no card.
    if (args->help) {
        std::cout << CommandHelp(*command);
        return kOk;
    }
    // The command's return value passes through main unchanged and becomes the exit status, which
    // is how check-card can report 2 as well as 0 and 1.
    return command->run(*args);
}

}  // namespace norvel::cli

int main(int argc, char** argv) {
    // Whatever a command lets escape ends it with a message and the status of a failed operation,
    // not with an abort.
    try {
        return norvel::cli::Run(argc, argv);
    } catch (const std::exception& e) {
        // Errors go to standard error, which keeps them out of the JSON that commands print on
        // standard output.
        std::cerr << norvel::cli::kProgramName << ": " << e.what() << '\n';
    } catch (...) {
        // Something thrown that does not derive from std::exception has no what() to print, hence
        // the fixed text.
        std::cerr << norvel::cli::kProgramName << ": the command failed\n";
    }
    // Reached only after one of the handlers, since the try block itself returns.
    return norvel::cli::kFailed;
}
