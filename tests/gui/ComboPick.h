// Chooses a list entry as the user does: by the catalogue id it carries, then the activation the
// window's handlers listen to.
#pragma once

#include <QTest>

#include "ui/CComboBoxSuper.h"

namespace norvel::test {

inline void PickId(CComboBoxSuper* combo, int id) {
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->FindItemPresentation(i) && combo->FindItemPresentation(i)->itemValue == id) {
            combo->setCurrentIndex(i);
            emit combo->activated(i);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("id %1 is not offered").arg(id)));
}

}  // namespace norvel::test
