#include "app/qt/InstallProgressDlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

#include "app/qt/DialogUnits.h"

namespace norvel {

QString StageCaption(const QString& stage) {
    if (stage == QLatin1String("launchers")) {
        return QStringLiteral("실행 프로그램을 설치하는 중...");
    }
    if (stage == QLatin1String("folders")) {
        return QStringLiteral("메모리 카드의 폴더를 준비하는 중...");
    }
    if (stage == QLatin1String("files")) {
        return QStringLiteral("트립 파일을 복사하는 중...");
    }
    if (stage == QLatin1String("verify")) {
        return QStringLiteral("메모리 카드에 기록된 파일을 확인하는 중...");
    }
    if (stage == QLatin1String("flush")) {
        return QStringLiteral("메모리 카드에 기록을 마치는 중...");
    }
    return QStringLiteral("설치하는 중...");
}

InstallProgressDlg::InstallProgressDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Norvel Setup"));
    setFont(DialogFont());
    // No close button: the installation cannot be cancelled.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowModality(Qt::ApplicationModal);
    const DialogUnits du(font());

    step_ = new QLabel(StageCaption({}), this);
    file_ = new QLabel(this);
    file_->setTextFormat(Qt::PlainText);
    file_->setMinimumWidth(du.X(220));
    file_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 0);  // busy until the engine knows how much it will copy
    bar_->setTextVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(step_);
    layout->addWidget(file_);
    layout->addWidget(bar_);
    setMinimumWidth(du.X(240));
}

void InstallProgressDlg::ShowProgress(const QString& stage, const QString& file, std::uint64_t bytesDone,
                                      std::uint64_t bytesPlanned) {
    step_->setText(StageCaption(stage));
    // Long card paths are cut in the middle so that the file name stays readable.
    file_->setText(file_->fontMetrics().elidedText(file, Qt::ElideMiddle, file_->width()));
    file_->setToolTip(file);
    if (bytesPlanned == 0) {
        bar_->setRange(0, 0);
        return;
    }
    // Scaled to per mille so that sizes beyond int fit the bar.
    const std::uint64_t done = std::min(bytesDone, bytesPlanned);
    bar_->setRange(0, 1000);
    bar_->setValue(static_cast<int>(static_cast<double>(done) / static_cast<double>(bytesPlanned) * 1000.0));
}

void InstallProgressDlg::Finish() {
    finished_ = true;
    accept();
}

QString InstallProgressDlg::StepText() const {
    return step_->text();
}
QString InstallProgressDlg::FileText() const {
    return file_->toolTip();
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

}  // namespace norvel
