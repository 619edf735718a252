// The main window as a user meets it: choices and buttons, the drive refresh, the restore dialog,
// an installation onto a card folder with its progress and result, layout and keyboard access.
#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QStyle>
#include <QTest>
#include <QTreeWidget>

#include <cmath>
#include <ctime>
#include <memory>

#include "app/qt/CAboutDlg.h"
#include "app/qt/DataFolderLine.h"

#include "app/qt/CNorvelSetupDlg.h"
#include "app/qt/CRecoveryDlg.h"
#include "app/qt/DialogUnits.h"
#include "app/qt/DriveListText.h"
#include "app/qt/InstallProgressDlg.h"
#include "app/qt/QtTranslation.h"
#include "app/qt/RunNorvelSetup.h"
#include "catalogue/Catalogue.h"
#include "tests/gui/ModalDriver.h"
#include "tests/support/TestSupport.h"
#include "ui/CComboBoxSuper.h"
#include "ui/NoticeTile.h"

using norvel::CComboBoxSuper;
using norvel::CNorvelSetupDlg;
using norvel::Volume;
using norvel::test::ModalDriver;
using norvel::test::TempDir;

namespace {

const QString kChooseTrip = QStringLiteral("트립 종류를 선택해 주세요.");

// Volumes of the test's choosing; counts how often the window asks.
class TestVolumes : public norvel::VolumeSource {
  public:
    std::vector<Volume> volumes;
    mutable int calls = 0;
    std::vector<Volume> Volumes() const override {
        ++calls;
        return volumes;
    }
};

Volume MakeVolume(const std::string& root, const std::string& label) {
    Volume v;
    v.rootPath = root.back() == '/' ? root : root + "/";
    v.label = label;
    v.typeText = "Removable Disk";
    v.fsType = "vfat";
    v.totalBytes = 7'948'206'080ull;
    v.freeBytes = 3'328'599'654ull;
    v.removable = true;
    v.displayName = norvel::VolumeDisplayName(label, v.totalBytes);
    return v;
}

// A window whose manual hook only counts.
class TestWindow : public CNorvelSetupDlg {
  public:
    using CNorvelSetupDlg::CNorvelSetupDlg;
    int manualOpened = 0;

  protected:
    void OpenInstallationManual() override { ++manualOpened; }
};

struct Fixture {
    std::shared_ptr<TestVolumes> volumes = std::make_shared<TestVolumes>();
    std::unique_ptr<TestWindow> window;

    explicit Fixture(std::vector<Volume> initial, const std::filesystem::path& appFolder = {},
                     QSize screenArea = QSize(1920, 1040)) {
        volumes->volumes = std::move(initial);
        norvel::WindowOptions options;
        options.appFolder = appFolder.empty() ? norvel::test::SmallSampleAppFolder() : appFolder;
        options.volumes = volumes;
        options.watchMounts = false;
        options.screenArea = screenArea;
        // 2016-06-01: a fixed day, so that which rows are new does not change under the test.
        options.now = 1464739200;
        window = std::make_unique<TestWindow>(options);
        window->OnInitDialog();
        window->show();
    }
};

// What the drop-down does when the user picks position `pos`.
void Pick(CComboBoxSuper* combo, int pos) {
    combo->setCurrentIndex(pos);
    emit combo->activated(pos);
}

int TripRow(int id) {
    return *norvel::FindRowById(norvel::TripTypes(), id);
}

int PositionOfValue(CComboBoxSuper* combo, int value) {
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->FindItemPresentation(i) && combo->FindItemPresentation(i)->itemValue == value) {
            return i;
        }
    }
    return -1;
}

void PickId(CComboBoxSuper* combo, int id) {
    const int pos = PositionOfValue(combo, id);
    QVERIFY2(pos >= 0, qPrintable(QStringLiteral("id %1 is offered").arg(id)));
    Pick(combo, pos);
}

// Trip-type list positions are catalogue rows, which are not in id order.
void PickTrip(CNorvelSetupDlg& window, int id) {
    Pick(window.TripTypeList(), TripRow(id));
}

void PickDrive(CNorvelSetupDlg& window, int row) {
    window.DriveList()->setCurrentItem(window.DriveList()->topLevelItem(row));
}

// Takes the local addresses the window hands to the desktop, instead of a file manager.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Catch"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
  public slots:
    void Catch(const QUrl& url) { urls << url; }
};

// Every visible caption and button shows its whole text, and no two visible controls overlap.
void CheckTextsFitAndNothingOverlaps(const CNorvelSetupDlg& w) {
    QList<QWidget*> shown;
    for (QWidget* child : w.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible() || qobject_cast<norvel::NoticeTile*>(child)) {
            continue;
        }
        shown << child;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(child)) {
            text = label->text();
        } else if (auto* button = qobject_cast<QPushButton*>(child)) {
            text = button->text();
        }
        if (!text.isEmpty()) {
            QVERIFY2(child->width() >= child->fontMetrics().horizontalAdvance(text), qPrintable(text));
            QVERIFY2(child->height() >= child->fontMetrics().height(), qPrintable(text));
        }
        QVERIFY(w.rect().contains(child->geometry()));
    }
    for (int i = 0; i < shown.size(); ++i) {
        for (int j = i + 1; j < shown.size(); ++j) {
            QVERIFY2(!shown[i]->geometry().intersects(shown[j]->geometry()),
                     qPrintable(shown[i]->metaObject()->className() + QStringLiteral(" / ") +
                                shown[j]->metaObject()->className()));
        }
    }
}

}  // namespace

class NorvelSetupDlgTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void ButtonsFollowTheChoices();
    void HeadingsAreSkippedInTheShownList();
    void DriveRefreshIsDebouncedAndFollowsTheChosenVolume();
    void ClicksInTheDriveListKeepOneChosenDrive();
    void CardWithTripIniPreselectsItsInstallation();
    void RestoreDialog_data();
    void RestoreDialog();
    void InstallFromTheWindow_data();
    void InstallFromTheWindow();
    void AboutBoxFromTheContextMenu();
    void DataLineTellsWhatTheProgramFolderLacks_data();
    void DataLineTellsWhatTheProgramFolderLacks();
    void LayoutFitsItsTextsAndKeyboardFollowsTheEye();
    void DriveListTellsTheCardFromTheComputersDisks();
    void ProgressTexts();
    void WindowFitsTheScreen_data();
    void WindowFitsTheScreen();
    void FolderArgumentsAreTakenAsBytes();
};

void NorvelSetupDlgTest::initTestCase() {
    // As norvel-setup does at start.
    QVERIFY(norvel::LoadQtKoreanTranslation());
}

void NorvelSetupDlgTest::ButtonsFollowTheChoices() {
    Fixture f({MakeVolume("/media/u/NAVI", "NAVI")});
    TestWindow& w = *f.window;
    ModalDriver driver;
    QVERIFY(!w.InstallButton()->isEnabled());
    QVERIFY(!w.ManualButton()->isEnabled());
    QCOMPARE(w.TripTypeList()->currentIndex(), -1);
    QCOMPARE(w.KeyKitList()->currentIndex(), 0);

    // A drive before a trip type: the user is asked for the trip type, nothing is refused.
    PickDrive(w, 0);
    QTRY_VERIFY2_WITH_TIMEOUT(driver.messages.size() == 1, "no box asked for the trip type", 3000);
    QCOMPARE(driver.messages[0].title, QStringLiteral("Norvel Setup"));
    QCOMPARE(driver.messages[0].text, kChooseTrip);
    QCOMPARE(w.DriveLabel()->text(), QStringLiteral("/media/u/NAVI\nvfat · 7.4 GB · 남은 공간 3.1 GB"));
    QVERIFY(!w.InstallButton()->isEnabled());

    PickTrip(w, 1);
    PickId(w.VehicleList(), 2);
    QVERIFY(!w.ManualButton()->isEnabled());
    PickId(w.NavigationList(), 0);
    QVERIFY(w.ManualButton()->isEnabled());
    QVERIFY(w.InstallButton()->isEnabled());
    QCOMPARE(driver.messages.size(), std::size_t{1});

    // Another trip type clears vehicle and device and disables both buttons.
    PickTrip(w, 4);
    QCOMPARE(w.VehicleList()->currentIndex(), -1);
    QCOMPARE(w.NavigationList()->currentIndex(), -1);
    QVERIFY(!w.InstallButton()->isEnabled());
    QVERIFY(!w.ManualButton()->isEnabled());
}

void NorvelSetupDlgTest::HeadingsAreSkippedInTheShownList() {
    Fixture f({});
    TestWindow& w = *f.window;
    PickTrip(w, 4);
    Pick(w.VehicleList(), 0);  // a heading at the top
    QCOMPARE(w.VehicleList()->currentText(), QStringLiteral("현대 i40 (1CD)"));
    QVERIFY(w.VehicleList()->SelectedItemValue() != norvel::kHeadingId);

    // Tivoli brings its own key kit, shown in the key-kit list.
    PickTrip(w, 4);
    PickId(w.VehicleList(), 75);
    QCOMPARE(w.KeyKitList()->currentText(), QStringLiteral("재영-신표준형2 (No CD 오디오용. 티볼리)"));
}

void NorvelSetupDlgTest::DriveRefreshIsDebouncedAndFollowsTheChosenVolume() {
    const Volume a = MakeVolume("/media/u/A", "A");
    const Volume b = MakeVolume("/media/u/B", "B");
    const Volume c = MakeVolume("/media/u/C", "C");
    Fixture f({a, b});
    TestWindow& w = *f.window;
    ModalDriver driver;
    PickTrip(w, 1);
    PickId(w.VehicleList(), 2);
    PickId(w.NavigationList(), 0);
    PickDrive(w, 1);
    QVERIFY(w.InstallButton()->isEnabled());

    // B moves down the list when C appears in front of it.
    f.volumes->volumes = {c, a, b};
    const int before = f.volumes->calls;
    for (int i = 0; i < 5; ++i) {
        w.OnDeviceChange();
        QTest::qWait(100);
        QCOMPARE(f.volumes->calls, before);
    }
    // Timers never fire early: halfway through the 800 ms nothing has happened yet.
    QTest::qWait(300);
    QCOMPARE(f.volumes->calls, before);
    QTRY_VERIFY2_WITH_TIMEOUT(f.volumes->calls == before + 1, "the drive list was not refilled", 3000);
    QTest::qWait(900);
    QCOMPARE(f.volumes->calls, before + 1);

    QCOMPARE(w.DriveList()->topLevelItemCount(), 3);
    QCOMPARE(w.Controller().Window().driveRow, 2);
    QCOMPARE(*w.Controller().ChosenRoot(), b.rootPath);
    QCOMPARE(w.DriveLabel()->text(), norvel::DriveDetailsText(b));
    QVERIFY(w.InstallButton()->isEnabled());

    // B pulled out: A now stands where B stood before; nothing may reach it.
    f.volumes->volumes = {a, c};
    w.OnDeviceChange();
    QTRY_VERIFY2_WITH_TIMEOUT(f.volumes->calls == before + 2, "the drive list was not refilled", 3000);
    QCOMPARE(w.Controller().Window().driveRow, -1);
    QVERIFY(!w.Controller().ChosenRoot());
    QCOMPARE(w.DriveLabel()->text(), QString());
    QVERIFY(!w.InstallButton()->isEnabled());
    QVERIFY(driver.messages.empty());
}

