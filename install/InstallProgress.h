// Where an installation is, for the progress window and norvel-cli: its stages in the order
// they run, and the report the runner sends at each file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace norvel {

// The stages of an installation, in the order they run; the check of the card's filesystem comes
// before anything is planned.
enum class InstallStage { kCheck, kLaunchers, kFolders, kFiles, kFlush, kVerify };

// "check", "launchers", "folders", "files", "flush", "verify".
constexpr std::string_view InstallStageName(InstallStage stage) {
    switch (stage) {
        case InstallStage::kCheck:
            return "check";
        case InstallStage::kLaunchers:
            return "launchers";
        case InstallStage::kFolders:
            return "folders";
        case InstallStage::kFiles:
            return "files";
        case InstallStage::kFlush:
            return "flush";
        case InstallStage::kVerify:
            return "verify";
    }
    return "";
}

// Where an installation is: its stage, the card file it works on (card-relative, "/" separated,
// empty between files), and the bytes written so far of all those it plans to write, which are known
// from the first report on.
struct InstallProgress {
    InstallStage stage = InstallStage::kLaunchers;
    std::filesystem::path file;
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesPlanned = 0;
};

// Called on the thread that runs the installation; it must not call back into the engine.
using InstallProgressCallback = std::function<void(const InstallProgress&)>;

}  // namespace norvel
