// One running copy per user, with real norvel-setup processes: a second start asks the first to
// raise its window and ends; a copy that died leaves nothing that keeps the next one from starting.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>

#include "tests/support/TestSupport.h"

namespace {

// A copy of norvel-setup with its own runtime folder, so that tests do not meet the user's copy.
class SetupProcess {
  public:
    explicit SetupProcess(const QString& runtimeDir) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(NORVEL_SETUP));
    }
    ~SetupProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QProcess process;
};

QString SocketPath(const QString& runtimeDir) {
    return runtimeDir + QStringLiteral("/Norvel Setup Execute.socket");
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT
  private slots:
    void SecondCopyRaisesTheFirstAndEnds();
    void CopyThatDiedDoesNotBlockTheNext();
};

void SingleInstanceTest::SecondCopyRaisesTheFirstAndEnds() {
    norvel::test::TempDir runtime("norvel-runtime");
    const QString dir = QString::fromStdString(runtime.path().string());
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    SetupProcess first(dir);
    first.process.start();
    QVERIFY2(first.process.waitForStarted(5000), "norvel-setup did not start");
    // The first copy answers once its window exists.
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(SocketPath(dir)), "the first copy made no socket", 10000);

    SetupProcess second(dir);
    second.process.start();
    QVERIFY2(second.process.waitForFinished(10000), "the second copy did not end");
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process.exitCode(), 0);
    QVERIFY2(second.process.readAllStandardError().contains("brought to the front"),
             "the first copy confirmed that it raised its window");

    QTest::qWait(300);
    QCOMPARE(first.process.state(), QProcess::Running);
}

void SingleInstanceTest::CopyThatDiedDoesNotBlockTheNext() {
    norvel::test::TempDir runtime("norvel-runtime");
    const QString dir = QString::fromStdString(runtime.path().string());

    {
        SetupProcess crashed(dir);
        crashed.process.start();
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(SocketPath(dir)), "the copy made no socket", 10000);
        ::kill(static_cast<pid_t>(crashed.process.processId()), SIGKILL);
        QVERIFY2(crashed.process.waitForFinished(5000), "the killed copy did not end");
    }
    // Its lock file and socket are still there.
    QVERIFY(QFileInfo::exists(SocketPath(dir)));

    SetupProcess next(dir);
    next.process.start();
    QVERIFY2(next.process.waitForStarted(5000), "norvel-setup did not start");
    QVERIFY(!next.process.waitForFinished(3000));
    QCOMPARE(next.process.state(), QProcess::Running);

    // And it is the copy that answers the one after it.
    SetupProcess third(dir);
    third.process.start();
    QVERIFY2(third.process.waitForFinished(10000), "the third copy did not end");
    QVERIFY(third.process.readAllStandardError().contains("brought to the front"));
}

QTEST_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
