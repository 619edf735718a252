// The window's side of the notice board: the tiles painted from the picture store and the text lines
// filled from the loaded board.
#pragma once

#include <QRect>

#include <array>
#include <filesystem>

#include "online/NoticeBoard.h"

class QPainter;
class QWidget;

namespace norvel {

class CHyperLink;
class NoticeTile;

// Loads picture N of the store for each tile in turn, lays the tiles out by the pictures' sizes,
// moves each tile widget (if given) to its rectangle and draws the picture into the rectangle the
// widget then has. A picture that is missing or no readable JPEG gives a tile of size 0. Returns
// the tiles' rectangles.
std::array<QRect, kNoticeTiles> PaintNoticeTiles(QPainter& painter, const std::filesystem::path& appFolder,
                                                 const std::array<QWidget*, kNoticeTiles>& tiles);

// Sets the labels' texts and targets from the board, shows the labels that have a text, and shows
// the line when the file had a [NoticeText] section.
void ShowNoticeBoard(const NoticeBoard& board, const std::array<CHyperLink*, kNoticeLabels>& labels,
                     QWidget* line);

// Gives each tile the page it opens as its accessible description, beside the name it has.
void DescribeNoticeTiles(const NoticeBoard& board, const std::array<NoticeTile*, kNoticeTiles>& tiles);

}  // namespace norvel
