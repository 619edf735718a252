// Painting the notice tiles from the picture store, and showing the loaded board.
#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "app/qt/NoticeBoardView.h"
#include "online/NoticeBoard.h"
#include "ui/CGdiPlusBitmap.h"
#include "ui/CHyperLink.h"

namespace norvel {

namespace fs = std::filesystem;

class NoticeTilesTest : public QObject {
    Q_OBJECT

  private:
    static QColor TileColour(int n) { return QColor::fromHsv((n * 40) % 360, 200, 200); }

    static void WritePicture(const fs::path& app, int n, QSize size) {
        fs::create_directories(NoticeStore(app));
        QImage image(size, QImage::Format_RGB32);
        image.fill(TileColour(n));
        QVERIFY(image.save(QString::fromStdString(TilePicture(app, n).string()), "JPEG", 95));
    }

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
        const auto rects = PaintNoticeTiles(painter, app, tiles);
        painter.end();
        for (int i = 0; i < 9; ++i) {
            const QRect expected(200 * (i % 3), 100 * (i / 3), 200, 100);
            QCOMPARE(rects[static_cast<std::size_t>(i)], expected);
            QCOMPARE(tiles[static_cast<std::size_t>(i)]->geometry(), expected);
            // The picture fills its tile to the edges.
            QVERIFY(Near(canvas.pixelColor(expected.center()), TileColour(i + 1)));
            QVERIFY(Near(canvas.pixelColor(expected.topLeft() + QPoint(1, 1)), TileColour(i + 1)));
            QVERIFY(Near(canvas.pixelColor(expected.bottomRight() - QPoint(1, 1)), TileColour(i + 1)));
        }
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
        QVERIFY(png.save(QString::fromStdString(TilePicture(app, 5).string()), "PNG"));
        std::ofstream(TilePicture(app, 6)) << "<html>404 Not Found</html>";
        QImage canvas(700, 400, QImage::Format_RGB32);
        QPainter painter(&canvas);
        const auto rects = PaintNoticeTiles(painter, app, {});
        painter.end();
        QCOMPARE(rects[0], QRect(0, 0, 0, 0));
        QCOMPARE(rects[1], QRect(0, 0, 200, 100));
        QCOMPARE(rects[3], QRect(0, 0, 200, 100));  // row 2 starts at the top
        QCOMPARE(rects[4], QRect(200, 0, 0, 0));
        QCOMPARE(rects[5], QRect(200, 0, 0, 0));
        QCOMPARE(rects[6], QRect(0, 100, 200, 100));

        CGdiPlusBitmap holder;
        QVERIFY(!holder.LoadFromFile(TilePicture(app, 1)));
        QCOMPARE(holder.Width(), 0);
        QCOMPARE(holder.Height(), 0);
        QImage target(10, 10, QImage::Format_RGB32);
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
            labels[static_cast<std::size_t>(i)]->hide();
        }
        auto* line = new QFrame(&window);
        line->hide();
        window.show();
        ShowNoticeBoard(board, labels, line);
        QVERIFY(labels[0]->isVisible());
        QCOMPARE(labels[0]->text(), QStringLiteral(" 공지\n"));
        QCOMPARE(labels[0]->LinkTarget(), QStringLiteral(" http://127.0.0.1:1/a\n"));
        QVERIFY(!labels[2]->isVisible());
        QCOMPARE(labels[2]->LinkTarget(), QStringLiteral(" http://127.0.0.1:1/c\n"));
        QVERIFY(!labels[1]->isVisible());
        QVERIFY(line->isVisible());
    }
};

}  // namespace norvel

QTEST_MAIN(norvel::NoticeTilesTest)
#include "NoticeTilesTest.moc"
