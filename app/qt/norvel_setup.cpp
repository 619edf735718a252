// norvel-setup: the window. One running copy per user; a second start raises the first copy's
// window and ends.
#include <QCoreApplication>
#include <QDialog>
#include <QTimer>

#include <cstdlib>
#include <cstring>

#include "app/qt/QtTranslation.h"
#include "app/qt/RunNorvelSetup.h"

namespace {

// Qt's own texts in Korean from the moment the application object exists, before any window.
void LoadTranslation() {
    norvel::LoadQtKoreanTranslation();
}
Q_COREAPP_STARTUP_FUNCTION(LoadTranslation)

}  // namespace

int main(int argc, char* argv[]) {
    // NORVEL_QUIT_AFTER_SHOW=1: end with status 0 as soon as the window is on screen, so that a
    // package check can see that the installed program starts and shows its window.
    const char* quit = std::getenv("NORVEL_QUIT_AFTER_SHOW");
    if (quit != nullptr && std::strcmp(quit, "1") == 0) {
        return norvel::RunNorvelSetup(argc, argv, [](QWidget& window) {
            if (auto* dialog = qobject_cast<QDialog*>(&window)) {
                QTimer::singleShot(0, dialog, &QDialog::reject);
            }
        });
    }
    return norvel::RunNorvelSetup(argc, argv);
}
