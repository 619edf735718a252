// The start's online steps meet an installation: what they ask or show, the programs they start and
// the window's end wait until the installation, its result box and its manual are over. The server
// is a real one on 127.0.0.1 that answers slowly; the card is a real folder whose flushes are slowed.
#include <dlfcn.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "HttpTestServer.h"
#include "MinisignTool.h"
#include "app/qt/CNorvelSetupDlg.h"
#include "app/qt/InstallProgressDlg.h"
#include "catalogue/Catalogue.h"
#include "online/Startup.h"
#include "tests/gui/ComboPick.h"
#include "tests/support/TestSupport.h"
#include "tools/SampleData.h"
#include "ui/CComboBoxSuper.h"

namespace fs = std::filesystem;
using norvel::CNorvelSetupDlg;
using norvel::test::PickId;
using norvel::test::TempDir;

namespace {

// How long each flush of the card takes beyond its own time; 0 leaves flushes alone.
std::atomic<int> flushDelayMs{0};

}  // namespace

// The installation engine's flush of a whole card, slowed as a real SD card's is: this definition
// in the test program comes before the C library's.
extern "C" int syncfs(int fd) {
    using Real = int (*)(int);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "syncfs"));
    if (const int ms = flushDelayMs.load(); ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    return real(fd);
}

namespace {

class OneCard : public norvel::VolumeSource {
  public:
    explicit OneCard(const fs::path& root) {
        card_.rootPath = root.string() + "/";
        card_.label = "NAVI";
        card_.typeText = "Removable Disk";
        card_.fsType = "vfat";
        card_.totalBytes = 7'948'206'080ull;
        card_.freeBytes = 3'328'599'654ull;
        card_.removable = true;
        card_.displayName = norvel::VolumeDisplayName(card_.label, card_.totalBytes);
    }
    std::vector<norvel::Volume> Volumes() const override { return {card_}; }

  private:
    norvel::Volume card_;
};

// Everything the user meets, in order: the progress window, message boxes, the manual, the window's
// end; each entry also says whether the started program had run by then. Apart from those, how the
// window's online status line changes while the progress window is up.
class Witness : public QObject {
  public:
    explicit Witness(fs::path startedMark) : mark_(std::move(startedMark)) {
        qApp->installEventFilter(this);
        connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
        poll_.start(5);
    }
    ~Witness() override { qApp->removeEventFilter(this); }

    void Note(const QString& what) {
        log << what + (fs::exists(mark_) ? QStringLiteral(" (program started)") : QString());
    }

    QStringList log;
    QStringList statusLineDuringProgress;
    QPointer<QWidget> window;
    QPointer<QLabel> statusLine;
    std::function<void()> whenProgressHides;
    std::chrono::steady_clock::time_point progressShown;
    std::chrono::milliseconds progressOpen{0};

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (qobject_cast<norvel::InstallProgressDlg*>(watched) != nullptr) {
            if (event->type() == QEvent::Show) {
                progressShown = std::chrono::steady_clock::now();
                progressUp_ = true;
                Note(QStringLiteral("progress shown"));
            } else if (event->type() == QEvent::Hide && progressUp_) {
                NoteStatusLine();
                progressUp_ = false;
                progressOpen = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - progressShown);
                Note(QStringLiteral("progress hidden"));
                if (whenProgressHides) {
                    whenProgressHides();
                }
            }
        } else if (watched == window && event->type() == QEvent::Hide) {
            Note(QStringLiteral("window ended"));
        }
        return false;
    }

  private:
    // Answers each box as it opens: Yes to a question, OK to a message.
    void Poll() {
        NoteStatusLine();
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || box == last_) {
            return;
        }
        last_ = box;
        Note(QStringLiteral("box \"%1\"%2")
                 .arg(box->text(), progressUp_ ? QStringLiteral(" over the progress window") : QString()));
        QAbstractButton* button = box->button(QMessageBox::Yes);
        if (button == nullptr) {
            button = box->button(QMessageBox::Ok);
        }
        QTimer::singleShot(0, button, &QAbstractButton::click);
    }

    void NoteStatusLine() {
        if (!progressUp_ || statusLine == nullptr) {
            return;
        }
        const QString now = statusLine->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden");
        if (statusLineDuringProgress.isEmpty() ? now == QStringLiteral("shown")
                                               : statusLineDuringProgress.back() != now) {
            statusLineDuringProgress << now;
        }
    }

    fs::path mark_;
    QTimer poll_;
    QPointer<QMessageBox> last_;
    bool progressUp_ = false;
};

