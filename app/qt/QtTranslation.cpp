#include "app/qt/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace norvel {

bool LoadQtKoreanTranslation() {
    if (QCoreApplication::instance() == nullptr) {
        return false;
    }
    // qt_ko names the catalogues of every Qt module Debian translates (qtbase_ko holds the dialogs).
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qt_ko"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

}  // namespace norvel
