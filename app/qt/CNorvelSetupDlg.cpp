#include "app/qt/CNorvelSetupDlg.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "app/qt/CAboutDlg.h"
#include "app/qt/CRecoveryDlg.h"
#include "app/qt/DataFolderLine.h"
#include "app/qt/DialogUnits.h"
#include "app/qt/InstallProgressDlg.h"
#include "app/qt/MountWatcher.h"
#include "app/qt/NoticeBoardView.h"
#include "app/qt/OnlineSteps.h"
#include "install/InstallJob.h"
#include "install/InstallLog.h"
#include "install/InstallResultText.h"
#include "manual/CHelpDlg.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "platform/Settings.h"
#include "ui/CComboBoxSuper.h"
#include "ui/CHyperLink.h"
#include "ui/ProgramCaption.h"
#include "ui/WebLink.h"

namespace norvel {

namespace {

constexpr int kRefreshDelayMs = 800;

// Template 102 in dialog units.
constexpr QSize kTemplateSize{353, 319};
// Room below the buttons' row for the line that tells what the Data folder lacks, which pushes the
// buttons and the window's bottom down while it shows: the window is fitted to the screen with it.
constexpr int kDataLineRoom = 28;

// The available area of the screen the window opens on: the one under the pointer.
QSize ScreenArea() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen != nullptr ? screen->availableGeometry().size() : QSize();
}

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// `line` in pieces no wider than `width`, each broken after a "/" or a blank where it has one.
QStringList WrapAtWidth(const QString& line, const QFontMetrics& metrics, int width) {
    QStringList pieces;
    QString rest = line;
    while (rest.size() > 1 && metrics.horizontalAdvance(rest) > width) {
        qsizetype n = 1;
        while (n < rest.size() && metrics.horizontalAdvance(rest.left(n + 1)) <= width) {
            ++n;
        }
        const qsizetype slash = std::max(rest.left(n).lastIndexOf(u'/'), rest.left(n).lastIndexOf(u' '));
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
    while (mountPoint.size() > 1 && mountPoint.endsWith(u'/')) {
        mountPoint.chop(1);
    }
    return QStringLiteral(
               "\"%1\" (%2)은(는) 메모리 카드가 아니라 이 컴퓨터의 디스크입니다.\n"
               "이 디스크에 설치할까요?")
        .arg(QString::fromStdString(volume.displayName), mountPoint);
}

void MirrorList(const SelectionList& list, CComboBoxSuper& combo, bool reload) {
    const QSignalBlocker blocker(combo);
    if (reload || combo.count() != static_cast<int>(list.items.size())) {
        combo.clear();
        combo.ResetColumns();
        for (const ListItem& item : list.items) {
            combo.addItem(FromUtf8(item.text));
            CComboBoxSuper::ItemPresentation* record = combo.GetItemPresentation(combo.count() - 1);
            record->textColour = item.presentation.textColour;
            record->bold = item.presentation.bold;
            record->itemValue = item.presentation.itemValue;
            record->iconIndex = item.presentation.iconIndex;
        }
    }
    combo.setCurrentIndex(list.selected);
    combo.update();
}

CNorvelSetupDlg::CNorvelSetupDlg(WindowOptions options, QWidget* parent)
    : QDialog(parent),
      options_(std::move(options)),
      controller_(options_.now != 0 ? options_.now : static_cast<std::int64_t>(std::time(nullptr))) {
    setWindowTitle(kProgramCaption);
    scale_ = FitScale(DialogFontUnits(), kTemplateSize + QSize(0, kDataLineRoom),
                      options_.screenArea.isEmpty() ? ScreenArea() : options_.screenArea);
    setFont(ScaledFont(DialogFont(), scale_));
    BuildControls();
    controller_.SetMessageHandler([this](std::string_view message) { ShowMessage(FromUtf8(message)); });
    if (!options_.volumes) {
        options_.volumes = MakeSystemVolumeSource(options_.cardFolders);
    }

    refreshTimer_.setSingleShot(true);
    refreshTimer_.setTimerType(Qt::PreciseTimer);
    refreshTimer_.setInterval(kRefreshDelayMs);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] {
        if (installing_) {
            // The drive list stays as the installation found it; it is rebuilt after the result.
            refreshAfterInstall_ = true;
            return;
        }
        FillDriveList();
    });
}

