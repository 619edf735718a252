// The window against a real UDisks2 on a private system bus: a card nobody opened is listed as such,
// choosing it mounts it, "카드 꺼내기" refuses a busy card and then removes it, and a card attached
// again comes back through the service's announcements alone. Skipped where the machine cannot run
// the service (no root, no udev, no loop devices).
#include <fcntl.h>
#include <unistd.h>

#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

#include "app/qt/CNorvelSetupDlg.h"
#include "tests/gui/ModalDriver.h"
#include "tests/support/DiskService.h"
#include "tests/support/TestSupport.h"

using norvel::CNorvelSetupDlg;

class UDisksWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void OpensAndRemovesTheCard();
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

    norvel::WindowOptions options;
    options.appFolder = norvel::test::SmallSampleAppFolder();
    options.now = 1464739200;
    options.screenArea = QSize(1920, 1040);
    TestWindow w(options);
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

QTEST_MAIN(UDisksWindowTest)
#include "UDisksWindowTest.moc"
