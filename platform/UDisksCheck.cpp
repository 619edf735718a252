/*
 * Picks the filesystem to check out of a block list and sorts a refused call's error name and
 * message into an outcome, with no bus traffic. FindCheckTarget settles on one block first and
 * applies its tests to that block alone, so the caller gets either a pointer or a reason.
 * UDisksErrorOutcome returns at its first match, so the order of its tests decides when name and
 * message point different ways.
 */
#include "platform/UDisksCheck.h"

#include <algorithm>

namespace norvel {

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

// The returned `block` points into `blocks`, so that vector must outlive the target and stay
// unchanged while it is used.
CheckTarget FindCheckTarget(const std::vector<UDisksBlock>& blocks, const CardPlace& place) {
    CheckTarget target;
    // A folder matches by number only, since its path names no device node; a device may also
    // match by path.
    const auto found = std::find_if(blocks.begin(), blocks.end(), [&](const UDisksBlock& b) {
        return place.device ? b.deviceNumber == place.deviceNumber || b.device == place.path
                            : b.deviceNumber == place.deviceNumber;
    });
    if (found == blocks.end()) {
        target.why = place.device ? "UDisks2 does not know " + place.path
                                  : place.path + " is on no filesystem UDisks2 knows";
        return target;
    }
    if (!found->hasFilesystem) {
        target.why = found->device + " holds no filesystem UDisks2 can mount";
        return target;
    }
    if (found->hintSystem) {
        target.why = "UDisks2 counts " + found->device + " as a system disk";
        return target;
    }
    // A folder below a card's root, or a folder given as a card, is not the card: checking would
    // unmount a filesystem the user did not name.
    if (!place.device && std::find(found->mountPoints.begin(), found->mountPoints.end(), place.path) ==
                             found->mountPoints.end()) {
        target.why = place.path + " is not where a card is mounted";
        return target;
    }
    target.block = &*found;
    return target;
}

UDisksOutcome UDisksErrorOutcome(const std::string& errorName, const std::string& message) {
    // Message text goes first: a NotSupported error whose message says "is mounted" gives kBusy.
    if (Contains(message, "if mounted") || Contains(message, "is mounted")) {
        return UDisksOutcome::kBusy;
    }
    if (errorName == "org.freedesktop.UDisks2.Error.NotSupported" || Contains(message, "not supported")) {
        return UDisksOutcome::kNotSupported;
    }
    if (errorName == "org.freedesktop.UDisks2.Error.DeviceBusy") {
        return UDisksOutcome::kBusy;
    }
    // The prefix test also takes the longer names that begin with NotAuthorized, such as
    // NotAuthorizedDismissed.
    if (errorName.rfind("org.freedesktop.UDisks2.Error.NotAuthorized", 0) == 0 ||
        errorName == "org.freedesktop.DBus.Error.AccessDenied" ||
        errorName == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired") {
        return UDisksOutcome::kRefused;
    }
    if (errorName == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        errorName == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        errorName == "org.freedesktop.DBus.Error.NoReply" ||
        errorName == "org.freedesktop.DBus.Error.Timeout") {
        return UDisksOutcome::kNoService;
    }
    return UDisksOutcome::kFailed;
}

}  // namespace norvel
