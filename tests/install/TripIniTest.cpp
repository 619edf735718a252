/*
 * Installs selections onto a scratch card and checks the Trip.ini each one leaves: the keys
 * written, the template bytes around them, and the ids read back from it. WithoutWrittenKeys and
 * ExpectTemplateKept compare the card's file with its template by dropping the written keys from
 * both. The tests work on the fixture's card, so the table-driven ones empty it before each case.
 * Install leaves its code in installErrorCode, which the assertions print or compare.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "install/TripIni.h"
#include "platform/IniFile.h"
#include "tests/install/TestCard.h"

namespace norvel::test {
namespace {

// The default for every key read here. An absent key reads as this text, which equals no expected
// number, so it fails with a clear message.
constexpr const char* kMissing = "(missing)";

// The file without the lines of the keys that the installation writes; CAR counts among them only
// for the vehicles it is written for.
std::string WithoutWrittenKeys(const std::string& bytes, bool withCar) {
    // Upper case, because each line's name is upper-cased before the lookup. Sections play no
    // part: a line with one of these names is dropped wherever it stands.
    std::set<std::string> written = {"COM",       "KEY",      "INST_RNAVI", "INST_NAVI",
                                     "INST_RCAR", "INST_CAR", "INST_KEY",   "INST_TRIP"};
    if (withCar) {
        written.insert("CAR");
    }
    std::string kept;
    // Takes one line per pass together with its '\n', so the line endings of kept lines are
    // compared too. A last line without '\n' runs to the end of the bytes.
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t lf = bytes.find('\n', start);
        const std::size_t end = lf == std::string::npos ? bytes.size() : lf + 1;
        const std::string line = bytes.substr(start, end - start);
        start = end;
        const std::size_t equals = line.find('=');
        // Without a '=' this takes the whole line, and the test below keeps it whatever its name.
        // For "  Key = 2" the steps give "  Key ", "Key ", "Key" and "KEY", so that line is
        // dropped.
        std::string name = line.substr(0, equals);
        name.erase(0, name.find_first_not_of(" \t"));
        // A name of blanks only is already empty here: npos + 1 wraps to 0, and erasing from 0 is
        // harmless.
        name.erase(name.find_last_not_of(" \t") + 1);
        // The unsigned char parameter matters for bytes above 0x7F, since toupper is undefined for
        // negative values other than EOF.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char ch) { return std::toupper(ch); });
        if (equals == std::string::npos || written.count(name) == 0) {
            kept += line;
        }
    }
    return kept;
}

// Trip.ini holds the template's bytes apart from the written keys and, where the template has no
// INSTINFO section, that section's heading at the end.
void ExpectTemplateKept(const std::string& tripIni, const std::string& templ, bool withCar) {
    const std::string rest = WithoutWrittenKeys(tripIni, withCar);
    const std::string expected = WithoutWrittenKeys(templ, withCar);
    // Must be fatal: if the file kept less than the template, the substr below would start past
    // its end and throw. It leaves only this helper; the calling test goes on.
    ASSERT_EQ(rest.substr(0, expected.size()), expected);
    std::string added = rest.substr(expected.size());
    // Line breaks are left out of the comparison, so only the text added after the template's
    // bytes counts.
    added.erase(std::remove_if(added.begin(), added.end(), [](char ch) { return ch == '\r' || ch == '\n'; }),
                added.end());
    EXPECT_EQ(added, templ.find("[INSTINFO]") == std::string::npos ? "[INSTINFO]" : "");
}

TEST_F(InstallTest, TripIniRecordsTheSelectionOverItsVehicleTemplate) {
    // The expected values of one installation. INST_RNAVI and INST_RCAR hold the ids of the chosen
    // rows, INST_NAVI and INST_CAR those of their base models: device 25 is recorded as 25 and 14,
    // vehicle 72 as 72 and 52.
    struct Case {
        const char* what;
        SelectionState state;
        const char* folder;
        const char* profile;
        int com;
        // KEY is the kit's code and INST_KEY its id, and the two can differ: kit 3 is written as
        // KEY=5 and INST_KEY=3.
        int key;
        int rnavi;
        int navi;
        int rcar;
        int car;
        int instKey;
        int trip;
        const char* carValue;  // nullptr: whatever the template holds
    };
    // Vehicle 78 on device 2059, traced: the file lands in SELVAN, comes from Trip-TFT.ini, and
    // records INST_RCAR=78, INST_CAR=70 and CAR=4. Vehicles 76 and 91 share base model 70 but
    // leave CAR as the template has it, so CAR does not follow from the base model.
    const Case cases[] = {
        {"trip type 1, USB", Choose(1, 2, 0), "IBox/TRIP", "i40", 9, 2, 0, 0, 2, 2, 0, 1, nullptr},
        {"trip type 1, serial", Choose(1, 2, 256), "TRIP", "i40", 4, 2, 256, 256, 2, 2, 0, 1, nullptr},
        {"trip type 4, USB", Choose(4, 2, 0), "IBox/TRIP", "i40", -1, 2, 0, 0, 2, 2, 0, 4, nullptr},
        {"trip type 4, serial", Choose(4, 2, 256), "TRIP", "i40", 4, 2, 256, 256, 2, 2, 0, 4, nullptr},
        {"trip type 2, serial", Choose(2, 2, 772), "TRIP", "i40", 1, 2, 772, 772, 2, 2, 0, 2, nullptr},
        {"trip type 2, USB", Rows(2, 2, 0), "IBox/TRIP", "i40", -1, 2, 0, 0, 2, 2, 0, 2, nullptr},
        {"trip type 3, serial", Choose(3, 2, 3328), "TRIP", "i40", 1, 2, 3328, 3328, 2, 2, 0, 3, nullptr},
        {"trip type 3, USB", Rows(3, 2, 0), "IBox/TRIP", "i40", -1, 2, 0, 0, 2, 2, 0, 3, nullptr},
        {"trip type 5, USB", Rows(5, 2, 0), "IBox/TRIP", "i40", 9, 2, 0, 0, 2, 2, 0, 5, nullptr},
        {"trip type 5, serial", Choose(5, 94, 789), "TRIP", "Canival-2017", 1, 2, 789, 783, 94, 94, 0, 5,
         nullptr},
        {"kit whose code differs from its id", Choose(1, 2, 0, 3), "IBox/TRIP", "i40", 9, 5, 0, 0, 2, 2, 3, 1,
         nullptr},
        {"kit of the fourth-generation TFT", Choose(1, 2, 0, 20), "IBox/TRIP", "i40", 9, 16, 0, 0, 2, 2, 20,
         1, nullptr},
        {"Tivoli comes with its own kit", Choose(4, 75, 0), "IBox/TRIP", "Tivoli", -1, 11, 0, 0, 75, 75, 19,
         4, nullptr},
        {"device recorded with its base model", Choose(4, 2, 25), "APPS/TRIP", "i40", 9, 2, 25, 14, 2, 2, 0,
         4, nullptr},
        {"vehicle recorded with its base model", Choose(1, 72, 0), "IBox/TRIP", "LF", 9, 2, 0, 0, 72, 52, 0,
         1, nullptr},
        {"vehicle 70", Choose(1, 70, 2059), "SELVAN", "TFT", 3, 2, 2059, 2059, 70, 70, 0, 1, "3"},
        {"vehicle 71", Choose(1, 71, 2059), "SELVAN", "TFT", 3, 2, 2059, 2059, 71, 71, 0, 1, "3"},
        {"vehicle 78", Choose(1, 78, 2059), "SELVAN", "TFT", 3, 2, 2059, 2059, 78, 70, 0, 1, "4"},
        {"vehicle 79", Choose(1, 79, 2059), "SELVAN", "TFT", 3, 2, 2059, 2059, 79, 71, 0, 1, "4"},
        {"vehicle 76", Choose(1, 76, 2059), "SELVAN", "TFT", 3, 2, 2059, 2059, 76, 70, 0, 1, nullptr},
        {"vehicle 91", Choose(1, 91, 2059), "SELVAN", "TFT", 3, 2, 2059, 2059, 91, 70, 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Many cases install into the same folder, so a Trip.ini left by the previous one could
        // hide a file that was not written.
        ResetCard();

        ASSERT_TRUE(Install(c.state)) << installErrorCode;

        const fs::path tripIni = OnCard(std::string(c.folder) + "/Trip.ini");
        const fs::path templ = DataFile(std::string("Trip-") + c.profile + ".ini");
        auto value = [&](const char* section, const char* key) {
            return GetPrivateProfileString(section, key, kMissing, tripIni);
        };
        EXPECT_EQ(value("CONFIG", "COM"), std::to_string(c.com));
        EXPECT_EQ(value("CONFIG", "KEY"), std::to_string(c.key));
        EXPECT_EQ(value("INSTINFO", "INST_RNAVI"), std::to_string(c.rnavi));
        EXPECT_EQ(value("INSTINFO", "INST_NAVI"), std::to_string(c.navi));
        EXPECT_EQ(value("INSTINFO", "INST_RCAR"), std::to_string(c.rcar));
        EXPECT_EQ(value("INSTINFO", "INST_CAR"), std::to_string(c.car));
        EXPECT_EQ(value("INSTINFO", "INST_KEY"), std::to_string(c.instKey));
        EXPECT_EQ(value("INSTINFO", "INST_TRIP"), std::to_string(c.trip));
        // Where CAR is not written, the template's own value is expected. If the template has no
        // CAR, both sides read kMissing and still agree.
        EXPECT_EQ(value("CONFIG", "CAR"), c.carValue != nullptr
                                              ? c.carValue
                                              : GetPrivateProfileString("CONFIG", "CAR", kMissing, templ));
        // The last argument is true only where CAR is written; in the other cases the CAR line has
        // to match the template byte for byte.
        ExpectTemplateKept(ReadBytes(tripIni), ReadBytes(templ), c.carValue != nullptr);
    }
}

TEST_F(InstallTest, EachInstallationStartsTripIniAfreshFromTheTemplate) {
    ASSERT_TRUE(Install(Choose(1, 2, 0))) << installErrorCode;
    const std::string first = CardBytes("IBox/TRIP/Trip.ini");
    // The trip program keeps values of its own in the file.
    WriteBytes(OnCard("IBox/TRIP/Trip.ini"),
               ApplyIniWrites(first, {{"CONFIG", "BRIGHT", "1"}, {"TRIPDATA", "ODO", "123456"}}).bytes);
    // Makes sure the edit changed the file; otherwise the comparison after the next installation
    // would prove nothing.
    ASSERT_NE(CardBytes("IBox/TRIP/Trip.ini"), first);

    ASSERT_TRUE(Install(Choose(1, 2, 0))) << installErrorCode;
    EXPECT_EQ(CardBytes("IBox/TRIP/Trip.ini"), first);

    // The card is not emptied first: vehicle 52 uses another template, and nothing of the i40 file
    // may survive in its place.
    ASSERT_TRUE(Install(Choose(1, 52, 0))) << installErrorCode;
    EXPECT_EQ(GetPrivateProfileString("INSTINFO", "INST_RCAR", kMissing, OnCard("IBox/TRIP/Trip.ini")), "52");
    ExpectTemplateKept(CardBytes("IBox/TRIP/Trip.ini"), ReadBytes(DataFile("Trip-LF.ini")), false);
}

// A read-only template (a program installed on read-only media) must not make the card's Trip.ini
// read-only: its keys are written, and so are those of every later installation.
TEST_F(InstallTest, ReadOnlyTemplateStillGetsItsKeys) {
    // DataToChange works on this test's own copy of the program folder, so the sample shared with
    // other tests stays writable.
    MakeReadOnly(DataToChange("Trip-i40.ini"));

    // The first round creates Trip.ini, the second has to replace it, which would fail if the
    // first had left it read-only.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(Install(Choose(1, 2, 0))) << installErrorCode;
        EXPECT_EQ(GetPrivateProfileString("INSTINFO", "INST_RCAR", kMissing, OnCard("IBox/TRIP/Trip.ini")),
                  "2");
    }
}

// A link that takes the place of Trip.ini while the installation writes it: nothing goes through
// the link, and the installation fails with the code of Trip.ini.
TEST_F(InstallTest, TripIniThatTurnsIntoALinkFailsTheInstallation) {
    const fs::path outside = root / "outside.ini";
    // KEY is one of the keys the installation writes, so a write that followed the link would
    // change this value.
    WriteBytes(outside, "[CONFIG]\r\nKEY=outside\r\n");
    const fs::path tripIni = OnCard("IBox/TRIP/Trip.ini");
    bool swapped = false;
    // The file is removed first because create_symlink throws when the name is taken. The flag
    // limits the swap to the first report for Trip.ini.
    SetProgressCallback([&](const InstallProgress& p) {
        if (!swapped && p.file == "IBox/TRIP/Trip.ini") {
            fs::remove(tripIni);
            fs::create_symlink(outside, tripIni);
            swapped = true;
        }
    });

    EXPECT_FALSE(Install(Choose(1, 2, 0)));

    // Shows that the failure came with the swap in place, not from an installation that stopped
    // before reaching Trip.ini.
    EXPECT_TRUE(swapped);
    EXPECT_EQ(installErrorCode, 20);
    EXPECT_EQ(ReadBytes(outside), "[CONFIG]\r\nKEY=outside\r\n");
}

// The installation writes its keys and the read-back reads them through the same names: what a card
// records selects the rows that were installed, the rows' own ids winning over their base models.
TEST_F(InstallTest, WhatTheInstallationRecordsTheReadBackFindsAgain) {
    struct Case {
        const char* what;
        SelectionState state;
        const char* place;
        RecordedIds ids;
    };
    // The ids stand in the order trip, vehicle, navigation, key. The second case would read 52 and
    // 14 instead of 72 and 25 if the base models won.
    const Case cases[] = {
        {"trip type 1 on IBox/TRIP", Choose(1, 2, 0), "IBox/TRIP/Trip.ini", {1, 2, 0, 0}},
        {"rows that differ from their base models", Choose(4, 72, 25), "APPS/TRIP/Trip.ini", {4, 72, 25, 0}},
        {"the Tivoli's own kit", Choose(4, 75, 0), "IBox/TRIP/Trip.ini", {4, 75, 0, 19}},
        {"a kit chosen by hand", Choose(1, 2, 256, 3), "TRIP/Trip.ini", {1, 2, 256, 3}},
        {"the trip folder of a launcher platform", Choose(1, 2, 262), "RUX/Trip.ini", {1, 2, 262, 0}},
        // Platform 12's trip folder is read back as well, after the others.
        {"HMS/TRIP", Choose(1, 2, 2816), "HMS/TRIP/Trip.ini", {1, 2, 2816, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCard();
        // Compared as string_view, since == on two char pointers would compare addresses. The file
        // has to be put down after ResetCard, which would remove it.
        if (std::string_view(c.place) == "HMS/TRIP/Trip.ini") {
            PutOnCard("HMS/Data/Version.dat", "GI800M 1.0.3");
        }
        ASSERT_TRUE(Install(c.state)) << installErrorCode;

        // Only the card is passed, so the search has to find the folder itself. A Trip.ini left by
        // an earlier case in a place searched sooner would be found instead.
        const std::optional<CardTripIni> found = FindCardTripIni(card);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->place, c.place);
        EXPECT_EQ(found->bytes, CardBytes(c.place));
        const RecordedIds ids = ReadRecordedIds(found->bytes);
        EXPECT_EQ(ids.trip, c.ids.trip);
        EXPECT_EQ(ids.vehicle, c.ids.vehicle);
        EXPECT_EQ(ids.navigation, c.ids.navigation);
        EXPECT_EQ(ids.key, c.ids.key);
    }
}

}  // namespace
}  // namespace norvel::test
