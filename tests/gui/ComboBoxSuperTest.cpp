// Drawing and record keeping of the colour-coded combo box, checked on rendered pixels.
#include <QAbstractItemView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>

#include <cstdint>
#include <utility>
#include <vector>

#include "ui/CComboBoxSuper.h"

using norvel::CComboBoxSuper;
using norvel::ComboItemDelegate;

namespace {

// Draws single combo items through the combo's delegate into small off-screen images and judges
// them by counting pixels close to an expected colour. RenderItem makes the image, CountNear and
// Near measure it, and the test slots set an item's record before rendering so that the record
// alone explains the difference. Other slots leave drawing aside and check that records are
// created, moved and dropped together with their rows, whether added singly or in one batch. The
// last slot needs a real exposed window, because it opens the popup. Each slot builds its own
// combos, so the slots do not depend on one another's order.
const QColor kHighlight(0x20, 0x40, 0xA0);
const QColor kHighlightedText(0xFF, 0xFF, 0xFF);
const QColor kBase(0xFF, 0xFF, 0xF0);
const QColor kSilver(0xC0, 0xC0, 0xC0);

// Compares channel by channel with an inclusive limit and ignores alpha. With the default 30, a
// red of 225 still matches 255 and 224 does not.
bool Near(QColor a, QColor b, int tolerance = 30) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of the image close to `colour`.
int CountNear(const QImage& image, QColor colour, int tolerance = 30) {
    // A tolerance of 0 counts exact matches, which is how the callers prove that a colour is
    // absent altogether. Larger tolerances also take in part of the blended pixels at glyph edges.
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            n += Near(image.pixelColor(x, y), colour, tolerance) ? 1 : 0;
        }
    }
    return n;
}

// The item at `row` drawn by the combo's delegate into a 200 × 24 image.
QImage RenderItem(CComboBoxSuper& combo, int row, bool selected, int width = 200) {
    QImage image(width, 24, QImage::Format_RGB32);
    // Magenta is in none of the palette entries set below, so a pixel still magenta afterwards is
    // one the delegate left unpainted.
    image.fill(Qt::magenta);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, width, 24);
    option.font = QFont(QStringLiteral("NanumGothic"), 12);
    option.palette.setColor(QPalette::Highlight, kHighlight);
    option.palette.setColor(QPalette::HighlightedText, kHighlightedText);
    option.palette.setColor(QPalette::Base, kBase);
    option.palette.setColor(QPalette::Text, Qt::black);
    // The delegate is called directly, without a view, so the selected flag set here is what puts
    // the row on the highlight.
    option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
    QPainter painter(&image);
    combo.itemDelegate()->paint(&painter, option, combo.model()->index(row, 0));
    return image;
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name.
class ComboBoxSuperTest : public QObject {
    Q_OBJECT
  private slots:
    void ItemColoursOnAndOffTheHighlight_data();
    void ItemColoursOnAndOffTheHighlight();
    void BoldIsTheBoldVariantOfTheListFont();
    void ColumnsAreDividedBySilverLinesUntilReset();
    void ClosedComboShowsTheCurrentItemsColour();
    void RecordsAreCreatedOnDemandAndDroppedWithTheirItems();
    void AppendedItemsAreTheItemsAddedOneByOne();
    void LongListOpensTwentyRowsHighAndScrolls();
};

// Each row names the ink that must appear and the ink that would appear if the wrong colour were
// chosen. On the highlight a non-zero record colour is kept, while 0 gives way to the palette's
// highlighted text colour.
void ComboBoxSuperTest::ItemColoursOnAndOffTheHighlight_data() {
    QTest::addColumn<quint32>("textColour");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("ink");
    QTest::addColumn<QColor>("absentInk");
    // The low byte is red, so 255 is 0x0000FF in this layout and gives pure red.
    QTest::newRow("red item") << quint32{255} << false << kBase << QColor(Qt::red) << QColor(Qt::black);
    QTest::newRow("red item highlighted keeps red")
        << quint32{255} << true << kHighlight << QColor(Qt::red) << kHighlightedText;
    QTest::newRow("grey heading") << quint32{0x808080} << false << kBase << QColor(0x80, 0x80, 0x80)
                                  << QColor(Qt::black);
    QTest::newRow("grey heading highlighted keeps grey")
        << quint32{0x808080} << true << kHighlight << QColor(0x80, 0x80, 0x80) << kHighlightedText;
    QTest::newRow("black item") << quint32{0} << false << kBase << QColor(Qt::black) << kHighlight;
    QTest::newRow("black item highlighted takes the highlight text colour")
        << quint32{0} << true << kHighlight << kHighlightedText << QColor(Qt::black);
    // 0x00BBGGRR: blue in the high byte, not red.
    QTest::newRow("blue item") << quint32{0xFF0000} << false << kBase << QColor(Qt::blue) << QColor(Qt::red);
}

