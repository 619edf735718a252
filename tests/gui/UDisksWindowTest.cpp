// The window against a real UDisks2 on a private system bus: a card nobody opened is listed as such,
// choosing it mounts it, "카드 꺼내기" refuses a busy card and then removes it, and a card attached
// again comes back through the service's announcements alone. Skipped where the machine cannot run
// the service (no root, no udev, no loop devices).
#include <fcntl.h>
#include <unistd.h>

#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

#include "app/qt/CNorvelSetupDlg.h"
#include "app/qt/InstallProgressDlg.h"
#include "catalogue/Catalogue.h"
#include "tests/gui/ComboPick.h"
#include "tests/gui/ModalDriver.h"
#include "tests/support/DiskService.h"
#include "tests/support/TestSupport.h"

using norvel::CNorvelSetupDlg;

class UDisksWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void OpensAndRemovesTheCard();
    void AsksBeforeRepairingTheCard();
};

namespace {

// The row of the list whose text starts with `label`, -1 when none does.
int RowOf(QTreeWidget* list, const QString& label) {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0).startsWith(label + QStringLiteral(" · "))) {
            return i;
        }
    }
    return -1;
}

// The window as these tests open it: the sample program folder, a fixed clock and screen.
norvel::WindowOptions SampleWindowOptions() {
    norvel::WindowOptions options;
    options.appFolder = norvel::test::SmallSampleAppFolder();
    options.now = 1464739200;
    options.screenArea = QSize(1920, 1040);
    return options;
}

class TestWindow : public CNorvelSetupDlg {
  public:
    using CNorvelSetupDlg::CNorvelSetupDlg;

  protected:
    void OpenInstallationManual() override {}
};

}  // namespace

