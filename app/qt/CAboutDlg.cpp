/*
 * Builds a fixed-size box with an icon, two lines of text and a button that accepts the dialog.
 * The child widgets belong to the dialog, which deletes them.
 */
#include "app/qt/CAboutDlg.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "app/qt/DialogUnits.h"

namespace norvel {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("NorvelSetup 정보"));
    setFont(DialogFont());
    // Measured from the dialog's font, so setFont has to come first; sizes and positions all
    // derive from these units.
    const DialogUnits du(font());
    setFixedSize(du.X(235), du.Y(55));

    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/norvel-setup.svg")).pixmap(du.Y(20), du.Y(20)));
    du.Place(icon, 11, 14, 20, 20);

    auto* name = new QLabel(QStringLiteral("NorvelSetup 버전 1.0"), this);
    du.Place(name, 40, 10, 130, 10);
    auto* second = new QLabel(QStringLiteral("Norvel 트립 컴퓨터 설치 프로그램"), this);
    du.Place(second, 40, 26, 130, 10);

    auto* ok = new QPushButton(QStringLiteral("확인"), this);
    ok->setDefault(true);
    du.Place(ok, 178, 7, 50, 16);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace norvel
