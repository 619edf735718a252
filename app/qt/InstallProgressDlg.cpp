/*
 * Shows the progress of an installation that runs on a thread of its own. RunWithProgress() starts
 * that thread and keeps the dialog's event loop running; reports reach ShowProgress() through the
 * event queue, while the repair question makes the installation wait for AskRepair(). The end of
 * the thread calls Finish(), which sets the flag that lets the dialog close. Widgets are touched
 * only on the window's thread.
 */
#include "app/qt/InstallProgressDlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/qt/DialogUnits.h"
#include "platform/Volumes.h"
#include "ui/ProgramCaption.h"

namespace norvel {

namespace {

// The step line before the first report, and for a stage without a line of its own.
QString InstallingCaption() {
    return QStringLiteral("설치하는 중...");
}

// "13초", "2분 5초", "1시간 4분".
QString DurationText(std::uint64_t seconds) {
    if (seconds < 60) {
        return QStringLiteral("%1초").arg(seconds);
    }
    if (seconds < 3600) {
        // Full minutes drop the seconds: 120 gives "2분", 125 gives "2분 5초".
        return seconds % 60 == 0 ? QStringLiteral("%1분").arg(seconds / 60)
                                 : QStringLiteral("%1분 %2초").arg(seconds / 60).arg(seconds % 60);
    }
    // From an hour on the seconds are cut off: 7325 % 3600 is 125, and 125 / 60 is 2, so the text
    // is "2시간 2분".
    return QStringLiteral("%1시간 %2분").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

QString Size(std::uint64_t bytes) {
    return QString::fromStdString(SizeText(bytes));
}

}  // namespace

QString StageCaption(InstallStage stage) {
    switch (stage) {
        case InstallStage::kCheck:
            return QStringLiteral("카드 검사: 메모리 카드에 오류가 있는지 확인하는 중...");
        case InstallStage::kLaunchers:
            return QStringLiteral("실행 프로그램을 설치하는 중...");
        case InstallStage::kFolders:
            return QStringLiteral("메모리 카드의 폴더를 준비하는 중...");
        case InstallStage::kFiles:
            return QStringLiteral("트립 파일을 복사하는 중...");
        case InstallStage::kVerify:
            return QStringLiteral("메모리 카드에 기록된 파일을 확인하는 중...");
        case InstallStage::kFlush:
            return QStringLiteral("메모리 카드에 기록을 마치는 중...");
    }
    // Reached only by a value that none of the cases names.
    return InstallingCaption();
}

QString ProgressAmountText(std::uint64_t bytesDone, std::uint64_t bytesPlanned, double elapsedSeconds) {
    if (bytesPlanned == 0) {
        return {};
    }
    // Capping keeps the unsigned subtraction below from wrapping round when more is reported than
    // was planned.
    const std::uint64_t done = std::min(bytesDone, bytesPlanned);
    QString text = QStringLiteral("%1 / %2").arg(Size(done), Size(bytesPlanned));
    // Too early to tell: the first files and the first second say little about the card's pace.
    if (done == 0 || elapsedSeconds < 1.0) {
        return done == bytesPlanned ? text : text + QStringLiteral(" · 남은 시간 계산 중");
    }
    // An average over the whole time so far, not the current pace: 10 MB of 40 MB after 5 seconds
    // make 2 MB per second, and the 30 MB left take 15 seconds.
    const double speed = static_cast<double>(done) / elapsedSeconds;
    text += QStringLiteral(" · 초당 %1").arg(Size(static_cast<std::uint64_t>(speed)));
    if (done < bytesPlanned) {
        const auto left =
            static_cast<std::uint64_t>(std::ceil(static_cast<double>(bytesPlanned - done) / speed));
        text += QStringLiteral(" · 남은 시간 약 %1").arg(DurationText(std::max<std::uint64_t>(left, 1)));
    }
    return text;
}

QString CardFileText(const std::filesystem::path& file, const std::filesystem::path& driveRoot) {
    std::filesystem::path shown = file;
    if (file.is_absolute() && !driveRoot.empty()) {
        // Compares the paths as text, without touching the disk. Under "/media/card",
        // "/media/card/a/b.bin" becomes "a/b.bin"; "/media/other/b.bin" would start with ".." and
        // is therefore shown in full.
        const std::filesystem::path relative = file.lexically_relative(driveRoot);
        if (!relative.empty() && *relative.begin() != "..") {
            shown = relative;
        }
    }
    return QString::fromStdString(shown.string());
}

InstallProgressDlg::InstallProgressDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(kProgramCaption);
    setFont(DialogFont());
    // No close button: the installation cannot be cancelled.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowModality(Qt::ApplicationModal);
    // Taken after setFont(), so that the widths below are measured in the dialog's own font.
    const DialogUnits du(font());

