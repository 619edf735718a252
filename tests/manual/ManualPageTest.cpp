// Drawing, printing and the dialog of the installation manual, on real Qt surfaces: the page in a
// QImage, the printout as a PDF rasterised by pdftoppm, the dialog offscreen.
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "catalogue/Catalogue.h"
#include "manual/CHelpDlg.h"
#include "manual/ManualPage.h"
#include "manual/ManualRules.h"
#include "tests/manual/TestSelection.h"
#include "ui/CGdiPlusBitmapResource.h"

using namespace norvel;

namespace {

using test::TestSelection;

// The worked example: trip type 4, a class 0x01 vehicle, a USB device on platform 1.
ManualSelection Example() {
    return TestSelection(4, 0x01, 4, 0, 0, 1);
}

QImage Render(const ManualSelection& s, int offset, QSize size = ManualDialogSize()) {
    QImage image(size.width(), size.height() + offset, QImage::Format_RGB32);
    image.fill(Qt::white);
    RenderManualPage(&image, s, offset);
    return image;
}

QImage Picture(int id) {
    CGdiPlusBitmapResource holder;
    if (!holder.LoadFromResource(id)) {
        return {};
    }
    return holder.Bitmap()->convertToFormat(QImage::Format_RGB32);
}

bool IsDark(QRgb p) {
    return qRed(p) < 100 && qGreen(p) < 100 && qBlue(p) < 100;
}

bool IsRed(QRgb p) {
    return qRed(p) > 180 && qGreen(p) < 110 && qBlue(p) < 110;
}

// Bounding box of the pixels in `area` that `test` accepts; null when there are none.
template <typename Test>
QRect InkBox(const QImage& image, const QRect& area, Test test) {
    QRect box;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (test(image.pixel(x, y))) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

double MeanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

QImage Coarse(const QImage& image) {
    return image.scaled(image.size() / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Receives the addresses the dialog hands to the desktop instead of a browser.
class UrlSink : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    void Open(const QUrl& url) { opened.append(url); }
};

}  // namespace

class ManualPageTest : public QObject {
    Q_OBJECT

  private slots:
    void geometryOfTheTemplate();
    void holderLoadsByIdAndEmptiesOnEveryLoad();
    void fileHolderAndStretchedDrawing();
    void everyPictureTheRulesChooseIsShipped();
    void pageElementsLandInTheirBoxes();
    void boxWithoutAChoiceRepeatsThePreviousPicture();
    void longNamesStayOnOneLine();
    void offsetMovesTheWholePageDown();
    void printedPageIsTheScreenPageFortyUnitsLower();
    void printScaleFitsTheSheet();
    void printedTextCanBeSearched();
    void dialogButtonsAndPictureClicks();
};

void ManualPageTest::geometryOfTheTemplate() {
    QCOMPARE(ManualDialogSize(), QSize(785, 678));
    // The picture boxes are exactly the size of the pictures.
    QCOMPARE(ManualControlRect(kWiringBox), QRect(14, 100, 365, 220));
    QCOMPARE(ManualControlRect(kAudioCableBox), QRect(405, 100, 365, 220));
    QCOMPARE(ManualControlRect(kConnectionBox), QRect(14, 346, 365, 220));
    QCOMPARE(ManualControlRect(kSetupTextBox), QRect(405, 346, 365, 220));
    QCOMPARE(ManualControlRect(kNotesBox), QRect(14, 572, 756, 70));
    QCOMPARE(ManualControlRect(kTitleBox), QRect(14, 4, 756, 26));
    QCOMPARE(ManualControlRect(kPrintButton), QRect(657, 644, 113, 28));
    QVERIFY(ManualControlRect(4242).isNull());
}

void ManualPageTest::holderLoadsByIdAndEmptiesOnEveryLoad() {
    CGdiPlusBitmapResource holder;
    QCOMPARE(holder.Bitmap(), nullptr);
    QVERIFY(holder.LoadFromResource(139));
    QCOMPARE(QSize(holder.Width(), holder.Height()), QSize(365, 220));
    const QImage first = *holder.Bitmap();
    QVERIFY(holder.LoadFromResource(176));
    QVERIFY(*holder.Bitmap() != first);
    // An id without a picture empties the holder: its size reads 0 and drawing it draws nothing.
    QVERIFY(!holder.LoadFromResource(138));
    QCOMPARE(holder.Bitmap(), nullptr);
    QCOMPARE(holder.Width(), 0);
    QImage canvas(20, 20, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    QVERIFY(!DrawPictureInRect(painter, holder.Bitmap(), QRectF(0, 0, 20, 20)));
    painter.end();
    QCOMPARE(InkBox(canvas, canvas.rect(), [](QRgb p) { return p != qRgb(255, 255, 255); }), QRect());
}

void ManualPageTest::fileHolderAndStretchedDrawing() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Left 16 columns red, the rest blue: stretched into a rectangle of another shape, the parts
    // follow the rectangle. The halves meet on a JPEG block edge; the decoder's chroma smoothing may
    // still blur that edge by a pixel or two.
    QImage source(40, 16, QImage::Format_RGB32);
    source.fill(Qt::blue);
    QPainter(&source).fillRect(0, 0, 16, 16, Qt::red);
    const QString path = dir.filePath(QStringLiteral("tile.jpg"));
    QVERIFY(source.save(path, "JPEG", 100));

    CGdiPlusBitmap holder;
    QVERIFY(!holder.LoadFromFile(dir.filePath(QStringLiteral("absent.jpg")).toStdString()));
    QCOMPARE(holder.Width(), 0);
    QCOMPARE(holder.Height(), 0);
    QVERIFY(holder.LoadFromFile(path.toStdString()));

    QImage canvas(100, 100, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    QVERIFY(DrawPictureInRect(painter, holder.Bitmap(), QRectF(10, 20, 60, 70)));
    painter.end();
    const QRect red = InkBox(canvas, canvas.rect(), [](QRgb p) { return IsRed(p); });
    const QRect blue = InkBox(canvas, canvas.rect(), [](QRgb p) { return qBlue(p) > 200 && qRed(p) < 50; });
    QCOMPARE(red.top(), 20);
    QCOMPARE(red.height(), 70);
    QCOMPARE(red.left(), 10);
    QVERIFY2(qAbs(red.right() - 33) <= 2, qPrintable(QString::number(red.right())));
    QVERIFY2(qAbs(blue.left() - 34) <= 2, qPrintable(QString::number(blue.left())));
    QCOMPARE(blue.right(), 69);
}

void ManualPageTest::everyPictureTheRulesChooseIsShipped() {
    QSet<int> chosen;
    for (const TripType& trip : TripTypes()) {
        for (const Vehicle& vehicle : Vehicles()) {
            if (IsHeading(vehicle)) {
                continue;
            }
            for (const Navigation& navigation : NavigationDevices()) {
                if (IsHeading(navigation)) {
                    continue;
                }
                const ManualPage page = ComposeManualPage(MakeManualSelection(trip, vehicle, navigation));
                chosen << page.wiring.picture << page.audioCableShown << page.connectionShown;
            }
        }
    }
    QVERIFY(chosen.size() > 40);
    for (int id : chosen) {
        QVERIFY2(id >= 139 && id <= 203, qPrintable(QString::number(id)));
        QCOMPARE(Picture(id).size(), QSize(365, 220));
    }
}

void ManualPageTest::pageElementsLandInTheirBoxes() {
    const QImage page = Render(Example(), 0);
    const auto dark = [](QRgb p) { return IsDark(p); };

    // The three pictures fill their boxes pixel for pixel.
    QCOMPARE(page.copy(ManualControlRect(kWiringBox)), Picture(139));
    QCOMPARE(page.copy(ManualControlRect(kAudioCableBox)), Picture(176));
    QCOMPARE(page.copy(ManualControlRect(kConnectionBox)), Picture(168));

    // Title: centred in the title box.
    const QRect titleBox = ManualControlRect(kTitleBox);
    const QRect title = InkBox(page, QRect(0, 0, page.width(), titleBox.bottom() + 1), dark);
    QVERIFY(!title.isNull());
    QVERIFY(titleBox.contains(title));
    QVERIFY(std::abs(title.center().x() - titleBox.center().x()) <= 3);
    QVERIFY(std::abs(title.center().y() - titleBox.center().y()) <= 3);

    // The two name lines, one line each, starting at x 10, at y 32 and 52.
    const QRect vehicleLine = InkBox(page, QRect(0, 32, page.width(), 19), dark);
    const QRect navigationLine = InkBox(page, QRect(0, 52, page.width(), 19), dark);
    QVERIFY(vehicleLine.left() >= 10 && vehicleLine.left() <= 14);
    QVERIFY(navigationLine.left() >= 10 && navigationLine.left() <= 14);
    QVERIFY(vehicleLine.top() > title.bottom());

    // Headings: one line in the 20 pixels above each box, from 5 pixels inside its left edge.
    for (int control : {kWiringBox, kAudioCableBox, kConnectionBox, kSetupTextBox}) {
        const QRect box = ManualControlRect(control);
        const QRect heading = InkBox(page, QRect(box.left(), box.top() - 20, box.width(), 20), dark);
        QVERIFY2(!heading.isNull(), qPrintable(QString::number(control)));
        QVERIFY(heading.left() >= box.left() + 5 && heading.left() <= box.left() + 9);
        QVERIFY(heading.width() > 100);
    }

    // The set-up text: red, inside its box only, after the empty first line it starts with.
    const QRect setupBox = ManualControlRect(kSetupTextBox);
    QImage withoutPictures = page;
    for (int control : {kWiringBox, kAudioCableBox, kConnectionBox}) {
        QPainter(&withoutPictures).fillRect(ManualControlRect(control), Qt::white);
    }
    const QRect red = InkBox(withoutPictures, page.rect(), [](QRgb p) { return IsRed(p); });
    QVERIFY(!red.isNull());
    QVERIFY(setupBox.contains(red));
    QVERIFY(red.top() >= setupBox.top() + 18);

    // The notes: three lines in the notes box, nothing drawn below it.
    const QRect notesBox = ManualControlRect(kNotesBox);
    const QRect notes =
        InkBox(page, QRect(0, notesBox.top(), page.width(), page.height() - notesBox.top()), dark);
    QVERIFY(notesBox.contains(notes));
    QVERIFY(notes.height() > 50);
}

void ManualPageTest::boxWithoutAChoiceRepeatsThePreviousPicture() {
    // Trip type 1 with a class 0x40 vehicle chooses no audio-cable picture; a link of 2 no
    // connection picture. The one holder still holds the wiring picture for both.
    const QImage page = Render(TestSelection(1, 0x40, 1, 0, 2, 1), 0);
    const QImage wiring = Picture(139);
    QCOMPARE(page.copy(ManualControlRect(kWiringBox)), wiring);
    QCOMPARE(page.copy(ManualControlRect(kAudioCableBox)), wiring);
    QCOMPARE(page.copy(ManualControlRect(kConnectionBox)), wiring);
}

void ManualPageTest::longNamesStayOnOneLine() {
    const std::string longName(60, 'W');
    const QImage page = Render(TestSelection(4, 0x01, 4, 0, 0, 1, longName), 0, QSize(2000, 678));
    const QRect line = InkBox(page, QRect(0, 32, page.width(), 19), [](QRgb p) { return IsDark(p); });
    QVERIFY(line.right() > 800);  // past the dialog's right edge, not wrapped or shortened
    // Nothing of it wraps into the band of the second name line beyond that line's own text.
    const QRect below =
        InkBox(page, QRect(600, 52, page.width() - 600, 19), [](QRgb p) { return IsDark(p); });
    QVERIFY(below.isNull());
}

void ManualPageTest::offsetMovesTheWholePageDown() {
    const QImage screen = Render(Example(), 0);
    const QImage printed = Render(Example(), kPrintOffset);
    QCOMPARE(printed.copy(0, kPrintOffset, screen.width(), screen.height()), screen);
    QCOMPARE(InkBox(printed, QRect(0, 0, printed.width(), kPrintOffset),
                    [](QRgb p) { return p != qRgb(255, 255, 255); }),
             QRect());
}

void ManualPageTest::printedPageIsTheScreenPageFortyUnitsLower() {
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty()) {
        QSKIP("pdftoppm (poppler-utils) is not installed");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("manual.pdf"));
    const QSize size = ManualDialogSize();

    // A sheet of exactly the page with its offset, in points: at 72 dpi one unit is one pixel.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageLayout(
        QPageLayout(QPageSize(QSizeF(size.width(), size.height() + kPrintOffset), QPageSize::Point),
                    QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    printer.setFullPage(true);
    const ManualSelection selection = TestSelection(1, 0x08, 30, 783, 1, 2);
    QVERIFY(PrintManualPage(printer, selection));

    QProcess info;
    info.start(QStandardPaths::findExecutable(QStringLiteral("pdfinfo")), {pdf});
    QVERIFY2(info.waitForFinished(10000), "pdfinfo did not finish within 10 s");
    const QString meta = QString::fromUtf8(info.readAllStandardOutput());
    QVERIFY2(meta.contains(QRegularExpression(QStringLiteral("Title:\\s+MyDocument"))), qPrintable(meta));
    QVERIFY(meta.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\b"))));

    QProcess raster;
    raster.start(pdftoppm, {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                            QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("page"))});
    QVERIFY2(raster.waitForFinished(10000), "pdftoppm did not finish within 10 s");
    QCOMPARE(raster.exitCode(), 0);
    const QImage paper =
        QImage(dir.filePath(QStringLiteral("page.png"))).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(paper.size(), QSize(size.width(), size.height() + kPrintOffset));

    const QImage screen = Render(selection, 0);
    // NORVEL_MANUAL_DUMP=FOLDER keeps both pages as PNG, to look at them when they differ.
    if (qEnvironmentVariableIsSet("NORVEL_MANUAL_DUMP")) {
        paper.save(qEnvironmentVariable("NORVEL_MANUAL_DUMP") + QStringLiteral("/paper.png"));
        screen.save(qEnvironmentVariable("NORVEL_MANUAL_DUMP") + QStringLiteral("/screen.png"));
    }
    const QImage shifted = paper.copy(0, kPrintOffset, size.width(), size.height());
    const QImage unshifted = paper.copy(0, 0, size.width(), size.height());
    // Compared at a quarter of the size, so that the two rasterisers' antialiasing of text and
    // pictures does not count, while every misplaced element still does.
    const double same = MeanDifference(Coarse(shifted), Coarse(screen));
    const double off = MeanDifference(Coarse(unshifted), Coarse(screen));
    QVERIFY2(same < 6.0, qPrintable(QStringLiteral("%1").arg(same)));
    QVERIFY2(off > 3 * same, qPrintable(QStringLiteral("%1 vs %2").arg(off).arg(same)));
    // Each picture lands in its box, 40 units down.
    for (int control : {kWiringBox, kAudioCableBox, kConnectionBox}) {
        const QRect box = ManualControlRect(control);
        const double d =
            MeanDifference(Coarse(paper.copy(box.translated(0, kPrintOffset))), Coarse(screen.copy(box)));
        QVERIFY2(d < 6.0, qPrintable(QStringLiteral("box %1: %2").arg(control).arg(d)));
    }
    // The title and the red set-up text stand where the screen has them, 40 units lower.
    const auto dark = [](QRgb p) { return IsDark(p); };
    const QRect titleArea(0, 0, size.width(), 32);
    const QRect paperTitle = InkBox(paper, titleArea.translated(0, kPrintOffset), dark);
    const QRect screenTitle = InkBox(screen, titleArea, dark);
    const QRect setupArea = ManualControlRect(kSetupTextBox);
    const QRect paperRed =
        InkBox(paper, setupArea.translated(0, kPrintOffset), [](QRgb p) { return IsRed(p); });
    const QRect screenRed = InkBox(screen, setupArea, [](QRgb p) { return IsRed(p); });
    for (const auto& [onPaper, onScreen] :
         {std::pair{paperTitle, screenTitle}, std::pair{paperRed, screenRed}}) {
        QVERIFY(!onScreen.isNull());
        const QPoint d = onPaper.center() - onScreen.center() - QPoint(0, kPrintOffset);
        QVERIFY2(std::abs(d.x()) <= 2 && std::abs(d.y()) <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(d.x()).arg(d.y())));
    }
    // The top 40 units of the sheet stay blank.
    QVERIFY(InkBox(paper, QRect(0, 0, paper.width(), kPrintOffset - 2), [](QRgb p) {
                return IsDark(p);
            }).isNull());
}

void ManualPageTest::printedTextCanBeSearched() {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty()) {
        QSKIP("pdftotext (poppler-utils) is not installed");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("manual.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // A device with a set-up text, and a vehicle name with blanks and a digit group.
    const ManualSelection selection = TestSelection(1, 0x08, 30, 783, 1, 2);
    QVERIFY(PrintManualPage(printer, selection));

    QProcess extract;
    extract.start(pdftotext, {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                              QStringLiteral("-")});
    QVERIFY(extract.waitForFinished(60000));
    QCOMPARE(extract.exitCode(), 0);
    const QString text = QString::fromUtf8(extract.readAllStandardOutput());
    // No control characters where the blanks were.
    for (const QChar c : text) {
        QVERIFY2(c.unicode() >= 0x20 || c == u'\n' || c == u'\f',
                 qPrintable(QString::number(c.unicode(), 16)));
    }
    // Every text of the page, its blanks included; line breaks and runs of blanks count as one.
    const auto simplified = [](const QString& t) { return t.simplified(); };
    const QString page = simplified(text);
    const ManualPage composed = ComposeManualPage(selection);
    QVERIFY(composed.setupText.has_value());
    const QString expected[] = {
        QString::fromStdString(composed.title),
        QString::fromStdString(composed.vehicleLine),
        QString::fromStdString(composed.navigationLine),
        QString::fromStdString(composed.wiring.heading),
        QString::fromUtf8(kAudioCableHeading),
        QString::fromUtf8(kConnectionHeading),
        QString::fromUtf8(kSetupHeading),
        QString::fromStdString(*composed.setupText),
        QString::fromStdString(composed.notes),
    };
    for (const QString& piece : expected) {
        QVERIFY2(simplified(piece).contains(u' '), qPrintable(piece));
        QVERIFY2(page.contains(simplified(piece)),
                 qPrintable(piece + QStringLiteral("\n--- in ---\n") + text));
    }
}

void ManualPageTest::printScaleFitsTheSheet() {
    const QSize page = ManualDialogSize();
    const int tall = page.height() + kPrintOffset;
    // Portrait sheet: the width decides; landscape sheet: the height does.
    const double portrait = ManualPrintScale(9000, 13000);
    QCOMPARE(portrait, 9000.0 / page.width());
    QVERIFY(tall * portrait <= 13000);
    const double landscape = ManualPrintScale(13000, 9000);
    QCOMPARE(landscape, 9000.0 / tall);
    QVERIFY(page.width() * landscape <= 13000);
}

void ManualPageTest::dialogButtonsAndPictureClicks() {
    UrlSink sink;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &sink, "Open");

    // Trip type 4, vehicle 75 (class 0x80): the audio-cable picture leads to board 11, menu 4.
    CHelpDlg dialog(TestSelection(4, 0x80, 75, 0, 0, 1), "http://127.0.0.1:9");
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Norvel Setup"));
    QCOMPARE(dialog.size(), QSize(785, 678));
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("button1"));
    auto* print = dialog.findChild<QPushButton*>(QStringLiteral("button1012"));
    QVERIFY(ok && print);
    QCOMPARE(ok->text(), QStringLiteral("확인"));
    QCOMPARE(print->text(), QStringLiteral("인쇄"));
    QVERIFY(ok->isDefault());
    QCOMPARE(print->geometry(), ManualControlRect(kPrintButton));

    dialog.show();
    QVERIFY2(QTest::qWaitForWindowExposed(&dialog, 3000), "the manual dialog did not appear");
    for (const char* name : {"box1009", "box1011"}) {
        auto* box = dialog.findChild<QWidget*>(QString::fromLatin1(name));
        QVERIFY(box);
        QTest::mouseClick(box, Qt::LeftButton);
    }
    QVERIFY(sink.opened.isEmpty());
    auto* audio = dialog.findChild<QWidget*>(QStringLiteral("box1010"));
    QCOMPARE(audio->geometry(), ManualControlRect(kAudioCableBox));
    QTest::mouseClick(audio, Qt::LeftButton);
    QCOMPARE(sink.opened.size(), 1);
    QCOMPARE(sink.opened.front().toString(QUrl::FullyEncoded),
             QString::fromStdString(ProductPageUrl("http://127.0.0.1:9", ProductPage{11, 4})));

    // The page on screen is the rendered page: the grabbed dialog shows picture 197 in box 1010
    // (inside its black frame).
    const QImage shot = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect inner = ManualControlRect(kAudioCableBox).adjusted(1, 1, -1, -1);
    QCOMPARE(shot.copy(inner),
             Picture(197).copy(inner.translated(-ManualControlRect(kAudioCableBox).topLeft())));

    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());

    // A selection without a product page: the click opens nothing.
    CHelpDlg plain(Example(), "http://127.0.0.1:9");
    plain.show();
    QVERIFY2(QTest::qWaitForWindowExposed(&plain, 3000), "the manual dialog did not appear");
    QTest::mouseClick(plain.findChild<QWidget*>(QStringLiteral("box1010")), Qt::LeftButton);
    QCOMPARE(sink.opened.size(), 1);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

QTEST_MAIN(ManualPageTest)
#include "ManualPageTest.moc"