void NorvelSetupDlgTest::ClicksInTheDriveListKeepOneChosenDrive() {
    Fixture f({MakeVolume("/media/u/A", "A"), MakeVolume("/media/u/B", "B")});
    TestWindow& w = *f.window;
    ModalDriver driver;
    PickTrip(w, 1);
    QWidget* viewport = w.DriveList()->viewport();
    auto click = [&](QPoint at) {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::qWait(50);
    };
    const QRect second = w.DriveList()->visualItemRect(w.DriveList()->topLevelItem(1));
    click(second.center());
    QVERIFY(w.DriveList()->topLevelItem(1)->isSelected());
    QCOMPARE(w.DriveLabel()->text(), QStringLiteral("/media/u/B\nvfat · 7.4 GB · 남은 공간 3.1 GB"));

    // Empty space below the entries: the chosen drive stays chosen and highlighted.
    click(QPoint(second.center().x(), viewport->height() - 3));
    QVERIFY(w.DriveList()->topLevelItem(1)->isSelected());
    QVERIFY(!w.DriveList()->topLevelItem(0)->isSelected());
    QCOMPARE(w.Controller().Window().driveRow, 1);
    QCOMPARE(w.DriveLabel()->text(), QStringLiteral("/media/u/B\nvfat · 7.4 GB · 남은 공간 3.1 GB"));
    QVERIFY(driver.messages.empty());
}

void NorvelSetupDlgTest::CardWithTripIniPreselectsItsInstallation() {
    TempDir card("norvel-gui-card");
    // Both TRIP and IBox/TRIP hold one; IBox/TRIP comes first.
    norvel::test::WriteFile(card / "TRIP/Trip.ini", "[INSTINFO]\r\nINST_TRIP=5\r\n");
    norvel::test::WriteFile(card / "IBox/TRIP/Trip.ini",
                            "[INSTINFO]\r\nINST_TRIP=1\r\nINST_CAR=52\r\nINST_RCAR=72\r\nINST_NAVI=0\r\n");
    Fixture f({MakeVolume("/media/u/OTHER", "OTHER"), MakeVolume(card.path().string(), "NAVI")});
    TestWindow& w = *f.window;
    ModalDriver driver;
    const QRect item = w.DriveList()->visualItemRect(w.DriveList()->topLevelItem(1));
    QTest::mouseClick(w.DriveList()->viewport(), Qt::LeftButton, {}, item.center());
    QTest::qWait(50);
    QVERIFY(w.DriveList()->topLevelItem(1)->isSelected());
    QCOMPARE(w.TripTypeList()->currentIndex(), TripRow(1));
    QCOMPARE(w.VehicleList()->currentText(), QStringLiteral("현대 더 뉴 i40 2015"));
    QCOMPARE(w.NavigationList()->currentText(), QStringLiteral("아이나비 R1 (USB)"));
    QVERIFY(w.InstallButton()->isEnabled());
    QVERIFY(driver.messages.empty());
}

void NorvelSetupDlgTest::RestoreDialog_data() {
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("trip");  // trip id afterwards, -1 for none
    QTest::addColumn<QString>("vehicle");
    QTest::addColumn<QString>("navigation");
    QTest::addColumn<QString>("key");
    const QString positive = QStringLiteral("Please enter a positive integer.");
    const QString range = QStringLiteral("Please enter an integer between 0 and 65535.");
    const QString firstKit = QStringLiteral("표준형 (업체 공통 사양)");
    QTest::newRow("0/0/0") << QStringList{"0", "0", "0"} << QStringList{} << 1
                           << QStringLiteral("기아 올 뉴 모닝") << QStringLiteral("아이나비 R1 (USB)")
                           << firstKit;
    QTest::newRow("1096: trip type 4, vehicle 72")
        << QStringList{"1096", "0", "0"} << QStringList{} << 4 << QStringLiteral("현대 더 뉴 i40 2015")
        << QStringLiteral("아이나비 R1 (USB)") << firstKit;
    QTest::newRow("1374: trip type 5, vehicle 94")
        << QStringList{"1374", "0", "0"} << QStringList{} << 5
        << QStringLiteral("기아 카니발 2017(4세대 TFT)") << QString() << firstKit;
    QTest::newRow("1118: trip type 4 does not offer vehicle 94")
        << QStringList{"1118", "0", "0"} << QStringList{} << 4 << QString()
        << QStringLiteral("아이나비 R1 (USB)") << firstKit;
    QTest::newRow("empty first field")
        << QStringList{"", "0", "0"} << QStringList{positive} << -1 << QString() << QString() << firstKit;
    QTest::newRow("65536 in the second field")
        << QStringList{"0", "65536", "0"} << QStringList{range} << -1 << QString() << QString() << firstKit;
    QTest::newRow("65536 in the third field")
        << QStringList{"0", "0", "65536"} << QStringList{range} << -1 << QString() << QString() << firstKit;
}

