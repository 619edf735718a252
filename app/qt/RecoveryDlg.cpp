/*
 * Asks for the three numbers of an install code and lets the dialog end as accepted only when each
 * is a decimal from 0 to 65535. The constructor fills the fields from `values_`; accept() passes
 * each text through ParseRestoreField and writes the numbers back. `values_` is a complete new set
 * only once the dialog was accepted, as fields before a refused one are already stored by then.
 */
#include "app/qt/RecoveryDlg.h"

#include <QLineEdit>
#include <algorithm>
#include <optional>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "app/qt/DialogUnits.h"

namespace norvel {

namespace {

struct RestoreField {
    std::optional<std::uint32_t> value;
    QString message;  // why the field is refused
};

// One field of the install code: plain decimal digits, 0 to 65535.
RestoreField ParseRestoreField(const QString& text) {
    const QString trimmed = text.trimmed();
    // The empty test is needed because all_of is true for no characters. Comparing with '0' and
    // '9' keeps out other scripts' digits, which the subtraction below could not convert.
    if (trimmed.isEmpty() || !std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        })) {
        return {std::nullopt, QStringLiteral("Please enter a positive integer.")};
    }
    // Any number of digits: everything past 65535 is out of range, however long.
    std::uint32_t value = 0;
    for (const QChar c : trimmed) {
        value = value * 10 + static_cast<std::uint32_t>(c.unicode() - '0');
        // Checked after each digit, so `value` never exceeds 655359 and cannot overflow: "70000"
        // is refused at its fifth digit, while "00012" gives 12.
        if (value > 65535) {
            return {std::nullopt, QStringLiteral("Please enter an integer between 0 and 65535.")};
        }
    }
    return {value, {}};
}

}  // namespace

CRecoveryDlg::CRecoveryDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Dialog"));
    // Set before `du` is built, which takes its units from font().
    setFont(DialogFont());
    const DialogUnits du(font());
    setFixedSize(du.X(192), du.Y(59));

    static const char* const kNames[] = {"첫째 번호", "둘째 번호", "셋째 번호"};
    const int xs[] = {7, 69, 131};
    // The pattern also lets through an empty field and any number of digits; accept() refuses
    // those.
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
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const RestoreField field = ParseRestoreField(fields_[i]->text());
        if (!field.value) {
            QMessageBox::warning(this, QStringLiteral("NorvelSetup"), field.message);
            fields_[i]->setFocus();
            fields_[i]->selectAll();
            return;
        }
        values_[i] = *field.value;
    }
    QDialog::accept();
}

}  // namespace norvel
