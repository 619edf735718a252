// The window's start against the demo vendor server on 127.0.0.1: the notice board it paints and the
// links it opens, the update prompt and the updater's signature check, and a start with the server
// gone.
#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegion>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <filesystem>
#include <memory>
#include <string>

#include "HttpTestServer.h"
#include "app/qt/CNorvelSetupDlg.h"
#include "online/Startup.h"
#include "tests/support/TestSupport.h"
#include "ui/CComboBoxSuper.h"
#include "ui/CHyperLink.h"

using norvel::CNorvelSetupDlg;
using norvel::test::TempDir;
namespace fs = std::filesystem;

namespace {

const char* const kServerLines[5] = {"Norvel 2.0 차량 데이터 업데이트 안내", "새 내비게이션 기기 지원 목록",
                                     "스티어링 휠 버튼 키트 설치 방법", "자주 묻는 질문",
                                     "고객 지원 센터 운영 시간 안내"};

// The demo vendor server as a child process, listening on a free port of 127.0.0.1.
class DemoServer {
  public:
    explicit DemoServer(const QStringList& flags = {}) {
        const QString portFile = QString::fromStdString((dir_ / "port").string());
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start(
            QStringLiteral(NORVEL_DEMO_SERVER),
            QStringList{"--files", QStringLiteral(NORVEL_DEMO_FILES), "--port-file", portFile} + flags);
        QFile file(portFile);
        for (int i = 0; i < 200 && port_ == 0; ++i) {
            QTest::qWait(25);
            if (file.open(QIODevice::ReadOnly)) {
                port_ = file.readAll().trimmed().toInt();
                file.close();
            }
        }
    }
    ~DemoServer() { Stop(); }
    void Stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            process_.waitForFinished(5000);
        }
    }
    int Port() const { return port_; }
    std::string Base() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/publist/VOL1/pub/norvel/";
    }
    QString Page(const QString& name) const {
        return QStringLiteral("http://127.0.0.1:%1/page/%2").arg(port_).arg(name);
    }

  private:
    TempDir dir_{"norvel-demo"};
    QProcess process_;
    int port_ = 0;
};

// Answers the start's message boxes: Yes or No to a question, OK to a message; records their texts.
class BoxAnswerer : public QObject {
  public:
    explicit BoxAnswerer(bool yes) : yes_(yes) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || box == last_) {
                return;
            }
            last_ = box;
            texts << box->text();
            captions << box->windowTitle();
            QAbstractButton* button = box->button(yes_ ? QMessageBox::Yes : QMessageBox::No);
            if (button == nullptr) {
                button = box->button(QMessageBox::Ok);
            }
            QTimer::singleShot(0, button, &QAbstractButton::click);
        });
        timer_.start(5);
    }
    QStringList texts;
    QStringList captions;

  private:
    bool yes_;
    QTimer timer_;
    // Guarded: the next box may well be made at the address of the one just closed.
    QPointer<QMessageBox> last_;
};

// No mounted volumes: the drive list plays no part here.
class NoVolumes : public norvel::VolumeSource {
  public:
    std::vector<norvel::Volume> Volumes() const override { return {}; }
};

// Receives what the window asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    void Open(const QUrl& url) { opened << url; }
};

}  // namespace

class OnlineWindowTest : public QObject {
    Q_OBJECT

  private:
    TempDir config_{"norvel-config"};
    TempDir app_{"norvel-app"};

    // A program folder of an installed copy whose settings point at `base`.
    void PointAppFolderAt(const std::string& base) {
        // demo.pub: a comment line, then the key's base64 line.
        const QStringList pub =
            QString::fromStdString(norvel::test::ReadFile(fs::path(NORVEL_DEMO_FILES) / "demo.pub"))
                .split(QLatin1Char('\n'));
        const std::string keyLine = pub.size() > 1 ? pub[1].trimmed().toStdString() : std::string();
        norvel::test::WriteFile(app_ / "NorvelSetup.ini",
                                "[Settings]\nDownloadBase=" + base + "\nUpdatePublicKey=" + keyLine + "\n");
        norvel::test::WriteFile(app_ / "nsetup.ins", "");
        // The update check reads the version of the program folder's norvel-setup.
        fs::create_symlink(NORVEL_SETUP, app_ / "norvel-setup");
    }