// Ends the online steps first: they may still be fetching.
CNorvelSetupDlg::~CNorvelSetupDlg() {
    online_.reset();
    if (dataCheck_ != nullptr) {
        dataCheck_->wait();
    }
    if (pictureDecode_ != nullptr) {
        pictureDecode_->wait();
    }
    if (diskJob_ != nullptr) {
        diskJob_->wait();
        delete diskJob_;
    }
}

void CNorvelSetupDlg::BuildControls() {
    const DialogUnits du(DialogFontUnits(), scale_);
    setFixedSize(du.X(kTemplateSize.width()), du.Y(kTemplateSize.height()));

    // Notice tiles 1 to 9, a 3 × 3 grid of frames in the top part; the notice board paints them.
    const int xs[] = {0, 120, 252};
    const int widths[] = {120, 132, 101};
    const int ys[] = {0, 62, 122};
    const int heights[] = {62, 59, 59};
    for (int i = 0; i < 9; ++i) {
        const int col = i % 3;
        const int row = i / 3;
        auto* tile = new NoticeTile(i, this);
        du.Place(tile, xs[col], i == 7 ? 121 : ys[row], widths[col], heights[row]);
        connect(tile, &NoticeTile::Clicked, this, [this](int index) { OpenTileLink(index); });
        tiles_[static_cast<std::size_t>(i)] = tile;
    }
    // Notice text lines, shown by the notice board when it has texts for them.
    for (int i = 0; i < 5; ++i) {
        auto* link = new CHyperLink(QStringLiteral("HyperLink0%1").arg(i + 1), this);
        du.Place(link, 12, 120 + 11 * i, 40, 8);
        link->hide();
        links_[static_cast<std::size_t>(i)] = link;
    }
    noticeLine_ = new QFrame(this);
    noticeLine_->setFrameShape(QFrame::HLine);
    noticeLine_->setFrameShadow(QFrame::Sunken);
    du.Place(noticeLine_, 0, 181, 352, 1);
    noticeLine_->setFixedHeight(std::max(1, du.Y(1)));
    noticeLine_->hide();
    // While the first-run bootstrap prepares the installer, a line of its own says so.
    onlineStatus_ = new QLabel(QStringLiteral("설치 프로그램을 준비하고 있습니다..."), this);
    du.Place(onlineStatus_, 7, 170, 339, 9);
    onlineStatus_->hide();

    // A caption keeps its template centre but gets the room its Korean text needs.
    auto caption = [&](const QString& text, int x, int y, int w, int h) {
        auto* label = new QLabel(text, this);
        const QRect r = du.Rect(x, y, w, h);
        const int width = std::max(r.width(), label->sizeHint().width());
        const int height = std::max(r.height(), label->sizeHint().height());
        label->setGeometry(r.center().x() - width / 2, r.top(), width, height);
        return label;
    };

    auto* driveCaption = caption(QStringLiteral("메모리 카드 위치를 선택"), 15, 193, 79, 8);
    driveLabel_ = new QLabel(this);
    driveLabel_->setTextFormat(Qt::PlainText);
    driveLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Two lines (mount point; filesystem, size and free space) between the caption and the list.
    du.Place(driveLabel_, 7, 202, 99, 22);
    driveList_ = new QTreeWidget(this);
    driveList_->setColumnCount(2);
    driveList_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Drive")});
    driveList_->setHeaderHidden(true);
    driveList_->setRootIsDecorated(false);
    driveList_->setSelectionMode(QAbstractItemView::SingleSelection);
    driveList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    driveList_->setColumnHidden(1, true);
    driveList_->setAccessibleName(driveCaption->text());
    driveCaption->setBuddy(driveList_);
    // The list leaves room below it for the button that takes the chosen card out.
    du.Place(driveList_, 7, 225, 99, 47);
    // Long mount points are shortened in the middle, so the label at the end stays readable; the
    // whole root path is in the item's tool tip.
    driveList_->header()->setStretchLastSection(false);
    driveList_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    driveList_->setTextElideMode(Qt::ElideMiddle);
    driveList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(driveList_, &QTreeWidget::itemSelectionChanged, this, [this] {
        const auto selected = driveList_->selectedItems();
        if (!selected.isEmpty()) {
            OnDriveItemChanged(driveList_->indexOfTopLevelItem(selected.front()));
        }
    });
    // Clicks, also on empty space, go to the controller after the selection change they caused.
    driveList_->viewport()->installEventFilter(this);
    ejectButton_ = new QPushButton(QStringLiteral("카드 꺼내기"), this);
    du.Place(ejectButton_, 47, 275, 59, 13);
    ejectButton_->setAutoDefault(false);
    ejectButton_->setEnabled(false);
    connect(ejectButton_, &QPushButton::clicked, this, &CNorvelSetupDlg::OnEject);

    auto combo = [&](const QString& captionText, int cx, int cy, int cw, int y) {
        auto* label = caption(captionText, cx, cy, cw, 8);
        auto* list = new CComboBoxSuper(this);
        list->setAccessibleName(captionText);
        label->setBuddy(list);
        const QRect r = du.Rect(127, y, 219, 12);
        list->setGeometry(r.x(), r.y(), r.width(), std::max(r.height(), list->sizeHint().height()));
        list->setMaxVisibleItems(20);
        return list;
    };
    tripList_ = combo(QStringLiteral("트립 종류"), 221, 189, 32, 199);
    vehicleList_ = combo(QStringLiteral("차량 종류"), 221, 215, 32, 225);
    navList_ = combo(QStringLiteral("네비게이션"), 219, 241, 37, 251);
    keyList_ = combo(QStringLiteral("집중키"), 226, 267, 22, 277);
    connect(tripList_, &QComboBox::activated, this, &CNorvelSetupDlg::OnTripTypeChanged);
    connect(vehicleList_, &QComboBox::activated, this, &CNorvelSetupDlg::OnVehicleChanged);
    connect(navList_, &QComboBox::activated, this, &CNorvelSetupDlg::OnNavigationChanged);
    connect(keyList_, &QComboBox::activated, this, &CNorvelSetupDlg::OnKeyKitChanged);

    auto button = [&](const QString& text, int x, int w, const QKeySequence& key) {
        auto* b = new QPushButton(text, this);
        du.Place(b, x, 296, w, 16);
        b->setAutoDefault(false);
        if (!key.isEmpty()) {
            // The captions carry no mnemonic of their own; the keys work all the same.
            b->setShortcut(key);
        }
        return b;
    };
    manualButton_ = button(QStringLiteral("장착 설명서 보기"), 7, 61, QKeySequence(QStringLiteral("Alt+M")));
    restoreButton_ = button(QStringLiteral("복원 설치 코드"), 73, 61, QKeySequence(QStringLiteral("Alt+R")));
    installButton_ = button(QStringLiteral("설치"), 240, 50, QKeySequence(QStringLiteral("Alt+I")));
    exitButton_ = button(QStringLiteral("종료"), 296, 50, {});
    exitButton_->setDefault(true);
    manualButton_->setEnabled(false);
    installButton_->setEnabled(false);
    connect(manualButton_, &QPushButton::clicked, this, [this] { OpenInstallationManual(); });
    connect(restoreButton_, &QPushButton::clicked, this, &CNorvelSetupDlg::OnRestoreCode);
    connect(installButton_, &QPushButton::clicked, this, &CNorvelSetupDlg::OnInstall);
    connect(exitButton_, &QPushButton::clicked, this, &QDialog::accept);

    // Tab order follows the eye: the card on the left, the four lists top to bottom, the buttons.
    QWidget* order[] = {driveList_, ejectButton_,  tripList_,      vehicleList_,   navList_,
                        keyList_,   manualButton_, restoreButton_, installButton_, exitButton_};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        setTabOrder(order[i], order[i + 1]);
    }
    // The notice tiles and lines come first in the chain, but the window opens on the drive list.
    driveList_->setFocus();

    dataLine_ = new DataFolderLine(this);

    // Linux has no window menu to extend: the About item is in the window's context menu, and F1.
    aboutAction_ = new QAction(QStringLiteral("NorvelSetup 정보(&A)..."), this);
    aboutAction_->setShortcut(QKeySequence::HelpContents);
    connect(aboutAction_, &QAction::triggered, this, &CNorvelSetupDlg::ShowAbout);
    addAction(aboutAction_);
}

