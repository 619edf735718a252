// The window shown while an installation runs: the current step, the card file, a bar, and the
// bytes copied of the planned total with speed and time left. It cannot be closed or cancelled; it
// ends when the installation does.
#pragma once

#include <QDialog>
#include <QElapsedTimer>

#include <cstdint>
#include <filesystem>
#include <functional>

#include "install/CardCheck.h"
#include "install/InstallProgress.h"

class QLabel;
class QProgressBar;

namespace norvel {

class InstallProgressDlg : public QDialog {
    Q_OBJECT
  public:
    explicit InstallProgressDlg(QWidget* parent = nullptr);

    // The card's root folder, taken off the file names the engine reports with it.
    void SetDriveRoot(const std::filesystem::path& root) { driveRoot_ = root; }

    // Shows a report of the engine.
    void ShowProgress(InstallStage stage, const QString& file, std::uint64_t bytesDone,
                      std::uint64_t bytesPlanned);
    // Asks whether to repair the card's filesystem before installing, over this window.
    bool AskRepair();
    // Ends the window once the installation has finished.
    void Finish();

    QString StepText() const;
    QString FileText() const;
    QString AmountText() const;
    QProgressBar* Bar() const { return bar_; }

  public slots:
    void reject() override;  // Escape and the close button do nothing while it runs

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QLabel* step_ = nullptr;
    QLabel* file_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* amount_ = nullptr;
    std::filesystem::path driveRoot_;
    QElapsedTimer clock_;  // runs from the first report that knows the total
    bool finished_ = false;
};

// Runs `installation` on a thread of its own while a progress window, modal over `parent`, shows
// the reports it gives to its callback and asks the user the repair question where it asks it;
// returns once the installation has ended. The card files are shown relative to `driveRoot`.
void RunWithProgress(QWidget* parent, const std::filesystem::path& driveRoot,
                     const std::function<void(const InstallProgressCallback& report,
                                              const RepairQuestion& ask)>& installation);

// The question asked when the check of the card's filesystem found problems.
QString RepairQuestionText();

// The step line the window shows for one of the engine's stages.
QString StageCaption(InstallStage stage);

// The amount line: bytes done of the planned total, the speed so far and the time left, e.g.
// "12.3 MB / 40.0 MB · 초당 2.1 MB · 남은 시간 약 13초". Empty while the total is unknown; speed
// and time left wait for the first second and the first bytes.
QString ProgressAmountText(std::uint64_t bytesDone, std::uint64_t bytesPlanned, double elapsedSeconds);

// A reported card file as the user knows it: relative to the card's root folder (given absolute or
// already relative).
QString CardFileText(const std::filesystem::path& file, const std::filesystem::path& driveRoot);

}  // namespace norvel
