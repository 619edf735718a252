// The yardstick: the smallest Qt Widgets program that shows one empty dialog.
#include <QApplication>
#include <QDialog>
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
    QDialog dialog;
    ShowWatcher watcher(&dialog);
    app.installEventFilter(&watcher);
    dialog.exec();
    return 0;
}
