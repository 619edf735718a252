// The program's name as its windows and its own message boxes carry it in their title bars; the
// single-instance lock is named after it too.
#pragma once

#include <QString>

namespace norvel {

inline const QString kProgramCaption = QStringLiteral("Norvel Setup");

}  // namespace norvel