    // Shows the window; with `waitForOnline`, also waits until the online steps have ended.
    norvel::WindowOptions Options() const {
        norvel::WindowOptions options;
        options.appFolder = app_.path();
        options.volumes = std::make_shared<NoVolumes>();
        options.watchMounts = false;
        // Room for the whole template: the window keeps its default scale.
        options.screenArea = QSize(1920, 1040);
        return options;
    }

    std::unique_ptr<CNorvelSetupDlg> StartWindow(bool* started, bool waitForOnline = true) {
        auto window = std::make_unique<CNorvelSetupDlg>(Options());
        *started = window->OnInitDialog();
        if (!*started) {
            return window;
        }
        QSignalSpy finished(window.get(), &CNorvelSetupDlg::OnlineStepsFinished);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get(), 5000)) {
            qWarning("the window did not appear within 5 s");
            *started = false;
        }
        if (waitForOnline && finished.isEmpty() && !finished.wait(10000)) {
            qWarning("the online steps did not end within 10 s");
            *started = false;
        }
        return window;
    }

    // True when the window's pixels inside every tile differ from its plain background.
    static bool TilesPainted(CNorvelSetupDlg& window) {
        const QImage shot = window.grab().toImage();
        const QColor background = window.palette().color(QPalette::Window);
        for (int i = 0; i < 9; ++i) {
            const QRect r = window.Tile(i)->geometry();
            if (r.width() < 10 || r.height() < 10 || shot.pixelColor(r.center()) == background) {
                return false;
            }
        }
        return true;
    }

  private slots:
    void initTestCase() {
        // The user's own settings must not reach these starts.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config_.path().string()));
    }

    void init() {
        fs::remove_all(app_.path());
        fs::create_directories(app_.path());
    }

    void noticeBoardFilledFromTheServer() {
        DemoServer server;
        QVERIFY(server.Port() > 0);
        PointAppFolderAt(server.Base());
        BoxAnswerer answerer(false);
        bool started = false;
        auto window = StartWindow(&started);
        QVERIFY(started);
        QCOMPARE(answerer.texts, QStringList());
        QVERIFY(TilesPainted(*window));
        // The demo's pictures are the template's cells at the window's scale: the tiles cover the
        // area above the line edge to edge, once, in the template's columns and rows.
        const CNorvelSetupDlg unpainted(Options());
        const QRect area(0, 0, window->width(), window->NoticeLine()->geometry().top());
        QRegion covered;
        long long sum = 0;
        for (int i = 0; i < 9; ++i) {
            const QRect tile = window->Tile(i)->geometry();
            const QRect cell = unpainted.Tile(i)->geometry();
            QVERIFY2(area.contains(tile), qPrintable(QStringLiteral("tile %1 leaves the area").arg(i + 1)));
            QCOMPARE(tile.x(), cell.x());
            if (i < 6) {
                QCOMPARE(tile.y(), cell.y());
            }
            covered += tile;
            sum += static_cast<long long>(tile.width()) * tile.height();
        }
        QCOMPARE(covered, QRegion(area));
        QCOMPARE(sum, static_cast<long long>(area.width()) * area.height());
        for (int i = 0; i < 5; ++i) {
            norvel::CHyperLink* label = window->HyperLinkLabel(i);
            QVERIFY(label->isVisible());
            // The value as the file has it, after its separating blank and with its line end.
            QCOMPARE(label->text().trimmed(), QString::fromUtf8(kServerLines[i]));
            QCOMPARE(label->LinkTarget().trimmed(), server.Page(QStringLiteral("text%1").arg(i + 1)));
        }
        QVERIFY(window->NoticeLine()->isVisible());

        // A click on a tile or a text line asks the desktop to open its page.
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "Open");
        QTest::mouseClick(window->Tile(4), Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseClick(window->HyperLinkLabel(2), Qt::LeftButton, {}, QPoint(3, 3));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QCOMPARE(catcher.opened, (QList<QUrl>{QUrl(server.Page(QStringLiteral("tile5"))),
                                              QUrl(server.Page(QStringLiteral("text3")))}));
        QVERIFY(!window->NoticePlaceholderShown());
    }

    void keyboardReachesAndOpensTilesAndTextLines() {
        DemoServer server;
        QVERIFY(server.Port() > 0);
        PointAppFolderAt(server.Base());
        BoxAnswerer answerer(false);
        bool started = false;
        auto window = StartWindow(&started);
        QVERIFY(started);
        QVERIFY(TilesPainted(*window));
        window->activateWindow();

        // Tab walks the nine tiles, the five text lines, then the drive list.
        QList<QWidget*> expected;
        for (int i = 0; i < 9; ++i) {
            expected << window->Tile(i);
        }
        for (int i = 0; i < 5; ++i) {
            expected << window->HyperLinkLabel(i);
        }
        expected << window->DriveList();
        window->Tile(0)->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(window->Tile(0)->hasFocus());
        for (int i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY2(expected[i]->hasFocus(), qPrintable(QStringLiteral("step %1").arg(i)));
        }

        // The focus shows: the tile with it is drawn with a frame.
        window->Tile(4)->setFocus(Qt::TabFocusReason);
        const QRect tile = window->Tile(4)->geometry();
        const QImage focused = window->grab(tile).toImage();
        window->Tile(5)->setFocus(Qt::TabFocusReason);
        QVERIFY(window->grab(tile).toImage() != focused);

        // Enter opens what a click opens.
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "Open");
        window->Tile(4)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(window->Tile(4), Qt::Key_Return);
        window->HyperLinkLabel(2)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(window->HyperLinkLabel(2), Qt::Key_Enter);
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QCOMPARE(catcher.opened, (QList<QUrl>{QUrl(server.Page(QStringLiteral("tile5"))),
                                              QUrl(server.Page(QStringLiteral("text3")))}));
    }

    void updatePrompt_data() {
        QTest::addColumn<bool>("badSignature");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("windowEnds");
        QTest::addColumn<QString>("message");
        QTest::newRow("No keeps the window") << false << false << false << QString();
        QTest::newRow("Yes starts the signed updater") << false << true << true << QString();
        QTest::newRow("Yes with a bad signature")
            << true << true << true << QString::fromUtf8(norvel::kUpdaterRefusedText);
    }

    void updatePrompt() {
        QFETCH(bool, badSignature);
        QFETCH(bool, yes);
        QFETCH(bool, windowEnds);
        QFETCH(QString, message);
        QStringList flags{QStringLiteral("--outdated")};
        if (badSignature) {
            flags << QStringLiteral("--bad-signature");
        }
        DemoServer server(flags);
        QVERIFY(server.Port() > 0);
        PointAppFolderAt(server.Base());
        BoxAnswerer answerer(yes);
        bool started = false;
        auto window = StartWindow(&started);
        QVERIFY(started);

        QStringList expected{QString::fromUtf8(norvel::kUpdatePromptText)};
        if (!message.isEmpty()) {
            expected << message;
        }
        QCOMPARE(answerer.texts, expected);
        for (const QString& caption : answerer.captions) {
            QCOMPARE(caption, QStringLiteral("Norvel Setup"));
        }
        // The check fetched the updater before it asked.
        QVERIFY(fs::exists(app_ / "norvel-update"));
        // The notice board is loaded whatever the answer; after a Yes the window then closes.
        QVERIFY(!window->HyperLinkLabel(0)->isHidden());
        QTRY_VERIFY2_WITH_TIMEOUT(window->isVisible() == !windowEnds,
                                  windowEnds ? "the window did not end after Yes" : "the window ended", 5000);
        QCOMPARE(window->result(), windowEnds ? int(QDialog::Accepted) : int(QDialog::Rejected));
    }

    void windowComesFirst_data() {
        QTest::addColumn<QString>("server");
        QTest::newRow("silent server") << QStringLiteral("silent");
        QTest::newRow("dripping server") << QStringLiteral("dripping");
        QTest::newRow("3000 pictures listed") << QStringLiteral("3000 pictures");
    }

    // The window is on screen and takes input while the online steps still wait for the server;
    // their outcome arrives later, and nothing ever waits for more than the nine tiles' pictures.
    void windowComesFirst() {
        QFETCH(QString, server);
        norvel::test::HttpTestServer http;
        norvel::test::SilentServer silent;
        std::string base = http.Url("/pub/");
        if (server == QLatin1String("silent")) {
            base = silent.Url("/pub/");
        } else if (server == QLatin1String("dripping")) {
            // 2 bytes a second: never a stall, and far longer than anyone would wait.
            http.Serve("/pub/UpdateInfo.cfg",
                       norvel::test::Reply{200, std::string(200, ' '), {}, false, 500});
        } else {
            http.Serve("/pub/UpdateInfo.cfg", "[MainURL] " + http.Url("/pics/"));
            QImage picture(40, 20, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "JPG");
            std::string notice = "[MainURL] " + http.Url("/pics/") + " [Notice]";
            for (int i = 1; i <= 3000; ++i) {
                notice += " " + std::to_string(i) + ".jpg http://link/" + std::to_string(i);
                http.Serve("/pics/" + std::to_string(i) + ".jpg", jpeg.toStdString());
            }
            http.Serve("/pub/NoticeInfo.cfg", notice);
        }
        PointAppFolderAt(base);
        bool started = false;
        auto window = StartWindow(&started, false);
        QVERIFY2(started, "the window did not appear");
        QSignalSpy finished(window.get(), &CNorvelSetupDlg::OnlineStepsFinished);

        // Input reaches the lists at once.
        const int before = window->TripTypeList()->currentIndex();
        window->TripTypeList()->setFocus();
        QTest::keyClick(window->TripTypeList(), Qt::Key_Down);
        QTRY_VERIFY2_WITH_TIMEOUT(window->TripTypeList()->currentIndex() != before,
                                  "the trip-type list took no key press", 2000);
        if (server != QLatin1String("3000 pictures")) {
            QVERIFY2(finished.isEmpty(), "the online steps ended although the server never answered");
            // A window that closes now does not wait for the server either: its fetch is cancelled
            // and ends within about a second, where the dripping server would hold it for the whole
            // 15 s a description file may take.
            if (server == QLatin1String("dripping")) {
                QTRY_VERIFY2_WITH_TIMEOUT(!http.Paths().empty(), "UpdateInfo.cfg was not asked for", 5000);
            }
            QElapsedTimer closing;
            closing.start();
            window.reset();
            QVERIFY2(closing.elapsed() < 6000,
                     qPrintable(QStringLiteral("closing took %1 ms").arg(closing.elapsed())));
            return;
        }
        QVERIFY2(!finished.isEmpty() || finished.wait(10000), "the online steps did not end within 10 s");
        int pictures = 0;
        for (const std::string& path : http.Paths()) {
            pictures += path.rfind("/pics/", 0) == 0 ? 1 : 0;
        }
        QCOMPARE(pictures, 9);
        QTRY_VERIFY2_WITH_TIMEOUT(window->Tile(8)->width() > 0, "the ninth tile was not laid out", 2000);
    }

    void unreachableServerKeepsTheLastPictures() {
        {
            DemoServer server;
            QVERIFY(server.Port() > 0);
            PointAppFolderAt(server.Base());
            bool started = false;
            auto window = StartWindow(&started);
            QVERIFY(started);
            server.Stop();
        }
        // The settings still name the port, which now refuses connections.
        BoxAnswerer answerer(false);
        bool started = false;
        auto window = StartWindow(&started);
        QVERIFY(started);
        QVERIFY(answerer.texts.isEmpty());
        QVERIFY(TilesPainted(*window));
        for (int i = 0; i < 5; ++i) {
            QVERIFY(!window->HyperLinkLabel(i)->isVisible());
        }
        QVERIFY(!window->NoticeLine()->isVisible());
    }
};

QTEST_MAIN(OnlineWindowTest)
#include "OnlineWindowTest.moc"