void ComboBoxSuperTest::ItemColoursOnAndOffTheHighlight() {
    QFETCH(quint32, textColour);
    QFETCH(bool, selected);
    QFETCH(QColor, background);
    QFETCH(QColor, ink);
    QFETCH(QColor, absentInk);

    CComboBoxSuper combo;
    combo.addItem(QStringLiteral("현대 더 뉴 i40 2015 ■■■"));
    // Asking for the record creates it, and the colour has to be set before rendering because the
    // image is a one-time snapshot.
    combo.GetItemPresentation(0)->textColour = textColour;
    const QImage image = RenderItem(combo, 0, selected);

    // Samples x = 198, y = 2, close to the top right corner, to catch a background that stops at
    // the text.
    QCOMPARE(image.pixelColor(image.width() - 2, 2), background);  // the whole rectangle is filled
    QCOMPARE(CountNear(image, Qt::magenta, 0), 0);
    // Smoothed glyph edges blend into the background and fall outside the tolerance, so the solid
    // squares in the text help to supply enough pure ink.
    QVERIFY2(CountNear(image, ink, 20) > 20, "the text is drawn in the expected colour");
    QCOMPARE(CountNear(image, absentInk, 20), 0);
}

// Both rows carry the same text, so a difference in ink comes from the record of row 1. Each row
// is counted against its own colour, black for the plain one and grey for the bold one.
void ComboBoxSuperTest::BoldIsTheBoldVariantOfTheListFont() {
    CComboBoxSuper combo;
    combo.addItem(QStringLiteral("쌍용 티볼리 ■■"));
    combo.addItem(QStringLiteral("쌍용 티볼리 ■■"));
    auto* bold = combo.GetItemPresentation(1);
    bold->bold = true;
    bold->textColour = 0x808080;
    const int plainInk = CountNear(RenderItem(combo, 0, false), Qt::black, 60);
    const QImage boldImage = RenderItem(combo, 1, false);
    const int boldInk = CountNear(boldImage, QColor(0x80, 0x80, 0x80), 60);
    // A bold heading keeps its grey, and its strokes cover clearly more pixels.
    QVERIFY2(boldInk > plainInk * 11 / 10, qPrintable(QStringLiteral("%1 vs %2").arg(boldInk).arg(plainInk)));
    QCOMPARE(CountNear(boldImage, Qt::black, 20), 0);
}

// Starts with 100 column widths and ends with one after the reset, rendering the same item both
// times.
void ComboBoxSuperTest::ColumnsAreDividedBySilverLinesUntilReset() {
    CComboBoxSuper combo;
    combo.addItem(QStringLiteral("AB"));
    combo.GetItemPresentation(0)->columnTexts[1] = QStringLiteral("CD");
    QCOMPARE(combo.ColumnWidths().size(), std::size_t{100});

    // Before the first reset: 50-pixel columns; the text rectangle starts 1 pixel in.
    const QImage columns = RenderItem(combo, 0, false);
    // The lines fall at 1 + 50, 1 + 100 and 1 + 150; the next, at 201, lies outside the 200-pixel
    // image. Top, middle and bottom rows are sampled to show that each line spans the full height.
    for (int x : {51, 101, 151}) {
        for (int y : {0, 12, 23}) {
            QCOMPARE(columns.pixelColor(x, y), kSilver);
        }
    }
    // Column 1's text is drawn right of the first line.
    int inkRightOfLine = 0;
    // Scans x from 53 to 99, between the lines at 51 and 101, so neither line nor the first
    // column's text is counted.
    for (int y = 0; y < 24; ++y) {
        for (int x = 53; x < 100; ++x) {
            inkRightOfLine += Near(columns.pixelColor(x, y), Qt::black, 60) ? 1 : 0;
        }
    }
    QVERIFY(inkRightOfLine > 5);

    combo.ResetColumns();
    QCOMPARE(combo.ColumnWidths().size(), std::size_t{1});
    // The match must be exact here. Black text smoothed over the base colour gives greys such as
    // (192, 192, 181), which the default tolerance would take for silver.
    QCOMPARE(CountNear(RenderItem(combo, 0, false), kSilver, 0), 0);
}

