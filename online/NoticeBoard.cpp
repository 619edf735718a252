/*
 * Builds the notice board from the CP949 text of a description file and brings the tile pictures
 * on disk in line with it. LoadNoticeBoard fetches the text, makes the picture folder, parses, and
 * then applies the picture list; the parser itself touches neither disk nor network. Links and
 * labels travel back in the returned board, while pictures are handed over through the store
 * folder under fixed names, "1.jpg" onwards. Entry order matters in both halves: an address uses
 * the base read before it, and a "1.jpg" entry discards the tiles listed earlier.
 */
#include "online/NoticeBoard.h"

#include <sys/stat.h>

#include <cerrno>
#include <iostream>
#include <optional>

#include "online/DescriptionFile.h"
#include "online/Download.h"
#include "online/ProgramNames.h"
#include "online/Tokens.h"
#include "online/UpdateCheck.h"
#include "platform/Cp949.h"
#include "platform/TempFile.h"

namespace norvel {

namespace {

// Both limits count decoded characters, not CP949 or UTF-8 bytes.
constexpr std::size_t kMaxName = 127;
constexpr std::size_t kMaxLink = 511;

enum class Section { None, MainUrl, Notice, NoticeText };

// The match is exact, case included: "[notice]" is no header and is taken as data of the current
// section.
std::optional<Section> HeaderOf(std::u32string_view token) {
    if (token == U"[MainURL]") {
        return Section::MainUrl;
    }
    if (token == U"[Notice]") {
        return Section::Notice;
    }
    if (token == U"[NoticeText]") {
        return Section::NoticeText;
    }
    return std::nullopt;
}

// The tile of a picture name "1.jpg" to "9.jpg", 0 for any other name.
int TileOf(std::u32string_view name) {
    // The length test comes first, so name[0] exists; "0.jpg", "10.jpg" and "1.JPG" all give 0.
    if (name.size() == 5 && name[0] >= U'1' && name[0] <= U'9' && name.substr(1) == U".jpg") {
        return static_cast<int>(name[0] - U'0');
    }
    return 0;
}

// Text mode: a CR before an LF is not part of the text.
std::u32string TextMode(std::u32string text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the CR directly before an LF goes: "\r\r\n" becomes "\r\n", and a CR at the very
        // end stays.
        if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') {
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Makes one level only, so a parent has to be made before its child.
bool MakeFolder(const std::filesystem::path& path) {
    return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// One pass over the tokens, with the section deciding what a token means. A header is recognised
// only where a name or key is expected, not where a link or value is being read. Text that ends in
// the middle of an entry returns what was gathered up to there.
NoticeFile ParseNoticeInfo(std::string_view cp949) {
    const std::u32string text = TextMode(DecodeCp949(cp949));
    TokenReader<char32_t> tokens(text);
    NoticeFile file;
    NoticeBoard& board = file.board;
    Section section = Section::None;
    while (const auto token = tokens.Next()) {
        if (const auto header = HeaderOf(*token)) {
            section = *header;
            if (section == Section::NoticeText) {
                board.lineShown = true;
            }
            continue;
        }
        switch (section) {
            case Section::None:
                break;
            case Section::MainUrl:
                // Applies to the entries that follow, since each picture address is put together
                // when its entry is read.
                board.noticeBaseUrl = EncodeUtf8(*token);
                break;
            case Section::Notice: {
                // Read before the name is judged, so that a skipped entry still leaves the reader
                // at the next name.
                const auto link = tokens.Next();
                if (!link) {
                    return file;
                }
                // An over-long name names nothing the board knows; an over-long link is not kept.
                if (token->size() > kMaxName) {
                    break;
                }
                const int tile = TileOf(*token);
                if (tile > 0 && link->size() <= kMaxLink) {
                    board.tileLinks[static_cast<std::size_t>(tile - 1)] = EncodeUtf8(*link);
                }
                NoticePicture picture;
                picture.name = EncodeUtf8(*token);
                picture.url = board.noticeBaseUrl + picture.name;
                // Names that are no tile are listed too, with tile 0; ApplyNoticePictures passes
                // over them.
                picture.clearsOthers = tile == 1;
                picture.tile = tile;
                file.pictures.push_back(std::move(picture));
                break;
            }
            case Section::NoticeText: {
                const auto value = tokens.RestOfLine(kMaxLink);
                if (!value) {
                    return file;
                }
                const std::u32string_view key = *token;
                int number = 0;
                if (key.size() <= 2 && !key.empty() && key[0] >= U'1' && key[0] <= U'9') {
                    number = static_cast<int>(key[0] - U'0');
                    if (key.size() == 2) {
                        // "12" first gives 1 from its leading digit, so a two-character key other
                        // than "10" has to be reset to 0.
                        number = key == U"10" ? 10 : 0;
                    }
                }
                if (number == 0) {
                    break;
                }
                // Odd numbers carry a label's text and even ones its address: 1 and 2 go to index
                // 0, 9 and 10 to index 4. An address alone does not make the label visible.
                NoticeLabel& label = board.labels[static_cast<std::size_t>((number - 1) / 2)];
                if (number % 2 == 1) {
                    label.text = EncodeUtf8(*value);
                    label.visible = true;
                } else {
                    label.url = EncodeUtf8(*value);
                }
                break;
            }
        }
    }
    return file;
}

std::filesystem::path NoticeStore(const std::filesystem::path& appFolder) {
    return appFolder / "Data" / "notice";
}

std::filesystem::path TilePicture(const std::filesystem::path& appFolder, int tile) {
    // No program folder, no pictures: never a name relative to whatever the current folder is.
    if (appFolder.empty()) {
        return {};
    }
    return NoticeStore(appFolder) / (std::to_string(tile) + ".jpg");
}

void ApplyNoticePictures(const std::filesystem::path& store, const std::vector<NoticePicture>& pictures,
                         const PictureFetch& fetch) {
    // The removals in file order; the fetches after them, one per tile: the last entry that names a
    // tile after the last "1.jpg" is the picture the board ends with, however long the list is.
    std::array<const NoticePicture*, kNoticeTiles> last{};
    // For the list 2.jpg, 1.jpg, 3.jpg, 3.jpg, the stored tiles 2 to 9 are removed, the first
    // entry is forgotten, and only 1.jpg and the second 3.jpg are fetched. The pointers refer into
    // `pictures`, which must stay unchanged until the fetches are done.
    for (const NoticePicture& picture : pictures) {
        if (picture.clearsOthers) {
            for (int tile = 2; tile <= kNoticeTiles; ++tile) {
                std::error_code ignored;
                std::filesystem::remove(store / (std::to_string(tile) + ".jpg"), ignored);
                last[static_cast<std::size_t>(tile - 1)] = nullptr;
            }
        }
        if (picture.tile >= 1 && picture.tile <= kNoticeTiles && IsPlainFileName(picture.name)) {
            last[static_cast<std::size_t>(picture.tile - 1)] = &picture;
        }
    }
    for (const NoticePicture* picture : last) {
        if (picture != nullptr) {
            fetch(store / picture->name, picture->url);
        }
    }
}

NoticeBoard LoadNoticeBoard(const std::filesystem::path& appFolder, const std::string& downloadBase,
                            const std::string& updateBaseUrl) {
    // A failed fetch arrives here as empty content, not as nothing: it parses to an empty board
    // with no pictures, so the stored ones stay.
    const auto content = FetchDescriptionFile(downloadBase + kNoticeInfoName, kNoticeInfoName);
    if (!content) {
        std::cerr << "Error " << std::flush;
        return {};
    }
    if (!MakeFolder(appFolder / "Data") || !MakeFolder(NoticeStore(appFolder))) {
        return {};
    }
    NoticeFile file = ParseNoticeInfo(*content);
    ApplyNoticePictures(NoticeStore(appFolder), file.pictures,
                        [&](const std::filesystem::path& path, const std::string& url) {
                            FetchFromUpdateSite(path, url, updateBaseUrl, kPictureLimits);
                        });
    return file.board;
}

// Places the tiles row by row without gaps. Columns advance by each tile's own width, rows by the
// height of their first tile: with all tiles 240 by 124, index 4 lands at left 240, top 124.
std::array<TileRect, kNoticeTiles> NoticeTileLayout(const std::array<TileSize, kNoticeTiles>& sizes) {
    std::array<TileRect, kNoticeTiles> rects{};
    int top = 0;
    for (std::size_t row = 0; row < 3; ++row) {
        int left = 0;
        for (std::size_t column = 0; column < 3; ++column) {
            const std::size_t i = row * 3 + column;
            rects[i] = TileRect{left, top, sizes[i].width, sizes[i].height};
            left += sizes[i].width;
        }
        top += sizes[row * 3].height;
    }
    return rects;
}

}  // namespace norvel
