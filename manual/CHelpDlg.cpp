/*
 * Shows the one-page manual in a modal dialog and sends the same page to a printer. The dialog
 * paints the page through RenderManualPage and lays framed child boxes over the pictures to catch
 * clicks; both take their places from ManualControlRect, so frames and pictures stay aligned.
 * Printing runs the same renderer with an offset and a scale. The selection copied at construction
 * drives the page, the printout and the product address.
 */
#include "manual/CHelpDlg.h"

#include <algorithm>

#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include "manual/ManualPage.h"
#include "ui/ProgramCaption.h"
#include "ui/WebLink.h"

namespace norvel {

ManualPictureBox::ManualPictureBox(QWidget* parent) : QWidget(parent) {}

// A one pixel pen draws the right and bottom lines at x + width and y + height, outside the
// widget, hence the -1: a 365 × 220 box gets them at 364 and 219.
void ManualPictureBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ManualPictureBox::mouseReleaseEvent(QMouseEvent* event) {
    // The release must fall inside the box, so dragging off it before letting go cancels the
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

CHelpDlg::CHelpDlg(const ManualSelection& selection, std::string productSiteBase, QWidget* parent)
    : QDialog(parent), selection_(selection), productSiteBase_(std::move(productSiteBase)) {
    setWindowTitle(kProgramCaption);
    setModal(true);
    // The layout is in fixed pixels and does not reflow: 349 × 339 dialog units give 785 × 678.
    setFixedSize(ManualDialogSize());
    setAutoFillBackground(true);
    QPalette pal = palette();
    // RenderManualPage fills no background, so the white comes from this palette.
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    QFont dialogFont = ManualFont(16);
    // ManualFont returns a bold font. The page sets its own fonts while drawing, so this one
    // serves the buttons.
    dialogFont.setBold(false);
    setFont(dialogFont);

    auto* wiring = new ManualPictureBox(this);
    wiring->setObjectName(QStringLiteral("box1009"));
    wiring->setGeometry(ManualControlRect(kWiringBox));
    connect(wiring, &ManualPictureBox::clicked, this, &CHelpDlg::IgnoreClick);

    auto* audio = new ManualPictureBox(this);
    audio->setObjectName(QStringLiteral("box1010"));
    audio->setGeometry(ManualControlRect(kAudioCableBox));
    if (!ProductPageAddress().empty()) {
        // The picture invites a click; the pointer shows that it leads somewhere.
        audio->setCursor(Qt::PointingHandCursor);
    }
    connect(audio, &ManualPictureBox::clicked, this, &CHelpDlg::OpenProductPage);

    auto* connection = new ManualPictureBox(this);
    connection->setObjectName(QStringLiteral("box1011"));
    connection->setGeometry(ManualControlRect(kConnectionBox));
    connect(connection, &ManualPictureBox::clicked, this, &CHelpDlg::IgnoreClick);

    auto* ok = new QPushButton(QStringLiteral("확인"), this);
    ok->setObjectName(QStringLiteral("button1"));
    ok->setGeometry(ManualControlRect(kOkButton));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* print = new QPushButton(QStringLiteral("인쇄"), this);
    print->setObjectName(QStringLiteral("button1012"));
    print->setGeometry(ManualControlRect(kPrintButton));
    connect(print, &QPushButton::clicked, this, &CHelpDlg::PrintManual);
}

std::string CHelpDlg::ProductPageAddress() const {
    const auto page = ChooseProductPage(selection_);
    return page ? ProductPageUrl(productSiteBase_, *page) : std::string();
}

void CHelpDlg::paintEvent(QPaintEvent*) {
    RenderManualPage(this, selection_, 0);
}

void CHelpDlg::PrintManual() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("MyDocument"));
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    if (!PrintManualPage(printer, selection_)) {
        QMessageBox::warning(this, kProgramCaption, QStringLiteral("유효하지 않은 프린터 핸들입니다!"));
    }
}

void CHelpDlg::OpenProductPage() {
    const std::string address = ProductPageAddress();
    if (!address.empty()) {
        OpenWebLink(QString::fromStdString(address));
    }
}

// The smaller ratio wins, so the whole page fits undistorted. The offset counts as page height:
// for 1570 × 2872 pixels the ratios are 1570 / 785 = 2 and 2872 / (678 + 40) = 4, and the scale is
// 2.
double ManualPrintScale(double printableWidth, double printableHeight) {
    const QSize page = ManualDialogSize();
    return std::min(printableWidth / page.width(), printableHeight / (page.height() + kPrintOffset));
}

bool PrintManualPage(QPrinter& printer, const ManualSelection& selection) {
    printer.setDocName(QStringLiteral("MyDocument"));
    QPainter painter;
    if (!painter.begin(&printer)) {
        return false;
    }
    const double scale = ManualPrintScale(printer.width(), printer.height());
    // Set before rendering, so that the offset of 40 page units is scaled along with the page.
    painter.scale(scale, scale);
    RenderManualPage(painter, selection, kPrintOffset);
    return painter.end();
}

void ShowInstallationManual(QWidget* parent, const ManualSelection& selection, const Settings& settings) {
    CHelpDlg dialog(selection, settings.productSiteBase, parent);
    dialog.exec();
}

}  // namespace norvel
