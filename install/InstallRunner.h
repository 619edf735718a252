// The runner: carries an InstallPlan out on the card, stage by stage (launchers, folders, files,
// flush, verify), with every copy written beside its destination, made durable in one barrier and
// renamed into place; reports progress and returns what happened as a value. Nothing is kept from
// one run to the next.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "install/FilePrimitives.h"
#include "install/InstallOutcome.h"
#include "install/InstallPlan.h"
#include "install/InstallProgress.h"

namespace norvel {

class InstallRunner {
  public:
    // Carries `plan` out on `card`, the root folder the plan was made for; with `verify`, reads every
    // written file back from the card after the flush. Success when every stage completed and the
    // card was flushed.
    static InstallOutcome Run(const CardRoot& card, const InstallPlan& plan,
                              const InstallProgressCallback& progress, bool verify);

  private:
    struct WrittenFile {
        std::filesystem::path file;
        std::filesystem::path source;
        std::optional<std::string> text;  // what was written, when not a copy of `source`
    };
    // A copy or write whose temporary file is on the card, waiting to be renamed into place.
    struct Prepared {
        std::size_t op = 0;
        PreparedFile file;
    };

    InstallRunner(const CardRoot& card, const InstallPlan& plan, const InstallProgressCallback& progress);

    bool Execute();
    bool RunOp(std::size_t& index, std::vector<Prepared>& pending, bool& ok);
    bool Finish(std::vector<Prepared>& pending, bool ok);
    bool ReplaceHostProgram(std::size_t copy);
    bool PlaceHostProgram(std::size_t copy, std::vector<Prepared>& prepared);
    bool Prepare(std::size_t index, std::vector<Prepared>& pending);
    bool CardFull(std::vector<Prepared>& pending);
    bool Commit(std::vector<Prepared>& pending, bool last);
    bool Barrier();
    void Placed(const CardOp& op);
    bool Fail(int code);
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
    bool commitFailed_ = false;
    int code_ = kNoInstallCode;
    std::vector<std::filesystem::path> madeFolders_;
    InstallDetails details_;
    std::vector<WrittenFile> written_;
    std::vector<std::filesystem::path> madeInTemp_;
    std::set<std::filesystem::path> cleanedFolders_;
    std::set<std::filesystem::path> renamedFolders_;
    std::string step_;
    std::filesystem::path stepFile_;
    std::filesystem::path stepSource_;
    int stepError_ = 0;
};

}  // namespace norvel
