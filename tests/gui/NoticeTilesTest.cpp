// Painting the notice tiles from the picture store, and showing the loaded board.
#include <QAccessible>
#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/qt/CNorvelSetupDlg.h"
#include "app/qt/NoticeBoardView.h"
#include "online/NoticeBoard.h"
#include "ui/CGdiPlusBitmap.h"
#include "ui/CHyperLink.h"
#include "ui/NoticeTile.h"

namespace norvel {

namespace fs = std::filesystem;

namespace {

// No mounted volumes: the drive list plays no part here.
class NoVolumes : public VolumeSource {
  public:
    std::vector<Volume> Volumes() const override { return {}; }
};

}  // namespace

// Qt Test runs the private slots as the tests, while the helpers under plain private are left
// alone. A test that reads pictures makes its own temporary app folder and fills it with
// WritePicture, so one test's files never reach another.
class NoticeTilesTest : public QObject {
    Q_OBJECT

  private:
    // Picture numbers start at 1. Hues step by 40 degrees, so 1 to 9 give 40, 80 and so on up to
    // 320, then 0 for 9. The nine colours differ, so a picture painted in another's tile shows up.
    static QColor TileColour(int n) { return QColor::fromHsv((n * 40) % 360, 200, 200); }

    // A failed QVERIFY in here records the failure but returns only from this helper, so the
    // calling test runs on. Calling it again for the same number overwrites the file.
    static void WritePicture(const fs::path& app, int n, QSize size) {
        fs::create_directories(NoticeStore(app));
        QImage image(size, QImage::Format_RGB32);
        image.fill(TileColour(n));
        QVERIFY(image.save(QString::fromStdString(TilePicture(app, n).string()), "JPEG", 95));
    }

    // JPEG is lossy, so a decoded colour is compared per channel with some slack. Neighbouring
    // hues from TileColour lie much further apart than 12 in at least one channel.
    static bool Near(QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
               std::abs(a.blue() - b.blue()) < 12;
    }

