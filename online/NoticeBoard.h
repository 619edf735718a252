// The notice board: NoticeInfo.cfg on the vendor's server names up to nine pictures with the page
// each tile opens, the base under which the pictures lie, and five lines of text with their links.
// The pictures are kept in Data/notice of the program folder between runs.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace norvel {

inline constexpr int kNoticeTiles = 9;
inline constexpr int kNoticeLabels = 5;

// How large a stored picture may be for the window to decode it, by the size its JPEG header
// declares; a larger one counts as a picture that does not load (a tile of size 0). A tile is drawn
// at its picture's own size and shows about 240 × 124 pixels: the caps leave several times that,
// while a picture the fetch limit (kPictureLimits, on bytes) lets through could declare 5792 × 5792,
// 128 MiB and seconds of decoding.
inline constexpr int kNoticePictureMaxSide = 2048;
inline constexpr long long kNoticePictureMaxPixels = 512LL * 512;

struct NoticeLabel {
    std::string text;  // UTF-8, as read: with its leading blank and its line end
    std::string url;   // likewise
    bool visible = false;
};

// What the window shows after the board was loaded.
struct NoticeBoard {
    std::string noticeBaseUrl;
    std::array<std::string, kNoticeTiles> tileLinks;  // tile N is index N - 1
    std::array<NoticeLabel, kNoticeLabels> labels;
    bool lineShown = false;  // the line under the tiles
};

// One [Notice] entry, in file order: its removals and its fetch happen in this order.
struct NoticePicture {
    std::string name;           // UTF-8
    std::string url;            // the notice base of that moment followed by the name
    bool clearsOthers = false;  // "1.jpg": pictures 2 to 9 are removed first
    int tile = 0;               // 1 to 9 for "1.jpg" to "9.jpg": only these are fetched
};

struct NoticeFile {
    NoticeBoard board;
    std::vector<NoticePicture> pictures;
};

// Reads the content of a NoticeInfo.cfg in code page 949. Any bytes give a result.
NoticeFile ParseNoticeInfo(std::string_view cp949);

// A name that stays inside the picture store: not empty, no separator ('/' or '\'), no drive colon,
// no NUL, and neither "." nor "..".
bool IsPlainFileName(std::string_view name);

// The picture store of a program folder: AppFolder/Data/notice.
std::filesystem::path NoticeStore(const std::filesystem::path& appFolder);
// The picture of tile N (1 to 9); empty without a program folder.
std::filesystem::path TilePicture(const std::filesystem::path& appFolder, int tile);

// Applies the entries to the picture store: the removals in order, then through `fetch` (local path,
// URL) at most one fetch per tile, of the entry that decides the tile's picture. Other names are
// never fetched.
using PictureFetch = std::function<void(const std::filesystem::path&, const std::string&)>;
void ApplyNoticePictures(const std::filesystem::path& store, const std::vector<NoticePicture>& pictures,
                         const PictureFetch& fetch);

// Fetches `downloadBase` + "NoticeInfo.cfg", stores the pictures it names (fetched only when
// `updateBaseUrl` is not empty) and returns what the window shows. When the file cannot be fetched
// the board is empty and the pictures of the last run stay; when its temporary copy cannot be opened,
// "Error " goes to the standard error stream.
NoticeBoard LoadNoticeBoard(const std::filesystem::path& appFolder, const std::string& downloadBase,
                            const std::string& updateBaseUrl);

// The tiles' rectangles in the window's client coordinates from the pictures' sizes (0 × 0 for a
// picture that did not load): three rows of three, each row starting where the first tile of the row
// above ends, each tile where the one before it ends.
struct TileSize {
    int width = 0;
    int height = 0;
};
struct TileRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const TileRect&) const = default;
};
std::array<TileRect, kNoticeTiles> NoticeTileLayout(const std::array<TileSize, kNoticeTiles>& sizes);

}  // namespace norvel
