// norvel-setup exactly as shipped, reporting when its window is first on screen and when its first
// frame with text is drawn. With NORVEL_BENCH_MEMORY=online its peak memory is reported once the
// online steps have ended instead.
#include <QCoreApplication>
#include <QDialog>
#include <QTimer>

#include <cstdlib>
#include <cstring>

#include "app/qt/CNorvelSetupDlg.h"
#include "app/qt/RunNorvelSetup.h"
#include "bench/startup_bench_probe.h"

namespace {

// Watches from the application's construction on, before the window is built.
void InstallTextProbe() {
    QCoreApplication::instance()->installEventFilter(&norvel::bench::TextProbe());
}
Q_COREAPP_STARTUP_FUNCTION(InstallTextProbe)

}  // namespace

int main(int argc, char* argv[]) {
    const char* memory = std::getenv("NORVEL_BENCH_MEMORY");
    if (memory != nullptr && std::strcmp(memory, "online") == 0) {
        return norvel::RunNorvelSetup(argc, argv, [](QWidget& window) {
            auto* dialog = qobject_cast<norvel::CNorvelSetupDlg*>(&window);
            QObject::connect(dialog, &norvel::CNorvelSetupDlg::OnlineStepsFinished, dialog, [dialog] {
                QTimer::singleShot(500, dialog, [dialog] {
                    std::printf("shown_ms 0\npeak_kb %ld\n", norvel::bench::PeakResidentKb());
                    std::fflush(stdout);
                    dialog->close();
                });
            });
        });
    }
    return norvel::RunNorvelSetup(
        argc, argv, [](QWidget& window) { norvel::bench::ReportShown([&window] { window.close(); }); });
}
