// norvel-setup exactly as shipped, reporting when its window is first on screen.
#include <QWidget>

#include "app/qt/Startup.h"
#include "bench/startup_bench_probe.h"

int main(int argc, char* argv[]) {
    return norvel::RunNorvelSetup(
        argc, argv, [](QWidget& window) { norvel::bench::ReportShown([&window] { window.close(); }); });
}
