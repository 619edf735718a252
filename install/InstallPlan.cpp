/*
 * Gives each kind of card operation a fixed lower-case word; a value outside the enumeration falls
 * past the switch and yields empty text.
 */
#include "install/InstallPlan.h"

namespace norvel {

std::string_view CardOpName(CardOpKind kind) {
    switch (kind) {
        case CardOpKind::kMkdir:
            return "mkdir";
        case CardOpKind::kMove:
            return "move";
        case CardOpKind::kCopy:
            return "copy";
        case CardOpKind::kWrite:
            return "write";
        case CardOpKind::kDelete:
            return "delete";
    }
    return "";
}

}  // namespace norvel