void UDisksWindowTest::OpensAndRemovesTheCard() {
    norvel::test::DiskService service;
    if (const std::string why = service.Start(); !why.empty()) {
        QSKIP(qPrintable(QStringLiteral("UDisks2: ") + QString::fromStdString(why)));
    }
    std::string why;
    const std::string device = service.AddCard("NAVI", why);
    QVERIFY2(!device.empty(), why.c_str());

    TestWindow w(SampleWindowOptions());
    w.OnInitDialog();
    w.show();
    norvel::test::ModalDriver driver;
    QTreeWidget* list = w.DriveList();

    int row = RowOf(list, QStringLiteral("NAVI"));
    QVERIFY(row >= 0);
    QCOMPARE(list->topLevelItem(row)->text(0), QStringLiteral("NAVI · 64.0 MB (열지 않음)"));
    QVERIFY(!w.EjectButton()->isEnabled());  // nothing chosen yet

    // Choosing it opens it; the list then shows it like any mounted card. (A trip type first, so
    // that the choice of the drive asks nothing.)
    w.OnTripTypeChanged(0);
    list->setCurrentItem(list->topLevelItem(row));
    QTRY_VERIFY_WITH_TIMEOUT(!w.DiskJobRunning(), 30000);
    QVERIFY2(driver.messages.empty(),
             qPrintable(driver.messages.empty() ? QString()
                                                : driver.messages[0].text + driver.messages[0].details));
    const std::optional<std::string> root = w.Controller().ChosenRoot();
    QVERIFY(root.has_value());
    row = RowOf(list, QStringLiteral("NAVI"));
    QVERIFY(row >= 0);
    QVERIFY(!list->topLevelItem(row)->text(0).contains(QStringLiteral("열지 않음")));
    QCOMPARE(list->topLevelItem(row)->text(1).toStdString(), *root);
    QVERIFY(w.EjectButton()->isEnabled());

    // A card in use stays where it is, and the user is told why.
    const int open = ::open((*root + "in-use.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    QVERIFY(open >= 0);
    QTest::mouseClick(w.EjectButton(), Qt::LeftButton);
    QVERIFY(w.DiskJobRunning());
    QVERIFY(!w.EjectButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!w.DiskJobRunning() && !driver.messages.empty(), 30000);
    QVERIFY2(driver.messages[0].text.contains(QStringLiteral("사용하고 있어서")),
             qPrintable(driver.messages[0].text));
    QVERIFY2(driver.messages[0].details.contains(QStringLiteral("Unmount")),
             qPrintable(driver.messages[0].details));
    QVERIFY(norvel::test::DiskService::Attached(service.ImageOf("NAVI")));
    QCOMPARE(w.Controller().ChosenRoot(), root);

    ::close(open);
    QTest::mouseClick(w.EjectButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.DiskJobRunning(), 30000);
    QCOMPARE(driver.messages.size(), std::size_t{1});
    QVERIFY(!norvel::test::DiskService::Attached(service.ImageOf("NAVI")));
    QCOMPARE(w.DriveLabel()->text(), QStringLiteral("이제 카드를 꺼내도 됩니다."));
    QCOMPARE(w.Controller().Window().driveRow, -1);
    QVERIFY(!w.EjectButton()->isEnabled());
    // The service may tell of the detached loop device only after the list was refilled.
    QTRY_COMPARE_WITH_TIMEOUT(RowOf(list, QStringLiteral("NAVI")), -1, 15000);
    QCOMPARE(w.DriveLabel()->text(), QStringLiteral("이제 카드를 꺼내도 됩니다."));

    // The card put back in: nothing is mounted, so only the service's announcement tells the window.
    QVERIFY(!service.AttachAgain(service.ImageOf("NAVI")).empty());
    QTRY_VERIFY_WITH_TIMEOUT(RowOf(list, QStringLiteral("NAVI")) >= 0, 15000);
    QVERIFY(list->topLevelItem(RowOf(list, QStringLiteral("NAVI")))
                ->text(0)
                .endsWith(QStringLiteral("(열지 않음)")));
}

namespace {

// Answers the repair question with the button of `answer` and confirms every other message box,
// noting what each showed and what the progress window showed behind the question.
class QuestionDriver : public QObject {
  public:
    QString answer;
    int questions = 0;
    QString stepBehind;      // the progress window's step line while the question was asked
    bool barMoving = false;  // its bar ran without an end while the question was asked
    QStringList questionButtons;
    QString result;
    QString details;

    QuestionDriver() {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start();
    }

  private:
    void Poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || box == last_) {
            return;
        }
        last_ = box;
        if (box->text() != norvel::RepairQuestionText()) {
            result = box->text();
            details = box->detailedText();
            QTimer::singleShot(0, box, [box] { box->accept(); });
            return;
        }
        ++questions;
        if (auto* progress = qobject_cast<norvel::InstallProgressDlg*>(box->parentWidget())) {
            stepBehind = progress->StepText();
            barMoving = progress->Bar()->maximum() == 0;
        }
        questionButtons.clear();
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            questionButtons << button->text();
            if (button->text() == answer) {
                chosen = button;
            }
        }
        if (chosen != nullptr) {
            QTimer::singleShot(0, chosen, [chosen] { QTest::mouseClick(chosen, Qt::LeftButton); });
        }
    }

    QTimer timer_;
    QPointer<QWidget> last_;
};

}  // namespace

namespace {

// Where the service has `device` mounted now; empty when nowhere.
std::string MountPointOf(const std::string& device) {
    std::vector<norvel::UDisksBlock> blocks;
    norvel::QueryUDisksBlocks(blocks);
    for (const norvel::UDisksBlock& b : blocks) {
        if (b.device == device && !b.mountPoints.empty()) {
            return b.mountPoints.front();
        }
    }
    return {};
}

bool MountAsTheDesktop(norvel::test::DiskService& service, const std::string& device) {
    return norvel::test::RunProcess(norvel::test::FindProgram("udisksctl"),
                                    {"mount", "--no-user-interaction", "-b", device})
                   .exitCode == 0 &&
           service.WaitFor(device, true);
}

bool UnmountAsTheDesktop(const std::string& device) {
    return norvel::test::RunProcess(norvel::test::FindProgram("udisksctl"),
                                    {"unmount", "--no-user-interaction", "-b", device})
               .exitCode == 0;
}

}  // namespace

