/*
 * A QLabel that acts as a link, with its own hover and visited state, a size fitted to its text,
 * and a target opened by click or key. Hover starts with a mouse move and ends through a polling
 * timer rather than a leave event. Mouse and keyboard meet in OpenOnClick, which hands url_ to the
 * virtual OpenLinkTarget and then marks the link visited or reports the failure. The palette holds
 * a copy of the current colour, so ApplyLook has to follow a change of overControl_ or visited_.
 */
#include "ui/CHyperLink.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

namespace norvel {

namespace {

constexpr int kLeaveCheckMs = 100;

}  // namespace

void DrawFocusFrame(QPainter& painter, const QRect& rect, const QPalette& palette) {
    // Dotted, as the original's focus rectangle, in the highlight colour so it shows on pictures too.
    QPen pen(palette.color(QPalette::Highlight), 2, Qt::DotLine);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on its path, so the path is pulled in by 1: a 100 × 20
    // rectangle is traced from (1, 1) to (99, 19) and the stroke still ends at its edges instead
    // of being clipped.
    painter.drawRect(QRectF(rect).adjusted(1, 1, -1, -1));
    painter.restore();
}

CHyperLink::CHyperLink(const QString& text, QWidget* parent) : QLabel(parent) {
    // The texts come from the vendor's server: never interpreted as markup.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setText(text);
    url_ = text;
    // Both fonts are copied once, here. Hover switches between the copies and FitToText measures
    // with the underlined one, so a font set on the label later reaches neither.
    normalFont_ = font();
    underlineFont_ = font();
    underlineFont_.setUnderline(true);
    // Without tracking, move events arrive only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setAutoFillBackground(true);
    QPalette look = palette();
    look.setColor(QPalette::Window, look.color(QPalette::Button));
    setPalette(look);
    ApplyLook();
    // Not fitted yet: its owner places it first and fits it when it gets its text (SetLinkTarget).
    setToolTip(url_);
}

CHyperLink::~CHyperLink() {
    leaveTimer_.stop();
}

void CHyperLink::SetLinkTarget(const QString& url) {
    url_ = url;
    FitToText();
    setToolTip(url_);
}

QColor CHyperLink::CurrentColour() const {
    if (overControl_) {
        return hoverColour;
    }
    return visited_ ? visitedColour : linkColour;
}

void CHyperLink::ApplyLook() {
    QPalette look = palette();
    look.setColor(QPalette::WindowText, CurrentColour());
    setPalette(look);
}

// Adds to the text's size what frame and margins take. Horizontally, centred text keeps its
// middle, right-aligned text its right edge, and other text its left edge. A label at x 10, 100
// wide, that needs 60 moves to x 30 when centred (dx 20) and to x 50 when right-aligned (109 + 1 -
// 60). Repeating the call with the same text changes nothing.
void CHyperLink::FitToText() {
    if (!adjustToFit) {
        return;
    }
    const QFontMetrics metrics(underlineFont_);
    const QRect window = geometry();
    const QRect client = contentsRect();
    // Measured as one line, as the text is drawn.
    const int width = metrics.horizontalAdvance(text()) + (window.width() - client.width());
    const int height = metrics.height() + (window.height() - client.height());
    QRect fitted = window;
    const Qt::Alignment align = alignment();
    if (align & Qt::AlignVCenter) {
        const int dy = (window.height() - height) / 2;
        // setTop and setLeft move one edge and leave the opposite one, which alters the size, so
        // the size is set after them.
        fitted.setTop(window.top() + dy);
        fitted.setHeight(height);
    } else {
        fitted.setHeight(height);
    }
    if (align & Qt::AlignHCenter) {
        const int dx = (window.width() - width) / 2;
        fitted.setLeft(window.left() + dx);
        fitted.setWidth(width);
    } else if (align & Qt::AlignRight) {
        fitted.setLeft(window.right() + 1 - width);
        fitted.setWidth(width);
    } else {
        fitted.setWidth(width);
    }
    setGeometry(fitted);
}

void CHyperLink::mouseMoveEvent(QMouseEvent* event) {
    // Only the first move after entering does this work; later ones leave the running timer alone.
    if (!overControl_) {
        overControl_ = true;
        if (underlineWhileOver) {
            setFont(underlineFont_);
        }
        ApplyLook();
        update();
        leaveTimer_.start(kLeaveCheckMs, this);
    }
    QLabel::mouseMoveEvent(event);
}

QPoint CHyperLink::PointerPosition() const {
    return QCursor::pos();
}

void CHyperLink::timerEvent(QTimerEvent* event) {
    if (event->timerId() != leaveTimer_.timerId()) {
        QLabel::timerEvent(event);
        return;
    }
    // The pointer position is global while rect() is in the label's coordinates. As long as the
    // pointer is inside, the timer keeps ticking.
    if (!rect().contains(mapFromGlobal(PointerPosition()))) {
        overControl_ = false;
        leaveTimer_.stop();
        setFont(normalFont_);
        ApplyLook();
        update();
    }
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    // The release goes to the widget that took the press, wherever the pointer is by then, so this
    // test lets the user cancel by dragging off the label.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        OpenOnClick();
    }
    QLabel::mouseReleaseEvent(event);
}

