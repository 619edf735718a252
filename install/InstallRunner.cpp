#include "install/InstallRunner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace norvel {

namespace fs = std::filesystem;

namespace {

bool NoRoom(int error) {
    return error == ENOSPC || error == EDQUOT;
}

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

bool InstallRunner::Prepare(std::size_t index, std::vector<Prepared>& pending) {
    const CardOp& op = plan_.ops[index];
    const fs::path folder = op.path.parent_path();
    if (cleanedFolders_.insert(folder).second) {
        RemoveCopyLeftovers(card_, folder);  // what a kill or a pulled card left there
    }
    Report(op.stage, op.path);
    const std::uint64_t before = current_.bytesDone;
    CopyProgress bytes;
    if (progress_) {
        bytes = [this, before](std::uint64_t done) {
            current_.bytesDone = before + done;
            progress_(current_);
        };
    }
    if (op.inPlace) {
        // The plan found no room for a copy beside this file.
        const bool ok = op.kind == CardOpKind::kWrite
                            ? OverwriteTextInPlace(card_, op.text, op.path)
                            : OverwriteFileInPlace(card_, op.source, op.path, bytes);
        if (!ok) {
            return NoRoom(errno) ? CardFull(pending) : false;
        }
        current_.bytesDone = before + op.bytes;
        Placed(op);
        return true;
    }
    Prepared p;
    p.op = index;
    const PrepareResult result =
        op.kind == CardOpKind::kWrite
            ? PrepareText(card_, op.text, op.path, op.replace, !syncfsReaches_, p.file)
            : PrepareCopy(card_, op.source, op.path, op.replace, !syncfsReaches_, bytes, p.file);
    if (result == PrepareResult::kNoRoom) {
        return CardFull(pending);
    }
    if (result != PrepareResult::kDone) {
        return false;
    }
    current_.bytesDone = before + op.bytes;
    if (op.kind == CardOpKind::kWrite && progress_) {
        progress_(current_);
    }
    pending.push_back(std::move(p));
    return true;
}

// No room for a copy after all, on a card that reports no size or was filled meanwhile: the copies
// not yet in place go, and so do the folders this installation made, so that the card is as it was
// unless something had to give way before.
bool InstallRunner::CardFull(std::vector<Prepared>& pending) {
    const int error = errno != 0 ? errno : ENOSPC;
    for (const Prepared& p : pending) {
        DiscardPrepared(card_, p.file);
    }
    pending.clear();
    for (auto folder = madeFolders_.rbegin(); folder != madeFolders_.rend(); ++folder) {
        if (RemoveEmptyFolder(card_, *folder)) {
            renamedFolders_.insert(folder->parent_path());
        }
    }
    madeFolders_.clear();
    stepError_ = error;
    Fail(kCardFullCode);
    commitFailed_ = true;  // the code is set
    return false;
}

bool InstallRunner::Commit(std::vector<Prepared>& pending, bool last) {
    // The data of every prepared file is durable before any of them takes its real name.
    if (!pending.empty() && !Barrier()) {
        const int error = errno;
        Step("flush", plan_.driveRoot);
        stepError_ = error;
        for (const Prepared& p : pending) {
            DiscardPrepared(card_, p.file);
        }
        pending.clear();
        return Fail(kFlushFailedCode);
    }
    bool ok = true;
    for (const Prepared& p : pending) {
        const CardOp& op = plan_.ops[p.op];
        if (!ok) {
            DiscardPrepared(card_, p.file);
            continue;
        }
        if (last) {
            Report(InstallStage::kFlush, op.path);
        }
        if (PlacePrepared(card_, p.file, op.replace)) {
            Placed(op);
        } else {
            const int error = errno;
            Step(op.step, op.path, op.source);
            stepError_ = error;
            ok = op.code == 0 || Fail(op.code);
        }
    }
    pending.clear();
    return ok;
}

// Puts the launcher in the place of the navigation program: the program is copied whole to its
// saved name, and the launcher, written whole beside it, is then renamed over it. Each is durable
// before the next step, so that whatever flush fails or is cut short, the name the head unit
// starts holds the program or the launcher, and the program is kept under one of the two names.
bool InstallRunner::ReplaceHostProgram(std::size_t copy) {
    std::vector<Prepared> prepared;
    for (std::size_t i : {copy, copy + 1}) {
        const CardOp& op = plan_.ops[i];
        Step(op.step, op.path, op.source);
        if (!Prepare(i, prepared) || prepared.size() != i - copy + 1) {
            if (commitFailed_) {
                return false;
            }
            stepError_ = errno;
            for (const Prepared& p : prepared) {
                DiscardPrepared(card_, p.file);
            }
            return Fail(op.code);
        }
    }
    return PlaceHostProgram(copy, prepared);
}

// The two prepared copies into place, the program's first.
bool InstallRunner::PlaceHostProgram(std::size_t copy, std::vector<Prepared>& prepared) {
    const CardOp& saved = plan_.ops[copy];
    const CardOp& launcher = plan_.ops[copy + 1];
    const auto discard = [&](std::size_t from) {
        for (std::size_t i = from; i < prepared.size(); ++i) {
            DiscardPrepared(card_, prepared[i].file);
        }
    };
    Step("flush", plan_.driveRoot);
    if (!Barrier()) {
        stepError_ = errno;
        discard(0);
        return Fail(kFlushFailedCode);
    }
    Step(saved.step, saved.path, saved.source);
    if (!PlacePrepared(card_, prepared[0].file, false)) {
        stepError_ = errno;
        discard(1);
        return Fail(saved.code);
    }
    renamedFolders_.insert(saved.path.parent_path());
    Step("flush", plan_.driveRoot);
    if (!Barrier()) {
        stepError_ = errno;
        discard(1);
        return Fail(kFlushFailedCode);
    }
    Step(launcher.step, launcher.path, launcher.source);
    if (!PlacePrepared(card_, prepared[1].file, true)) {
        stepError_ = errno;
        return Fail(launcher.code);
    }
    Placed(launcher);
    return true;
}

bool InstallRunner::Execute() {
    syncfsReaches_ = SyncfsReachesCard(card_);
    std::vector<Prepared> pending;
    bool ok = true;
    for (std::size_t i = 0; i < plan_.ops.size() && ok; ++i) {
        const CardOp& op = plan_.ops[i];
        EnterStage(op.stage);
        Step(op.step, op.path, op.source);
        if (RunOp(i, pending, ok) || (op.code == 0 && !commitFailed_)) {
            continue;
        }
        if (!commitFailed_) {
            stepError_ = errno;
            Fail(op.code);
        }
        ok = false;
    }
    return Finish(pending, ok);
}

// Carries out the op at `index` (and the launcher after the navigation program's copy, moving
// `index` on to it); true when it was done. `ok` turns false when the launcher's place failed.
bool InstallRunner::RunOp(std::size_t& index, std::vector<Prepared>& pending, bool& ok) {
    const CardOp& op = plan_.ops[index];
    switch (op.kind) {
        case CardOpKind::kMkdir:
            if (!EnsureFolder(card_, op.path, !syncfsReaches_)) {
                return false;
            }
            madeFolders_.push_back(op.path);
            return true;
        case CardOpKind::kDelete:
            return DeleteFile(card_, op.path, !syncfsReaches_);
        case CardOpKind::kCopy:
        case CardOpKind::kWrite:
            if (index + 1 < plan_.ops.size() && plan_.ops[index + 1].afterMove) {
                ok = ReplaceHostProgram(index);
                ++index;
                return true;
            }
            if (op.commitBefore && !pending.empty() && !Commit(pending, false)) {
                commitFailed_ = true;
                return false;
            }
            return Prepare(index, pending);
        case CardOpKind::kMove:
            if (op.offCard) {
                // Only drivers are moved off the card; the bound holds for the file the move opens,
                // whatever the plan saw at that name.
                return MoveAside(card_, op.source, op.source.filename().string(), &madeInTemp_, false,
                                 kMaxDriverSize);
            }
            return MoveNoReplace(card_, op.source, op.path, !syncfsReaches_) == MoveResult::kMoved;
    }
    return false;
}

// What was written before a failure still goes into place: a failing step undoes nothing. A file
// that cannot be placed fails before the later step did.
bool InstallRunner::Finish(std::vector<Prepared>& pending, bool ok) {
    EnterStage(InstallStage::kFiles);
    const bool committed = Commit(pending, true);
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
    if (!ok || !committed) {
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
    for (const WrittenFile& w : written_) {
        Step("read back", w.file, w.source);
        const ReadBack result =
            w.text ? CompareWithText(card_, w.file, *w.text) : CompareWithSource(card_, w.file, w.source);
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
