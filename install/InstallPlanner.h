// The planner: reads the card and turns the entries of an installation (InstallEntries.h) into an
// InstallPlan, deciding what the card makes of each: an old driver moved aside first, a copy left
// out where a file is already there, how the launcher takes the navigation program's place. It
// writes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "catalogue/Catalogue.h"
#include "catalogue/Selection.h"
#include "install/InstallEntries.h"
#include "install/InstallPlan.h"
#include "install/card/CardRoot.h"

namespace norvel {

// The rows of a complete selection.
struct InstallChoice {
    const TripType* trip = nullptr;
    const Vehicle* vehicle = nullptr;
    const Navigation* navigation = nullptr;
    const KeyKit* keyKit = nullptr;
    bool navIsSerial = false;
    bool navIsMips = false;
};

// The rows `state` chose; nothing when one of them is missing. The Install button is only enabled
// for a complete selection; a trip type is checked here too so that no stage ever works without one.
std::optional<InstallChoice> ChoiceOf(const SelectionState& state);

class InstallPlanner {
  public:
    // Plans for `choice` from `appFolder`/Data onto `card`, the root folder `driveRoot` opened once:
    // every card path of the plan is resolved beneath that one descriptor.
    InstallPlanner(const InstallChoice& choice, const std::filesystem::path& appFolder,
                   const std::filesystem::path& driveRoot, const CardRoot& card);

    // The whole installation, with the space it needs.
    InstallPlan Plan();
    // The plan of these entries alone, in order, with the space they need.
    InstallPlan PlanEntries(std::span<const InstallEntry> entries);

  private:
    // What the card holds at a path while planning: the card itself, changed by the operations
    // planned so far.
    struct Entry {
        bool exists = false;
        bool folder = false;
        bool regular = false;
        bool readOnly = false;
        std::uint64_t size = 0;
    };

    void StartPlan();
    bool PlanEntry(const InstallEntry& entry);
    std::filesystem::path SourceOf(const InstallEntry& entry) const;
    std::filesystem::path OnCard(std::string_view relative) const;
    bool PlanTripProgram(const std::filesystem::path& launcher, const std::filesystem::path& destination,
                         int code);
    bool PlanHostProgram(const InstallEntry& entry);
    bool PlanOwnHostProgram(const std::filesystem::path& launcher, const std::filesystem::path& host,
                            const std::filesystem::path& saved, const Entry& hostEntry);
    bool PlanDriver(const std::filesystem::path& source, const std::filesystem::path& onCard, int code,
                    int moveCode);
    bool PlanTripIni(const std::filesystem::path& source, const std::filesystem::path& tripIni, int code);
    Entry Look(const std::filesystem::path& path);
    void Put(const std::filesystem::path& path, const Entry& entry);
    bool PlanFolder(const std::filesystem::path& folder, int code);
    // `keepMode`: the copy of a card file keeps its mode and owner.
    bool PlanCopy(const std::filesystem::path& from, const std::filesystem::path& to, int code,
                  bool replace = true, bool keepMode = false);
    bool PlanWrite(const std::filesystem::path& file, std::string text, int code, const std::string& step,
                   const std::filesystem::path& source = {});
    // What `op`, which writes `size` bytes at its path, takes on the card; the card as planned then
    // holds the new file there.
    void CountNewFile(CardOp& op, std::uint64_t size);
    void MoveHostProgramInstead();
    bool PlanDelete(const std::filesystem::path& file, int code);
    bool PlanMoveAside(const std::filesystem::path& file, int code);
    bool PlanFail(int code, std::string_view step, const std::filesystem::path& file,
                  const std::filesystem::path& source = {}, int error = 0);
    CardOp& AddOp(CardOpKind kind, std::string_view step, int code, const std::filesystem::path& path,
                  const std::filesystem::path& source = {});
    static int RefusedDestination(const Entry& parent, bool parentIsRoot, const Entry& entry, bool replace);

    InstallChoice choice_;
    std::filesystem::path driveRoot_;
    std::filesystem::path dataDir_;
    std::filesystem::path sourceDir_;
    const CardRoot& card_;
    InstallStage planStage_ = InstallStage::kLaunchers;
    InstallPlan plan_;
    std::map<std::string, Entry> looked_;
};

}  // namespace norvel
