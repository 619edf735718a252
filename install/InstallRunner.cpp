#include "install/InstallRunner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "install/InstallResultText.h"
#include "install/card/CardEntryOps.h"
#include "install/card/CardFilesystem.h"
#include "install/card/CardMoves.h"
#include "install/card/CardReads.h"

namespace norvel {

namespace fs = std::filesystem;

namespace {

// `file`, relative to `dataDir`, when it lies there and is no regular file: the vendor's Data folder
// lacks it. Empty otherwise.
fs::path MissingDataFile(const fs::path& dataDir, const fs::path& file) {
    const fs::path relative = file.lexically_relative(dataDir);
    if (dataDir.empty() || relative.empty() || *relative.begin() == "..") {
        return {};
    }
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? fs::path() : relative;
}

}  // namespace

InstallOutcome InstallRunner::Run(const CardRoot& card, const InstallPlan& plan,
                                  const InstallProgressCallback& progress, bool verify) {
    InstallRunner runner(card, plan, progress);
    bool ok = runner.Execute();
    runner.RemoveMadeInTemp();
    if (ok && verify) {
        ok = runner.VerifyWritten();
    }
    return InstallOutcome{ok, runner.code_, std::move(runner.details_)};
}

InstallRunner::InstallRunner(const CardRoot& card, const InstallPlan& plan,
                             const InstallProgressCallback& progress)
    : card_(card), plan_(plan), progress_(progress) {
    current_.bytesPlanned = plan.bytesToCopy;
}

bool InstallRunner::Fail(int code) {
    code_ = code;
    details_.step = step_;
    details_.file = stepFile_;
    details_.source = stepSource_;
    details_.reason.clear();
    details_.error = stepError_;
    details_.missingDataFile =
        MissingDataFile(plan_.dataFolder, stepSource_.empty() ? stepFile_ : stepSource_);
    return false;
}

void InstallRunner::Step(std::string_view step, const fs::path& file, const fs::path& source) {
    step_ = std::string(step);
    stepFile_ = file;
    stepSource_ = source;
    stepError_ = 0;
    errno = 0;
}

void InstallRunner::Report(InstallStage stage, const fs::path& file) {
    current_.stage = stage;
    current_.file.clear();
    if (!file.empty()) {
        const std::optional<fs::path> relative = card_.Relative(file);
        current_.file = relative ? fs::path(relative->generic_string()) : file;
    }
    if (progress_) {
        progress_(current_);
    }
}

void InstallRunner::EnterStage(InstallStage stage) {
    // Every stage up to this one is announced once, also those without a card operation.
    while (!stageEntered_ || current_.stage < stage) {
        const InstallStage next = !stageEntered_
                                      ? InstallStage::kLaunchers
                                      : static_cast<InstallStage>(static_cast<int>(current_.stage) + 1);
        stageEntered_ = true;
        Report(next);
    }
}

bool InstallRunner::Barrier() {
    // Where syncfs reaches the card one call makes everything durable; elsewhere each file was
    // flushed when written, and the folders whose entries changed are flushed here.
    if (syncfsReaches_) {
        return SyncFilesystem(card_);
    }
    bool ok = true;
    for (const fs::path& folder : renamedFolders_) {
        ok = SyncFolderOf(card_, folder / "x") && ok;
    }
    renamedFolders_.clear();
    return ok;
}

void InstallRunner::Placed(const CardOp& op) {
    renamedFolders_.insert(op.path.parent_path());
    std::optional<std::string> text;
    if (op.kind == CardOpKind::kWrite) {
        text = op.text;
    }
    for (WrittenFile& w : written_) {
        if (w.file == op.path) {
            w.source = op.source;
            w.text = std::move(text);
            return;
        }
    }
    written_.push_back({op.path, op.source, std::move(text)});
}

InstallRunner::OpResult InstallRunner::Failed(int code) {
    const int error = errno;
    return {false, code, error};
}

bool InstallRunner::FailOp(const CardOp& op, const OpResult& result) {
    Step(op.step, op.path, op.source);
    stepError_ = result.error;
    Fail(result.code != 0 ? result.code : op.code);
    if (result.code == kCardFullCode && plan_.spaceKnown) {
        details_.reason = CardRoomText(plan_.bytesNeeded, plan_.bytesFree);
    }
    return false;
}

bool InstallRunner::Execute() {
    syncfsReaches_ = SyncfsReachesCard(card_);
    if (!PrepareAll()) {
        Abandon();
        return false;
    }
    EnterStage(InstallStage::kFiles);
    Report(InstallStage::kFlush);
    // The data of every prepared file is durable before any of them takes its real name.
    Step("flush", plan_.driveRoot);
    if (!prepared_.empty() && !Barrier()) {
        stepError_ = errno;
        Abandon();
        return Fail(kFlushFailedCode);
    }
    const bool committed = CommitAll();
    const bool flushed = FinalFlush();
    if (!committed) {
        return false;
    }
    if (!flushed) {
        return Fail(kFlushFailedCode);
    }
    if (plan_.failsAtEnd) {
        if (plan_.failCode == kNoInstallCode) {
            return false;
        }
        Step(plan_.failStep, plan_.failFile, plan_.failSource);
        stepError_ = plan_.failErrno;
        return Fail(plan_.failCode);
    }
    return true;
}

// The first phase: folders made and new files written beside their destinations, in the plan's
// order; deletions and moves wait for the commit. An op whose failure is ignored is left out, unless
// the card is full.
bool InstallRunner::PrepareAll() {
    for (std::size_t i = 0; i < plan_.ops.size(); ++i) {
        const CardOp& op = plan_.ops[i];
        EnterStage(op.stage);
        const OpResult result = PrepareOp(i);
        if (!result.done && (op.code != 0 || result.code == kCardFullCode)) {
            return FailOp(op, result);
        }
    }
    return true;
}

InstallRunner::OpResult InstallRunner::PrepareOp(std::size_t index) {
    const CardOp& op = plan_.ops[index];
    switch (op.kind) {
        case CardOpKind::kMkdir: {
            Report(op.stage, op.path);
            errno = 0;
            if (!EnsureFolder(card_, op.path, !syncfsReaches_)) {
                return Failed(errno == ENOSPC || errno == EDQUOT ? kCardFullCode : 0);
            }
            madeFolders_.push_back(op.path);
            return {};
        }
        case CardOpKind::kCopy:
        case CardOpKind::kWrite:
            return PrepareFile(index);
        case CardOpKind::kDelete:
        case CardOpKind::kMove:
            return {};
    }
    return {};
}

InstallRunner::OpResult InstallRunner::PrepareFile(std::size_t index) {
    const CardOp& op = plan_.ops[index];
    Report(op.stage, op.path);
    const std::uint64_t before = current_.bytesDone;
    CopyProgress bytes;
    if (progress_) {
        bytes = [this, before](std::uint64_t done) {
            current_.bytesDone = before + done;
            progress_(current_);
        };
    }
    const PrepareOptions options{op.replace, !syncfsReaches_, op.keepMode};
    PreparedFile file;
    errno = 0;
    const PrepareResult result = op.kind == CardOpKind::kWrite
                                     ? PrepareText(card_, op.text, op.path, options, file)
                                     : PrepareCopy(card_, op.source, op.path, options, bytes, file);
    if (result == PrepareResult::kNoRoom) {
        // Some FUSE drivers answer a full card with EPERM, or with nothing at all.
        errno = errno == 0 || errno == EPERM ? ENOSPC : errno;
        return Failed(kCardFullCode);
    }
    if (result != PrepareResult::kDone) {
        return Failed(0);
    }
    current_.bytesDone = before + op.bytes;
    if (op.kind == CardOpKind::kWrite && progress_) {
        progress_(current_);
    }
    prepared_.emplace(index, std::move(file));
    return {};
}

// Takes back what the first phase made: the temporary files, and the folders this run made (the
// innermost first; only empty ones go), so that the card is as it was.
void InstallRunner::Abandon() {
    DiscardFrom(0);
    for (auto folder = madeFolders_.rbegin(); folder != madeFolders_.rend(); ++folder) {
        if (RemoveEmptyFolder(card_, *folder)) {
            renamedFolders_.insert(folder->parent_path());
        }
    }
    madeFolders_.clear();
    Barrier();
}

void InstallRunner::DiscardFrom(std::size_t index) {
    for (auto it = prepared_.lower_bound(index); it != prepared_.end(); it = prepared_.erase(it)) {
        DiscardPrepared(card_, it->second);
    }
}

// The second phase, in the plan's order. A failing step ends it; the files prepared for the steps
// after it are removed, and an old driver moved aside for a file that could not take its place is
// put back.
bool InstallRunner::CommitAll() {
    for (std::size_t i = 0; i < plan_.ops.size(); ++i) {
        const CardOp& op = plan_.ops[i];
        const OpResult result = CommitOp(i);
        if (!result.done && op.code != 0) {
            DiscardFrom(i);
            return FailOp(op, result);
        }
    }
    return true;
}

InstallRunner::OpResult InstallRunner::CommitOp(std::size_t index) {
    const CardOp& op = plan_.ops[index];
    const auto result = [](bool done) { return done ? OpResult{} : Failed(0); };
    switch (op.kind) {
        case CardOpKind::kMkdir:
            return {};
        case CardOpKind::kDelete:
            Report(InstallStage::kFlush, op.path);
            return result(DeleteFile(card_, op.path, !syncfsReaches_));
        case CardOpKind::kMove:
            Report(InstallStage::kFlush, op.path);
            if (op.offCard) {
                // Only drivers are moved off the card; the bound holds for the file the move opens,
                // whatever the plan saw at that name.
                const bool moved = MoveAside(card_, op.source, op.source.filename().string(), &madeInTemp_,
                                             false, kMaxDriverSize);
                if (moved) {
                    movedAside_[op.source] = madeInTemp_.back();
                }
                return result(moved);
            }
            if (MoveNoReplace(card_, op.source, op.path, !syncfsReaches_) != MoveResult::kMoved) {
                return result(false);
            }
            renamedFolders_.insert(op.path.parent_path());
            return {};
        case CardOpKind::kCopy:
        case CardOpKind::kWrite:
            return PlaceFile(index);
    }
    return {};
}

InstallRunner::OpResult InstallRunner::PlaceFile(std::size_t index) {
    const CardOp& op = plan_.ops[index];
    const auto file = prepared_.find(index);
    if (file == prepared_.end()) {
        return {};  // an op whose failure is ignored, left out when it was prepared
    }
    Report(InstallStage::kFlush, op.path);
    // The navigation program is durable under its saved name before the launcher takes its name.
    if (plan_.host && plan_.host->launcher == index && !Barrier()) {
        return Failed(kFlushFailedCode);
    }
    const bool placed = PlacePrepared(card_, file->second, op.replace);
    const OpResult failed = Failed(0);
    prepared_.erase(file);
    const auto aside = movedAside_.find(op.path);
    if (!placed) {
        if (aside != movedAside_.end()) {
            PutBack(op.path);
        }
        return failed;
    }
    if (aside != movedAside_.end()) {
        movedAside_.erase(aside);
    }
    if (plan_.host && plan_.host->saved == index) {
        // Its source is the name the launcher takes next: there is nothing to read it back against.
        renamedFolders_.insert(op.path.parent_path());
    } else {
        Placed(op);
    }
    return {};
}

// An old driver back in its place when its replacement could not take it. Should even that fail,
// it is kept in the temporary folder rather than removed with what the installation made there.
bool InstallRunner::PutBack(const fs::path& file) {
    const fs::path moved = movedAside_.at(file);
    movedAside_.erase(file);
    PreparedFile back;
    const PrepareOptions options{false, !syncfsReaches_, false};
    if (PrepareCopy(card_, moved, file, options, {}, back) == PrepareResult::kDone &&
        PlacePrepared(card_, back, false)) {
        renamedFolders_.insert(file.parent_path());
        return true;
    }
    std::erase(madeInTemp_, moved);
    return false;
}

// The barrier for the names; what was placed stays placed, also when it fails.
bool InstallRunner::FinalFlush() {
    Report(InstallStage::kFlush);
    Step("flush", plan_.driveRoot);
    const bool flushed = Barrier();
    if (!flushed) {
        stepError_ = errno;
    }
    details_.written.clear();
    for (const WrittenFile& w : written_) {
        details_.written.push_back(w.file);
    }
    return flushed;
}

void InstallRunner::RemoveMadeInTemp() {
    // The old drivers moved off the card, and the names reserved for them, are not needed once the
    // installation has ended.
    for (const fs::path& file : madeInTemp_) {
        ::unlink(file.c_str());
    }
    madeInTemp_.clear();
}

bool InstallRunner::VerifyWritten() {
    Report(InstallStage::kVerify);
    std::vector<std::filesystem::path> files;
    files.reserve(written_.size());
    for (const WrittenFile& w : written_) {
        files.push_back(w.file);
    }
    ReadBackQueue queue(card_, std::move(files));
    for (std::size_t i = 0; i < written_.size(); ++i) {
        const WrittenFile& w = written_[i];
        Step("read back", w.file, w.source);
        const ReadBack result =
            w.text ? queue.CompareWithText(i, *w.text) : queue.CompareWithSource(i, w.source);
        if (result == ReadBack::kSame) {
            continue;
        }
        stepError_ = errno;
        Fail(kVerifyFailedCode);
        if (result == ReadBack::kDiffers) {
            details_.reason = "카드에서 다시 읽은 내용이 쓴 내용과 다릅니다";
        }
        return false;
    }
    return true;
}

}  // namespace norvel