void UDisksWindowTest::AsksBeforeRepairingTheCard() {
    norvel::test::DiskService service;
    if (const std::string why = service.Start(); !why.empty()) {
        QSKIP(qPrintable(QStringLiteral("UDisks2: ") + QString::fromStdString(why)));
    }
    std::string why;
    const std::string device = service.AddCard("NAVI", why);
    QVERIFY2(!device.empty(), why.c_str());
    // A card with the user's maps, damaged in the car, that the desktop mounted.
    const std::string maps(300000, 'm');
    QVERIFY(MountAsTheDesktop(service, device));
    norvel::test::WriteFile(std::filesystem::path(MountPointOf(device)) / "maps/road.dat", maps);
    QVERIFY(UnmountAsTheDesktop(device));
    QCOMPARE(QString::fromStdString(norvel::test::DiskService::FreeFirstBlock(device, "/maps/road.dat")),
             QString());
    QVERIFY(MountAsTheDesktop(service, device));

    TestWindow w(SampleWindowOptions());
    w.OnInitDialog();
    w.show();
    QTreeWidget* list = w.DriveList();
    const auto choose = [&] {
        QTRY_VERIFY_WITH_TIMEOUT(RowOf(list, QStringLiteral("NAVI")) >= 0 && !w.DiskJobRunning(), 15000);
        // A trip type first, so that the choice of the drive asks nothing.
        w.OnTripTypeChanged(*norvel::FindRowById(norvel::TripTypes(), 1));
        list->setCurrentItem(list->topLevelItem(RowOf(list, QStringLiteral("NAVI"))));
        norvel::test::PickId(w.VehicleList(), 2);
        norvel::test::PickId(w.NavigationList(), 0);
        QVERIFY(w.InstallButton()->isEnabled());
    };
    choose();
    const std::map<std::string, std::string> before = norvel::test::FileTree(MountPointOf(device));

    // 아니요: nothing is written, and the card is mounted again as it was.
    {
        QuestionDriver driver;
        driver.answer = QStringLiteral("아니요");
        QTest::mouseClick(w.InstallButton(), Qt::LeftButton);
        QCOMPARE(driver.questions, 1);
        QCOMPARE(driver.questionButtons, (QStringList{QStringLiteral("예"), QStringLiteral("아니요")}));
        QCOMPARE(driver.stepBehind, norvel::StageCaption(norvel::InstallStage::kCheck));
        QVERIFY(driver.barMoving);
        QVERIFY2(driver.result.contains(QStringLiteral("에러코드 : 37")), qPrintable(driver.result));
        QVERIFY2(driver.details.contains(QStringLiteral("단계: 카드 검사")), qPrintable(driver.details));
        QCOMPARE(w.InstallErrorCode(), 37);
    }
    QVERIFY(service.WaitFor(device, true));
    QCOMPARE(norvel::test::FileTree(MountPointOf(device)), before);

    // 예: repaired, checked again, mounted again and installed.
    choose();
    {
        QuestionDriver driver;
        driver.answer = QStringLiteral("예");
        QTest::mouseClick(w.InstallButton(), Qt::LeftButton);
        QCOMPARE(driver.questions, 1);
        QCOMPARE(driver.result, QStringLiteral("정상적으로 설치가 되었습니다."));
        QVERIFY2(driver.details.contains(QStringLiteral("카드 검사: 오류를 고쳤습니다")),
                 qPrintable(driver.details));
    }
    QVERIFY(service.WaitFor(device, true));
    const std::map<std::string, std::string> tree = norvel::test::FileTree(MountPointOf(device));
    QVERIFY(tree.count("IBox/TRIP/Trip.ini"));
    QCOMPARE(tree.at("maps/road.dat"), maps);
    QVERIFY(UnmountAsTheDesktop(device));
    const norvel::test::ProcessResult fsck =
        norvel::test::RunProcess(norvel::test::FindProgram("e2fsck"), {"-fn", device});
    QVERIFY2(fsck.exitCode == 0, fsck.out.c_str());
}

QTEST_MAIN(UDisksWindowTest)
#include "UDisksWindowTest.moc"
