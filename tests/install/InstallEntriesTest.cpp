#include "install/InstallEntries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/ListFill.h"
#include "install/InstallCode.h"

namespace norvel {
namespace {

// Trip type 1 with vehicle 2 on the device `navigation`.
std::vector<InstallEntry> EntriesOn(std::int32_t navigation) {
    const std::optional<int> trip = FindRowById(TripTypes(), 1);
    const std::optional<int> vehicle = FindRowById(Vehicles(), 2);
    const std::optional<int> device = FindRowById(NavigationDevices(), navigation);
    if (!trip || !vehicle || !device) {
        ADD_FAILURE() << "no row for navigation " << navigation;
        return {};
    }
    return InstallEntriesFor(TripTypes()[*trip], Vehicles()[*vehicle], NavigationDevices()[*device]);
}

// The progress window shows the stages in order, and a failure names its code: for every offered
// selection the entries keep to their stages' order, each card file is written once, only the
// ignored TripInfo.cfg fails without a code, and a list that stops says so as its last entry.
TEST(InstallEntries, EveryOfferedSelectionKeepsTheStagesInOrderWithACodePerStep) {
    int selections = 0;
    ForEachOfferedSelection([&](const TripType& trip, const Vehicle& vehicle, const Navigation& navigation) {
        ++selections;
        const std::vector<InstallEntry> entries = InstallEntriesFor(trip, vehicle, navigation);
        const std::string what = "trip " + std::to_string(trip.id) + ", vehicle " +
                                 std::to_string(vehicle.id) + ", navigation " + std::to_string(navigation.id);
        ASSERT_FALSE(entries.empty()) << what;
        std::set<std::string> made;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const InstallEntry& entry = entries[i];
            if (i > 0) {
                EXPECT_LE(entries[i - 1].stage, entry.stage) << what << ": " << entry.destination;
            }
            if (entry.kind == EntryKind::kFail) {
                EXPECT_EQ(i + 1, entries.size()) << what << ": planning stops at a failure";
                continue;
            }
            // A folder may be named again (an existing one counts as made); a file is written once.
            const bool folder = entry.kind == EntryKind::kFolder || entry.kind == EntryKind::kTripFolder;
            EXPECT_TRUE(folder || made.insert(entry.destination).second)
                << what << ": " << entry.destination << " twice";
            const bool ignored = entry.destination.ends_with("/TripInfo.cfg");
            EXPECT_EQ(entry.code == 0, ignored) << what << ": " << entry.destination;
            EXPECT_EQ(entry.kind == EntryKind::kDriver, entry.moveCode != 0)
                << what << ": " << entry.destination;
            EXPECT_EQ(entry.source.empty(), entry.from == SourceFolder::kNone)
                << what << ": " << entry.destination;
        }
        if (entries.back().kind != EntryKind::kFail && entries.back().stage == InstallStage::kFiles) {
            EXPECT_EQ(entries.back().kind, EntryKind::kTripIni) << what << ": Trip.ini goes last";
        }
    });
    EXPECT_GT(selections, 300);
}

// What the card decides is left to the planner: the entries say which file is kept when present,
// which driver is moved aside first, and which program the launcher takes the place of.
TEST(InstallEntries, CardDependentStepsAreSaidByTheirKind) {
    struct Case {
        std::int32_t navigation;
        std::string destination;
        EntryKind kind;
        InstallStage stage;
        int code;
    };
    const Case cases[] = {
        {2318, "TRIP/TripSelector.exe", EntryKind::kCopyIfAbsent, InstallStage::kFiles, kTripSelectorCopy},
        {2318, "TRIP/TripSelector.cfg", EntryKind::kWrite, InstallStage::kFiles, kVersionDatOrSelectorCfg},
        {0, "IBox/TRIP/ftdi_ser.dll", EntryKind::kDriver, InstallStage::kFiles, kFtdiCopy},
        {802, "apps/extra/CP210xVCP.dll", EntryKind::kDriver, InstallStage::kFiles, kCp210xCopy},
        {514, "SpeedNavi_GiNi/Bin/GiNi_CNS.exe", EntryKind::kHostProgram, InstallStage::kLaunchers,
         kLauncherCopy},
        {262, "TRIP/Trip.exe", EntryKind::kTripProgram, InstallStage::kLaunchers, kLauncherCopy},
        {2816, "HMS/Data/Version - 복사본.dat", EntryKind::kCopy, InstallStage::kFiles,
         kVersionDatOrSelectorCfg},
        {0, "IBox/TRIP", EntryKind::kTripFolder, InstallStage::kFolders, kTargetFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        const std::vector<InstallEntry> entries = EntriesOn(c.navigation);
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&](const InstallEntry& e) { return e.destination == c.destination; });
        ASSERT_NE(it, entries.end());
        EXPECT_EQ(it->kind, c.kind);
        EXPECT_EQ(it->stage, c.stage);
        EXPECT_EQ(it->code, c.code);
    }
    // The Version.dat copied is the one the card holds, not one of Data.
    const std::vector<InstallEntry> hms = EntriesOn(2816);
    const auto copy = std::find_if(hms.begin(), hms.end(), [](const InstallEntry& e) {
        return e.destination == "HMS/Data/Version - 복사본.dat";
    });
    ASSERT_NE(copy, hms.end());
    EXPECT_EQ(copy->from, SourceFolder::kCard);
    EXPECT_EQ(copy->source, "HMS/Data/Version.dat");
}

// A device of a launcher platform without its launcher entry stops before anything, without a code.
TEST(InstallEntries, DeviceWithoutLauncherEntryStopsWithoutACode) {
    const std::vector<InstallEntry> entries = EntriesOn(528);
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].kind, EntryKind::kFail);
    EXPECT_EQ(entries[0].code, kNoInstallCode);
}

}  // namespace
}  // namespace norvel
