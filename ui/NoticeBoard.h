// The window's side of the notice board: painting the tiles from the stored pictures, showing the
// loaded texts, opening links, and the message boxes of the start's online steps.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <array>
#include <filesystem>
#include <string>

#include "online/NoticeBoard.h"
#include "online/Startup.h"

class QFont;
class QPainter;
class QWidget;

namespace norvel {

class CHyperLink;

// Loads picture N of the store for each tile in turn, lays the tiles out by the pictures' sizes,
// moves each tile widget (if given) to its rectangle and draws the picture into the rectangle the
// widget then has. A picture that is missing or no readable JPEG gives a tile of size 0. Returns
// the tiles' rectangles.
std::array<QRect, kNoticeTiles> PaintNoticeTiles(QPainter& painter, const std::filesystem::path& appFolder,
                                                 const std::array<QWidget*, kNoticeTiles>& tiles);

// What the notice area shows until the vendor's pictures are in: the product's name and the three
// steps of an installation, drawn by the program into `area` in `font` (the window's).
void PaintNoticePlaceholder(QPainter& painter, const QRect& area, const QFont& font);
// The texts of that panel, top to bottom.
QStringList NoticePlaceholderTexts();

// Sets the labels' texts and targets from the board, shows the labels that have a text, and shows
// the line when the file had a [NoticeText] section.
void ShowNoticeBoard(const NoticeBoard& board, const std::array<CHyperLink*, kNoticeLabels>& labels,
                     QWidget* line);

// Opens an http or https address in the desktop's browser; false for any other link (an empty one
// too) and when no browser took it.
bool OpenNoticeLink(const std::string& link);

// The message boxes of those steps: caption "Norvel Setup", no icon.
void ShowOnlineMessage(QWidget* parent, const std::string& text);
bool AskOnlineQuestion(QWidget* parent, const std::string& text);

}  // namespace norvel
