// The pictures kept between starts: a stored picture comes back pixel for pixel under its key and
// under no other, a damaged or foreign file gives nothing, and the key follows what shapes the pixels.
#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "app/qt/DialogUnits.h"
#include "app/qt/NoticeBoardView.h"
#include "app/qt/PictureCache.h"
#include "app/qt/WindowControls.h"
#include "tests/support/TestSupport.h"
#include "ui/NoticeTile.h"

namespace norvel {

namespace {

namespace fs = std::filesystem;

QImage Sample() {
    QImage image(37, 21, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, qRgb(x * 7, y * 11, (x + y) * 3));
        }
    }
    return image;
}

std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

ino_t Inode(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

class PictureCacheTest : public QObject {
    Q_OBJECT

  private slots:
    void storedPictureComesBackUnderItsKeyOnly() {
        const test::TempDir dir("norvel-picture-cache");
        const fs::path file = dir.path() / "made" / "below" / "picture";
        QVERIFY(StoreCachedPicture(file, "key one", Sample()));
        QCOMPARE(ReadCachedPicture(file, "key one"), Sample());
        QVERIFY(ReadCachedPicture(file, "key two").isNull());
        QVERIFY(ReadCachedPicture(file, "key on").isNull());
        QVERIFY(ReadCachedPicture(file, "").isNull());
        // A picture with alpha is kept as the opaque picture the panel is.
        QImage alpha = Sample().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY(StoreCachedPicture(file, "key one", alpha));
        QCOMPARE(ReadCachedPicture(file, "key one"), Sample());
        // Nothing is left beside the file, and only this user may read it.
        QCOMPARE(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
        QCOMPARE(fs::status(file).permissions() & fs::perms::all,
                 fs::perms::owner_read | fs::perms::owner_write);
        QCOMPARE(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    }

    void damagedOrForeignFileGivesNothing_data() {
        QTest::addColumn<int>("damage");
        // Offsets into the header: magic 0..7, key size 8, width 12, height 16, bytes per line 20.
        QTest::newRow("empty file") << 0;
        QTest::newRow("header only") << 1;
        QTest::newRow("one pixel byte short") << 2;
        QTest::newRow("one byte too many") << 3;
        QTest::newRow("other magic") << 4;
        QTest::newRow("width of zero") << 5;
        QTest::newRow("huge height") << 6;
        QTest::newRow("lines of another length") << 7;
        QTest::newRow("key size past the file") << 8;
        QTest::newRow("a folder") << 9;
        QTest::newRow("no file") << 10;
    }
    void damagedOrForeignFileGivesNothing() {
        QFETCH(int, damage);
        const test::TempDir dir("norvel-picture-cache");
        const fs::path file = dir.path() / "picture";
        QVERIFY(StoreCachedPicture(file, "key", Sample()));
        std::string bytes = Bytes(file);
        const auto setWord = [&bytes](std::size_t at, std::uint32_t value) {
            std::memcpy(bytes.data() + at, &value, sizeof value);
        };
        const std::function<void()> damages[] = {
            [&] { bytes.clear(); },
            [&] { bytes.resize(24); },
            [&] { bytes.pop_back(); },
            [&] { bytes.push_back('\0'); },
            [&] { bytes[0] = 'X'; },
            [&] { setWord(12, 0); },
            [&] { setWord(16, 0x7FFFFFFF); },
            [&] { setWord(20, 37 * 4 + 4); },
            [&] { setWord(8, 0x7FFFFFF0); },
            [&] {
                fs::remove(file);
                fs::create_directory(file);
            },
            [&] { fs::remove(file); },
        };
        damages[damage]();
        if (damage < 9) {
            Write(file, bytes);
        }
        QVERIFY(ReadCachedPicture(file, "key").isNull());
    }

    void cachedPanelIsTheDrawnPanel() {
        const test::TempDir dir("norvel-picture-cache");
        const fs::path file = dir.path() / "notice-panel";
        const QFont font = DialogFont();
        const QSize size = NoticeAreaRect(DialogUnits(DialogFontUnits(), 1.0)).size();
        const QImage drawn = DrawNoticePlaceholder(size, font);

        // The first start draws it and keeps it when told to.
        CachedPanel first = CachedNoticePanel(size, font, DrawingSettings(), file);
        QCOMPARE(first.picture, drawn);
        QVERIFY(first.keep);
        QVERIFY(!fs::exists(file));
        first.keep();
        const ino_t stored = Inode(file);
        QVERIFY2(stored != 0, "the panel was not stored");
        // The next start copies it: the file is read, not written again.
        const CachedPanel next = CachedNoticePanel(size, font, DrawingSettings(), file);
        QCOMPARE(next.picture, drawn);
        QVERIFY(!next.keep);
        QCOMPARE(Inode(file), stored);

        // Another size or another font is drawn anew, and replaces the entry.
        const QSize smaller = size * 0.7;
        CachedPanel small = CachedNoticePanel(smaller, font, DrawingSettings(), file);
        QCOMPARE(small.picture, DrawNoticePlaceholder(smaller, font));
        small.keep();
        QVERIFY(Inode(file) != stored);
        QCOMPARE(CachedNoticePanel(smaller, font, DrawingSettings(), file).picture, small.picture);
        const QFont scaled = ScaledFont(font, 0.7);
        QCOMPARE(CachedNoticePanel(smaller, scaled, DrawingSettings(), file).picture,
                 DrawNoticePlaceholder(smaller, scaled));

        // Without a cache folder the panel is drawn all the same, and nothing is to be kept.
        const CachedPanel uncached = CachedNoticePanel(size, font, DrawingSettings(), fs::path());
        QCOMPARE(uncached.picture, drawn);
        QVERIFY(!uncached.keep);
    }

    // The key changes with the environment's Qt settings and language, and with the fonts in a font
    // folder; it stays the same while nothing changes.
    void drawingEnvironmentFollowsWhatShapesThePixels() {
        const std::string before = DrawingEnvironment(DrawingSettings());
        QVERIFY(!before.empty());
        QCOMPARE(DrawingEnvironment(DrawingSettings()), before);
        {
            const test::ScopedEnv scale("QT_SCALE_FACTOR", "1.25");
            QVERIFY(DrawingEnvironment(DrawingSettings()) != before);
        }
        {
            const test::ScopedEnv language("LANG", "ja_JP.UTF-8");
            QVERIFY(DrawingEnvironment(DrawingSettings()) != before);
        }
        QCOMPARE(DrawingEnvironment(DrawingSettings()), before);

        // The user's own font folder, in the home folder this program started with: made, then given
        // a font.
        const fs::path fonts = fs::path(std::getenv("HOME")) / ".fonts";
        fs::create_directory(fonts);
        const std::string withFolder = DrawingEnvironment(DrawingSettings());
        QVERIFY(withFolder != before);
        struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        QVERIFY(::utimensat(AT_FDCWD, fonts.c_str(), past, 0) == 0);
        const std::string older = DrawingEnvironment(DrawingSettings());
        Write(fonts / "Extra.ttf", "not a real font");
        QVERIFY(DrawingEnvironment(DrawingSettings()) != older);
    }

    void cacheFileFollowsTheCacheFolder() {
        {
            const test::ScopedEnv cache("XDG_CACHE_HOME", "/somewhere/cache");
            QCOMPARE(CachedPictureFile("panel"), fs::path("/somewhere/cache/norvel/panel"));
        }
        {
            const test::ScopedEnv cache("XDG_CACHE_HOME", "relative/cache");
            const test::ScopedEnv home("HOME", "/home/someone");
            QCOMPARE(CachedPictureFile("panel"), fs::path("/home/someone/.cache/norvel/panel"));
        }
        const test::ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
        const test::ScopedEnv home("HOME", std::nullopt);
        QVERIFY(CachedPictureFile("panel").empty());
    }
};

}  // namespace norvel

// The font configuration is read once, with the home folder of the start: a folder of the test's own,
// whose font folders the test may change.
int main(int argc, char* argv[]) {
    const norvel::test::TempDir home("norvel-picture-home");
    setenv("HOME", home.path().c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    QApplication app(argc, argv);
    norvel::PictureCacheTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "PictureCacheTest.moc"