void CHyperLink::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            OpenOnClick();
            event->accept();
            return;
        default:
            QLabel::keyPressEvent(event);
    }
}

void CHyperLink::showEvent(QShowEvent* event) {
    // Focusable from its first showing on: a focusable label lays its text out as a document when
    // it is polished, and a window polishes its hidden links too, before its first frame.
    setFocusPolicy(Qt::TabFocus);
    QLabel::showEvent(event);
}

void CHyperLink::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        DrawFocusFrame(painter, rect(), palette());
    }
}

void CHyperLink::OpenOnClick() {
    // Drops the hover colour so that the outcome's colour shows at once. The underline stays until
    // the leave check removes it.
    overControl_ = false;
    const LinkOpen result = OpenLinkTarget(url_);
    // A failed attempt also clears an earlier visited mark.
    visited_ = result == LinkOpen::kOpened;
    ApplyLook();
    if (visited_) {
        update();
        return;
    }
    QApplication::beep();
    const int code = result == LinkOpen::kRefused ? kRefusedTarget : kNoBrowser;
    // ShowOpenError blocks until its box is closed, so directly connected slots run before the box
    // appears.
    emit OpenFailed(code);
    ShowOpenError(code);
}

LinkOpen CHyperLink::OpenLinkTarget(const QString& target) {
    return OpenWebLink(target);
}

// OpenOnClick passes only 5 and 31. A code without its own text is quoted instead: 7 gives
// "Unknown Error (7) occurred."
QString CHyperLink::OpenErrorText(int code) {
    QString text;
    switch (code) {
        case 0:
            text = QStringLiteral("The operating system is out\nof memory or resources.");
            break;
        case 2:
            text = QStringLiteral("The specified file was not found.");
            break;
        case 3:
            text = QStringLiteral("The specified path was not found.");
            break;
        case 5:
            text = QStringLiteral("The operating system denied\naccess to the specified file.");
            break;
        case 8:
            text = QStringLiteral("There was not enough memory to complete the operation.");
            break;
        case 11:
            text = QStringLiteral("The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).");
            break;
        case 26:
            text = QStringLiteral("A sharing violation occurred. ");
            break;
        case 27:
            text = QStringLiteral("The filename association is\nincomplete or invalid.");
            break;
        case 28:
            text =
                QStringLiteral("The DDE transaction could not\nbe completed because the request timed out.");
            break;
        case 29:
            text = QStringLiteral("The DDE transaction failed.");
            break;
        case 30:
            text = QStringLiteral(
                "The DDE transaction could not\nbe completed because other DDE transactions\nwere being "
                "processed.");
            break;
        case 31:
            text = QStringLiteral("There is no application associated\nwith the given filename extension.");
            break;
        case 32:
            text = QStringLiteral("The specified dynamic-link library was not found.");
            break;
        default:
            text = QStringLiteral("Unknown Error (%1) occurred.").arg(code);
            break;
    }
    return QStringLiteral("Unable to open hyperlink:\n\n") + text;
}

void CHyperLink::ShowOpenError(int code) {
    const QString caption = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    QMessageBox::warning(this, caption, OpenErrorText(code));
}

}  // namespace norvel
