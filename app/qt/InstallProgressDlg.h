// The window shown while an installation runs: the current step and file and a bar. It cannot be
// closed or cancelled; it ends when the installation does.
#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QProgressBar;

namespace norvel {

class InstallProgressDlg : public QDialog {
    Q_OBJECT
  public:
    explicit InstallProgressDlg(QWidget* parent = nullptr);

    // Shows a report of the engine; `stage` is the engine's stage name.
    void ShowProgress(const QString& stage, const QString& file, std::uint64_t bytesDone,
                      std::uint64_t bytesPlanned);
    // Ends the window once the installation has finished.
    void Finish();

    QString StepText() const;
    QString FileText() const;
    QProgressBar* Bar() const { return bar_; }

  public slots:
    void reject() override;  // Escape and the close button do nothing while it runs

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QLabel* step_ = nullptr;
    QLabel* file_ = nullptr;
    QProgressBar* bar_ = nullptr;
    bool finished_ = false;
};

// The step line the window shows for one of the engine's stage names.
QString StageCaption(const QString& stage);

}  // namespace norvel
