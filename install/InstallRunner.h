// The runner: carries an InstallPlan out on the card in two phases, and returns what happened as a
// value. It first prepares: the folders are made and every new file is written whole beside its
// destination under a temporary name, and their data made durable in one barrier; nothing on the
// card is removed, moved or replaced, so that a failure there (a full card above all) takes the
// temporary files and the new folders away again and leaves the card as it was. Only then does it
// commit: old drivers are moved aside, the navigation program goes to its saved name, the files are
// renamed into place, and a second barrier makes the names durable. A failure there leaves every
// file whole under its real name, old or new, and a re-run completes the card. Nothing is kept from
// one run to the next.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "install/InstallOutcome.h"
#include "install/InstallPlan.h"
#include "install/InstallProgress.h"
#include "install/card/CardRoot.h"
#include "install/card/PreparedFile.h"

namespace norvel {

class InstallRunner {
  public:
    // Carries `plan` out on `card`, the root folder the plan was made for; with `verify`, reads every
    // written file back from the card after the flush. Success when every stage completed and the
    // card was flushed.
    static InstallOutcome Run(const CardRoot& card, const InstallPlan& plan,
                              const InstallProgressCallback& progress, bool verify);

  private:
    // What one operation came to: done, or failed with the system's reason and the code the
    // installation then ends with: the op's own (0 here), or one that is not the step's fault (a
    // full card, a failed flush).
    struct OpResult {
        bool done = true;
        int code = 0;
        int error = 0;
    };
    struct WrittenFile {
        std::filesystem::path file;
        std::filesystem::path source;
        std::optional<std::string> text;  // what was written, when not a copy of `source`
    };

    InstallRunner(const CardRoot& card, const InstallPlan& plan, const InstallProgressCallback& progress);

    bool Execute();
    bool PrepareAll();
    OpResult PrepareOp(std::size_t index);
    OpResult PrepareFile(std::size_t index);
    void Abandon();
    bool CommitAll();
    OpResult CommitOp(std::size_t index);
    OpResult PlaceFile(std::size_t index);
    bool PutBack(const std::filesystem::path& file);
    void DiscardFrom(std::size_t index);
    bool FinalFlush();
    bool Barrier();
    void Placed(const CardOp& op);
    bool Fail(int code);
    // A failed op's result from errno, with `code` (0: the op's own).
    static OpResult Failed(int code);
    bool FailOp(const CardOp& op, const OpResult& result);
    void Step(std::string_view step, const std::filesystem::path& file,
              const std::filesystem::path& source = {});
    void Report(InstallStage stage, const std::filesystem::path& file = {});
    void EnterStage(InstallStage stage);
    bool VerifyWritten();
    void RemoveMadeInTemp();

    const CardRoot& card_;
    const InstallPlan& plan_;
    const InstallProgressCallback& progress_;
    InstallProgress current_;
    bool syncfsReaches_ = true;
    bool stageEntered_ = false;
    int code_ = kNoInstallCode;
    std::map<std::size_t, PreparedFile> prepared_;  // by the index of the op that wrote it
    std::vector<std::filesystem::path> madeFolders_;
    // Old drivers moved off the card, by their card path, until their replacements are in place.
    std::map<std::filesystem::path, std::filesystem::path> movedAside_;
    InstallDetails details_;
    std::vector<WrittenFile> written_;
    std::vector<std::filesystem::path> madeInTemp_;
    std::set<std::filesystem::path> renamedFolders_;
    std::string step_;
    std::filesystem::path stepFile_;
    std::filesystem::path stepSource_;
    int stepError_ = 0;
};

}  // namespace norvel
