/*
 * Builds the drive texts and fits a text into a label of fixed size. FitDriveText() tries whole
 * lines at shrinking sizes, then lines wrapped by WrapAtWidth() at the same sizes, and elides only
 * when both fail. An empty list of pieces is its sign that an attempt did not fit.
 */
#include "app/qt/DriveListText.h"

#include <QFontMetrics>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace norvel {

namespace {

// `line` in pieces no wider than `width`, each broken after a "/" or a blank where it has one.
QStringList WrapAtWidth(const QString& line, const QFontMetrics& metrics, int width) {
    QStringList pieces;
    QString rest = line;
    while (rest.size() > 1 && metrics.horizontalAdvance(rest) > width) {
        // A piece has at least one character, so the loop advances even when the width holds none.
        qsizetype n = 1;
        while (n < rest.size() && metrics.horizontalAdvance(rest.left(n + 1)) <= width) {
            ++n;
        }
        const qsizetype slash = std::max(rest.left(n).lastIndexOf(u'/'), rest.left(n).lastIndexOf(u' '));
        // If "/media/use" is what fits of "/media/user/CARD", the last slash is at 6 and the piece
        // becomes "/media/". A separator at index 0 does not count, so such a line is cut where
        // the width ends.
        if (slash > 0) {
            n = slash + 1;
        }
        pieces << rest.left(n);
        rest = rest.mid(n);
    }
    pieces << rest;
    return pieces;
}

}  // namespace

QString DriveDetailsText(const Volume& volume) {
    QString text = QString::fromStdString(VolumeDetails(volume));
    if (volume.own) {
        text += QStringLiteral("\n이 컴퓨터의 디스크");
    }
    return text;
}

QString OwnVolumeQuestion(const Volume& volume) {
    QString mountPoint = QString::fromStdString(volume.rootPath);
    // Trailing slashes go, but the root "/" keeps its only one.
    while (mountPoint.size() > 1 && mountPoint.endsWith(u'/')) {
        mountPoint.chop(1);
    }
    return QStringLiteral(
               "\"%1\" (%2)은(는) 메모리 카드가 아니라 이 컴퓨터의 디스크입니다.\n"
               "이 디스크에 설치할까요?")
        .arg(QString::fromStdString(volume.displayName), mountPoint);
}

FittedText FitDriveText(const QString& text, const QFont& font, QSize room) {
    const QStringList lines = text.split(u'\n');
    const int width = room.width();
    const int height = room.height();
    const double largest = font.pointSizeF();
    const auto layOut = [&](double size, bool wrap) {
        QFont candidate = font;
        candidate.setPointSizeF(size);
        const QFontMetrics metrics(candidate);
        QStringList pieces;
        for (const QString& line : lines) {
            if (wrap) {
                pieces << WrapAtWidth(line, metrics, width);
            } else if (metrics.horizontalAdvance(line) <= width) {
                pieces << line;
            } else {
                return std::pair{candidate, QStringList()};
            }
        }
        if (metrics.height() * pieces.size() > height) {
            pieces.clear();
        }
        return std::pair{candidate, pieces};
    };
    std::pair<QFont, QStringList> shown;
    // Shrinking comes before wrapping: a 12 point font is tried from 12 down to 7.25 with whole
    // lines before any line is broken. Once an attempt has fitted, the size condition skips the
    // rest.
    for (const bool wrap : {false, true}) {
        for (double size = largest; size >= largest * 0.6 && shown.second.isEmpty(); size -= 0.25) {
            shown = layOut(size, wrap);
        }
    }
    if (shown.second.isEmpty()) {
        shown.first.setPointSizeF(largest * 0.6);
        const QFontMetrics metrics(shown.first);
        for (const QString& line : lines) {
            shown.second << metrics.elidedText(line, Qt::ElideMiddle, width);
        }
    }
    return {shown.first, shown.second.join(u'\n')};
}

}  // namespace norvel
