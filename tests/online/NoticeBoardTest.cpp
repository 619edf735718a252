// The notice board: NoticeInfo.cfg, the picture store and the tile layout.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "HttpTestServer.h"
#include "online/NoticeBoard.h"
#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using test::HttpTestServer;
using test::ReadFile;
using test::Reply;
using test::TempDir;
using test::WriteFile;

// Section names are matched with their case, so the "[notice]" before the first section sets
// nothing. Label keys come in pairs: label i has its text under key 2i + 1 and its address under
// 2i + 2, so keys 9 and 10 belong to labels[4] and key 11 to none.
TEST(ParseNoticeInfo, ReadsTheThreeSections) {
    // "공지" in code page 949, CRLF line ends, a key that is no label's.
    const std::string file =
        "skipped [notice] 1.jpg x\r\n"
        "[MainURL] http://a/ http://b/\r\n"
        "[Notice]\r\n 2.jpg http://two/\r\n10.jpg http://ten/\r\n"
        "[NoticeText]\r\n"
        "1 \xB0\xF8\xC1\xF6 first\r\n"
        "2 http://first/\r\n"
        "9 Notice text\r\n"
        "10\thttp://last/\r\n"
        "11 not a label\r\n"
        "3";
    const NoticeFile parsed = ParseNoticeInfo(file);
    const NoticeBoard& board = parsed.board;
    // Of two addresses in the section the last one counts.
    EXPECT_EQ(board.noticeBaseUrl, "http://b/");
    // Tile links are indexed from 0, so 2.jpg sets index 1. 10.jpg has no tile and must leave all
    // the other links empty.
    EXPECT_EQ(board.tileLinks[1], "http://two/");
    for (std::size_t i : {0u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        EXPECT_EQ(board.tileLinks[i], "") << i;
    }
    EXPECT_TRUE(board.lineShown);
    // The value is the rest of the line after the key, with its leading blank or tab kept, the
    // code page 949 bytes turned into UTF-8 and CRLF reduced to a single line feed.
    EXPECT_EQ(board.labels[0].text, " 공지 first\n");
    EXPECT_EQ(board.labels[0].url, " http://first/\n");
    EXPECT_TRUE(board.labels[0].visible);
    EXPECT_EQ(board.labels[4].text, " Notice text\n");
    EXPECT_EQ(board.labels[4].url, "\thttp://last/\n");
    EXPECT_TRUE(board.labels[4].visible);
    // The file ends where key 3's value should begin.
    EXPECT_FALSE(board.labels[1].visible);
    // The parser lists 10.jpg as well, although no tile shows it; leaving it out of the fetches is
    // the loader's part.
    ASSERT_EQ(parsed.pictures.size(), 2u);
    EXPECT_EQ(parsed.pictures[0].url, "http://b/2.jpg");
    EXPECT_EQ(parsed.pictures[1].name, "10.jpg");
}

TEST(ParseNoticeInfo, BadInputGivesAClearBoard) {
    const std::string invalid = "[NoticeText] 1 \xFF\xB0 end\n[Notice] ../x.jpg y";
    const NoticeFile parsed = ParseNoticeInfo(invalid);
    // Neither \xFF nor \xB0 before a blank forms a character, so each becomes one U+FFFD and the
    // rest of the line survives.
    EXPECT_EQ(parsed.board.labels[0].text, " \xEF\xBF\xBD\xEF\xBF\xBD end\n");
    ASSERT_EQ(parsed.pictures.size(), 1u);
    // Tile 0 marks a picture that belongs to no tile; the name with a path in it is still listed.
    EXPECT_EQ(parsed.pictures[0].tile, 0);
    EXPECT_FALSE(ParseNoticeInfo("[NoticeText]").board.labels[0].visible);
    // The section heading alone shows the line, even with no label in it.
    EXPECT_TRUE(ParseNoticeInfo("[NoticeText]").board.lineShown);
}

TEST(IsPlainFileName, RefusesAnythingThatLeavesTheStore) {
    for (const char* name : {"1.jpg", "10.jpg", ".hidden", "a..b"}) {
        EXPECT_TRUE(IsPlainFileName(name)) << name;
    }
    // Held as std::string because of the last name: its 7 characters include a NUL, and as a C
    // string it would end there and pass for "1.jpg". Backslashes and drive colons are refused on
    // every platform.
    for (const std::string& name : std::vector<std::string>{
             "", ".", "..", "../1.jpg", "sub/1.jpg", "sub\\1.jpg", "c:1.jpg", std::string("1.jpg\0x", 7)}) {
        EXPECT_FALSE(IsPlainFileName(name)) << name;
    }
}

// Gives each test a picture store filled with nine "old" pictures and a server offering three
// "new" ones, so the store's content afterwards tells which files were kept, removed or fetched.
class NoticeBoardServer : public testing::Test {
  protected:
    void SetUp() override {
        for (int n = 1; n <= 9; ++n) {
            WriteFile(TilePicture(app.path(), n), "old " + std::to_string(n));
        }
        for (const char* name : {"1.jpg", "3.jpg", "10.jpg"}) {
            server.Serve(std::string("/pics/") + name, std::string("new ") + name);
        }
    }
    void Publish(const std::string& notice) { server.Serve("/pub/NoticeInfo.cfg", notice); }
    // The tests pass "u/" merely as a base that is not empty, which allows fetching; the pictures'
    // own addresses come from [MainURL].
    NoticeBoard Load(const std::string& updateBaseUrl) {
        return LoadNoticeBoard(app.path(), server.Url("/pub/"), updateBaseUrl);
    }

    HttpTestServer server;
    TempDir app;
};

TEST_F(NoticeBoardServer, FirstPictureClearsTheOthersAndOnlyTilePicturesAreFetched) {
    Publish("[MainURL] " + server.Url("/pics/") + "\n[Notice]\n1.jpg http://one/\n3.jpg http://three/\n" +
            "10.jpg http://ten/\n../1.jpg http://x/\n");
    const NoticeBoard board = Load("u/");
    EXPECT_EQ(board.tileLinks[0], "http://one/");
    EXPECT_EQ(board.tileLinks[2], "http://three/");
    std::map<std::string, std::string> expected{{"1.jpg", "new 1.jpg"}, {"3.jpg", "new 3.jpg"}};
    // The entry for 1.jpg removes the old pictures 2 to 9, and 3.jpg is then fetched anew, so just
    // these two remain.
    EXPECT_EQ(test::FileTree(NoticeStore(app.path())), expected);
    EXPECT_EQ(server.Paths(),
              (std::vector<std::string>{"/pub/NoticeInfo.cfg", "/pics/1.jpg", "/pics/3.jpg"}));
}

TEST_F(NoticeBoardServer, EachTileIsFetchedOnceHoweverLongTheList) {
    // 3000 entries: every tile many times over, and names no tile shows.
    std::string notice = "[MainURL] " + server.Url("/pics/") + " [Notice]";
    // Every third entry names a tile in turn: i = 0 gives 1.jpg, i = 3 gives 2.jpg, i = 24 gives
    // 9.jpg and i = 27 gives 1.jpg again. The entries between them start at 11.jpg and belong to
    // no tile.
    for (int i = 0; i < 3000; ++i) {
        const int n = i % 3 == 0 ? (i / 3) % 9 + 1 : i + 10;
        notice += " " + std::to_string(n) + ".jpg http://link" + std::to_string(i) + "/";
    }
    // The last word on tile 3 comes after the last 1.jpg, which removes all of 2 to 9 before it.
    notice += " 1.jpg http://one/ 3.jpg http://three/";
    // All nine can be fetched, so a needless request would succeed and show in both the store and
    // the request list.
    for (int n = 1; n <= 9; ++n) {
        server.Serve("/pics/" + std::to_string(n) + ".jpg", "new " + std::to_string(n));
    }
    Publish(notice);
    const NoticeBoard board = Load("u/");
    EXPECT_EQ(board.tileLinks[0], "http://one/");
    EXPECT_EQ(board.tileLinks[2], "http://three/");
    std::map<std::string, std::string> expected{{"1.jpg", "new 1"}, {"3.jpg", "new 3"}};
    EXPECT_EQ(test::FileTree(NoticeStore(app.path())), expected);
    // Tile 3 is named 112 times but requested once. Tiles 2 and 4 to 9 are not requested at all,
    // since the last 1.jpg would remove them again.
    EXPECT_EQ(server.Paths(),
              (std::vector<std::string>{"/pub/NoticeInfo.cfg", "/pics/1.jpg", "/pics/3.jpg"}));
}

TEST_F(NoticeBoardServer, WithoutAnUpdateBaseNothingIsFetched) {
    Publish("[MainURL] " + server.Url("/pics/") + " [Notice] 1.jpg http://one/ 3.jpg http://three/");
    const NoticeBoard board = Load("");
    EXPECT_EQ(board.tileLinks[0], "http://one/");
    EXPECT_EQ(board.tileLinks[2], "http://three/");
    // Without a base the list still takes effect: links are set and 1.jpg clears the other
    // pictures. Only the downloads are left out, so 1.jpg stays old and 3.jpg is gone.
    std::map<std::string, std::string> expected{{"1.jpg", "old 1"}};
    EXPECT_EQ(test::FileTree(NoticeStore(app.path())), expected);
    EXPECT_EQ(server.Paths(), std::vector<std::string>{"/pub/NoticeInfo.cfg"});
}

TEST_F(NoticeBoardServer, AFailedFetchKeepsThePicturesOfTheLastRun) {
    server.Serve("/pics/3.jpg", Reply{404, "<html>gone</html>", {}, false});
    // First a list whose only picture cannot be fetched, then an empty notice file. Neither names
    // 1.jpg, so nothing may be cleared.
    for (const std::string& notice :
         {std::string("[MainURL] ") + server.Url("/pics/") + " [Notice] 3.jpg l", std::string()}) {
        Publish(notice);
        Load("u/");
        EXPECT_EQ(test::FileTree(NoticeStore(app.path())).size(), 9u);
        EXPECT_EQ(ReadFile(TilePicture(app.path(), 3)), "old 3");
    }
    // The error page reads like a valid notice. Were it parsed, tile 1 would get a link and the
    // other eight pictures would be removed.
    server.Serve("/pub/NoticeInfo.cfg", Reply{404, "[Notice] 1.jpg x", {}, false});
    const NoticeBoard board = Load("u/");
    EXPECT_EQ(board.tileLinks[0], "");
    EXPECT_EQ(test::FileTree(NoticeStore(app.path())).size(), 9u);
}

// A tile's picture passes the picture cap of 1 MiB, not the larger caps of the other files: one byte
// over it keeps the picture of the last run.
TEST_F(NoticeBoardServer, ATilePictureOverItsCapKeepsTheLastRunsPicture) {
    constexpr std::size_t kCap = 1024 * 1024;
    struct Case {
        std::size_t size;
        bool replaces;
    };
    for (const Case& c : {Case{kCap, true}, Case{kCap + 1, false}}) {
        SCOPED_TRACE(c.size);
        // Restores the 5-byte picture, so the case over the cap does not start from the large file
        // of the case before.
        WriteFile(TilePicture(app.path(), 3), "old 3");
        server.Serve("/pics/3.jpg", std::string(c.size, 'p'));
        Publish("[MainURL] " + server.Url("/pics/") + " [Notice] 3.jpg http://three/");
        Load("u/");
        EXPECT_EQ(fs::file_size(TilePicture(app.path(), 3)), c.replaces ? c.size : 5u);
    }
}

TEST(NoticeTileLayout, PlacesTilesByThePicturesSizes) {
    std::array<TileSize, kNoticeTiles> sizes;
    sizes.fill(TileSize{200, 100});
    const auto full = NoticeTileLayout(sizes);
    for (int i = 0; i < 9; ++i) {
        // With equal sizes this is a plain grid of three columns: i = 5 lies in column 2 of row 1,
        // at x = 400 and y = 100.
        EXPECT_EQ(full[static_cast<std::size_t>(i)], (TileRect{200 * (i % 3), 100 * (i / 3), 200, 100})) << i;
    }
    // A missing picture has size 0 by 0 and takes up no room, so the tile to its right and the row
    // below it both move to 0.
    sizes[0] = TileSize{};  // picture 1 missing
    sizes[4] = TileSize{50, 30};
    const auto gap = NoticeTileLayout(sizes);
    EXPECT_EQ(gap[0], (TileRect{0, 0, 0, 0}));
    EXPECT_EQ(gap[1], (TileRect{0, 0, 200, 100}));
    EXPECT_EQ(gap[3], (TileRect{0, 0, 200, 100}));
    // x adds up the widths to the left in the same row, 200 + 50. y is 0 although the picture
    // above is 100 high: the rows follow the heights in the first column, where picture 1 is
    // missing.
    EXPECT_EQ(gap[5], (TileRect{250, 0, 200, 100}));
    // The first column's heights above it are 0 and 100, which puts the third row at y = 100.
    EXPECT_EQ(gap[6], (TileRect{0, 100, 200, 100}));
}

}  // namespace
}  // namespace norvel
