// The window's side of the notice board: the store's pictures decoded once, the tiles painted from
// them, and the text lines filled from the loaded board.
#pragma once

#include <QFont>
#include <QImage>
#include <QRect>

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/qt/PictureCache.h"
#include "online/NoticeBoard.h"
#include "platform/SerialWorker.h"

class QPainter;
class QWidget;

namespace norvel {

class CHyperLink;
class NoticeTile;

// The tiles' pictures as decoded; a null image for a picture that is missing, no readable JPEG or
// over the caps (kNoticePictureMaxSide, kNoticePictureMaxPixels).
using NoticePictures = std::array<QImage, kNoticeTiles>;

// Decodes pictures 1 to 9 of the program folder's store. It reads files and decodes: for a thread
// other than the window's.
NoticePictures DecodeNoticePictures(const std::filesystem::path& appFolder);

// Whether the store holds a file for any tile: without one there is nothing to decode.
bool StoreHasNoticePictures(const std::filesystem::path& appFolder);

// Lays the tiles out by the decoded pictures' sizes, moves each tile widget (if given) to its
// rectangle and draws the picture into the rectangle the widget then has; a null picture gives a
// tile of size 0. Reads no file and decodes nothing. Returns the tiles' rectangles.
std::array<QRect, kNoticeTiles> PaintNoticeTiles(QPainter& painter, const NoticePictures& pictures,
                                                 const std::array<QWidget*, kNoticeTiles>& tiles);

// The window's widgets of the notice area.
struct NoticeAreaWidgets {
    QWidget* window = nullptr;
    std::array<NoticeTile*, kNoticeTiles> tiles{};
    std::array<CHyperLink*, kNoticeLabels> labels{};
    QWidget* line = nullptr;  // under the notice area
};

// Paints the notice area from the decoded pictures: the tiles (PaintNoticeTiles), each taking the
// keyboard focus when it shows a picture that opens a page; with no picture at all the program's own
// panel, in the window's font, from the window's top down to the notice line and `gap` above the
// first label shown. The panel is copied from `panel` where that was drawn (DrawNoticePlaceholder)
// for the very area and the painter's device has one device pixel per pixel, else painted. Returns
// whether it painted the panel.
bool PaintNoticeArea(QPainter& painter, const NoticePictures& pictures, const NoticeBoard& board,
                     const NoticeAreaWidgets& area, int gap, const QImage& panel = {});

// Whether no picture was decoded: the notice area shows the program's own panel.
bool NoPictures(const NoticePictures& pictures);

// The program's own panel in `size` and `font` (DrawNoticePlaceholder), read from `cacheFile` where
// it was drawn before in the same drawing environment (DrawingEnvironment with `settings`), else drawn; a
// drawn panel comes with `keep`, which stores it there (when the caller likes: it writes and flushes the
// file).
struct CachedPanel {
    QImage picture;
    std::function<void()> keep;  // empty for a panel read from the cache, or one not to be kept
};
CachedPanel CachedNoticePanel(QSize size, const QFont& font, const std::vector<std::string>& settings,
                              const std::filesystem::path& cacheFile);

// The program's own panel of a main window fitted to `screenArea` (MainWindowScale), in the dialog
// font, prepared by `worker` beside the window's construction once that font has been measured
// (CachedNoticePanel: copied from the cache, or drawn and then kept by the worker after), since it
// would otherwise be laid out within the first frame. None is prepared for screens of more than one
// device pixel per pixel, on which the window paints the panel itself. It must end while the
// DialogFontPreparation and the application object still exist: its end waits for the worker (and
// measures the font itself if no one did), and for a drawn panel's storing.
class NoticePanelPreparation {
  public:
    NoticePanelPreparation(SerialWorker& worker, QSize screenArea);
    ~NoticePanelPreparation();
    NoticePanelPreparation(const NoticePanelPreparation&) = delete;
    NoticePanelPreparation& operator=(const NoticePanelPreparation&) = delete;

  private:
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};
// The panel prepared beside the start when it was drawn in `font` (waits for the worker); a null
// picture when none was, or it has been taken before: once only, by the window that shows first.
QImage TakePreparedNoticePanel(const QFont& font);

// Sets the labels' texts and targets from the board, shows the labels that have a text, and shows
// the line when the file had a [NoticeText] section.
void ShowNoticeBoard(const NoticeBoard& board, const std::array<CHyperLink*, kNoticeLabels>& labels,
                     QWidget* line);

// Gives each tile the page it opens as its accessible description, beside the name it has.
void DescribeNoticeTiles(const NoticeBoard& board, const std::array<NoticeTile*, kNoticeTiles>& tiles);

}  // namespace norvel
