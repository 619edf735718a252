// The window's first frame with what is prepared beside the start: pixel for pixel the frame the
// window painted in full before, and nothing the user can reach missing from it.
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <memory>

#include "app/qt/CNorvelSetupDlg.h"
#include "app/qt/DialogUnits.h"
#include "app/qt/NoticeBoardView.h"
#include "app/qt/PictureCache.h"
#include "app/qt/WindowControls.h"
#include "tests/support/TestSupport.h"
#include "ui/NoticeTile.h"

namespace norvel {

namespace {

namespace fs = std::filesystem;

// No mounted volumes: the drive list plays no part here.
class NoVolumes : public VolumeSource {
  public:
    std::vector<Volume> Volumes() const override { return {}; }
};

const QSize kLargeScreen(1920, 1040);

std::unique_ptr<CNorvelSetupDlg> MakeWindow(QSize screenArea) {
    WindowOptions options;
    options.appFolder = test::SmallSampleAppFolder();
    options.volumes = std::make_shared<NoVolumes>();
    options.watchMounts = false;
    options.screenArea = screenArea;
    options.now = 1464739200;  // 2016-06-01: the same new rows in every window
    auto window = std::make_unique<CNorvelSetupDlg>(options);
    window->OnInitDialog();
    return window;
}

// Where the first pixel of two pictures differs, or "same".
QString FirstDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return QStringLiteral("sizes %1x%2 and %3x%4")
            .arg(a.width())
            .arg(a.height())
            .arg(b.width())
            .arg(b.height());
    }
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            if (left.pixel(x, y) != right.pixel(x, y)) {
                return QStringLiteral("pixel (%1, %2): %3 and %4")
                    .arg(x)
                    .arg(y)
                    .arg(left.pixel(x, y), 8, 16)
                    .arg(right.pixel(x, y), 8, 16);
            }
        }
    }
    return QStringLiteral("same");
}

}  // namespace

class FirstFrameTest : public QObject {
    Q_OBJECT

  private slots:
    // The panel drawn once into a picture and copied gives the pixels of the panel painted in place,
    // on both backing store formats and at the window's sizes.
    void panelPictureGivesThePaintedPanel_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QImage::Format>("target");
        QTest::newRow("full size") << 1.0 << QImage::Format_RGB32;
        QTest::newRow("full size, alpha") << 1.0 << QImage::Format_ARGB32_Premultiplied;
        QTest::newRow("shrunk to a small screen") << 0.7 << QImage::Format_RGB32;
        QTest::newRow("shrunk, alpha") << 0.55 << QImage::Format_ARGB32_Premultiplied;
    }
    void panelPictureGivesThePaintedPanel() {
        QFETCH(double, scale);
        QFETCH(QImage::Format, target);
        const QFont font = ScaledFont(DialogFont(), scale);
        const QRect area = NoticeAreaRect(DialogUnits(DialogFontUnits(), scale));
        const auto canvas = [&] {
            QImage image(area.size() + QSize(8, 8), target);
            image.fill(Qt::gray);
            return image;
        };
        QImage painted = canvas();
        {
            QPainter painter(&painted);
            PaintNoticePlaceholder(painter, area, font);
        }
        const QImage picture = DrawNoticePlaceholder(area.size(), font);
        QCOMPARE(picture.deviceIndependentSize().toSize(), area.size());
        QImage copied = canvas();
        {
            QPainter painter(&copied);
            painter.drawImage(area.topLeft(), picture);
        }
        QCOMPARE(FirstDifference(copied, painted), QStringLiteral("same"));
    }

    // The window that takes the panel prepared beside the start shows, in its first frame and later,
    // exactly what a window that paints everything itself shows: at the first start, which draws the
    // panel and keeps it, and at the next, which copies the kept one. A window for another screen
    // (another scale) gets no picture of the wrong size and paints its own.
    void firstFrameIsTheFullyPaintedWindow() {
        const test::TempDir cache("norvel-first-frame-cache");
        const test::ScopedEnv cacheHome("XDG_CACHE_HOME", cache.path().string());
        const std::unique_ptr<CNorvelSetupDlg> painted = MakeWindow(kLargeScreen);
        painted->show();
        QVERIFY(QTest::qWaitForWindowExposed(painted.get()));
        QVERIFY(!painted->NoticePanelPrepared());
        const QImage paintedFrame = painted->screen()->grabWindow(painted->winId()).toImage();
        const QImage paintedLater = painted->grab().toImage();

        for (const char* start : {"first start", "next start"}) {
            std::unique_ptr<CNorvelSetupDlg> prepared;
            QImage firstFrame;
            {
                SerialWorker worker;
                const NoticePanelPreparation preparation(worker, kLargeScreen);
                prepared = MakeWindow(kLargeScreen);
                prepared->show();
                QVERIFY(QTest::qWaitForWindowExposed(prepared.get()));
                // What the first frames put on the screen.
                firstFrame = prepared->screen()->grabWindow(prepared->winId()).toImage();
            }
            QVERIFY2(prepared->NoticePanelPrepared(), start);
            QVERIFY2(prepared->NoticePlaceholderShown(), start);
            QVERIFY2(fs::exists(CachedPictureFile("notice-panel")), start);
            QCOMPARE(FirstDifference(firstFrame, paintedFrame), QStringLiteral("same"));
            QCOMPARE(FirstDifference(prepared->grab().toImage(), paintedLater), QStringLiteral("same"));
        }

        // Prepared for a large screen, the picture does not fit a window shrunk to a small one.
        SerialWorker worker;
        const NoticePanelPreparation preparation(worker, kLargeScreen);
        const std::unique_ptr<CNorvelSetupDlg> small = MakeWindow(QSize(800, 560));
        small->show();
        QVERIFY(QTest::qWaitForWindowExposed(small.get()));
        QVERIFY(!small->NoticePanelPrepared());
        QVERIFY(small->NoticePlaceholderShown());
    }
};

}  // namespace norvel

QTEST_MAIN(norvel::FirstFrameTest)
#include "FirstFrameTest.moc"