void NorvelSetupDlgTest::RestoreDialog() {
    QFETCH(QStringList, fields);
    QFETCH(QStringList, messages);
    QFETCH(int, trip);
    QFETCH(QString, vehicle);
    QFETCH(QString, navigation);
    QFETCH(QString, key);

    Fixture f({});
    TestWindow& w = *f.window;
    ModalDriver driver;
    bool filled = false;
    QStringList openingTexts;
    driver.onModal = [&](QWidget* modal) {
        auto* dialog = qobject_cast<norvel::CRecoveryDlg*>(modal);
        QVERIFY(dialog != nullptr);
        if (filled) {
            dialog->reject();  // the user gives up after the message
            return;
        }
        filled = true;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Dialog"));
        for (int i = 0; i < 3; ++i) {
            openingTexts << dialog->Field(i)->text();
            dialog->Field(i)->setText(fields[i]);
        }
        dialog->accept();
    };
    QTest::mouseClick(w.RestoreButton(), Qt::LeftButton);

    QCOMPARE(openingTexts, (QStringList{"0", "0", "0"}));
    QStringList seen;
    for (const auto& m : driver.messages) {
        seen << m.text;
    }
    QCOMPARE(seen, messages);
    QCOMPARE(w.TripTypeList()->currentIndex(), trip == -1 ? -1 : TripRow(trip));
    QCOMPARE(w.VehicleList()->currentText(), vehicle);
    QCOMPARE(w.NavigationList()->currentText(), navigation);
    QCOMPARE(w.KeyKitList()->currentText(), key);
}

void NorvelSetupDlgTest::InstallFromTheWindow_data() {
    QTest::addColumn<bool>("withData");
    QTest::newRow("sample program folder") << true;
    QTest::newRow("program folder without Data") << false;
}

void NorvelSetupDlgTest::InstallFromTheWindow() {
    QFETCH(bool, withData);
    TempDir card("norvel-gui-card");
    TempDir emptyApp("norvel-gui-app");
    Fixture f({MakeVolume(card.path().string(), "NAVI")},
              withData ? std::filesystem::path{} : emptyApp.path());
    TestWindow& w = *f.window;
    PickTrip(w, 1);
    PickId(w.VehicleList(), 2);
    PickId(w.NavigationList(), 0);
    PickDrive(w, 0);
    QVERIFY(w.InstallButton()->isEnabled());

    ModalDriver driver;
    // The progress window as it opens and closes: modal for the whole application while the
    // installation runs, and its last report when it closes.
    struct ProgressSpy : QObject {
        bool shownModal = false;
        QString lastStep;
        QString lastAmount;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (auto* p = qobject_cast<norvel::InstallProgressDlg*>(o)) {
                if (e->type() == QEvent::Show) {
                    shownModal = p->windowModality() == Qt::ApplicationModal;
                } else if (e->type() == QEvent::Hide) {
                    lastStep = p->StepText();
                    lastAmount = p->AmountText();
                }
            }
            return false;
        }
    } spy;
    qApp->installEventFilter(&spy);
    QTest::mouseClick(w.InstallButton(), Qt::LeftButton);
    qApp->removeEventFilter(&spy);

    QVERIFY(spy.shownModal);
    QCOMPARE(driver.messages.size(), std::size_t{1});
    QCOMPARE(driver.messages[0].title, QStringLiteral("Norvel Setup"));
    if (withData) {
        QCOMPARE(driver.messages[0].text, QStringLiteral("정상적으로 설치가 되었습니다."));
        // Qt's own button in Korean; the box in the window's font.
        QVERIFY2(driver.messages[0].buttons.contains(QStringLiteral("확인")),
                 qPrintable(driver.messages[0].buttons.join(u'|')));
        for (const QString& button : driver.messages[0].buttons) {
            QVERIFY2(!button.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(button));
        }
        QCOMPARE(driver.messages[0].font, w.font());
        // The last step: what was written is read back from the card.
        QCOMPARE(spy.lastStep, norvel::StageCaption(norvel::InstallStage::kVerify));
        // All planned bytes were copied: "N MB / N MB".
        const QStringList amounts =
            spy.lastAmount.section(QStringLiteral(" · "), 0, 0).split(QStringLiteral(" / "));
        QCOMPARE(amounts.size(), 2);
        QVERIFY2(amounts[0] == amounts[1] && amounts[0] != QStringLiteral("0 B"), qPrintable(spy.lastAmount));
        QVERIFY(std::filesystem::is_regular_file(card / "IBox/TRIP/Trip.ini"));
        QCOMPARE(w.manualOpened, 1);
        // Behind the details button: the files written, the card's settings file among them.
        QVERIFY2(driver.messages[0].details.contains(QStringLiteral("Trip.ini")),
                 qPrintable(driver.messages[0].details));
        // The support log has the installation's record.
        const std::filesystem::path log =
            std::filesystem::path(qEnvironmentVariable("XDG_STATE_HOME").toStdString()) / "norvel" /
            "install.log";
        QVERIFY(std::filesystem::is_regular_file(log));
    } else {
        QVERIFY(w.InstallErrorCode() > 0);
        QCOMPARE(
            driver.messages[0].text,
            QStringLiteral(
                "설치중 에러가 발생했습니다.\n네비게이션 모델과 메모리 카드를 확인하세요.\n\n에러코드 : %1")
                .arg(w.InstallErrorCode()));
        QCOMPARE(w.manualOpened, 0);
        // What failed is behind the details button: the vendor's Data is incomplete, and the file.
        QVERIFY2(driver.messages[0].details.startsWith(QStringLiteral(
                     "제조사의 Data 폴더가 완전하지 않습니다. 없는 파일: arm/RUXPlayer.exe\n")),
                 qPrintable(driver.messages[0].details));
    }
    // The window takes input again.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(w.InstallButton()->isEnabled());
}

