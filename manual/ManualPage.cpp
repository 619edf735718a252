#include "manual/ManualPage.h"

#include <QBrush>
#include <QFont>
#include <QPaintEngine>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include "ui/CGdiPlusBitmapResource.h"

// The pictures are compiled into this library; a static link would drop their registration.
static void InitManualPictures() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(manual_pictures);
        return true;
    }();
    (void)registered;
}

namespace norvel {

namespace {

struct TemplateControl {
    int id;
    int x, y, w, h;  // dialog units
};

constexpr TemplateControl kTemplate[] = {
    {kTitleBox, 6, 2, 336, 13},          {kWiringBox, 6, 50, 162, 110},
    {kAudioCableBox, 180, 50, 162, 110}, {kConnectionBox, 6, 173, 162, 110},
    {kSetupTextBox, 180, 173, 162, 110}, {kNotesBox, 6, 286, 336, 35},
    {kOkButton, 240, 322, 50, 14},       {kPrintButton, 292, 322, 50, 14},
};

constexpr int kDialogWidthUnits = 349;
constexpr int kDialogHeightUnits = 339;

// Rounds value × numerator / denominator to the nearest integer, halves away from zero, as dialog
// units have always been converted.
int MulDiv(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

constexpr int kTitlePixels = 25;
constexpr int kBodyPixels = 18;

QRectF Box(int control, int offset) {
    return QRectF(ManualControlRect(control).translated(0, offset));
}

// A printer, or a PDF file (Linux printing makes PDF too).
bool PrintsToPaper(QPainter& painter) {
    const QPaintDevice* device = painter.device();
    const QPaintEngine* engine = painter.paintEngine();
    return (device != nullptr && device->devType() == QInternal::Printer) ||
           (engine != nullptr && engine->type() == QPaintEngine::Pdf);
}

// Draws `text` in `box` as QPainter::drawText does with `flags` (alignment, word wrap). On paper
// the words are drawn one by one where that layout puts them, and the blanks between them stay
// gaps: Qt's PDF writer names each glyph by the first character the font maps to it, and fonts
// that map control characters to the blank glyph (NanumGothic does) would turn every blank into
// U+0001 in the PDF's text. Readers take the gaps for blanks, so the printed text can be searched
// and copied.
void DrawPageText(QPainter& painter, const QRectF& box, int flags, const QString& text) {
    if (!PrintsToPaper(painter) || !text.contains(u' ')) {
        painter.drawText(box, flags, text);
        return;
    }
    QString laid = text;
    laid.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(laid, painter.font(), painter.device());
    QTextOption option(Qt::Alignment(flags) & Qt::AlignHorizontal_Mask);
    const bool wrap = (flags & Qt::TextWordWrap) != 0;
    option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(box.width());
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    qreal top = box.top();
    if (flags & Qt::AlignVCenter) {
        top += (box.height() - height) / 2;
    } else if (flags & Qt::AlignBottom) {
        top += box.height() - height;
    }
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const int end = line.textStart() + line.textLength();
        int start = line.textStart();
        while (start < end) {
            while (start < end && laid[start].isSpace()) {
                ++start;
            }
            int stop = start;
            while (stop < end && !laid[stop].isSpace()) {
                ++stop;
            }
            if (stop > start) {
                painter.drawText(QPointF(box.left() + line.cursorToX(start), top + line.y() + line.ascent()),
                                 laid.mid(start, stop - start));
            }
            start = stop;
        }
    }
}

// One line of text from its top-left corner, never wrapped or shortened.
void DrawLine(QPainter& painter, const QPointF& corner, const QString& text) {
    DrawPageText(painter, QRectF(corner, QSizeF(0, 0)), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                 text);
}

// Headings stand 20 pixels above their box, 5 pixels in from its left edge.
void DrawHeading(QPainter& painter, int control, int offset, const QString& text) {
    const QRectF box = Box(control, offset);
    DrawLine(painter, QPointF(box.x() + 5, box.y() - 20), text);
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

QRect ManualControlRect(int control) {
    for (const TemplateControl& c : kTemplate) {
        if (c.id == control) {
            const int left = MulDiv(c.x, kDialogBaseUnitX, 4);
            const int top = MulDiv(c.y, kDialogBaseUnitY, 8);
            return QRect(left, top, MulDiv(c.w, kDialogBaseUnitX, 4), MulDiv(c.h, kDialogBaseUnitY, 8));
        }
    }
    return {};
}

QSize ManualDialogSize() {
    return {MulDiv(kDialogWidthUnits, kDialogBaseUnitX, 4), MulDiv(kDialogHeightUnits, kDialogBaseUnitY, 8)};
}

QFont ManualFont(int pixelSize) {
    QFont font;
    font.setFamilies(QStringList{QStringLiteral("굴림"), QStringLiteral("Gulim"),
                                 QStringLiteral("NanumGothic"), QStringLiteral("NanumBarunGothic"),
                                 QStringLiteral("Noto Sans CJK KR")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}

void RenderManualPage(QPainter& painter, const ManualSelection& selection, int offset) {
    InitManualPictures();
    const ManualPage page = ComposeManualPage(selection);

    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::black);

    painter.setFont(ManualFont(kTitlePixels));
    DrawPageText(painter, Box(kTitleBox, offset), Qt::AlignCenter | Qt::TextDontClip, Q(page.title));

    painter.setFont(ManualFont(kBodyPixels));
    DrawLine(painter, QPointF(10, offset + 32), Q(page.vehicleLine));
    DrawLine(painter, QPointF(10, offset + 52), Q(page.navigationLine));

    // One holder for the three pictures: a step that chooses no picture draws the previous one again.
    CGdiPlusBitmapResource holder;
    holder.LoadFromResource(page.wiring.picture);
    DrawHeading(painter, kWiringBox, offset, Q(page.wiring.heading));
    DrawPictureInRect(painter, holder.Bitmap(), Box(kWiringBox, offset));

    if (page.audioCable) {
        holder.LoadFromResource(*page.audioCable);
    }
    DrawHeading(painter, kAudioCableBox, offset, QString::fromUtf8(kAudioCableHeading));
    DrawPictureInRect(painter, holder.Bitmap(), Box(kAudioCableBox, offset));

    if (page.connection) {
        holder.LoadFromResource(*page.connection);
    }
    DrawHeading(painter, kConnectionBox, offset, QString::fromUtf8(kConnectionHeading));
    DrawPictureInRect(painter, holder.Bitmap(), Box(kConnectionBox, offset));

    DrawHeading(painter, kSetupTextBox, offset, QString::fromUtf8(kSetupHeading));
    if (page.setupText) {
        painter.setPen(QColor(0xFF, 0, 0));
        DrawPageText(painter, Box(kSetupTextBox, offset), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     Q(*page.setupText));
        painter.setPen(Qt::black);
    }

    DrawPageText(painter, Box(kNotesBox, offset), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                 Q(page.notes));
    painter.restore();
}

void RenderManualPage(QPaintDevice* surface, const ManualSelection& selection, int offset) {
    QPainter painter;
    if (!painter.begin(surface)) {
        return;
    }
    RenderManualPage(painter, selection, offset);
}

}  // namespace norvel