void ComboBoxSuperTest::ClosedComboShowsTheCurrentItemsColour() {
    CComboBoxSuper combo;
    combo.resize(220, 30);
    combo.addItem(QStringLiteral("기아 카니발 2017 ■■■"));
    combo.addItem(QStringLiteral("기아 카니발 2017 ■■■"));
    combo.GetItemPresentation(1)->textColour = 255;
    combo.setCurrentIndex(0);
    // Row 1 already has its red record at this point, so the check also shows that a record does
    // not colour the closed box while another item is current.
    QCOMPARE(CountNear(combo.grab().toImage(), Qt::red, 40), 0);
    combo.setCurrentIndex(1);
    QVERIFY(CountNear(combo.grab().toImage(), Qt::red, 40) > 20);
}

// GetItemPresentation creates a missing record for a valid row and gives null for a row out of
// range, while FindItemPresentation just looks. The order of calls matters, since a Get would
// spoil a later check that no record exists.
void ComboBoxSuperTest::RecordsAreCreatedOnDemandAndDroppedWithTheirItems() {
    CComboBoxSuper combo;
    QVERIFY(combo.GetItemPresentation(0) == nullptr);
    combo.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // Row 3 equals the item count, the first index past the end.
    QVERIFY(combo.GetItemPresentation(3) == nullptr);
    QVERIFY(combo.GetItemPresentation(-1) == nullptr);
    QVERIFY(combo.FindItemPresentation(1) == nullptr);

    auto* b = combo.GetItemPresentation(1);
    QVERIFY(b != nullptr);
    // A second request must return the same record, not a new one that would lose the values set.
    QCOMPARE(combo.GetItemPresentation(1), b);
    b->itemValue = 72;
    b->textColour = 255;
    b->bold = true;
    combo.setCurrentIndex(1);
    QCOMPARE(combo.SelectedItemValue(), 72);

    // Removing an item before it moves the record with its item.
    combo.removeItem(0);
    // The same pointer is expected at the new row, so a record keeps its address when an earlier
    // row goes. Row 1 is now the former third item, which was never given a record.
    QCOMPARE(combo.FindItemPresentation(0), b);
    QCOMPARE(combo.FindItemPresentation(1), nullptr);

    // Emptying and refilling starts every item afresh.
    combo.clear();
    combo.addItems({QStringLiteral("x"), QStringLiteral("y")});
    for (int i = 0; i < 2; ++i) {
        // Checked before the Get below, which would create the record and hide a leftover from
        // before the clear.
        QCOMPARE(combo.FindItemPresentation(i), nullptr);
        const auto* fresh = combo.GetItemPresentation(i);
        QCOMPARE(fresh->textColour, 0u);
        QCOMPARE(fresh->bold, false);
        QCOMPARE(fresh->itemValue, 0);
        QCOMPARE(fresh->iconIndex, -1);
    }
    combo.setCurrentIndex(0);
    QCOMPARE(combo.SelectedItemValue(), 0);
}