// A window whose manual only leaves its trace.
class TestWindow : public CNorvelSetupDlg {
  public:
    TestWindow(norvel::WindowOptions options, Witness& witness)
        : CNorvelSetupDlg(std::move(options)), witness_(witness) {}

  protected:
    void OpenInstallationManual() override { witness_.Note(QStringLiteral("manual")); }

  private:
    Witness& witness_;
};

// A program folder ready to install from, whose settings point at a server on 127.0.0.1 that hands
// out a signed updater (an installed copy whose own program is outdated) or installer (a copy that
// was not installed); the program leaves a mark when it runs.
struct Scene {
    TempDir app{"norvel-app"};
    TempDir card{"norvel-card"};
    TempDir keys{"norvel-keys"};
    fs::path mark = keys / "started";
    std::string program = "#!/bin/sh\necho started > '" + mark.string() + "'\n";
    norvel::test::HttpTestServer http;
    std::string base = http.Url("/pub/");
    bool ready = false;

    explicit Scene(bool installedCopy) {
        std::string error;
        if (!norvel::WriteSampleAppFolder(app.path(), norvel::SampleSize::kSmall, error)) {
            qWarning("%s", error.c_str());
            return;
        }
        if (installedCopy) {
            norvel::test::WriteFile(app / "nsetup.ins", "");
        }
        const std::string name = installedCopy ? "norvel-update" : "norvel-install";
        norvel::test::WriteFile(keys / name, program);
        const norvel::test::MinisignKey key(keys.path());
        key.Sign(keys / name);
        http.Serve("/pub/" + name, program);
        http.Serve("/pub/" + name + ".minisig", norvel::test::ReadFile(keys / (name + ".minisig")));
        // Our program is missing from the program folder, so the check fetches the updater.
        http.Serve("/pub/UpdateInfo.cfg", "[MainURL] " + base + " [MainProgram] norvel-setup 99.0.0.0");
        norvel::test::WriteFile(app / "NorvelSetup.ini", "[Settings]\nDownloadBase=" + base +
                                                             "\nUpdatePublicKey=" + key.PublicKey() + "\n");
        ready = true;
    }

    // Serves `file` under the download base so that it takes about `ms` milliseconds to arrive.
    void Slow(const std::string& file, const std::string& body, int ms) {
        http.Serve("/pub/" + file,
                   norvel::test::Reply{200, body, {}, false, ms / static_cast<int>(body.size()) + 1});
    }

    norvel::WindowOptions Options() const {
        norvel::WindowOptions options;
        options.appFolder = app.path();
        options.volumes = std::make_shared<OneCard>(card.path());
        options.watchMounts = false;
        options.now = 1464739200;
        return options;
    }
};

// Chooses what the sample program folder installs onto the card, and shows the window.
void ChooseAndShow(CNorvelSetupDlg& window) {
    QVERIFY(window.OnInitDialog());
    const auto trip = norvel::FindRowById(norvel::TripTypes(), 1);
    QVERIFY(trip.has_value());
    window.TripTypeList()->setCurrentIndex(*trip);
    emit window.TripTypeList()->activated(*trip);
    PickId(window.VehicleList(), 2);
    PickId(window.NavigationList(), 0);
    window.DriveList()->setCurrentItem(window.DriveList()->topLevelItem(0));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, 5000));
    QVERIFY(window.InstallButton()->isEnabled());
}

}  // namespace

class InstallHoldsOnlineStepsTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { flushDelayMs = 0; }

    void onlineStepsWaitForTheInstallation_data() {
        QTest::addColumn<bool>("installedCopy");
        QTest::addColumn<QString>("prompt");
        // The bootstrap's "preparing installer" line asks nothing of the user: it goes on and off
        // while the card is written, when its fetch does, rather than waiting with the questions.
        QTest::addColumn<QStringList>("statusLineDuringInstallation");
        QTest::newRow("update prompt and updater")
            << true << QString::fromUtf8(norvel::kUpdatePromptText) << QStringList();
        QTest::newRow("bootstrap message and installer")
            << false << QString::fromUtf8(norvel::kBootstrapText)
            << QStringList{QStringLiteral("shown"), QStringLiteral("hidden")};
    }

    // Install is pressed as the window appears; the server's answer comes while the card is written.
    void onlineStepsWaitForTheInstallation() {
        QFETCH(bool, installedCopy);
        QFETCH(QString, prompt);
        QFETCH(QStringList, statusLineDuringInstallation);
        Scene scene(installedCopy);
        QVERIFY(scene.ready);
        // About a second for the answer that leads to the question: the installation is under way.
        if (installedCopy) {
            scene.Slow("UpdateInfo.cfg", "[MainURL] " + scene.base + " [MainProgram] norvel-setup 99.0.0.0",
                       1000);
        } else {
            scene.Slow("norvel-install", scene.program, 1000);
        }
        Witness witness(scene.mark);
        // The premise: the program and its signature had been fetched, so the question or message was
        // due, while the card was still written.
        bool dueDuringInstallation = false;
        witness.whenProgressHides = [&] {
            const std::string name = installedCopy ? "/pub/norvel-update" : "/pub/norvel-install";
            const std::vector<std::string> paths = scene.http.Paths();
            dueDuringInstallation = std::count(paths.begin(), paths.end(), name) == 1 &&
                                    std::count(paths.begin(), paths.end(), name + ".minisig") == 1;
        };
        TestWindow window(scene.Options(), witness);
        witness.window = &window;
        witness.statusLine = window.OnlineStatusLine();
        ChooseAndShow(window);

        flushDelayMs = 1000;
        QTest::mouseClick(window.InstallButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(scene.mark), 5000);

        QVERIFY2(dueDuringInstallation,
                 qPrintable(
                     QStringLiteral("the online steps were not done fetching within the installation's %1 ms")
                         .arg(witness.progressOpen.count())));
        QVERIFY(fs::is_regular_file(scene.card / "IBox/TRIP/Trip.ini"));
        const QStringList expected{
            QStringLiteral("progress shown"),
            QStringLiteral("progress hidden"),
            QStringLiteral("box \"정상적으로 설치가 되었습니다.\""),
            QStringLiteral("manual"),
            QStringLiteral("box \"%1\"").arg(prompt),
        };
        QCOMPARE(witness.log.mid(0, expected.size()), expected);
        QCOMPARE(witness.statusLineDuringProgress, statusLineDuringInstallation);
        // The program may or may not have got as far as its mark when the window ends.
        QCOMPARE(witness.log.size(), expected.size() + 1);
        QVERIFY(witness.log.back().startsWith(QStringLiteral("window ended")));
        QCOMPARE(window.result(), int(QDialog::Accepted));
    }

    // After a Yes the updater runs while the notice board still loads: the window, about to end, starts
    // no installation in the meantime.
    void noInstallationOnceTheUpdaterRuns() {
        Scene scene(true);
        QVERIFY(scene.ready);
        scene.Slow("NoticeInfo.cfg", "[NoticeText] 1 " + std::string(40, 'x') + "\n", 2000);
        Witness witness(scene.mark);
        TestWindow window(scene.Options(), witness);
        witness.window = &window;
        ChooseAndShow(window);

        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(scene.mark), 5000);
        QVERIFY2(window.isVisible(), "the notice board came too soon for this test");
        QVERIFY(!window.InstallButton()->isEnabled());
        window.OnInstall();
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 10000);
        QCOMPARE(witness.log.filter(QStringLiteral("progress")), QStringList());
        QVERIFY(!fs::exists(scene.card / "IBox"));
    }
};

QTEST_MAIN(InstallHoldsOnlineStepsTest)
#include "InstallHoldsOnlineStepsTest.moc"