void NorvelSetupDlgTest::AboutBoxFromTheContextMenu() {
    Fixture f({});
    TestWindow& w = *f.window;
    QAction* about = nullptr;
    for (QAction* action : w.actions()) {
        if (action->text() == QStringLiteral("NorvelSetup 정보(&A)...")) {
            about = action;
        }
    }
    QVERIFY(about != nullptr);
    ModalDriver driver;
    QStringList texts;
    QString title;
    driver.onModal = [&](QWidget* modal) {
        title = modal->windowTitle();
        for (auto* label : modal->findChildren<QLabel*>()) {
            texts << label->text();
        }
        for (auto* button : modal->findChildren<QPushButton*>()) {
            texts << button->text();
        }
        static_cast<QDialog*>(modal)->accept();
    };
    about->trigger();
    QCOMPARE(title, QStringLiteral("NorvelSetup 정보"));
    QVERIFY(texts.contains(QStringLiteral("NorvelSetup 버전 1.0")));
    QVERIFY(texts.contains(QStringLiteral("확인")));
}

void NorvelSetupDlgTest::DataLineTellsWhatTheProgramFolderLacks_data() {
    QTest::addColumn<int>("dataFiles");  // 0: no Data folder, 1: all but one file, 2: complete
    QTest::newRow("Data missing") << 0;
    QTest::newRow("one file missing") << 1;
    QTest::newRow("complete") << 2;
}

void NorvelSetupDlgTest::DataLineTellsWhatTheProgramFolderLacks() {
    QFETCH(int, dataFiles);
    TempDir app("norvel-gui-data");
    const std::filesystem::path data = app.path() / "Data";
    if (dataFiles > 0) {
        std::filesystem::copy(norvel::test::SmallSampleAppFolder() / "Data", data,
                              std::filesystem::copy_options::recursive);
    }
    if (dataFiles == 1) {
        std::filesystem::remove(data / "arm/Theme-Integration-Red.dll");
    }
    Fixture f({MakeVolume("/media/u/NAVI", "NAVI")}, app.path());
    TestWindow& w = *f.window;
    QTRY_VERIFY(w.DataChecked());
    norvel::DataFolderLine* line = w.DataLine();

    if (dataFiles == 2) {
        QVERIFY(line->isHidden());
        QCOMPARE(w.InstallButton()->geometry().bottom() < w.height(), true);
        return;
    }
    QVERIFY(line->isVisible());
    const QString folder = QString::fromStdString(data.string());
    QVERIFY2(line->Text().endsWith(QStringLiteral("여기에 넣어 주세요:\n") + folder),
             qPrintable(line->Text()));
    if (dataFiles == 0) {
        QVERIFY2(line->Text().startsWith(QStringLiteral("제조사의 Data 폴더가 없습니다.")),
                 qPrintable(line->Text()));
    } else {
        QVERIFY2(line->Text().startsWith(QStringLiteral(
                     "제조사의 Data 폴더에 설치할 파일 1개가 없습니다 (arm/Theme-Integration-Red.dll 등).")),
                 qPrintable(line->Text()));
    }
    // Above the buttons, in a row of its own, inside the window, and the whole text readable.
    for (QPushButton* b : {w.ManualButton(), w.RestoreButton(), w.InstallButton(), w.ExitButton()}) {
        QVERIFY(b->geometry().top() > line->geometry().bottom());
        QVERIFY(w.rect().contains(b->geometry()));
    }
    QVERIFY(line->geometry().top() > w.KeyKitList()->geometry().bottom());
    QVERIFY(line->geometry().top() > w.DriveList()->geometry().bottom());
    for (QLabel* label : line->findChildren<QLabel*>()) {
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
    }

    // The button opens the folder the Data belongs in: the program folder while there is no Data.
    UrlCatcher catcher;
    QTest::mouseClick(line->OpenButton(), Qt::LeftButton);
    QCOMPARE(catcher.urls.size(), 1);
    QCOMPARE(catcher.urls[0],
             QUrl::fromLocalFile(QString::fromStdString((dataFiles == 0 ? app.path() : data).string())));

    // Installing stays possible.
    PickTrip(w, 1);
    PickId(w.VehicleList(), 2);
    PickId(w.NavigationList(), 0);
    PickDrive(w, 0);
    QVERIFY(w.InstallButton()->isEnabled());
}