void ComboBoxSuperTest::AppendedItemsAreTheItemsAddedOneByOne() {
    const auto record = [](std::uint32_t colour, bool bold, std::int32_t value) {
        CComboBoxSuper::ItemPresentation r;
        r.textColour = colour;
        r.bold = bold;
        r.itemValue = value;
        // Gives the records differing icon indexes, including the "none" default: 11 gives 1, 22
        // gives 0 and 33 gives -1.
        r.iconIndex = value % 3 - 1;
        return r;
    };
    const std::vector<std::pair<QString, CComboBoxSuper::ItemPresentation>> items{
        {QStringLiteral("트립 1"), record(0, false, 11)},
        {QStringLiteral("신규 차량"), record(0x0000FF, true, 22)},
        {QStringLiteral("표준형 (업체 공통 사양)"), record(0x808080, true, 33)},
    };
    CComboBoxSuper oneByOne;
    for (const auto& [text, presentation] : items) {
        oneByOne.addItem(text);
        *oneByOne.GetItemPresentation(oneByOne.count() - 1) = presentation;
    }
    CComboBoxSuper appended;
    // The spy must be attached before the append, as it records only signals emitted after its
    // creation.
    QSignalSpy inserted(appended.model(), &QAbstractItemModel::rowsInserted);
    appended.AppendItems(items);
    // Three items must arrive as one insertion; adding them singly would report three.
    QCOMPARE(inserted.count(), 1);

    QCOMPARE(appended.count(), oneByOne.count());
    // A combo box selects its first item when it stops being empty, and the batch path has to
    // leave the same selection.
    QCOMPARE(appended.currentIndex(), oneByOne.currentIndex());
    for (int i = 0; i < appended.count(); ++i) {
        QCOMPARE(appended.itemText(i), oneByOne.itemText(i));
        const auto* a = appended.FindItemPresentation(i);
        const auto* b = oneByOne.FindItemPresentation(i);
        // Qt Test leaves the slot when a check fails, so the dereferences below are reached with
        // both records present.
        QVERIFY(a != nullptr && b != nullptr);
        QCOMPARE(a->textColour, b->textColour);
        QCOMPARE(a->bold, b->bold);
        QCOMPARE(a->itemValue, b->itemValue);
        QCOMPARE(a->iconIndex, b->iconIndex);
        QCOMPARE(RenderItem(appended, i, false), RenderItem(oneByOne, i, false));
    }
    // Appended records go with their items as any others do, and later ones follow the first.
    appended.setCurrentIndex(2);
    QCOMPARE(appended.SelectedItemValue(), 33);
    appended.AppendItems({{QStringLiteral("끝"), record(0, false, 44)}});
    // The first batch took rows 0 to 2, so the second starts at row 3.
    QCOMPARE(appended.FindItemPresentation(3)->itemValue, 44);
    appended.removeItem(0);
    QCOMPARE(appended.FindItemPresentation(0)->itemValue, 22);
    appended.clear();
    QCOMPARE(appended.FindItemPresentation(0), nullptr);
}

void ComboBoxSuperTest::LongListOpensTwentyRowsHighAndScrolls() {
    // The vehicle list's length, in the application's default style.
    QWidget window;
    window.resize(400, 300);
    // The window is the parent and deletes the combo when it goes out of scope.
    auto* combo = new CComboBoxSuper(&window);
    combo->setGeometry(10, 10, 300, 24);
    for (int i = 0; i < 117; ++i) {
        combo->addItem(QStringLiteral("차량 %1").arg(i));
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    // Polls until the popup is visible, since the view's height and scroll bar are not settled
    // before that.
    QTRY_VERIFY(view->isVisible());
    const int row = view->sizeHintForRow(0);
    // Also guards the divisions by the row height in the messages below.
    QVERIFY(row > 0);
    // About twenty rows (the frame adds a little), far from the 117 of the whole list.
    QVERIFY2(view->height() <= 21 * row, qPrintable(QString::number(view->height() / row)));
    // The lower bound rules out a popup cut down to a few rows, for instance ten, which would pass
    // the upper bound alone.
    QVERIFY2(view->height() >= 15 * row, qPrintable(QString::number(view->height() / row)));
    QVERIFY(view->verticalScrollBar()->isVisible());
    // A maximum above zero means that some rows lie beyond the visible part and can be scrolled
    // to.
    QVERIFY(view->verticalScrollBar()->maximum() > 0);
    combo->hidePopup();
}

// Supplies a main function with the application object that widgets need before they can be
// created.
QTEST_MAIN(ComboBoxSuperTest)
#include "ComboBoxSuperTest.moc"
