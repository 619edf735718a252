#include "install/PlanSpace.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norvel {

namespace fs = std::filesystem;

namespace {

// Bytes of FAT or exFAT directory entries a name takes, at most: the short entry, the stream or
// checksum entry, and a long-name entry per 13 characters (a UTF-8 byte counts as a character).
std::uint64_t DirectoryEntryBytes(std::size_t nameLength) {
    return 32 * (2 + (nameLength + 12) / 13);
}

// The hidden name a copy is written under beside its destination: "." NAME ".XXXXXX.norvel-tmp".
constexpr std::size_t kTempNameExtra = 1 + 1 + 6 + 11;

// The card's space as the runner uses it, op by op, from the card as it was read: a folder is made,
// a file deleted or moved off the card at once; a copy or write takes its clusters beside the file
// it replaces, which gives its own back only when the batch goes into place (at the end, or before
// an op marked commitBefore); the navigation program's saved copy and the launcher go into place
// together, right away. Where folders grow by clusters, every cluster's worth of new entries beyond
// a folder's first counts a cluster.
//
// Without `free`: the peak, every copy beside its old file. With it: the copies that do not fit are
// placed in batches, and failing that overwritten in place, as marked in the ops; nothing when even
// that does not fit.
class SpaceWalk {
  public:
    SpaceWalk(std::uint64_t cluster, bool directoriesInClusters, std::optional<std::uint64_t> free)
        : cluster_(cluster), directoriesInClusters_(directoriesInClusters), free_(free) {}

    std::optional<std::uint64_t> Walk(std::vector<CardOp>& ops) {
        for (std::size_t i = 0; i < ops.size(); ++i) {
            CardOp& op = ops[i];
            op.commitBefore = false;
            op.inPlace = false;
            bool fitted = true;
            switch (op.kind) {
                case CardOpKind::kMkdir:
                    fitted = Take(static_cast<std::int64_t>(op.added) + Entries(op.path, false, true, true));
                    break;
                case CardOpKind::kDelete:
                case CardOpKind::kMove:
                    used_ -= static_cast<std::int64_t>(op.freed);
                    break;
                case CardOpKind::kCopy:
                case CardOpKind::kWrite:
                    if (i + 1 < ops.size() && ops[i + 1].afterMove) {
                        fitted = ReplaceHost(op, ops[i + 1]);
                        ++i;
                    } else {
                        fitted = Write(op);
                    }
                    break;
            }
            if (!fitted) {
                return std::nullopt;
            }
            peak_ = std::max(peak_, used_);
        }
        return static_cast<std::uint64_t>(peak_);
    }

  private:
    std::int64_t ClustersOf(std::uint64_t bytes) const {
        return static_cast<std::int64_t>((bytes + cluster_ - 1) / cluster_);
    }

    // The clusters the folder of `file` grows by for its temporary name and, when `named`, its own.
    std::int64_t Entries(const fs::path& file, bool temp, bool named, bool take) {
        if (!directoriesInClusters_) {
            return 0;
        }
        const std::size_t length = file.filename().string().size();
        const std::string folder = file.parent_path().lexically_normal().string();
        const std::uint64_t before = entryBytes_[folder];
        const std::uint64_t after = before + (temp ? DirectoryEntryBytes(length + kTempNameExtra) : 0) +
                                    (named ? DirectoryEntryBytes(length) : 0);
        if (take) {
            entryBytes_[folder] = after;
        }
        // The first cluster is the one a new folder was counted with, or an old folder's own, whose
        // entries of earlier installations are free again.
        const auto beyondFirst = [&](std::uint64_t bytes) {
            return std::max<std::int64_t>(ClustersOf(bytes) - 1, 0);
        };
        return (beyondFirst(after) - beyondFirst(before)) * static_cast<std::int64_t>(cluster_);
    }

    bool Fits(std::int64_t more) const { return !free_ || used_ + more <= static_cast<std::int64_t>(*free_); }

    bool Take(std::int64_t more) {
        if (!Fits(more)) {
            return false;
        }
        used_ += more;
        return true;
    }

    // The program's saved copy and the launcher renamed over it, into place together.
    bool ReplaceHost(const CardOp& saved, CardOp& launcher) {
        launcher.commitBefore = launcher.inPlace = false;
        const std::int64_t more = static_cast<std::int64_t>(saved.added + launcher.added) +
                                  Entries(saved.path, true, true, true) +
                                  Entries(launcher.path, true, false, true);
        if (!Take(more)) {
            return false;
        }
        peak_ = std::max(peak_, used_);
        used_ -= static_cast<std::int64_t>(launcher.freed);
        return true;
    }

    bool Write(CardOp& op) {
        const bool named = !op.inPlaceAdds.has_value();
        std::int64_t more = static_cast<std::int64_t>(op.added) + Entries(op.path, true, named, false);
        if (!Fits(more) && pendingFreed_ > 0) {
            op.commitBefore = true;
            used_ -= pendingFreed_;
            pendingFreed_ = 0;
        }
        if (!Fits(more) && op.inPlaceAdds) {
            op.inPlace = true;
            more = static_cast<std::int64_t>(*op.inPlaceAdds);
        } else {
            Entries(op.path, true, named, true);
            pendingFreed_ += static_cast<std::int64_t>(op.freed);
        }
        return Take(more);
    }

    std::uint64_t cluster_;
    bool directoriesInClusters_;
    std::optional<std::uint64_t> free_;
    std::int64_t used_ = 0;
    std::int64_t peak_ = 0;
    std::int64_t pendingFreed_ = 0;
    std::map<std::string, std::uint64_t> entryBytes_;  // entries added per folder
};

}  // namespace

void CountPlanSpace(InstallPlan& plan, bool directoriesInClusters) {
    plan.bytesNeeded =
        SpaceWalk(plan.clusterBytes, directoriesInClusters, std::nullopt).Walk(plan.ops).value_or(0);
    plan.fitsInBatches = false;
    if (plan.spaceKnown && plan.bytesNeeded > plan.bytesFree) {
        std::vector<CardOp> batched = plan.ops;
        if (SpaceWalk(plan.clusterBytes, directoriesInClusters, plan.bytesFree).Walk(batched)) {
            plan.ops = std::move(batched);
            plan.fitsInBatches = true;
        }
    }
}

}  // namespace norvel
