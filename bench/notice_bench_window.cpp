// norvel-setup as shipped, reporting when its first frame has been painted ("shown_ms") and, with
// NORVEL_BENCH_PICTURES set, when the tiles have first been painted from the decoded notice pictures
// ("pictures_ms"); then its peak memory ("peak_kb"), and it ends.
#include <QDialog>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "app/qt/CNorvelSetupDlg.h"
#include "app/qt/RunNorvelSetup.h"
#include "bench/startup_bench_probe.h"

namespace {

double SinceStart() {
    const char* t0 = std::getenv("NORVEL_BENCH_T0");
    const long long started = t0 != nullptr ? std::atoll(t0) : norvel::bench::MonotonicNs();
    return static_cast<double>(norvel::bench::MonotonicNs() - started) / 1e6;
}

// Calls back once the window's next paint has been handled.
class AfterPaint : public QObject {
  public:
    AfterPaint(QWidget* window, std::function<void()> then) : QObject(window), then_(std::move(then)) {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && then_) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                auto then = std::move(then_);
                then_ = nullptr;
                then();
                deleteLater();
            });
        }
        return false;
    }

  private:
    std::function<void()> then_;
};

void Finish(QWidget* window) {
    std::printf("peak_kb %ld\n", norvel::bench::PeakResidentKb());
    std::fflush(stdout);
    window->close();
}

}  // namespace

int main(int argc, char* argv[]) {
    const bool pictures = std::getenv("NORVEL_BENCH_PICTURES") != nullptr;
    return norvel::RunNorvelSetup(argc, argv, [pictures](QWidget& shown) {
        auto* window = qobject_cast<norvel::CNorvelSetupDlg*>(&shown);
        new AfterPaint(window, [window, pictures] {
            std::printf("shown_ms %.3f\n", SinceStart());
            std::fflush(stdout);
            if (!pictures) {
                Finish(window);
            }
        });
        if (pictures) {
            QObject::connect(window, &norvel::CNorvelSetupDlg::NoticePicturesReady, window, [window] {
                new AfterPaint(window, [window] {
                    std::printf("pictures_ms %.3f\n", SinceStart());
                    Finish(window);
                });
                window->update();
            });
        }
    });
}
