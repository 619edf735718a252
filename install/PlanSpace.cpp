#include "install/PlanSpace.h"

#include <map>
#include <string>

#include "install/card/CardFilesystem.h"
#include "install/card/PreparedFile.h"

namespace norvel {

namespace fs = std::filesystem;

namespace {

// Bytes of FAT or exFAT directory entries a name takes, at most: the short entry, the stream or
// checksum entry, and a long-name entry per 13 characters (a UTF-8 byte counts as a character).
std::uint64_t DirectoryEntryBytes(std::size_t nameLength) {
    return 32 * (2 + (nameLength + 12) / 13);
}

// The entries a folder receives while the installation runs, in bytes of FAT or exFAT entries. The
// old entries of an earlier installation stay beside the new ones until the renames, so nothing
// of a folder's slack is counted as free: each folder that receives entries grows by a cluster at
// least, and by a cluster for every cluster's worth of them.
class FolderGrowth {
  public:
    void Add(const fs::path& entry, std::size_t nameLength) {
        bytes_[entry.parent_path().lexically_normal().string()] += DirectoryEntryBytes(nameLength);
    }
    std::uint64_t Clusters(std::uint64_t cluster) const {
        std::uint64_t total = 0;
        for (const auto& [folder, bytes] : bytes_) {
            total += RoundUp(bytes, cluster);
        }
        return total;
    }

  private:
    std::map<std::string, std::uint64_t> bytes_;
};

}  // namespace

void CountPlanSpace(InstallPlan& plan) {
    FolderGrowth growth;
    std::uint64_t need = 0;
    for (const CardOp& op : plan.ops) {
        const std::size_t length = op.path.filename().string().size();
        switch (op.kind) {
            case CardOpKind::kMkdir:
                need += op.added;
                growth.Add(op.path, length);
                break;
            case CardOpKind::kCopy:
            case CardOpKind::kWrite:
                need += op.added;
                growth.Add(op.path, length + PreparedNameExtra());
                growth.Add(op.path, length);
                break;
            case CardOpKind::kMove:
                // A rename on the card writes the new name beside the old one; a move off the card
                // only gives back.
                if (!op.offCard) {
                    growth.Add(op.path, length);
                }
                break;
            case CardOpKind::kDelete:
                break;
        }
    }
    plan.bytesNeeded = need + (plan.foldersTakeClusters ? growth.Clusters(plan.clusterBytes) : 0);
}

}  // namespace norvel
