#include "app/qt/NoticeBoardView.h"

#include <QGuiApplication>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/qt/DialogUnits.h"
#include "app/qt/WindowControls.h"
#include "ui/CGdiPlusBitmap.h"
#include "ui/CHyperLink.h"
#include "ui/NoticeTile.h"

namespace norvel {

NoticePictures DecodeNoticePictures(const std::filesystem::path& appFolder) {
    NoticePictures pictures;
    CGdiPlusBitmap holder;
    for (int n = 1; n <= kNoticeTiles; ++n) {
        if (holder.LoadFromFile(TilePicture(appFolder, n),
                                PictureCaps{kNoticePictureMaxSide, kNoticePictureMaxPixels})) {
            pictures[static_cast<std::size_t>(n - 1)] = *holder.Bitmap();
        }
    }
    return pictures;
}

bool StoreHasNoticePictures(const std::filesystem::path& appFolder) {
    for (int n = 1; n <= kNoticeTiles; ++n) {
        std::error_code error;
        if (std::filesystem::exists(TilePicture(appFolder, n), error)) {
            return true;
        }
    }
    return false;
}

std::array<QRect, kNoticeTiles> PaintNoticeTiles(QPainter& painter, const NoticePictures& pictures,
                                                 const std::array<QWidget*, kNoticeTiles>& tiles) {
    const auto place = [](const std::vector<QSize>& sizes) {
        // The pictures not loaded yet count as 0 × 0: the layout places a tile by those before it.
        std::array<TileSize, kNoticeTiles> known{};
        for (std::size_t i = 0; i < sizes.size() && i < known.size(); ++i) {
            known[i] = TileSize{sizes[i].width(), sizes[i].height()};
        }
        const TileRect r = NoticeTileLayout(known)[sizes.size() - 1];
        return QRect(r.x, r.y, r.width, r.height);
    };
    const std::vector<QRect> placed =
        PaintPictureTiles(painter, std::vector<QImage>(pictures.begin(), pictures.end()),
                          std::vector<QWidget*>(tiles.begin(), tiles.end()), place);
    std::array<QRect, kNoticeTiles> rects{};
    std::copy(placed.begin(), placed.end(), rects.begin());
    return rects;
}

bool PaintNoticeArea(QPainter& painter, const NoticePictures& pictures, const NoticeBoard& board,
                     const NoticeAreaWidgets& area, int gap, const QImage& panel) {
    std::array<QWidget*, kNoticeTiles> tiles{};
    std::copy(area.tiles.begin(), area.tiles.end(), tiles.begin());
    const std::array<QRect, kNoticeTiles> placed = PaintNoticeTiles(painter, pictures, tiles);
    // The tiles' places are known only now that their pictures are loaded: a tile takes the
    // keyboard focus when it shows a picture that opens a page.
    for (std::size_t i = 0; i < area.tiles.size(); ++i) {
        const bool opens = !placed[i].isEmpty() && !board.tileLinks[i].empty();
        area.tiles[i]->setFocusPolicy(opens ? Qt::StrongFocus : Qt::NoFocus);
    }
    if (!std::all_of(placed.begin(), placed.end(), [](const QRect& r) { return r.isEmpty(); })) {
        return false;
    }
    // Above the notice line, and above the text lines when there are any.
    int bottom = area.line->geometry().top();
    for (const CHyperLink* label : area.labels) {
        if (label->isVisible()) {
            bottom = std::min(bottom, label->geometry().top() - gap);
        }
    }
    const QRect room(0, 0, area.window->width(), bottom);
    if (!panel.isNull() && panel.deviceIndependentSize().toSize() == room.size() &&
        painter.device()->devicePixelRatio() == 1) {
        // Copied a band of rows at a time: Qt splits a copy of the whole picture across a pool of
        // threads, whose first start in the first frame costs more than the copy itself.
        constexpr int kBandRows = 32;
        for (int y = 0; y < panel.height(); y += kBandRows) {
            const QRect band(0, y, panel.width(), std::min(kBandRows, panel.height() - y));
            painter.drawImage(room.topLeft() + band.topLeft(), panel, band);
        }
    } else {
        PaintNoticePlaceholder(painter, room, area.window->font());
    }
    return true;
}

bool NoPictures(const NoticePictures& pictures) {
    return std::all_of(pictures.begin(), pictures.end(), [](const QImage& p) { return p.isNull(); });
}

namespace {

struct PreparedPanel {
    QFont font;
    QImage picture;
};

std::mutex panelMutex;
std::shared_future<PreparedPanel> preparedPanel;
std::future<void> panelKept;  // a drawn panel being stored; the preparation's end waits for it

}  // namespace

CachedPanel CachedNoticePanel(QSize size, const QFont& font, const std::vector<std::string>& settings,
                              const std::filesystem::path& cacheFile) {
    const std::string environment = cacheFile.empty() ? std::string() : DrawingEnvironment(settings);
    std::string key;
    if (!environment.empty()) {
        key = environment + "notice panel " + font.toString().toStdString() + " " +
              std::to_string(size.width()) + "x" + std::to_string(size.height()) + "\n";
        if (QImage cached = ReadCachedPicture(cacheFile, key); !cached.isNull()) {
            return {cached, {}};
        }
    }
    CachedPanel drawn{DrawNoticePlaceholder(size, font), {}};
    if (!key.empty() && !drawn.picture.isNull()) {
        drawn.keep = [cacheFile, key, picture = drawn.picture] {
            StoreCachedPicture(cacheFile, key, picture);
        };
    }
    return drawn;
}

NoticePanelPreparation::NoticePanelPreparation(SerialWorker& worker, QSize screenArea) {
    if (qGuiApp->devicePixelRatio() != 1) {
        return;
    }
    const std::lock_guard lock(panelMutex);
    // The environment is read here, on the thread that may change it, not beside it.
    auto prepare = [&worker, screenArea, cancelled = cancelled_, settings = DrawingSettings(),
                    file = CachedPictureFile("notice-panel")] {
        // Once the dialog font has been measured.
        const FontUnits units = AwaitDialogFontUnits();
        if (*cancelled) {
            return PreparedPanel{};
        }
        const double scale = MainWindowScale(units, screenArea);
        PreparedPanel prepared{ScaledFont(DialogFont(), scale), {}};
        CachedPanel panel = CachedNoticePanel(NoticeAreaRect(DialogUnits(units, scale)).size(), prepared.font,
                                              settings, file);
        prepared.picture = std::move(panel.picture);
        if (panel.keep) {
            // Kept after the picture is handed over: the first frame does not wait for the disk.
            const std::lock_guard lock(panelMutex);
            panelKept = worker.Post(std::move(panel.keep));
        }
        return prepared;
    };
    preparedPanel = worker.Post(std::move(prepare)).share();
}

NoticePanelPreparation::~NoticePanelPreparation() {
    std::shared_future<PreparedPanel> pending;
    {
        const std::lock_guard lock(panelMutex);
        pending = std::exchange(preparedPanel, {});
    }
    if (pending.valid()) {
        // No window took it (the program ended before showing one): the worker need not draw, only
        // be let go by the units it waits for.
        *cancelled_ = true;
        DialogFontUnits();
        pending.wait();
    }
    std::future<void> kept;
    {
        const std::lock_guard lock(panelMutex);
        kept = std::exchange(panelKept, {});
    }
    if (kept.valid()) {
        kept.wait();
    }
}

QImage TakePreparedNoticePanel(const QFont& font) {
    std::shared_future<PreparedPanel> prepared;
    {
        const std::lock_guard lock(panelMutex);
        prepared = std::exchange(preparedPanel, {});
    }
    if (!prepared.valid()) {
        return {};
    }
    AwaitOnThisProcessor(prepared);
    if (prepared.get().font != font) {
        return {};
    }
    return prepared.get().picture;
}

void ShowNoticeBoard(const NoticeBoard& board, const std::array<CHyperLink*, kNoticeLabels>& labels,
                     QWidget* line) {
    for (std::size_t i = 0; i < labels.size(); ++i) {
        CHyperLink* label = labels[i];
        const NoticeLabel& notice = board.labels[i];
        if (label == nullptr) {
            continue;
        }
        // The values keep the blank after their key and their line end, which a screen reader
        // would read out: its name and description go without them.
        if (notice.visible) {
            label->setText(QString::fromStdString(notice.text));
            label->setAccessibleName(label->text().trimmed());
            label->FitToText();
        }
        if (!notice.url.empty()) {
            label->SetLinkTarget(QString::fromStdString(notice.url));
            label->setAccessibleDescription(label->LinkTarget().trimmed());
        }
        if (notice.visible) {
            label->show();
        }
    }
    if (line != nullptr && board.lineShown) {
        line->show();
    }
}

void DescribeNoticeTiles(const NoticeBoard& board, const std::array<NoticeTile*, kNoticeTiles>& tiles) {
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        if (tiles[i] != nullptr) {
            tiles[i]->setAccessibleDescription(QString::fromStdString(board.tileLinks[i]));
        }
    }
}

}  // namespace norvel