void NorvelSetupDlgTest::LayoutFitsItsTextsAndKeyboardFollowsTheEye() {
    Fixture f({MakeVolume("/media/u/NAVI", "NAVI")});
    TestWindow& w = *f.window;
    QCOMPARE(w.windowTitle(), QStringLiteral("Norvel Setup"));
    // The program icon is compiled in; it is set right after the window's first paint.
    QTRY_VERIFY2_WITH_TIMEOUT(!w.windowIcon().pixmap(32, 32).isNull(), "the window got no icon", 5000);

    CheckTextsFitAndNothingOverlaps(w);
    // The notice board's controls are in place and stay hidden and empty.
    for (int i = 0; i < 5; ++i) {
        QVERIFY(!w.HyperLinkLabel(i)->isVisible());
    }
    QVERIFY(!w.NoticeLine()->isVisible());
    // Without pictures the top part is the program's own panel, not an empty grey area: many
    // colours, the title's white among them.
    const QImage shot = w.grab().toImage();
    QVERIFY(w.NoticePlaceholderShown());
    const QRect top(0, 0, w.width(), w.NoticeLine()->y());
    QSet<QRgb> colours;
    int white = 0;
    for (int y = top.top(); y < top.bottom(); y += 2) {
        for (int x = top.left(); x < top.right(); x += 2) {
            colours.insert(shot.pixel(x, y));
            white += shot.pixelColor(x, y) == Qt::white ? 1 : 0;
        }
    }
    QVERIFY2(colours.size() > 50, qPrintable(QString::number(colours.size())));
    QVERIFY(white > 100);
    QCOMPARE(norvel::NoticePlaceholderTexts().size(), 5);
    QCOMPARE(norvel::NoticePlaceholderTexts().last(), QStringLiteral("설치"));

    // Lists are named by their captions; Tab walks the controls in visual order.
    QCOMPARE(w.DriveList()->accessibleName(), QStringLiteral("메모리 카드 위치를 선택"));
    QCOMPARE(w.TripTypeList()->accessibleName(), QStringLiteral("트립 종류"));
    QCOMPARE(w.VehicleList()->accessibleName(), QStringLiteral("차량 종류"));
    QCOMPARE(w.NavigationList()->accessibleName(), QStringLiteral("네비게이션"));
    QCOMPARE(w.KeyKitList()->accessibleName(), QStringLiteral("집중키"));
    const QList<QWidget*> expected = {
        w.DriveList(),  w.EjectButton(),  w.TripTypeList(),  w.VehicleList(),   w.NavigationList(),
        w.KeyKitList(), w.ManualButton(), w.RestoreButton(), w.InstallButton(), w.ExitButton()};
    for (int i = 0; i + 1 < expected.size(); ++i) {
        QWidget* next = expected[i]->nextInFocusChain();
        while (next != expected[i + 1] && !(next->focusPolicy() & Qt::TabFocus)) {
            next = next->nextInFocusChain();
        }
        QCOMPARE(next, expected[i + 1]);
    }
    QVERIFY(w.ExitButton()->isDefault());
}

