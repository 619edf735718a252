/*
 * Puts a filesystem check through UDisks2 in front of an installation. CheckCard turns its
 * argument into a place, matches that against the service's blocks, unmounts the block if it is
 * mounted, checks it and mounts it again, gathering all findings in one CardCheck.
 * RunCheckedInstallJob lets CardCheckStops judge that result, then either hands its text on to
 * RunInstallJob or ends with an error and a log record of its own. The card may come back at
 * another mount point, so the installation root is taken from the CardCheck first.
 */
#include "install/CardCheck.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "install/InstallCode.h"
#include "install/InstallLog.h"
#include "install/InstallResultText.h"
#include "platform/UDisks.h"
#include "platform/UDisksCheck.h"

namespace norvel {

namespace {

// The card argument as the service's blocks are matched against it; nothing for what is neither a
// folder nor a block device.
std::optional<CardPlace> PlaceOf(const std::string& card, std::string& why) {
    // stat follows links, so a link to a device node counts as the device it leads to.
    struct stat st {};
    if (::stat(card.c_str(), &st) != 0) {
        why = card + " does not exist";
        return std::nullopt;
    }
    CardPlace place;
    if (S_ISBLK(st.st_mode)) {
        place.device = true;
        // st_rdev is the number of the device the node stands for; st_dev would be that of the
        // filesystem holding the node.
        place.deviceNumber = st.st_rdev;
        place.path = card;
        return place;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = card + " is neither a folder nor a device";
        return std::nullopt;
    }
    // The mount table names mount points canonically.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(card.c_str(), nullptr), &std::free);
    place.deviceNumber = st.st_dev;
    // When realpath fails the path stays as it was given, and the device number still describes
    // the place.
    place.path = real ? real.get() : card;
    return place;
}

// The callback is optional, and calling an empty std::function would throw.
void Report(const InstallProgressCallback& progress) {
    if (progress) {
        InstallProgress p;
        p.stage = InstallStage::kCheck;
        progress(p);
    }
}

// Runs Check (or Repair) and notes what the service said; false when it gave no answer.
bool RunCheck(const UDisksBlock& block, FilesystemCheck what, CardCheck& check, bool& answer) {
    const UDisksResult r = CheckThroughUDisks(block, what, answer);
    if (r.outcome == UDisksOutcome::kDone) {
        return true;
    }
    // Up to three runs and a failed mount can each add a reason, so they are joined with "; "
    // instead of replacing one another.
    if (!check.reason.empty()) {
        check.reason += "; ";
    }
    check.reason += r.reason;
    return false;
}

// Check, and where it finds problems and the user agrees, Repair and Check again: the second check
// decides, since a repair may report an error after correcting (fsck.fat does).
void CheckUnmounted(const UDisksBlock& block, const RepairQuestion& repair, CardCheck& check,
                    const InstallProgressCallback& progress) {
    bool clean = false;
    if (!RunCheck(block, FilesystemCheck::kCheck, check, clean)) {
        return;
    }
    check.checked = true;
    check.clean = clean;
    // The order of the tests matters: a clean card asks nothing, and an empty `repair` must not be
    // called.
    if (clean || !repair || !repair()) {
        return;
    }
    Report(progress);
    bool repaired = false;
    RunCheck(block, FilesystemCheck::kRepair, check, repaired);
    check.repaired = true;
    if (RunCheck(block, FilesystemCheck::kCheck, check, clean)) {
        check.clean = clean;
    } else {
        // The first check's answer describes the card before the repair, so it is dropped when the
        // second check gives none.
        check.clean.reset();
        check.checked = false;
    }
}

}  // namespace

CardCheck CheckCard(const std::string& card, const RepairQuestion& repair, bool mount,
                    const InstallProgressCallback& progress) {
    CardCheck check;
    const std::optional<CardPlace> place = PlaceOf(card, check.reason);
    std::vector<UDisksBlock> blocks;
    if (!place || !QueryUDisksBlocks(blocks, &check.reason)) {
        return check;
    }
    const CheckTarget target = FindCheckTarget(blocks, *place);
    if (target.block == nullptr) {
        check.reason = target.why;
        return check;
    }
    const UDisksBlock& block = *target.block;
    check.device = block.device;
    check.filesystem = block.fsType;
    // Taken from the query made before the unmount; it decides below whether the card has to be
    // mounted again.
    const bool wasMounted = !block.mountPoints.empty();
    // Asked first, so that a card the service cannot check is not unmounted for nothing.
    if (const UDisksResult can = CanCheckThroughUDisks(block.fsType); can.outcome != UDisksOutcome::kDone) {
        // Only these two outcomes end the check here. After any other failure the check is still
        // tried, and its own result counts.
        if (can.outcome == UDisksOutcome::kNotSupported || can.outcome == UDisksOutcome::kNoService) {
            check.reason = can.reason;
            return check;
        }
    }
    Report(progress);
    if (wasMounted) {
        const UDisksResult unmounted = UnmountThroughUDisks(block);
        if (unmounted.outcome != UDisksOutcome::kDone) {
            // Only a busy card stops the installation. Any other failed unmount leaves `busy` and
            // `checked` false, which CardCheckStops lets pass.
            check.busy = unmounted.outcome == UDisksOutcome::kBusy;
            check.reason = unmounted.reason;
            return check;
        }
    }
    CheckUnmounted(block, repair, check, progress);
    // A card nobody mounted that the check stops stays as it was.
    if (wasMounted || (mount && !CardCheckStops(check))) {
        const UDisksResult mounted = MountThroughUDisks(block.device);
        if (mounted.outcome == UDisksOutcome::kDone) {
            check.mountPoint = mounted.mountPoint;
        } else {
            check.reason += (check.reason.empty() ? "" : "; ") + mounted.reason;
        }
    }
    return check;
}

bool CardCheckStops(const CardCheck& check) {
    // `clean` is an optional: an empty one is not equal to false, so only a definite answer that
    // problems remain stops the installation.
    return check.busy || (check.checked && check.clean == false);
}

std::string CardCheckText(const CardCheck& check) {
    // For a block /dev/sdb1 of type vfat this gives " (/dev/sdb1, vfat)", and nothing when no
    // block was found.
    const std::string card =
        check.device.empty() ? std::string() : " (" + check.device + ", " + check.filesystem + ")";
    const std::string besides = check.reason.empty() ? std::string() : " [" + check.reason + "]";
    // Busy is tested first because a busy card is also unchecked and would otherwise get the
    // general text below.
    if (check.busy) {
        return "카드를 사용하고 있어서 검사하지 못했습니다" + card + besides;
    }
    if (!check.checked) {
        return "검사하지 않았습니다" + card + " (" +
               (check.reason.empty() ? "UDisks2가 검사하지 않았습니다" : check.reason) + ")";
    }
    if (check.clean == true) {
        return (check.repaired ? "오류를 고쳤습니다" : "이상 없음") + card + besides;
    }
    return (check.repaired ? "오류를 고친 뒤에도 오류가 남아 있습니다"
                           : "오류가 있습니다 (고치지 않았습니다)") +
           card + besides;
}

InstallResult RunCheckedInstallJob(const SelectionState& state, const std::filesystem::path& appFolder,
                                   const std::string& card, int& errorCode, const CardCheckRequest& request,
                                   const InstallProgressCallback& progress) {
    if (request.skip) {
        return RunInstallJob(state, appFolder, card, errorCode, progress,
                             "검사하지 않았습니다 (검사하지 않도록 했습니다)");
    }
    // `mount` is true because a card given as a device needs a folder to install into.
    const CardCheck check = CheckCard(card, request.repair, true, progress);
    if (!CardCheckStops(check)) {
        const std::filesystem::path root =
            check.mountPoint.empty() ? std::filesystem::path(card) : std::filesystem::path(check.mountPoint);
        return RunInstallJob(state, appFolder, root, errorCode, progress, CardCheckText(check));
    }
    errorCode = kCardCheckCode;
    InstallResult result;
    result.code = kCardCheckCode;
    result.message = check.busy
                         ? "카드를 아직 사용하고 있어서 검사할 수 없습니다."
                           " 카드의 파일을 열어 둔 프로그램을 닫고 다시 시도해 주세요.\n\n에러코드 : " +
                               std::to_string(kCardCheckCode)
                         : InstallResultMessage(false, kCardCheckCode);
    result.details.step = "check card";
    result.details.file = check.device;
    result.details.reason = CardCheckText(check);
    // The record is built from result.details, so the details have to be filled in before this.
    result.logged = AppendInstallLog(MakeInstallLogRecord(state, card, false, result.code, result.details));
    return result;
}

}  // namespace norvel