bool CNorvelSetupDlg::OnInitDialog() {
    appFolder_ = options_.appFolder.empty() ? ProgramFolder() : options_.appFolder;
    if (appFolder_.empty()) {
        std::fprintf(stderr, "norvel-setup: %s\n", kNoProgramFolderText);
    }
    if (appFolder_.empty() || !StoreHasNoticePictures(appFolder_)) {
        // Nothing to decode: the first frame shows the program's own panel.
        pictures_.emplace();
    }
    FillDriveList();
    MirrorController();
    if (options_.watchMounts) {
        auto* watcher = new MountWatcher(this);
        connect(watcher, &MountWatcher::MountsChanged, this, &CNorvelSetupDlg::OnDeviceChange);
    }
    return true;
}

void CNorvelSetupDlg::StartOnlineSteps() {
    if (onlineStarted_) {
        return;
    }
    onlineStarted_ = true;
    OnlineSteps::Effects effects;
    effects.preparingInstaller = [this](bool preparing) { onlineStatus_->setVisible(preparing); };
    effects.finished = [this](const StartupOutcome& outcome) { ApplyOnlineOutcome(outcome); };
    effects.startProgram = [this](const std::filesystem::path& program) {
        // The updater replaces the Data folder and the installer this program: the window ends after
        // them, and no installation begins in between.
        ending_ = true;
        installButton_->setEnabled(false);
        return StartProgram(program);
    };
    online_ = std::make_unique<OnlineSteps>(this, appFolder_, LoadSettings(appFolder_), std::move(effects));
    if (holdingOnline_) {
        online_->Hold();
    }
}

