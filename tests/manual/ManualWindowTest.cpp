// The manual as the main window opens it: from its manual button and after a successful
// installation, for the window's selection and with the program folder's product site.
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include "app/qt/CNorvelSetupDlg.h"
#include "catalogue/Catalogue.h"
#include "manual/CHelpDlg.h"
#include "tests/gui/ComboPick.h"
#include "tests/gui/ModalDriver.h"
#include "tests/support/TestSupport.h"
#include "ui/CComboBoxSuper.h"

using namespace norvel;
using norvel::test::ModalDriver;
using norvel::test::PickId;
using norvel::test::TempDir;

namespace {

// Offers the window a single removable volume rooted in a temporary folder, so the test depends on
// no real drive and the installation writes there.
class OneVolume : public VolumeSource {
  public:
    explicit OneVolume(const std::filesystem::path& root) {
        volume_.rootPath = root.string() + "/";
        volume_.label = "NAVI";
        volume_.typeText = "Removable Disk";
        volume_.removable = true;
        volume_.displayName = VolumeDisplayName(volume_.label, 0);
    }
    std::vector<Volume> Volumes() const override { return {volume_}; }

  private:
    Volume volume_;
};

// What the manual dialog showed when it opened.
struct SeenManual {
    ManualSelection selection;
    std::string productPage;
};

}  // namespace

class ManualWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void manualButtonAndSuccessfulInstallOpenTheManual();
};

void ManualWindowTest::manualButtonAndSuccessfulInstallOpenTheManual() {
    TempDir card("norvel-manual-card");
    TempDir config("norvel-manual-config");
    // Points the user settings at an empty folder, so those of the account running the test cannot
    // change the result. The folders are declared before the window and therefore outlive it.
    test::ScopedEnv noUserSettings("XDG_CONFIG_HOME", config.path().string());
    TempDir app("norvel-manual-app");
    std::filesystem::copy(test::SmallSampleAppFolder(), app.path(), std::filesystem::copy_options::recursive);
    // Has to be in place before the window is built on this folder; the page address checked below
    // starts with this base.
    test::WriteFile(app / "NorvelSetup.ini", "[Settings]\r\nProductSiteBase=http://127.0.0.1:9\r\n");

    WindowOptions options;
    options.appFolder = app.path();
    options.volumes = std::make_shared<OneVolume>(card.path());
    options.watchMounts = false;
    options.now = 1464739200;
    CNorvelSetupDlg window(options);
    window.OnInitDialog();
    window.show();

    // Trip type 4, vehicle 75 (class 0x80), navigation 0.
    window.TripTypeList()->setCurrentIndex(*FindRowById(TripTypes(), 4));
    // Qt sends activated only for a user's choice, not for setCurrentIndex, so the signal is
    // emitted by hand to make the window react.
    emit window.TripTypeList()->activated(*FindRowById(TripTypes(), 4));
    PickId(window.VehicleList(), 75);
    PickId(window.NavigationList(), 0);
    window.DriveList()->setCurrentItem(window.DriveList()->topLevelItem(0));

    ModalDriver driver;
    std::vector<SeenManual> seen;
    // Records the manual's state before accepting it, since the dialog must close for the test to
    // go on. Other modals, such as the result box, fail the cast and are not counted.
    driver.onModal = [&seen](QWidget* modal) {
        if (auto* manual = qobject_cast<CHelpDlg*>(modal)) {
            seen.push_back({manual->Selection(), manual->ProductPageAddress()});
            manual->accept();
        }
    };

    QVERIFY(window.ManualButton()->isEnabled());
    QTest::mouseClick(window.ManualButton(), Qt::LeftButton);
    QCOMPARE(seen.size(), std::size_t{1});
    QCOMPARE(seen[0].selection.tripTypeId, 4);
    QCOMPARE(seen[0].selection.vehicleId, 75);
    QCOMPARE(seen[0].selection.navigationId, 0);
    QCOMPARE(Bit(seen[0].selection.vehicleClass), 0x80u);
    // Trip 4, class 0x80 and vehicle 75 lead to page {11, 4}, joined here to the base from the
    // settings file.
    QCOMPARE(QString::fromStdString(seen[0].productPage),
             QString::fromStdString(ProductPageUrl("http://127.0.0.1:9", ProductPage{11, 4})));

    // After the result box of a successful installation, the manual opens once more.
    QTest::mouseClick(window.InstallButton(), Qt::LeftButton);
    // Keeps the event loop running for up to three seconds, so the manual need not be open when
    // the click returns.
    QTRY_VERIFY2_WITH_TIMEOUT(seen.size() == 2, "the manual did not open after the installation", 3000);
    QCOMPARE(driver.messages.size(), std::size_t{1});
    QCOMPARE(driver.messages[0].text, QStringLiteral("정상적으로 설치가 되었습니다."));
    QCOMPARE(seen[1].selection.vehicleId, 75);
    // The manual being the last modal shows that it came after the result box, not before it.
    QCOMPARE(driver.modalClasses.last(), QStringLiteral("norvel::CHelpDlg"));
}

QTEST_MAIN(ManualWindowTest)
#include "ManualWindowTest.moc"
