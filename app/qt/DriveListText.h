// The texts the window shows about a drive: the entry told in full, the question before installing
// onto one of the computer's own disks, and the chosen-drive line fitted to its label.
#pragma once

#include <QFont>
#include <QSize>
#include <QString>

#include "platform/Volumes.h"

namespace norvel {

// A drive list entry told in full, for its tool tip and the chosen-drive line.
QString DriveDetailsText(const Volume& volume);
// The question asked before installing onto one of the computer's own volumes.
QString OwnVolumeQuestion(const Volume& volume);

struct FittedText {
    QFont font;
    QString text;
};
// `text` as it fits `room`: whole, in `font`'s size or smaller down to 60 % of it; then with a long
// line going on over further lines (broken after a "/" or a blank); cut in the middle of each line,
// in the smallest size, only when even that does not hold it.
FittedText FitDriveText(const QString& text, const QFont& font, QSize room);

}  // namespace norvel