void CNorvelSetupDlg::AfterFirstPaint() {
    // The icons need Qt's SVG engine and its picture plugins, which take longer to load than the
    // whole window takes to appear: they follow it at once instead.
    if (!iconsLoaded_) {
        iconsLoaded_ = true;
        setWindowIcon(QIcon(QStringLiteral(":/icons/norvel-setup.svg")));
        SetDriveIcons();
        // The check walks every offered selection: it shares the machine with the window's first
        // paint no more than the icons do.
        StartDataCheck();
        // So do the notice pictures of the last start, which need the picture plugin too.
        if (!pictures_) {
            StartPictureDecode();
        }
    }
    StartOnlineSteps();
}

void CNorvelSetupDlg::SetDriveIcons() {
    if (!iconsLoaded_) {
        return;
    }
    // The style's own drive icons: no icon theme to search.
    const QIcon removable = style()->standardIcon(QStyle::SP_DriveFDIcon);
    const QIcon fixed = style()->standardIcon(QStyle::SP_DriveHDIcon);
    const std::vector<Volume>& drives = controller_.Drives();
    for (int i = 0; i < driveList_->topLevelItemCount() && i < static_cast<int>(drives.size()); ++i) {
        driveList_->topLevelItem(i)->setIcon(
            0, drives[static_cast<std::size_t>(i)].removable && !drives[static_cast<std::size_t>(i)].own
                   ? removable
                   : fixed);
    }
}

void CNorvelSetupDlg::ApplyOnlineOutcome(const StartupOutcome& outcome) {
    if (outcome.installerStarted) {
        FinishOnlineOutcome(outcome.endWindow);
        return;
    }
    board_ = outcome.board;
    ShowNoticeBoard(board_, links_, noticeLine_);
    DescribeNoticeTiles(board_, tiles_);
    // The store may hold new pictures now: they are decoded before the steps count as done.
    StartPictureDecode([this, endWindow = outcome.endWindow] { FinishOnlineOutcome(endWindow); });
}

void CNorvelSetupDlg::FinishOnlineOutcome(bool endWindow) {
    emit OnlineStepsFinished();
    if (endWindow) {
        // The installer or, after a Yes to the update prompt, the updater has started: the window
        // ends as if OK was pressed.
        accept();
    }
}

