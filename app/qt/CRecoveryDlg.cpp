/*
 * Lays out three digit fields in a fixed-size dialog, then on OK passes their texts to
 * ValidateRestoreCode and closes only when none is refused, so values_ changes solely on success
 * and keeps its zeros after a cancel.
 */
#include "app/qt/CRecoveryDlg.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "app/RestoreCode.h"
#include "app/qt/DialogUnits.h"

namespace norvel {

CRecoveryDlg::CRecoveryDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Dialog"));
    setFont(DialogFont());
    // Built from the dialog's font, so setFont has to come first.
    const DialogUnits du(font());
    setFixedSize(du.X(192), du.Y(59));

    static const char* const kNames[] = {"첫째 번호", "둘째 번호", "셋째 번호"};
    // Fields are 54 units wide with gaps of 8: 7 + 54 + 8 = 69, and the last ends at 185, leaving
    // 7 of the 192.
    const int xs[] = {7, 69, 131};
    // Lets through an empty field and digits of any length, so those cases reach accept().
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    for (int i = 0; i < 3; ++i) {
        auto* field = new QLineEdit(QString::number(values_[static_cast<std::size_t>(i)]), this);
        field->setValidator(digits);
        field->setAlignment(Qt::AlignCenter);
        field->setAccessibleName(QString::fromUtf8(kNames[i]));
        du.Place(field, xs[i], 7, 54, 21);
        fields_[static_cast<std::size_t>(i)] = field;
    }
    auto* ok = new QPushButton(QStringLiteral("확인"), this);
    ok->setDefault(true);
    du.Place(ok, 77, 36, 50, 16);
    auto* cancel = new QPushButton(QStringLiteral("취소"), this);
    du.Place(cancel, 135, 36, 50, 16);
    connect(ok, &QPushButton::clicked, this, &CRecoveryDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setTabOrder(fields_[0], fields_[1]);
    setTabOrder(fields_[1], fields_[2]);
    setTabOrder(fields_[2], ok);
    setTabOrder(ok, cancel);
}

void CRecoveryDlg::accept() {
    // Fields are read in order; the first refused one gets the message and the focus.
    const RestoreCodeInput input = ValidateRestoreCode(
        fields_[0]->text().toStdString(), fields_[1]->text().toStdString(), fields_[2]->text().toStdString());
    if (input.refusedField >= 0) {
        QMessageBox::warning(this, QStringLiteral("NorvelSetup"), QString::fromStdString(input.message));
        QLineEdit* field = fields_[static_cast<std::size_t>(input.refusedField)];
        field->setFocus();
        field->selectAll();
        return;
    }
    // Stored before QDialog::accept(), whose signals may lead a receiver to read the numbers.
    values_ = input.values;
    QDialog::accept();
}

}  // namespace norvel
