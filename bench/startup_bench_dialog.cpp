// The yardstick: the smallest Qt Widgets program that shows a dialog with one Korean label, in the
// font the window uses (NanumGothic, 12 points), loaded the plain way: when the label first paints.
#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QVBoxLayout>
#include <QWindow>

#include "bench/startup_bench_probe.h"

namespace {

class ShowWatcher : public QObject {
  public:
    explicit ShowWatcher(QDialog* dialog) : dialog_(dialog) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!done_ && event->type() == QEvent::Expose && dialog_->windowHandle() == watched &&
            dialog_->windowHandle()->isExposed()) {
            done_ = true;
            norvel::bench::ReportShown([this] { dialog_->close(); });
        }
        return false;
    }

  private:
    QDialog* dialog_;
    bool done_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    app.installEventFilter(&norvel::bench::TextProbe());
    QDialog dialog;
    QFont font(QStringLiteral("NanumGothic"));
    font.setPointSize(12);
    font.setStyleHint(QFont::SansSerif);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QStringLiteral("메모리 카드를 고르고 설치를 누르세요"), &dialog);
    label->setFont(font);
    layout->addWidget(label);
    ShowWatcher watcher(&dialog);
    app.installEventFilter(&watcher);
    dialog.exec();
    return 0;
}
