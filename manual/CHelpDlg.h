// The installation manual dialog: the one-page guide for the chosen trip type, vehicle and
// navigation device, with printing and the vendor's product page behind the audio-cable picture.
#pragma once

#include <string>

#include <QDialog>
#include <QWidget>

#include "manual/ManualRules.h"
#include "platform/Settings.h"

class QPrinter;

namespace norvel {

// A black-framed picture box of the page that reports clicks. The page is drawn by the dialog
// underneath; the box only adds its frame.
class ManualPictureBox : public QWidget {
    Q_OBJECT
  public:
    explicit ManualPictureBox(QWidget* parent);

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class CHelpDlg : public QDialog {
    Q_OBJECT
  public:
    CHelpDlg(const ManualSelection& selection, std::string productSiteBase, QWidget* parent = nullptr);

    const ManualSelection& Selection() const { return selection_; }
    // Address of the product page behind the audio-cable picture; empty when there is none.
    std::string ProductPageAddress() const;

  public slots:
    void PrintManual();
    void OpenProductPage();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private slots:
    // Clicks on the wiring and connection pictures are accepted and lead nowhere.
    void IgnoreClick() {}

  private:
    ManualSelection selection_;
    std::string productSiteBase_;
};

// Prints the page on `printer` (one page, 40 units below the top, scaled to fit the sheet).
// False when no painter could be started on the printer; nothing is printed then.
bool PrintManualPage(QPrinter& printer, const ManualSelection& selection);

// Scale from page units to printer pixels that fits the page, with its offset, on the printable
// area.
double ManualPrintScale(double printableWidth, double printableHeight);

// Opens the manual modally for the selection; the window calls this from its manual button and
// after a successful installation.
void ShowInstallationManual(QWidget* parent, const ManualSelection& selection, const Settings& settings);

}  // namespace norvel
