// norvel-setup: the window. One running copy per user; a second start raises the first copy's
// window and ends.
#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <filesystem>

#include "app/qt/NorvelSetupDlg.h"
#include "app/qt/SingleInstance.h"
#include "app/qt/Volumes.h"

namespace {

int Usage(const QString& problem) {
    std::fprintf(stderr, "norvel-setup: %s\nusage: norvel-setup [--card DIR]... [--app-folder DIR]\n",
                 problem.toLocal8Bit().constData());
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("NorvelSetup"));

    norvel::WindowOptions options;
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if ((arg == QLatin1String("--card") || arg == QLatin1String("--app-folder")) && i + 1 < args.size()) {
            const std::filesystem::path folder = args[++i].toStdString();
            std::error_code ec;
            if (!std::filesystem::is_directory(folder, ec)) {
                return Usage(QStringLiteral("folder \"%1\" does not exist").arg(args[i]));
            }
            if (arg == QLatin1String("--card")) {
                options.cardFolders.push_back(folder);
            } else {
                options.appFolder = folder;
            }
        } else {
            return Usage(QStringLiteral("unknown argument \"%1\"").arg(arg));
        }
    }

    norvel::SingleInstance instance(QStringLiteral("Norvel Setup Execute"));
    if (!instance.TryBecomeFirst()) {
        if (instance.AskFirstToRaise()) {
            std::fprintf(stderr, "norvel-setup: already running; its window was brought to the front\n");
        }
        return 0;
    }

    options.volumes = norvel::SystemVolumes;
    norvel::CNorvelSetupDlg window(std::move(options));
    if (!window.OnInitDialog()) {
        return 0;
    }
    QObject::connect(&instance, &norvel::SingleInstance::RaiseRequested, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    instance.Listen();
    window.show();
    return window.exec() == QDialog::Accepted ? 0 : 0;
}
