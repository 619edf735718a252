// check-card, and what install takes from it: the check of a card's filesystem through UDisks2, as
// the window does it before an installation.
#include <sys/stat.h>

#include <iostream>
#include <string>

#include "cli/Commands.h"
#include "cli/Common.h"
#include "cli/Help.h"
#include "install/CardCheck.h"

namespace norvel::cli {

namespace {

bool IsFolderOrDevice(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode));
}

Json OrNull(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

}  // namespace

std::optional<CardCheckRequest> CheckRequestOf(const Args& args, std::string& error) {
    const bool repair = args.options.contains("repair");
    const bool skip = args.options.contains("no-check");
    if (repair && skip) {
        error = "--repair and --no-check exclude each other";
        return std::nullopt;
    }
    CardCheckRequest request;
    request.skip = skip;
    if (repair) {
        request.repair = [] { return true; };
    }
    return request;
}

int RunCheckCardCommand(const Args& args) {
    const auto card = args.options.find("card");
    if (card == args.options.end()) {
        return BadArguments("check-card needs --card DIR");
    }
    if (!IsFolderOrDevice(card->second)) {
        return BadArguments("card folder \"" + card->second + "\" does not exist");
    }
    const bool repair = args.options.contains("repair");
    const CardCheck check =
        CheckCard(card->second, repair ? RepairQuestion([] { return true; }) : RepairQuestion(), false);
    Print(Json{{"device", OrNull(check.device)},
               {"filesystem", OrNull(check.filesystem)},
               {"checked", check.checked},
               {"clean", check.clean ? Json(*check.clean) : Json(nullptr)},
               {"repaired", check.repaired},
               {"reason", OrNull(check.reason)}});
    if (CardCheckStops(check)) {
        return kFailed;
    }
    if (!check.checked) {
        std::cerr << kProgramName << ": the card cannot be checked: " << check.reason << '\n';
        return kBadArguments;
    }
    return kOk;
}

}  // namespace norvel::cli
