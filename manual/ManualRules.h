// The rules of the installation manual page: which picture and text each step of the page shows,
// and which product page the audio-cable picture opens. Pure functions of the selection, without
// any graphics library, so that the dialog, the printout and norvel-cli read the same answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "catalogue/Catalogue.h"
#include "catalogue/Platform.h"
#include "catalogue/Selection.h"
#include "catalogue/VehicleClass.h"

namespace norvel {

// What the manual dialog receives: copied from the catalogue rows of the current selection when it
// opens and constant while it is open.
struct ManualSelection {
    std::string vehicleName;
    std::string navigationName;
    std::int32_t tripTypeId = 0;
    std::int32_t vehicleId = 0;
    VehicleClass vehicleClass{};
    VehicleTraits vehicleTraits{};  // the model's own pictures and product page
    std::int32_t navigationId = 0;
    Platform platform{};
    std::int32_t link = 0;  // 0 USB, 1 serial
};

ManualSelection MakeManualSelection(const TripType& trip, const Vehicle& vehicle,
                                    const Navigation& navigation);
// From the rows of the window's selection state; none while a trip type, vehicle or navigation
// device is missing or a row is out of its table.
std::optional<ManualSelection> MakeManualSelection(const SelectionState& state);

struct WiringPicture {
    int picture = 0;
    std::string heading;
};

// Picture and heading of the wiring box; always both.
WiringPicture ChooseWiringPicture(const ManualSelection& s);
// Picture of the audio-cable box, or none.
std::optional<int> ChooseAudioCablePicture(const ManualSelection& s);
// Picture of the connection box, or none.
std::optional<int> ChooseConnectionPicture(const ManualSelection& s);
// The red set-up instruction, or none.
std::optional<std::string> ComposeSetupText(const ManualSelection& s);

// Board index and menu number of a product page on the vendor's site.
struct ProductPage {
    int board = 0;  // N
    int menu = 0;   // L
    bool operator==(const ProductPage&) const = default;
};

std::optional<ProductPage> ChooseProductPage(const ManualSelection& s);

// The page address: `siteBase` (scheme and host; a trailing '/' is dropped so that the path's own
// '/' does not double it) followed by the site's fixed path and query.
std::string ProductPageUrl(const std::string& siteBase, const ProductPage& page);

// Fixed texts of the page.
inline constexpr char kManualTitle[] = "< Norvel 장착 설명서 >";
inline constexpr char kVehicleLinePrefix[] = "* 차종 : ";
inline constexpr char kNavigationLinePrefix[] = "* 네비게이션 모델 : ";
inline constexpr char kAudioCableHeading[] = "- 오디오 케이블 방법";
inline constexpr char kConnectionHeading[] = "- 네비게이션과 연결 방법";
inline constexpr char kSetupHeading[] = "- 네비게이션 프로그램 설정 방법";
extern const char* const kManualNotes;

// Everything the page shows, decided without drawing. The three `...Shown` pictures are what the
// boxes display: one picture holder serves the three steps in turn, so a step that chooses no
// picture shows the previous step's picture again.
struct ManualPage {
    std::string title;
    std::string vehicleLine;
    std::string navigationLine;
    WiringPicture wiring;
    std::optional<int> audioCable;
    std::optional<int> connection;
    std::optional<std::string> setupText;
    std::string notes;
    int audioCableShown = 0;
    int connectionShown = 0;
};

ManualPage ComposeManualPage(const ManualSelection& s);

}  // namespace norvel
