// The install-code restore dialog: three numbers typed by the user, each checked in turn on OK.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>

class QLineEdit;

namespace norvel {

class CRecoveryDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CRecoveryDlg(QWidget* parent = nullptr);

    // The three numbers; each 0 when the dialog opens, valid after it ended with OK.
    std::uint32_t First() const { return values_[0]; }
    std::uint32_t Second() const { return values_[1]; }
    std::uint32_t Third() const { return values_[2]; }

    QLineEdit* Field(int i) const { return fields_[static_cast<std::size_t>(i)]; }

  public slots:
    void accept() override;

  private:
    std::array<QLineEdit*, 3> fields_{};
    std::array<std::uint32_t, 3> values_{};
};

}  // namespace norvel
