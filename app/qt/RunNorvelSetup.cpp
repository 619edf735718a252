#include "app/qt/RunNorvelSetup.h"

#include <QApplication>
#include <QEvent>
#include <QWindow>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/qt/CNorvelSetupDlg.h"
#include "app/qt/DialogUnits.h"
#include "app/qt/NoticeBoardView.h"
#include "app/qt/SingleInstance.h"
#include "platform/SerialWorker.h"
#include "platform/Volumes.h"
#include "ui/ProgramCaption.h"

namespace norvel {

namespace {

// Calls back on the window's first expose: the moment it is on screen.
class FirstShowWatcher : public QObject {
  public:
    FirstShowWatcher(std::function<void(QWidget&)> callback, QWidget* window)
        : QObject(window), callback_(std::move(callback)), window_(window) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Expose reaches the platform window behind the widget once it is mapped on screen.
        if (callback_ && event->type() == QEvent::Expose && window_->windowHandle() != nullptr &&
            watched == window_->windowHandle() && window_->windowHandle()->isExposed()) {
            auto callback = std::move(callback_);
            callback_ = nullptr;
            callback(*window_);
        }
        return false;
    }

  private:
    std::function<void(QWidget&)> callback_;
    QWidget* window_;
};

int Usage(const std::string& problem) {
    std::fprintf(stderr, "norvel-setup: %s\nusage: norvel-setup [--card DIR]... [--app-folder DIR]\n",
                 problem.c_str());
    return 2;
}

}  // namespace

std::optional<std::string> ParseWindowArguments(int argc, char* argv[], WindowOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--card" || arg == "--app-folder") && i + 1 < argc) {
            // A folder name is bytes, as the system gives them: one that is not UTF-8 stays itself.
            const std::filesystem::path folder(argv[++i]);
            std::error_code ec;
            if (!std::filesystem::is_directory(folder, ec)) {
                return "folder \"" + folder.string() + "\" does not exist";
            }
            if (arg == "--card") {
                options.cardFolders.push_back(folder);
            } else {
                options.appFolder = folder;
            }
        } else {
            return "unknown argument \"" + std::string(arg) + "\"";
        }
    }
    return std::nullopt;
}

int RunNorvelSetup(int argc, char* argv[], const std::function<void(QWidget&)>& whenShown) {
    // One worker prepares, beside the window's construction and in the order the window needs them,
    // the font configuration and Qt's font list, the drive list's first volumes and the program's own
    // panel. It ends last: what it runs needs the application object, and the objects
    // that wait for its work end before that.
    SerialWorker startup;
    LoadFontConfiguration(startup);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("NorvelSetup"));
    const DialogFontPreparation dialogFont(startup);

    // QApplication has taken its own options out of argv; what is left is ours.
    WindowOptions options;
    if (const std::optional<std::string> problem = ParseWindowArguments(argc, argv, options)) {
        return Usage(*problem);
    }

    SingleInstance instance(kProgramCaption + QStringLiteral(" Execute"));
    if (!instance.TryBecomeFirst()) {
        if (instance.AskFirstToRaise()) {
            std::fprintf(stderr, "norvel-setup: already running; its window was brought to the front\n");
        }
        return 0;
    }
    if (!instance.Guarded()) {
        std::fprintf(stderr,
                     "norvel-setup: another user's program holds the name by which copies of this one find "
                     "each other; starting without looking for a running copy\n");
    }

    options.volumes =
        std::make_shared<PrefetchedVolumeSource>(MakeSystemVolumeSource(options.cardFolders), startup);
    const NoticePanelPreparation noticePanel(startup, ScreenAreaUnderPointer());
    CNorvelSetupDlg window(std::move(options));
    if (!window.OnInitDialog()) {
        return 0;
    }
    QObject::connect(&instance, &SingleInstance::RaiseRequested, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    instance.Listen();
    if (whenShown) {
        auto* watcher = new FirstShowWatcher(whenShown, &window);
        QApplication::instance()->installEventFilter(watcher);
    }
    // The window's result is not used: ending it by "종료" or by closing it both end the program.
    window.exec();
    return 0;
}

}  // namespace norvel
