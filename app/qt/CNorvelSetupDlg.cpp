#include "app/qt/CNorvelSetupDlg.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTreeWidget>

#include <cstdio>
#include <ctime>

#include "app/qt/CAboutDlg.h"
#include "app/qt/CRecoveryDlg.h"
#include "app/qt/DataFolderLine.h"
#include "app/qt/DialogUnits.h"
#include "app/qt/DriveListText.h"
#include "app/qt/InstallProgressDlg.h"
#include "app/qt/ListMirror.h"
#include "app/qt/MountWatcher.h"
#include "app/qt/NoticeBoardView.h"
#include "app/qt/OnlineSteps.h"
#include "app/qt/Utf8Text.h"
#include "app/qt/WindowControls.h"
#include "install/CardCheck.h"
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

}  // namespace

CNorvelSetupDlg::CNorvelSetupDlg(WindowOptions options, QWidget* parent)
    : QDialog(parent),
      options_(std::move(options)),
      controller_(options_.now != 0 ? options_.now : static_cast<std::int64_t>(std::time(nullptr))) {
    setWindowTitle(kProgramCaption);
    // The controls need no font until they are laid out: they are made in the dialog font at its full
    // size, which the window keeps unless its screen is too small for it, while the font configuration
    // is still being read beside the start, and laid out once the font is measured.
    setFont(DialogFont());
    const WindowControls made = MakeWindowControls(this);
    TakeControls(made);
    scale_ = MainWindowScale(DialogFontUnits(),
                             options_.screenArea.isEmpty() ? ScreenAreaUnderPointer() : options_.screenArea);
    if (scale_ != 1.0) {
        setFont(ScaledFont(DialogFont(), scale_));
    }
    const DialogUnits du(DialogFontUnits(), scale_);
    setFixedSize(du.X(kTemplateSize.width()), du.Y(kTemplateSize.height()));
    PlaceWindowControls(du, made);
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

// Ends the online steps first: they may still be fetching. The jobs off the window's thread wait
// for their work as they go.
CNorvelSetupDlg::~CNorvelSetupDlg() {
    online_.reset();
}

void CNorvelSetupDlg::TakeControls(const WindowControls& made) {
    tiles_ = made.tiles;
    links_ = made.textLines;
    noticeLine_ = made.noticeLine;
    // While the first-run bootstrap prepares the installer, a line of its own says so.
    onlineStatus_ = made.statusLine;
    driveLabel_ = made.driveLabel;
    driveList_ = made.driveList;
    tripList_ = made.lists[kTripTypeSlot];
    vehicleList_ = made.lists[kVehicleSlot];
    navList_ = made.lists[kNavigationSlot];
    keyList_ = made.lists[kKeyKitSlot];
    ejectButton_ = made.buttons[kEjectSlot];
    manualButton_ = made.buttons[kManualSlot];
    restoreButton_ = made.buttons[kRestoreSlot];
    installButton_ = made.buttons[kInstallSlot];
    exitButton_ = made.buttons[kExitSlot];
    ConnectControls();
    dataLine_ = new DataFolderLine(this);

    // Linux has no window menu to extend: the About item is in the window's context menu, and F1.
    aboutAction_ = new QAction(QStringLiteral("NorvelSetup 정보(&A)..."), this);
    aboutAction_->setShortcut(QKeySequence::HelpContents);
    connect(aboutAction_, &QAction::triggered, this, &CNorvelSetupDlg::ShowAbout);
    addAction(aboutAction_);
}

void CNorvelSetupDlg::ConnectControls() {
    for (NoticeTile* tile : tiles_) {
        connect(tile, &NoticeTile::Clicked, this, [this](int index) { OpenTileLink(index); });
    }
    connect(driveList_, &QTreeWidget::itemSelectionChanged, this, [this] {
        const auto selected = driveList_->selectedItems();
        if (!selected.isEmpty()) {
            OnDriveItemChanged(driveList_->indexOfTopLevelItem(selected.front()));
        }
    });
    // Clicks, also on empty space, go to the controller after the selection change they caused.
    driveList_->viewport()->installEventFilter(this);
    connect(ejectButton_, &QPushButton::clicked, this, &CNorvelSetupDlg::OnEject);
    connect(tripList_, &QComboBox::activated, this, &CNorvelSetupDlg::OnTripTypeChanged);
    connect(vehicleList_, &QComboBox::activated, this, &CNorvelSetupDlg::OnVehicleChanged);
    connect(navList_, &QComboBox::activated, this, &CNorvelSetupDlg::OnNavigationChanged);
    connect(keyList_, &QComboBox::activated, this, &CNorvelSetupDlg::OnKeyKitChanged);
    connect(manualButton_, &QPushButton::clicked, this, [this] { OpenInstallationManual(); });
    connect(restoreButton_, &QPushButton::clicked, this, &CNorvelSetupDlg::OnRestoreCode);
    connect(installButton_, &QPushButton::clicked, this, &CNorvelSetupDlg::OnInstall);
    connect(exitButton_, &QPushButton::clicked, this, &QDialog::accept);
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
        ShowDriveIcons(*driveList_, controller_.Drives(), *style());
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
    if (pictureDecode_.Running()) {
        decodeAgain_ = true;
        return;
    }
    pictureDecode_.Start([folder = appFolder_] { return DecodeNoticePictures(folder); },
                         [this](NoticePictures decoded) {
                             pictures_ = std::move(decoded);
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
}

void CNorvelSetupDlg::StartDataCheck() {
    if (appFolder_.empty()) {
        return;  // no program folder, no Data folder to check or to point to
    }
    dataCheck_.Start([folder = appFolder_] { return CheckDataFolder(folder); },
                     [this](const DataFolderCheck& check) { ShowDataCheck(check); });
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
        if (!panelTaken_ && NoPictures(*pictures_)) {
            // The first paint of the panel: the one picture drawn beside the start is this window's.
            panelTaken_ = true;
            panel_ = TakePreparedNoticePanel(font());
        }
        QPainter painter(this);
        placeholderShown_ = PaintNoticeArea(painter, *pictures_, board_, {this, tiles_, links_, noticeLine_},
                                            DialogUnits(DialogFontUnits(), scale_).Y(4), panel_);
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

    MirrorDriveList(controller_.Drives(), controller_.DriveSelected(), *driveList_,
                    (refilled & kDriveListRefilled) != 0, iconsLoaded_ ? style() : nullptr);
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
    ejectButton_->setEnabled(!installing_ && !diskJob_.Running() && row >= 0 &&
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
    // further lines; cut in the middle only when even that does not hold it.
    const FittedText shown = FitDriveText(text, font(), driveLabel_->size());
    driveLabel_->setFont(shown.font);
    driveLabel_->setText(shown.text);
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
    diskJob_.Start(std::move(job), [this, done = std::move(done)](const UDisksResult& result) {
        done(result);
        UpdateEjectButton();
        emit DiskJobFinished();
    });
    UpdateEjectButton();
}

void CNorvelSetupDlg::OpenChosenCard() {
    const int row = controller_.Window().driveRow;
    if (diskJob_.Running() || installing_ || row < 0 ||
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
    if (diskJob_.Running() || installing_ || row < 0 ||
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
    if (installing_ || ending_ || !chosenRoot || diskJob_.Running()) {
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

    // The same installation job as norvel-cli's, which also writes the record of the support log.
    // The card's filesystem is checked first, and the user asked before it is repaired.
    InstallResult result;
    RunWithProgress(this, root, [&](const InstallProgressCallback& report, const RepairQuestion& ask) {
        CardCheckRequest check;
        check.repair = ask;
        result = RunCheckedInstallJob(state, appFolder_, root.string(), installErrorCode_, check, report);
    });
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