    step_ = new QLabel(InstallingCaption(), this);
    file_ = new QLabel(this);
    file_->setTextFormat(Qt::PlainText);
    file_->setMinimumWidth(du.X(220));
    // With its width hint ignored, a long path cannot widen the window; ShowProgress() cuts the
    // text to the width the label has.
    file_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 0);  // busy until the engine knows how much it will copy
    bar_->setTextVisible(false);
    amount_ = new QLabel(this);
    amount_->setTextFormat(Qt::PlainText);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(step_);
    layout->addWidget(file_);
    layout->addWidget(bar_);
    layout->addWidget(amount_);
    setMinimumWidth(du.X(240));
}

void InstallProgressDlg::ShowProgress(InstallStage stage, const QString& file, std::uint64_t bytesDone,
                                      std::uint64_t bytesPlanned) {
    step_->setText(StageCaption(stage));
    const QString name = CardFileText(file.toStdString(), driveRoot_);
    // Long card paths are cut in the middle so that the file name stays readable.
    file_->setText(file_->fontMetrics().elidedText(name, Qt::ElideMiddle, file_->width()));
    // Holds the uncut name, which is what FileText() returns.
    file_->setToolTip(name);
    if (bytesPlanned == 0) {
        bar_->setRange(0, 0);
        amount_->clear();
        return;
    }
    // Started once, so the time spent before the total was known does not lower the computed
    // speed.
    if (!clock_.isValid()) {
        clock_.start();
    }
    amount_->setText(
        ProgressAmountText(bytesDone, bytesPlanned, static_cast<double>(clock_.elapsed()) / 1000.0));
    // Scaled to per mille so that sizes beyond int fit the bar.
    const std::uint64_t done = std::min(bytesDone, bytesPlanned);
    bar_->setRange(0, 1000);
    // 3 GB of 4 GB set the bar to 750.
    bar_->setValue(static_cast<int>(static_cast<double>(done) / static_cast<double>(bytesPlanned) * 1000.0));
}

QString RepairQuestionText() {
    return QStringLiteral("메모리 카드에 오류가 있습니다. 오류를 고친 뒤에 설치할까요?");
}

// Must run on the window's thread. Escape counts as "No", the box's only button with a declining
// role, while Enter takes the default "Yes".
bool InstallProgressDlg::AskRepair() {
    QMessageBox box(QMessageBox::Question, kProgramCaption, RepairQuestionText(),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setFont(font());
    box.button(QMessageBox::Yes)->setText(QStringLiteral("예"));
    box.button(QMessageBox::No)->setText(QStringLiteral("아니요"));
    box.setDefaultButton(QMessageBox::Yes);
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

void InstallProgressDlg::Finish() {
    // Set before accept(), so that neither reject() nor closeEvent() holds back the closing
    // dialog.
    finished_ = true;
    accept();
}

QString InstallProgressDlg::StepText() const {
    return step_->text();
}
QString InstallProgressDlg::FileText() const {
    return file_->toolTip();
}
QString InstallProgressDlg::AmountText() const {
    return amount_->text();
}

void InstallProgressDlg::reject() {
    if (finished_) {
        QDialog::reject();
    }
}

void InstallProgressDlg::closeEvent(QCloseEvent* event) {
    if (!finished_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void RunWithProgress(QWidget* parent, const std::filesystem::path& driveRoot,
                     const std::function<void(const InstallProgressCallback& report,
                                              const RepairQuestion& ask)>& installation) {
    InstallProgressDlg progress(parent);
    progress.SetDriveRoot(driveRoot);
    const InstallProgressCallback report = [&progress](const InstallProgress& p) {
        // Runs on the installation's thread: the report is handed to the window's thread.
        QMetaObject::invokeMethod(
            &progress,
            [&progress, stage = p.stage, file = QString::fromStdString(p.file.generic_string()),
             done = p.bytesDone,
             planned = p.bytesPlanned] { progress.ShowProgress(stage, file, done, planned); },
            Qt::QueuedConnection);
    };
    // Runs on the installation's thread, which waits for the answer.
    const RepairQuestion ask = [&progress] {
        bool yes = false;
        // Blocking is what makes the reference to the local answer valid. It also means that the
        // question must not be asked from the window's thread, which would then wait for itself.
        QMetaObject::invokeMethod(
            &progress, [&progress, &yes] { yes = progress.AskRepair(); }, Qt::BlockingQueuedConnection);
        return yes;
    };
    QThread* worker = QThread::create([&] { installation(report, ask); });
    // Connected before the start, so the end of a very short installation is not missed. The
    // dialog belongs to the window's thread, so Finish() is queued there behind the reports
    // already sent.
    QObject::connect(worker, &QThread::finished, &progress, &InstallProgressDlg::Finish);
    worker->start();
    progress.exec();
    // The signal comes shortly before the thread has really ended, and a QThread must not be
    // deleted while it runs.
    worker->wait();
    delete worker;
}

}  // namespace norvel