void CNorvelSetupDlg::StartPictureDecode(std::function<void()> then) {
    if (then) {
        afterDecode_.push_back(std::move(then));
    }
    if (pictureDecode_ != nullptr) {
        decodeAgain_ = true;
        return;
    }
    auto result = std::make_shared<NoticePictures>();
    pictureDecode_ =
        QThread::create([result, folder = appFolder_] { *result = DecodeNoticePictures(folder); });
    pictureDecode_->setParent(this);
    connect(pictureDecode_, &QThread::finished, this, [this, result] {
        pictureDecode_->deleteLater();
        pictureDecode_ = nullptr;
        pictures_ = std::move(*result);
        update();
        if (decodeAgain_) {
            decodeAgain_ = false;
            StartPictureDecode();
            return;
        }
        emit NoticePicturesReady();
        const std::vector<std::function<void()>> waiting = std::move(afterDecode_);
        afterDecode_.clear();
        for (const auto& next : waiting) {
            next();
        }
    });
    pictureDecode_->start();
}

void CNorvelSetupDlg::StartDataCheck() {
    if (appFolder_.empty()) {
        return;  // no program folder, no Data folder to check or to point to
    }
    auto result = std::make_shared<DataFolderCheck>();
    dataCheck_ = QThread::create([result, folder = appFolder_] { *result = CheckDataFolder(folder); });
    dataCheck_->setParent(this);
    connect(dataCheck_, &QThread::finished, this, [this, result] { ShowDataCheck(*result); });
    dataCheck_->start();
}

void CNorvelSetupDlg::ShowDataCheck(const DataFolderCheck& check) {
    // The line takes the buttons' row, and the buttons and the window's bottom move down by its height.
    const DialogUnits du(DialogFontUnits(), scale_);
    const int buttonsTop = du.Y(296);
    dataLine_->ShowCheck(check);
    int shift = 0;
    if (!dataLine_->isHidden()) {
        const int height = dataLine_->LayOut(du.X(339));
        dataLine_->move(du.X(7), buttonsTop);
        shift = height + du.Y(4);
    }
    for (QPushButton* b : {manualButton_, restoreButton_, installButton_, exitButton_}) {
        b->move(b->x(), buttonsTop + shift);
    }
    setFixedSize(du.X(kTemplateSize.width()), du.Y(kTemplateSize.height()) + shift);
    dataChecked_ = true;
}

void CNorvelSetupDlg::OpenTileLink(int index) {
    if (index >= 0 && index < kNoticeTiles) {
        OpenWebLink(QString::fromStdString(board_.tileLinks[static_cast<std::size_t>(index)]));
    }
}

void CNorvelSetupDlg::paintEvent(QPaintEvent* event) {
    if (!onlineStarted_) {
        // The window is on screen and its loop takes input: only now may the network be used.
        QTimer::singleShot(0, this, &CNorvelSetupDlg::AfterFirstPaint);
    }
    // Until the store's pictures are decoded the notice area stays empty; a paint never decodes.
    if (!isMinimized() && pictures_) {
        QPainter painter(this);
        std::array<QWidget*, kNoticeTiles> tiles{};
        std::copy(tiles_.begin(), tiles_.end(), tiles.begin());
        const std::array<QRect, kNoticeTiles> placed = PaintNoticeTiles(painter, *pictures_, tiles);
        // The tiles' places are known only now that their pictures are loaded: a tile takes the
        // keyboard focus when it shows a picture that opens a page.
        for (std::size_t i = 0; i < tiles_.size(); ++i) {
            const bool opens = !placed[i].isEmpty() && !board_.tileLinks[i].empty();
            tiles_[i]->setFocusPolicy(opens ? Qt::StrongFocus : Qt::NoFocus);
        }
        placeholderShown_ =
            std::all_of(placed.begin(), placed.end(), [](const QRect& r) { return r.isEmpty(); });
        if (placeholderShown_) {
            // Above the notice line, and above the text lines when there are any.
            int bottom = noticeLine_->geometry().top();
            for (const CHyperLink* link : links_) {
                if (link->isVisible()) {
                    bottom = std::min(bottom,
                                      link->geometry().top() - DialogUnits(DialogFontUnits(), scale_).Y(4));
                }
            }
            PaintNoticePlaceholder(painter, QRect(0, 0, width(), bottom), font());
        }
    }
    QDialog::paintEvent(event);
}

void CNorvelSetupDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(aboutAction_);
    menu.exec(event->globalPos());
}

void CNorvelSetupDlg::OpenInstallationManual() {
    if (const auto selection = MakeManualSelection(controller_.State())) {
        ShowInstallationManual(this, *selection, LoadSettings(appFolder_));
    }
}

void CNorvelSetupDlg::ShowAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CNorvelSetupDlg::OnDeviceChange() {
    refreshTimer_.start();
}

void CNorvelSetupDlg::FillDriveList() {
    std::vector<Volume> volumes = options_.volumes->Volumes();
    ArrangeDriveList(volumes, OwnFolders(appFolder_));
    controller_.SetDrives(std::move(volumes));
    MirrorController();
}

bool CNorvelSetupDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == driveList_->viewport() &&
        (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = driveList_->indexAt(mouse->position().toPoint());
        const bool left = mouse->button() == Qt::LeftButton && event->type() == QEvent::MouseButtonRelease;
        // Let the view finish the click first, so the controller has the last word on the highlight.
        QMetaObject::invokeMethod(
            this, [this, row = index.isValid() ? index.row() : -1, left] { OnDriveClicked(row, left); },
            Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

void CNorvelSetupDlg::MirrorController() {
    const std::uint32_t refilled = controller_.TakeRefilledLists();
    const SelectionLists& lists = controller_.Lists();
    MirrorList(lists.tripTypes, *tripList_, refilled & kTripTypeListRefilled);
    MirrorList(lists.vehicles, *vehicleList_, refilled & kVehicleListRefilled);
    MirrorList(lists.navigation, *navList_, refilled & kNavigationListRefilled);
    MirrorList(lists.keyKits, *keyList_, refilled & kKeyKitListRefilled);

    {
        const QSignalBlocker blocker(driveList_);
        const std::vector<Volume>& drives = controller_.Drives();
        if (refilled & kDriveListRefilled) {
            driveList_->clear();
            for (const Volume& drive : drives) {
                auto* item = new QTreeWidgetItem(driveList_);
                item->setText(0, QString::fromStdString(drive.displayName));
                item->setText(1, QString::fromStdString(drive.rootPath));
                item->setToolTip(0, DriveDetailsText(drive));
            }
            SetDriveIcons();
        }
        const int highlighted = controller_.DriveSelected();
        if (highlighted >= 0 && highlighted < driveList_->topLevelItemCount()) {
            driveList_->setCurrentItem(driveList_->topLevelItem(highlighted));
        } else if (refilled & kDriveListRefilled) {
            driveList_->clearSelection();
        }
    }
    ShowChosenDrive();

    const ButtonStates& buttons = controller_.Buttons();
    if (buttons.tripChosen) {
        manualButton_->setEnabled(buttons.manualEnabled);
        installButton_->setEnabled(buttons.installEnabled && !ending_);
    } else if (controller_.Window().driveRow == -1) {
        // A vanished drive disables Install even before a trip type is chosen.
        installButton_->setEnabled(false);
    }
    UpdateEjectButton();
}

void CNorvelSetupDlg::UpdateEjectButton() {
    const std::vector<Volume>& drives = controller_.Drives();
    const int row = controller_.Window().driveRow;
    // Never while an installation writes to the card, or while a card is being opened or removed.
    ejectButton_->setEnabled(!installing_ && diskJob_ == nullptr && row >= 0 &&
                             row < static_cast<int>(drives.size()) &&
                             drives[static_cast<std::size_t>(row)].ejectable);
}

void CNorvelSetupDlg::ShowChosenDrive() {
    const std::vector<Volume>& drives = controller_.Drives();
    const int row = controller_.Window().driveRow;
    QString text = QString::fromStdString(controller_.DriveLabel());
    if (row >= 0 && row < static_cast<int>(drives.size())) {
        text = DriveDetailsText(drives[static_cast<std::size_t>(row)]);
        driveNote_.clear();
    } else if (!driveNote_.isEmpty()) {
        text = driveNote_;
    }
    driveLabel_->setToolTip(text);
    // The whole text: in a smaller font where it must, then with a long mount point going on over
    // further lines (broken after a "/"); cut in the middle only when even that does not hold it.
    const QStringList lines = text.split(u'\n');
    const int width = driveLabel_->width();
    const int height = driveLabel_->height();
    const double largest = font().pointSizeF();
    const auto layOut = [&](double size, bool wrap) {
        QFont candidate = font();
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
    driveLabel_->setFont(shown.first);
    driveLabel_->setText(shown.second.join(u'\n'));
}

bool CNorvelSetupDlg::ConfirmOwnVolume(const Volume& volume) {
    if (!volume.own) {
        return true;
    }
    QMessageBox box(QMessageBox::Warning, kProgramCaption, OwnVolumeQuestion(volume),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setFont(font());
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void CNorvelSetupDlg::ShowMessage(const QString& text, const QString& details) {
    QMessageBox box(QMessageBox::NoIcon, kProgramCaption, text, QMessageBox::Ok, this);
    // A dialog window does not take its parent's font by itself.
    box.setFont(font());
    if (!details.isEmpty()) {
        box.setDetailedText(details);
    }
    box.exec();
}

void CNorvelSetupDlg::OnTripTypeChanged(int position) {
    controller_.OnTripTypeChanged(position);
    MirrorController();
}

void CNorvelSetupDlg::OnVehicleChanged(int position) {
    controller_.OnVehicleChanged(position);
    MirrorController();
}

void CNorvelSetupDlg::OnNavigationChanged(int position) {
    controller_.OnNavigationChanged(position);
    MirrorController();
}

void CNorvelSetupDlg::OnKeyKitChanged(int position) {
    controller_.OnKeyKitChanged(position);
    MirrorController();
}

void CNorvelSetupDlg::OnDriveItemChanged(int index) {
    controller_.OnDriveItemChanged(index);
    MirrorController();
    if (controller_.ChosenDriveNeedsOpening()) {
        OpenChosenCard();
    }
}

void CNorvelSetupDlg::RunDiskJob(std::function<UDisksResult()> job,
                                 std::function<void(const UDisksResult&)> done) {
    auto result = std::make_shared<UDisksResult>();
    diskJob_ = QThread::create([job = std::move(job), result] { *result = job(); });
    connect(diskJob_, &QThread::finished, this, [this, result, done = std::move(done)] {
        diskJob_->wait();
        delete diskJob_;
        diskJob_ = nullptr;
        done(*result);
        UpdateEjectButton();
        emit DiskJobFinished();
    });
    UpdateEjectButton();
    diskJob_->start();
}

void CNorvelSetupDlg::OpenChosenCard() {
    const int row = controller_.Window().driveRow;
    if (diskJob_ != nullptr || installing_ || row < 0 ||
        row >= static_cast<int>(controller_.Drives().size())) {
        return;
    }
    const std::string device = controller_.Drives()[static_cast<std::size_t>(row)].device;
    RunDiskJob([device] { return MountThroughUDisks(device); },
               [this](const UDisksResult& result) {
                   if (result.outcome == UDisksOutcome::kDone) {
                       // The mount table tells of it too, later; the user waits for this one.
                       FillDriveList();
                       return;
                   }
                   ShowMessage(FromUtf8(MountOutcomeText(result.outcome)),
                               QString::fromStdString(result.reason));
               });
}

void CNorvelSetupDlg::OnEject() {
    const int row = controller_.Window().driveRow;
    if (diskJob_ != nullptr || installing_ || row < 0 ||
        row >= static_cast<int>(controller_.Drives().size())) {
        return;
    }
    const Volume& volume = controller_.Drives()[static_cast<std::size_t>(row)];
    if (!volume.ejectable) {
        return;
    }
    const std::uint64_t deviceNumber = volume.deviceNumber;
    RunDiskJob([deviceNumber] { return EjectThroughUDisks(deviceNumber); },
               [this, deviceNumber](const UDisksResult& result) {
                   const QString text = FromUtf8(EjectOutcomeText(result.outcome));
                   if (result.outcome != UDisksOutcome::kDone) {
                       ShowMessage(text, QString::fromStdString(result.reason));
                       return;
                   }
                   // The user may have chosen another drive meanwhile; that choice stays.
                   const int chosen = controller_.Window().driveRow;
                   if (chosen >= 0 && chosen < static_cast<int>(controller_.Drives().size()) &&
                       controller_.Drives()[static_cast<std::size_t>(chosen)].deviceNumber == deviceNumber) {
                       controller_.ForgetDrive();
                   }
                   driveNote_ = text;
                   FillDriveList();
               });
}

void CNorvelSetupDlg::OnDriveClicked(int index, bool leftButton) {
    if (leftButton) {
        controller_.OnDriveClicked(index);
    } else {
        controller_.OnDriveOtherClick(index);
    }
    MirrorController();
}

void CNorvelSetupDlg::OnRestoreCode() {
    CRecoveryDlg dialog(this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    controller_.ApplyRestoreCode(dialog.First(), dialog.Second(), dialog.Third());
    MirrorController();
}

void CNorvelSetupDlg::OnInstall() {
    const SelectionState state = controller_.State();
    const std::optional<std::string> chosenRoot = controller_.ChosenRoot();
    // A card being opened or taken out is no target yet, or no more.
    if (installing_ || ending_ || !chosenRoot || diskJob_ != nullptr) {
        return;
    }
    // The user's conversation with the installation, from the question about the disk to the end of
    // the manual, is not interrupted: an update prompt, a message, a program start or the window's
    // end from the online steps waits until it is over. The updater replaces the very Data folder the
    // installation copies from.
    HoldOnlineSteps(true);
    const auto releaseOnlineSteps = qScopeGuard([this] { HoldOnlineSteps(false); });
    const std::filesystem::path root = *chosenRoot;
    const auto& drives = controller_.Drives();
    const int driveRow = controller_.Window().driveRow;
    if (driveRow >= 0 && driveRow < static_cast<int>(drives.size()) &&
        !ConfirmOwnVolume(drives[static_cast<std::size_t>(driveRow)])) {
        return;
    }
    installing_ = true;
    UpdateEjectButton();

    InstallProgressDlg progress(this);
    progress.SetDriveRoot(root);
    const InstallProgressCallback report = [&progress](const InstallProgress& p) {
        // Runs on the installation's thread: the report is handed to the window's thread.
        QMetaObject::invokeMethod(
            &progress,
            [&progress, stage = QString::fromStdString(std::string(InstallStageName(p.stage))),
             file = QString::fromStdString(p.file.generic_string()), done = p.bytesDone,
             planned = p.bytesPlanned] { progress.ShowProgress(stage, file, done, planned); },
            Qt::QueuedConnection);
    };
    // The same installation job as norvel-cli's, which also writes the record of the support log.
    InstallResult result;
    QThread* worker =
        QThread::create([&] { result = RunInstallJob(state, appFolder_, root, installErrorCode_, report); });
    connect(worker, &QThread::finished, &progress, &InstallProgressDlg::Finish);
    worker->start();
    progress.exec();
    worker->wait();
    delete worker;
    installing_ = false;
    UpdateEjectButton();
    const bool ok = result.success;

    emit InstallFinished(ok);
    // What happened (the step, the file, the system's reason; on success the files written) goes
    // behind the box's details button; the message itself is the one the user knows.
    ShowMessage(QString::fromStdString(result.message),
                QString::fromStdString(InstallDetailsText(result.details, ok)));
    if (ok) {
        OpenInstallationManual();
    }
    if (refreshAfterInstall_) {
        refreshAfterInstall_ = false;
        FillDriveList();
    }
}

void CNorvelSetupDlg::HoldOnlineSteps(bool hold) {
    holdingOnline_ = hold;
    if (online_ && hold) {
        online_->Hold();
    } else if (online_) {
        online_->Release();
    }
}

}  // namespace norvel
