// The main window: the four selection lists, the memory-card drive list, the notice tiles and the
// buttons. It mirrors the selection controller's lists and positions into its controls and holds no
// selection rule of its own.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QSize>
#include <QTimer>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/SelectionController.h"
#include "app/qt/NoticeBoardView.h"
#include "app/qt/ThreadJob.h"
#include "install/DataCheck.h"
#include "install/InstallCode.h"
#include "online/NoticeBoard.h"
#include "online/Startup.h"
#include "platform/UDisks.h"
#include "platform/Volumes.h"
#include "ui/CHyperLink.h"
#include "ui/NoticeTile.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace norvel {

class CComboBoxSuper;
class DataFolderLine;
class InstallProgressDlg;
class OnlineSteps;
struct WindowControls;

struct WindowOptions {
    std::filesystem::path appFolder;                 // the program folder; its Data folder is installed
    std::vector<std::filesystem::path> cardFolders;  // listed after the mounted volumes
    std::shared_ptr<VolumeSource> volumes;           // the drive list's source; null: the system's
    std::int64_t now = 0;                            // decides which rows are new; 0: the clock
    bool watchMounts = true;                         // refresh when the mount table changes
    QSize screenArea;  // the screen's room without its panels; empty: the screen under the pointer
};

class CNorvelSetupDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CNorvelSetupDlg(WindowOptions options, QWidget* parent = nullptr);
    ~CNorvelSetupDlg() override;

    // The start-up sequence before the window is first shown: the drive list and the lists. The
    // online steps start once the window has been painted on screen (or by StartOnlineSteps).
    bool OnInitDialog();
    // Starts the online steps off the window's thread, once; their effects reach the window later.
    void StartOnlineSteps();
    // The line that says that the installer is being prepared.
    QLabel* OnlineStatusLine() const { return onlineStatus_; }

    const SelectionController& Controller() const { return controller_; }
    const std::filesystem::path& AppFolder() const { return appFolder_; }
    int InstallErrorCode() const { return installErrorCode_; }

    // Controls, by their template ids.
    CComboBoxSuper* TripTypeList() const { return tripList_; }
    CComboBoxSuper* VehicleList() const { return vehicleList_; }
    CComboBoxSuper* NavigationList() const { return navList_; }
    CComboBoxSuper* KeyKitList() const { return keyList_; }
    QTreeWidget* DriveList() const { return driveList_; }
    QLabel* DriveLabel() const { return driveLabel_; }
    QPushButton* InstallButton() const { return installButton_; }
    QPushButton* ManualButton() const { return manualButton_; }
    QPushButton* RestoreButton() const { return restoreButton_; }
    QPushButton* ExitButton() const { return exitButton_; }
    // "카드 꺼내기": removes the chosen card safely through the desktop's disk service.
    QPushButton* EjectButton() const { return ejectButton_; }
    CHyperLink* HyperLinkLabel(int i) const { return links_[static_cast<std::size_t>(i)]; }
    NoticeTile* Tile(int i) const { return tiles_[static_cast<std::size_t>(i)]; }
    QFrame* NoticeLine() const { return noticeLine_; }
    // The line that tells what the program folder's Data lacks; hidden while nothing is missing.
    DataFolderLine* DataLine() const { return dataLine_; }
    // Whether the start's check of the Data folder has been shown.
    bool DataChecked() const { return dataChecked_; }
    // Whether the last paint showed the program's own panel in place of the notice pictures.
    bool NoticePlaceholderShown() const { return placeholderShown_; }
    // Whether the window has the panel as a picture drawn beside its start, to copy instead of paint.
    bool NoticePanelPrepared() const { return !panel_.isNull(); }
    // What the start's notice board loaded: texts, links and the tiles' pages.
    const NoticeBoard& Board() const { return board_; }

    // Mount table changed: (re)starts the 800 ms refresh, so a burst of changes refreshes once.
    void OnDeviceChange();
    bool RefreshPending() const { return refreshTimer_.isActive(); }
    // Rebuilds the drive list from the volume source and the card folders.
    void FillDriveList();

    // Handlers of the user's choices; the controls call them, tests may too.
    void OnTripTypeChanged(int position);
    void OnVehicleChanged(int position);
    void OnNavigationChanged(int position);
    void OnKeyKitChanged(int position);
    void OnDriveItemChanged(int index);
    void OnDriveClicked(int index, bool leftButton);
    void OnRestoreCode();
    void OnInstall();
    void ShowAbout();
    // Removes the chosen card safely (flush, unmount, power off or detach), off the window's thread.
    void OnEject();
    // Whether a card is being opened or removed right now.
    bool DiskJobRunning() const { return diskJob_.Running(); }

  signals:
    // An installation has finished and its result box is about to be shown.
    void InstallFinished(bool ok);
    // The online steps have ended and their outcome is in the window, the board's pictures decoded.
    void OnlineStepsFinished();
    // The store's notice pictures are decoded: the tiles are painted from them from now on.
    void NoticePicturesReady();
    // Opening or removing a card has ended, and its result is shown.
    void DiskJobFinished();

  protected:
    // The installation manual for the current selection, modal; the manual button and a
    // successful installation open it.
    virtual void OpenInstallationManual();
    // A notice tile was clicked: opens its page.
    void OpenTileLink(int index);

    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void TakeControls(const WindowControls& made);
    void ConnectControls();
    void ApplyOnlineOutcome(const StartupOutcome& outcome);
    void FinishOnlineOutcome(bool endWindow);
    // Decodes the store's pictures off the window's thread; `then` runs once they are in the window.
    // A request while a decode runs starts another after it, so the last state of the store wins.
    void StartPictureDecode(std::function<void()> then = {});
    // Once the window is on screen: its icons, then the online steps.
    void AfterFirstPaint();
    // Copies what the controller refilled, its selected positions, the drive label and the
    // buttons into the controls.
    void MirrorController();
    void ShowMessage(const QString& text, const QString& details = {});
    // Checks the program folder's Data off the window's thread; the result shows in the data line.
    void StartDataCheck();
    void ShowDataCheck(const DataFolderCheck& check);
    // The chosen-drive line: the whole volume (mount point, filesystem, size, free space).
    void ShowChosenDrive();
    // Installing onto one of the computer's own volumes asks first; true to go on.
    bool ConfirmOwnVolume(const Volume& volume);
    // Holds the online steps' questions, messages, program starts and end (true), or lets them go.
    void HoldOnlineSteps(bool hold);
    // A chosen card nobody has mounted is opened through the disk service, off the window's thread.
    void OpenChosenCard();
    // Runs `job` on a thread of its own, then `done` with its result on the window's thread.
    void RunDiskJob(std::function<UDisksResult()> job, std::function<void(const UDisksResult&)> done);
    void UpdateEjectButton();

    WindowOptions options_;
    SelectionController controller_;
    int installErrorCode_ = kNoInstallCode;  // of the last failed installation that set one
    std::filesystem::path appFolder_;
    bool installing_ = false;
    bool refreshAfterInstall_ = false;
    QTimer refreshTimer_;

    CComboBoxSuper* tripList_ = nullptr;
    CComboBoxSuper* vehicleList_ = nullptr;
    CComboBoxSuper* navList_ = nullptr;
    CComboBoxSuper* keyList_ = nullptr;
    QTreeWidget* driveList_ = nullptr;
    QLabel* driveLabel_ = nullptr;
    QPushButton* manualButton_ = nullptr;
    QPushButton* restoreButton_ = nullptr;
    QPushButton* installButton_ = nullptr;
    QPushButton* exitButton_ = nullptr;
    QPushButton* ejectButton_ = nullptr;
    ThreadJob diskJob_{this};
    QString driveNote_;  // shown in the chosen-drive line while no drive is chosen
    std::array<NoticeTile*, 9> tiles_{};
    std::array<CHyperLink*, 5> links_{};
    QFrame* noticeLine_ = nullptr;
    DataFolderLine* dataLine_ = nullptr;
    ThreadJob dataCheck_{this};
    bool dataChecked_ = false;
    NoticeBoard board_;
    std::optional<NoticePictures> pictures_;  // none until the first decode has ended
    ThreadJob pictureDecode_{this};
    bool decodeAgain_ = false;
    std::vector<std::function<void()>> afterDecode_;
    double scale_ = 1.0;  // how much the layout shrank to fit the screen
    bool placeholderShown_ = false;
    bool panelTaken_ = false;
    QImage panel_;  // the program's own panel drawn beside the start; null: painted each time
    QAction* aboutAction_ = nullptr;
    QLabel* onlineStatus_ = nullptr;
    bool onlineStarted_ = false;
    bool holdingOnline_ = false;  // an installation holds the online steps
    bool ending_ = false;         // the online steps started a program: the window ends after them
    bool iconsLoaded_ = false;
    std::unique_ptr<OnlineSteps> online_;
};

}  // namespace norvel