  private slots:
    void tilesTakeTheirPicturesSizes() {
        QTemporaryDir dir;
        const fs::path app = dir.path().toStdString();
        for (int n = 1; n <= 9; ++n) {
            WritePicture(app, n, QSize(200, 100));
        }
        QWidget window;
        std::array<QWidget*, kNoticeTiles> tiles{};
        for (auto& tile : tiles) {
            tile = new QFrame(&window);
        }
        QImage canvas(700, 400, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        const auto rects = PaintNoticeTiles(painter, DecodeNoticePictures(app), tiles);
        painter.end();
        for (int i = 0; i < 9; ++i) {
            // Three tiles to a row, filled left to right: i = 5 is column 2 of row 1, so its
            // rectangle is (400, 100, 200, 100).
            const QRect expected(200 * (i % 3), 100 * (i / 3), 200, 100);
            QCOMPARE(rects[static_cast<std::size_t>(i)], expected);
            QCOMPARE(tiles[static_cast<std::size_t>(i)]->geometry(), expected);
            // The picture fills its tile to the edges.
            QVERIFY(Near(canvas.pixelColor(expected.center()), TileColour(i + 1)));
            QVERIFY(Near(canvas.pixelColor(expected.topLeft() + QPoint(1, 1)), TileColour(i + 1)));
            // QRect's bottomRight is the last pixel inside the rectangle, (199, 99) for the first
            // tile, so this samples (198, 98).
            QVERIFY(Near(canvas.pixelColor(expected.bottomRight() - QPoint(1, 1)), TileColour(i + 1)));
        }
        // The grid covers 600 × 300, so this point lies outside it and must keep the white fill.
        QCOMPARE(canvas.pixelColor(650, 350), QColor(Qt::white));
    }

    void missingOrUnreadablePicturesLeaveEmptyTiles() {
        QTemporaryDir dir;
        const fs::path app = dir.path().toStdString();
        for (int n = 2; n <= 9; ++n) {
            WritePicture(app, n, QSize(200, 100));
        }
        // Picture 1 is missing; picture 5 is a PNG under a JPEG name; picture 6 is an error page.
        QImage png(200, 100, QImage::Format_RGB32);
        png.fill(Qt::red);
        // The format argument decides the encoding whatever the file is called, and this replaces
        // the JPEG written in the loop.
        QVERIFY(png.save(QString::fromStdString(TilePicture(app, 5).string()), "PNG"));
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the pictures are decoded.
        std::ofstream(TilePicture(app, 6)) << "<html>404 Not Found</html>";
        QImage canvas(700, 400, QImage::Format_RGB32);
        QPainter painter(&canvas);
        // No tile widgets are handed over; only the returned rectangles matter, which is also why
        // the canvas is never filled.
        const auto rects = PaintNoticeTiles(painter, DecodeNoticePictures(app), {});
        painter.end();
        QCOMPARE(rects[0], QRect(0, 0, 0, 0));
        // The missing picture before it has no width, so picture 2 moves to the left edge.
        QCOMPARE(rects[1], QRect(0, 0, 200, 100));
        QCOMPARE(rects[3], QRect(0, 0, 200, 100));  // row 2 starts at the top
        // Picture 5 is empty but still gets a position: right of picture 4's 200 pixels. Its top
        // is 0 although picture 2 in the row above is 100 high, so the row's top is not the
        // tallest height above it.
        QCOMPARE(rects[4], QRect(200, 0, 0, 0));
        QCOMPARE(rects[5], QRect(200, 0, 0, 0));
        QCOMPARE(rects[6], QRect(0, 100, 200, 100));

        CGdiPlusBitmap holder;
        QVERIFY(!holder.LoadFromFile(TilePicture(app, 1)));
        QCOMPARE(holder.Width(), 0);
        QCOMPARE(holder.Height(), 0);
        QImage target(10, 10, QImage::Format_RGB32);
        // Declared after its image, so it is destroyed first; a painter must not outlive the image
        // it paints on.
        QPainter p(&target);
        QVERIFY(!DrawPictureInRect(p, &holder, QRectF(0, 0, 10, 10)));
    }

    void showsTheBoardsTextsAndLine() {
        NoticeBoard board;
        board.labels[0] = NoticeLabel{" 공지\n", " http://127.0.0.1:1/a\n", true};
        board.labels[2] = NoticeLabel{"", " http://127.0.0.1:1/c\n", false};
        board.lineShown = true;
        QWidget window;
        std::array<CHyperLink*, kNoticeLabels> labels{};
        for (int i = 0; i < kNoticeLabels; ++i) {
            labels[static_cast<std::size_t>(i)] =
                new CHyperLink(QStringLiteral("HyperLink0%1").arg(i + 1), &window);
            // Hidden explicitly, so showing the window does not reveal it and any label visible
            // later was shown by ShowNoticeBoard.
            labels[static_cast<std::size_t>(i)]->hide();
        }
        auto* line = new QFrame(&window);
        line->hide();
        // isVisible is true only when the parent is visible too, so the window has to be shown
        // before the checks.
        window.show();
        ShowNoticeBoard(board, labels, line);
        QVERIFY(labels[0]->isVisible());
        QCOMPARE(labels[0]->text(), QStringLiteral(" 공지\n"));
        QCOMPARE(labels[0]->LinkTarget(), QStringLiteral(" http://127.0.0.1:1/a\n"));
        QVERIFY(!labels[2]->isVisible());
        // A label that stays hidden still receives its link target.
        QCOMPARE(labels[2]->LinkTarget(), QStringLiteral(" http://127.0.0.1:1/c\n"));
        QVERIFY(!labels[1]->isVisible());
        QVERIFY(line->isVisible());
    }

    // What a picture's header declares decides whether it is decoded at all.
    void picturesOverTheCapsAreNotDecoded() {
        QTemporaryDir dir;
        const fs::path app = dir.path().toStdString();
        struct Case {
            QSize size;
            bool decoded;
        };
        const Case cases[] = {
            {QSize(512, 512), true},                        // exactly the pixel cap
            {QSize(512, 513), false},                       // one row more
            {QSize(kNoticePictureMaxSide, 128), true},      // the longest side, within the pixels
            {QSize(kNoticePictureMaxSide + 1, 16), false},  // few pixels, too long a side
            {QSize(16, 16), false},                         // made to declare 5792 × 5792 below
        };
        // Ties the first two cases to the cap: if the constant changes, the build stops instead of
        // the cases silently missing the boundary.
        static_assert(512LL * 512 == kNoticePictureMaxPixels);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            WritePicture(app, static_cast<int>(i) + 1, cases[i].size);
        }
        // A small file whose frame header claims 128 MiB of pixels once decoded.
        const fs::path liar = TilePicture(app, 5);
        std::string bytes;
        {
            // The inner scope closes the reader before the same file is rewritten, and binary mode
            // keeps the bytes unaltered.
            std::ifstream in(liar, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // FF C0 marks a baseline JPEG frame header. After the two marker bytes come a two-byte
        // length and one byte of precision, so the height starts at offset 5 and the width at
        // offset 7.
        const std::size_t sof = bytes.find("\xFF\xC0");
        QVERIFY(sof != std::string::npos);
        for (std::size_t at : {sof + 5, sof + 7}) {
            // JPEG stores these numbers high byte first: 5792 is 0x16A0, written as 16 then A0. At
            // four bytes a pixel the square comes to 134,189,056 bytes, just under 128 MiB.
            bytes[at] = static_cast<char>(5792 >> 8);
            bytes[at + 1] = static_cast<char>(5792 & 0xFF);
        }
        std::ofstream(liar, std::ios::binary | std::ios::trunc) << bytes;

        const NoticePictures pictures = DecodeNoticePictures(app);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            // A picture must be null exactly when its case says it is not decoded; the message
            // names the picture, since the loop hides which one failed.
            QVERIFY2(pictures[i].isNull() != cases[i].decoded,
                     qPrintable(QStringLiteral("picture %1").arg(i + 1)));
            if (cases[i].decoded) {
                QCOMPARE(pictures[i].size(), cases[i].size);
            }
        }
    }

    // The window decodes the store's pictures once, off its thread, and paints from what it decoded:
    // a picture declaring more pixels than a tile can show is never decoded and takes no room.
    void windowPaintsThePicturesItDecodedOnce() {
        QTemporaryDir dir;
        const fs::path app = dir.path().toStdString();
        for (int n = 1; n <= 9; ++n) {
            // 600 × 600 is 360,000 pixels, over the cap of 262,144.
            WritePicture(app, n, n == 3 ? QSize(600, 600) : QSize(120, 60));
        }
        WindowOptions options;
        options.appFolder = app;
        options.volumes = std::make_shared<NoVolumes>();
        options.watchMounts = false;
        CNorvelSetupDlg window(options);
        window.OnInitDialog();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Takes a fresh grab on each call, so it can be polled. Tile geometry serves directly as
        // pixel positions in the grab, which holds at a device pixel ratio of 1.
        const auto showsPictures = [&window] {
            const QImage shot = window.grab().toImage();
            for (int i = 0; i < kNoticeTiles; ++i) {
                const QRect r = window.Tile(i)->geometry();
                // Picture 3 is over the cap and has nothing to show; its size is checked
                // separately.
                if (i == 2) {
                    continue;
                }
                if (r.size() != QSize(120, 60) || !Near(shot.pixelColor(r.center()), TileColour(i + 1))) {
                    return false;
                }
            }
            return true;
        };
        // Decoding runs off the window's thread, so the pictures may arrive after the window is
        // exposed; the macro keeps evaluating the check for up to five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(showsPictures(), 5000);
        QCOMPARE(window.Tile(2)->geometry().size(), QSize(0, 0));
        // Two tiles of 120 to the left and two rows of 60 above: the empty tile 3 does not pull
        // the later rows up.
        QCOMPARE(window.Tile(8)->geometry(), QRect(240, 120, 120, 60));

        // Later paints take nothing from the store: gone from it, the pictures still show.
        fs::remove_all(NoticeStore(app));
        // repaint paints at once, where update would only queue it.
        window.repaint();
        QVERIFY(showsPictures());
    }

    // What a screen reader says for the tiles and the text lines: each tile its number and page, each
    // line its text without the separating blank and line end the file gives it.
    void tilesAndTextLinesHaveAccessibleNames() {
        NoticeBoard board;
        board.tileLinks[0] = "http://127.0.0.1:1/tile1";
        board.tileLinks[8] = "http://127.0.0.1:1/tile9";
        board.labels[0] = NoticeLabel{" 공지 사항\n", " http://127.0.0.1:1/a\n", true};
        QWidget window;
        std::array<NoticeTile*, kNoticeTiles> tiles{};
        for (int i = 0; i < kNoticeTiles; ++i) {
            tiles[static_cast<std::size_t>(i)] = new NoticeTile(i, &window);
        }
        std::array<CHyperLink*, kNoticeLabels> labels{};
        for (int i = 0; i < kNoticeLabels; ++i) {
            labels[static_cast<std::size_t>(i)] =
                new CHyperLink(QStringLiteral("HyperLink0%1").arg(i + 1), &window);
        }
        window.show();
        ShowNoticeBoard(board, labels, nullptr);
        DescribeNoticeTiles(board, tiles);

        // A missing interface yields a placeholder text, so the comparison fails readably instead
        // of dereferencing null.
        const auto said = [](QWidget* widget, QAccessible::Text what) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
            return face != nullptr ? face->text(what) : QStringLiteral("(no interface)");
        };
        for (int i = 0; i < kNoticeTiles; ++i) {
            QWidget* tile = tiles[static_cast<std::size_t>(i)];
            QCOMPARE(said(tile, QAccessible::Name), QStringLiteral("공지 %1").arg(i + 1));
            // Only tiles 1 and 9 were given links, so the others must have an empty description.
            QCOMPARE(said(tile, QAccessible::Description),
                     QString::fromStdString(board.tileLinks[static_cast<std::size_t>(i)]));
        }
        // Only the ends are trimmed; the blank between the two words stays.
        QCOMPARE(said(labels[0], QAccessible::Name), QStringLiteral("공지 사항"));
        QCOMPARE(said(labels[0], QAccessible::Description), QStringLiteral("http://127.0.0.1:1/a"));
        // What the label draws and opens stays as the file has it.
        QCOMPARE(labels[0]->text(), QStringLiteral(" 공지 사항\n"));
        QCOMPARE(labels[0]->LinkTarget(), QStringLiteral(" http://127.0.0.1:1/a\n"));
    }
};

}  // namespace norvel

// Supplies main with the application object widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(norvel::NoticeTilesTest)
#include "NoticeTilesTest.moc"
