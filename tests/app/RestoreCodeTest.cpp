// The install-code restore: the dialog's check of its three fields and what a code selects.
#include "app/RestoreCode.h"

#include <gtest/gtest.h>

#include <string>

#include "app/SelectionController.h"
#include "catalogue/Catalogue.h"

namespace norvel {
namespace {

const std::string kRange = "Please enter an integer between 0 and 65535.";
const std::string kPositive = "Please enter a positive integer.";

TEST(RestoreCode, FieldsAreUnsignedDecimalsUpTo65535) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
        // Refers to one of the two messages above or to the empty string below, all of which
        // outlive the table.
        const std::string& message;
    };
    const std::string none;
    // Blanks around the number are dropped, but a blank inside it, a sign or a letter is refused.
    // Text made of digits only that is too large gets the range message, even when it would
    // overflow 64 bits, as the twenty nines do; everything else that is refused gets the other
    // message. The last case is a full-width zero, several bytes in UTF-8 and no ASCII digit.
    const Case cases[] = {
        {"0", 0, none},
        {"65535", 65535, none},
        {" 1096 ", 1096, none},
        {"007", 7, none},
        {"65536", std::nullopt, kRange},
        {"99999999999999999999", std::nullopt, kRange},
        {"", std::nullopt, kPositive},
        {"  ", std::nullopt, kPositive},
        {"-1", std::nullopt, kPositive},
        {"+5", std::nullopt, kPositive},
        {"12a", std::nullopt, kPositive},
        {"1 2", std::nullopt, kPositive},
        {"０", std::nullopt, kPositive},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string("\"") + k.text + "\"");
        const RestoreField field = ParseRestoreField(k.text);
        EXPECT_EQ(field.value, k.value);
        EXPECT_EQ(field.message, k.message);
    }
    EXPECT_EQ(IntegerRangeMessage(0, 65535), kRange);
}

TEST(RestoreCode, TheFirstRefusedFieldGetsTheMessage) {
    // An accepted code has -1 as its refused field and carries the three numbers in the order of
    // the fields.
    const RestoreCodeInput ok = ValidateRestoreCode("1374", "8448", "0");
    EXPECT_EQ(ok.refusedField, -1);
    EXPECT_EQ(ok.values, (std::array<std::uint32_t, 3>{1374, 8448, 0}));

    // The second and third fields are both wrong. Checking goes from the left, so index 1 is
    // reported with the range message and the empty third field is not mentioned.
    const RestoreCodeInput second = ValidateRestoreCode("1", "65536", "");
    EXPECT_EQ(second.refusedField, 1);
    EXPECT_EQ(second.message, kRange);

    const RestoreCodeInput third = ValidateRestoreCode("1", "2", "");
    EXPECT_EQ(third.refusedField, 2);
    EXPECT_EQ(third.message, kPositive);
}

TEST(RestoreCode, SelectsWhatTheCodeNames) {
    struct Case {
        // The first number is the trip type id times 256 plus the vehicle id: 1096 = 4 * 256 + 72
        // and 1374 = 5 * 256 + 94. The second is a device id and the third a kit id.
        std::uint32_t first, second, third;
        const char* trip;  // trip type name prefix is enough to tell them apart
        const char* vehicle;
        const char* navigation;
        const char* key;
    };
    // 1118 = 4 * 256 + 94 names a vehicle that trip type 4 does not offer, so the trip type and
    // the device are selected but no vehicle is.
    const Case cases[] = {
        {0, 0, 0, "Norvel 1.0", "기아 올 뉴 모닝", "아이나비 R1 (USB)", "표준형 (업체 공통 사양)"},
        {1096, 0, 0, "Norvel E5", "현대 더 뉴 i40 2015", "아이나비 R1 (USB)", "표준형 (업체 공통 사양)"},
        {1374, 8448, 0, "4세대 Norvel TFT", "기아 카니발 2017(4세대 TFT)",
         "태을 TU200 7인치/8인치 (TTL) - 전용젠더필요", "표준형 (업체 공통 사양)"},
        {1118, 0, 0, "Norvel E5", nullptr, "아이나비 R1 (USB)", "표준형 (업체 공통 사양)"},
        // The Tivoli brings its kit; a third number naming a kit overrides it, one naming none keeps it.
        // 65535 is the value of the headings: the first of them is picked and skipped.
        {1024 + 75, 65535, 6, "Norvel E5", "쌍용 티볼리", "아이나비 R1 (USB)",
         "재영-B형 (스포티지R, i40, 모닝, 카니발, K3 1버튼 전용)"},
        {1024 + 75, 0, 65535, "Norvel E5", "쌍용 티볼리", "아이나비 R1 (USB)",
         "재영-신표준형2 (No CD 오디오용. 티볼리)"},
        // A trip byte without a trip type keeps none chosen and looks the vehicle up in the current list.
        {6 * 256 + 72, 0, 0, nullptr, "현대 더 뉴 i40 2015", "아이나비 R1 (USB)", "표준형 (업체 공통 사양)"},
        {0xFF00 + 75, 0, 65535, nullptr, "쌍용 티볼리", "아이나비 R1 (USB)",
         "재영-신표준형2 (No CD 오디오용. 티볼리)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.first) + " " + std::to_string(k.second) + " " +
                     std::to_string(k.third));
        // Each code needs a new controller: a code without a valid trip type looks its vehicle up
        // in the lists as they stand, and these must be the start-up lists, not those of the
        // previous case.
        SelectionController c(0);
        c.ApplyRestoreCode(k.first, k.second, k.third);
        const SelectionState& s = c.State();
        if (k.trip) {
            ASSERT_GE(s.tripRow, 0);
            // rfind with position 0 can match only at the start of the name, which makes this a
            // prefix test.
            EXPECT_EQ(std::string(TripTypes()[s.tripRow].name).rfind(k.trip, 0), 0u)
                << TripTypes()[s.tripRow].name;
        } else {
            EXPECT_EQ(s.tripRow, -1);
        }
        if (k.vehicle) {
            ASSERT_GE(s.vehicleRow, 0);
            EXPECT_EQ(Vehicles()[s.vehicleRow].name, std::string_view(k.vehicle));
        } else {
            EXPECT_EQ(s.vehicleRow, -1);
        }
        if (k.navigation) {
            ASSERT_GE(s.navRow, 0);
            EXPECT_EQ(NavigationDevices()[s.navRow].name, std::string_view(k.navigation));
        } else {
            EXPECT_EQ(s.navRow, -1);
        }
        EXPECT_EQ(KeyKits()[s.keyRow].name, std::string_view(k.key));
    }
}

TEST(RestoreCode, EnablesInstallOnlyWithADrive) {
    SelectionController c(0);
    // 1096 gives trip type 4 and vehicle 72, 25 is the device. That completes the choice except
    // for the drive, which is enough for the manual button but not for Install.
    c.ApplyRestoreCode(1096, 25, 0);
    EXPECT_TRUE(c.Buttons().manualEnabled);
    EXPECT_FALSE(c.Buttons().installEnabled);
    // Applying a code ends the read-back, so picking the card below does not replace the restored
    // choice with what the card records.
    EXPECT_FALSE(c.State().autoPreselect);

    Volume card;
    card.rootPath = "/media/u/NAVI/";
    card.displayName = "NAVI · 7.4 GB";
    c.SetDrives({card});
    c.OnDriveItemChanged(0);
    EXPECT_TRUE(c.Buttons().installEnabled);
}

}  // namespace
}  // namespace norvel