void NorvelSetupDlgTest::DriveListTellsTheCardFromTheComputersDisks() {
    // A disk of the computer's own (it holds the program folder) listed before a card with a long
    // mount point, as the mount table has them.
    TempDir disk("norvel-gui-disk");
    const std::filesystem::path app = disk.path() / "app";
    std::filesystem::create_directories(app);
    Volume own = MakeVolume(disk.path().string(), "");
    own.typeText = "Local Disk";
    own.removable = false;
    own.fsType = "ext4";
    own.totalBytes = 250ull << 30;
    own.displayName = norvel::VolumeDisplayName(own.typeText, own.totalBytes);
    const Volume card = MakeVolume("/media/someone/1234-ABCD-a-rather-long-card-name", "NAVI");
    Fixture f({own, card}, app);
    TestWindow& w = *f.window;

    // The card first, by its name and size; the whole volume in the tool tip.
    QTreeWidget* list = w.DriveList();
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("NAVI · 7.4 GB"));
    QCOMPARE(
        list->topLevelItem(0)->toolTip(0),
        QStringLiteral("/media/someone/1234-ABCD-a-rather-long-card-name\nvfat · 7.4 GB · 남은 공간 3.1 GB"));
    QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("Local Disk · 250 GB"));
    QVERIFY(list->topLevelItem(1)->toolTip(0).endsWith(QStringLiteral("\n이 컴퓨터의 디스크")));
    const auto image = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
    // The drive icons come once the window has been painted.
    QTRY_VERIFY2_WITH_TIMEOUT(!list->topLevelItem(1)->icon(0).isNull(), "the drives got no icons", 5000);
    QCOMPARE(image(list->topLevelItem(0)->icon(0)), image(w.style()->standardIcon(QStyle::SP_DriveFDIcon)));
    QCOMPARE(image(list->topLevelItem(1)->icon(0)), image(w.style()->standardIcon(QStyle::SP_DriveHDIcon)));

    // The chosen-drive line shows the long mount point whole.
    ModalDriver driver;
    PickTrip(w, 1);
    PickId(w.VehicleList(), 2);
    PickId(w.NavigationList(), 0);
    PickDrive(w, 0);
    QCOMPARE(w.DriveLabel()->text().remove(u'\n'), w.DriveLabel()->toolTip().remove(u'\n'));
    for (const QString& line : w.DriveLabel()->text().split(u'\n')) {
        QVERIFY2(w.DriveLabel()->fontMetrics().horizontalAdvance(line) <= w.DriveLabel()->width(),
                 qPrintable(line));
    }

    // Installing onto the computer's own disk asks first, naming it; "No" installs nothing.
    PickDrive(w, 1);
    QVERIFY(w.InstallButton()->isEnabled());
    QTest::mouseClick(w.InstallButton(), Qt::LeftButton);
    QCOMPARE(driver.messages.size(), std::size_t{1});
    QCOMPARE(driver.messages[0].text, norvel::OwnVolumeQuestion(w.Controller().Drives()[1]));
    QVERIFY(driver.messages[0].text.contains(QString::fromStdString(disk.path().string())));
    QVERIFY(driver.messages[0].text.contains(QStringLiteral("Local Disk · 250 GB")));
    QVERIFY2(driver.messages[0].buttons.filter(QStringLiteral("아니요")).size() == 1,
             qPrintable(driver.messages[0].buttons.join(u'|')));
    QVERIFY(!driver.modalClasses.contains(QStringLiteral("norvel::InstallProgressDlg")));
    QVERIFY(!std::filesystem::exists(disk.path() / "IBox"));
}

void NorvelSetupDlgTest::ProgressTexts() {
    constexpr std::uint64_t kMB = 1ull << 20;
    const struct {
        std::uint64_t done;
        std::uint64_t planned;
        double seconds;
        const char* text;
    } cases[] = {
        {0, 0, 5.0, ""},  // the total is not known yet
        {0, 40 * kMB, 0.0, "0 B / 40.0 MB · 남은 시간 계산 중"},
        {3 * kMB, 40 * kMB, 0.5, "3.0 MB / 40.0 MB · 남은 시간 계산 중"},
        {10 * kMB, 40 * kMB, 5.0, "10.0 MB / 40.0 MB · 초당 2.0 MB · 남은 시간 약 15초"},
        {10 * kMB, 400 * kMB, 4.0, "10.0 MB / 400 MB · 초당 2.5 MB · 남은 시간 약 2분 36초"},
        {1 * kMB, 4000 * kMB, 1.0, "1.0 MB / 3.9 GB · 초당 1.0 MB · 남은 시간 약 1시간 6분"},
        {40 * kMB, 40 * kMB, 8.0, "40.0 MB / 40.0 MB · 초당 5.0 MB"},
        {50 * kMB, 40 * kMB, 8.0, "40.0 MB / 40.0 MB · 초당 5.0 MB"},  // never beyond the total
    };
    for (const auto& c : cases) {
        QCOMPARE(norvel::ProgressAmountText(c.done, c.planned, c.seconds), QString::fromUtf8(c.text));
    }
    // The step line of each of the engine's stages; a stage it does not know reads as installing.
    const struct {
        norvel::InstallStage stage;
        const char* text;
    } steps[] = {
        {norvel::InstallStage::kLaunchers, "실행 프로그램을 설치하는 중..."},
        {norvel::InstallStage::kFolders, "메모리 카드의 폴더를 준비하는 중..."},
        {norvel::InstallStage::kFiles, "트립 파일을 복사하는 중..."},
        {norvel::InstallStage::kFlush, "메모리 카드에 기록을 마치는 중..."},
        {norvel::InstallStage::kVerify, "메모리 카드에 기록된 파일을 확인하는 중..."},
        {static_cast<norvel::InstallStage>(99), "설치하는 중..."},
    };
    for (const auto& step : steps) {
        QCOMPARE(norvel::StageCaption(step.stage), QString::fromUtf8(step.text));
    }
    // File names relative to the card, whether the engine reports them absolute or relative.
    const std::filesystem::path root = "/media/u/NAVI/";
    QCOMPARE(norvel::CardFileText("/media/u/NAVI/IBox/TRIP/Trip.ini", root),
             QStringLiteral("IBox/TRIP/Trip.ini"));
    QCOMPARE(norvel::CardFileText("IBox/TRIP/Trip.ini", root), QStringLiteral("IBox/TRIP/Trip.ini"));
    QCOMPARE(norvel::CardFileText("/media/u/NAVI2/x.dll", root), QStringLiteral("/media/u/NAVI2/x.dll"));
    QCOMPARE(norvel::CardFileText("", root), QString());

    // The window itself: the card-relative name, the amount and the bar from one report.
    norvel::InstallProgressDlg dialog;
    dialog.SetDriveRoot(root);
    dialog.show();
    QCOMPARE(dialog.StepText(), QStringLiteral("설치하는 중..."));
    dialog.ShowProgress(norvel::InstallStage::kFiles,
                        QStringLiteral("/media/u/NAVI/IBox/TRIP/TripPlayer.exe"), 10 * kMB, 40 * kMB);
    QCOMPARE(dialog.StepText(), QStringLiteral("트립 파일을 복사하는 중..."));
    QCOMPARE(dialog.FileText(), QStringLiteral("IBox/TRIP/TripPlayer.exe"));
    QVERIFY2(dialog.AmountText().startsWith(QStringLiteral("10.0 MB / 40.0 MB · ")),
             qPrintable(dialog.AmountText()));
    QCOMPARE(dialog.Bar()->value(), 250);
    // NORVEL_GUI_DUMP=FOLDER keeps a picture of it.
    if (qEnvironmentVariableIsSet("NORVEL_GUI_DUMP")) {
        dialog.grab().save(qEnvironmentVariable("NORVEL_GUI_DUMP") + QStringLiteral("/progress.png"));
    }
}

void NorvelSetupDlgTest::WindowFitsTheScreen_data() {
    QTest::addColumn<QSize>("screenArea");
    QTest::addColumn<bool>("scaled");
    QTest::addColumn<bool>("withoutData");
    QTest::newRow("1366x768 with a 32 px panel") << QSize(1366, 768 - 32) << true << false;
    QTest::newRow("1366x768, the Data line shown") << QSize(1366, 768 - 32) << true << true;
    QTest::newRow("2560x1440 at scale factor 2") << QSize(2560 / 2, 1440 / 2) << true << false;
    QTest::newRow("1920x1080 with a panel") << QSize(1920, 1080 - 40) << false << false;
}

void NorvelSetupDlgTest::WindowFitsTheScreen() {
    QFETCH(QSize, screenArea);
    QFETCH(bool, scaled);
    QFETCH(bool, withoutData);
    // Without a Data folder the window grows by the line that says where the vendor's Data goes.
    TempDir empty("norvel-gui-fit");
    const std::filesystem::path appFolder = withoutData ? empty.path() : std::filesystem::path();
    Fixture reference({MakeVolume("/media/u/NAVI", "NAVI")}, {}, QSize(4000, 4000));
    Fixture f({MakeVolume("/media/u/NAVI", "NAVI")}, appFolder, screenArea);
    TestWindow& w = *f.window;
    QTRY_VERIFY2_WITH_TIMEOUT(w.DataChecked(), "the Data folder's check did not end", 5000);
    QCOMPARE(w.DataLine()->isVisible(), withoutData);
    const QSize full = reference.window->size();

    // The window with its frame fits, and shrinks only when it must.
    const QSize framed = w.size() + norvel::kWindowFrameAllowance;
    QVERIFY2(framed.width() <= screenArea.width() && framed.height() <= screenArea.height(),
             qPrintable(QStringLiteral("%1x%2").arg(framed.width()).arg(framed.height())));
    QCOMPARE(w.size() != full, scaled);
    // Shrunk as a whole: the same proportions, every text still whole, the buttons on screen.
    const double ratio = static_cast<double>(w.width()) / w.height();
    const double fullRatio = static_cast<double>(full.width()) / full.height();
    QVERIFY2(withoutData || std::abs(ratio - fullRatio) < 0.03 * fullRatio,
             qPrintable(QString::number(ratio)));
    QVERIFY(w.font().pointSizeF() <= reference.window->font().pointSizeF());
    for (QWidget* child : w.findChildren<QWidget*>()) {
        QCOMPARE(child->font().pointSizeF(), w.font().pointSizeF());
    }
    CheckTextsFitAndNothingOverlaps(w);
    QVERIFY(w.rect().contains(w.ExitButton()->geometry()));
    QVERIFY(w.rect().contains(w.InstallButton()->geometry()));
}

// Folder names are bytes: one that is not UTF-8 ("café" in Latin-1) is the folder it names, as
// norvel-cli takes it; a folder that is not there, or an unknown option, is refused.
void NorvelSetupDlgTest::FolderArgumentsAreTakenAsBytes() {
    TempDir dir("norvel-window-args");
    const std::filesystem::path latin1 = dir.path() / "caf\xE9";
    std::filesystem::create_directories(latin1);
    const auto parse = [](std::vector<std::string> args, norvel::WindowOptions& options) {
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        return norvel::ParseWindowArguments(static_cast<int>(argv.size()), argv.data(), options);
    };

    norvel::WindowOptions options;
    const auto problem =
        parse({"norvel-setup", "--card", latin1.string(), "--app-folder", latin1.string()}, options);
    QVERIFY2(!problem, problem.value_or("").c_str());
    QCOMPARE(options.cardFolders, std::vector<std::filesystem::path>{latin1});
    QCOMPARE(options.appFolder, latin1);

    norvel::WindowOptions refused;
    QVERIFY(parse({"norvel-setup", "--card", (dir.path() / "missing").string()}, refused));
    QVERIFY(parse({"norvel-setup", "--cards", latin1.string()}, refused));
}

QTEST_MAIN(NorvelSetupDlgTest)
#include "NorvelSetupDlgTest.moc"
