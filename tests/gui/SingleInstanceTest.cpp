// One running copy per user, with real norvel-setup processes: a second start asks the first to
// raise its window and ends; a copy that died leaves nothing that keeps the next one from starting.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "app/qt/SingleInstance.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using norvel::test::ScopedEnv;
using norvel::test::TempDir;

// The user that plays "another user" when the tests run as root.
constexpr uid_t kOtherUser = 65534;

// A copy of norvel-setup with its own runtime folder, so that tests do not meet the user's copy.
// Without a runtime folder the copy gets its own temporary and home folders instead.
class SetupProcess {
  public:
    explicit SetupProcess(const QString& runtimeDir) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        Start(env);
    }
    SetupProcess(const QString& tempDir, const QString& homeDir, const QStringList& wrapper = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        env.insert(QStringLiteral("TMPDIR"), tempDir);
        env.insert(QStringLiteral("HOME"), homeDir);
        Start(env, wrapper);
    }
    void Start(QProcessEnvironment env, const QStringList& wrapper = {}) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        if (wrapper.isEmpty()) {
            process.setProgram(QStringLiteral(NORVEL_SETUP));
        } else {
            process.setProgram(wrapper.front());
            process.setArguments(wrapper.mid(1) << QStringLiteral(NORVEL_SETUP));
        }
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
    void OnlyAPrivateFolderOfThisUserIsUsed();
    void AnotherUsersCopyDecidesNothing();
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

void SingleInstanceTest::OnlyAPrivateFolderOfThisUserIsUsed() {
    TempDir dir("norvel-private");
    const fs::path runtime = dir / "runtime";
    const fs::path temp = dir / "tmp";
    const fs::path home = dir / "home";
    const std::string uid = std::to_string(::geteuid());
    const fs::path inTemp = temp / ("norvel-setup-" + uid);
    const fs::path inCache = home / ".cache" / ("norvel-setup-" + uid);
    struct Case {
        const char* name;
        bool runtimeSet;
        std::function<void()> setUp;
        fs::path expected;
    };
    const auto mode = [](const fs::path& p, mode_t m) { ::chmod(p.c_str(), m); };
    const std::vector<Case> cases{
        {"the runtime folder", true,
         [&] {
             fs::create_directories(runtime);
             mode(runtime, 0700);
         },
         runtime},
        {"a runtime folder others may enter", true,
         [&] {
             fs::create_directories(runtime);
             mode(runtime, 0755);
         },
         inTemp},
        {"a link as the runtime folder", true,
         [&] {
             fs::create_directories(dir / "real");
             mode(dir / "real", 0700);
             fs::create_directory_symlink(dir / "real", runtime);
         },
         inTemp},
        {"no runtime folder", false, [] {}, inTemp},
        {"a folder in the temporary folder that others may write to", false,
         [&] {
             fs::create_directories(inTemp);
             mode(inTemp, 0777);
         },
         inCache},
        {"a link in the temporary folder", false,
         [&] {
             fs::create_directories(dir / "real");
             mode(dir / "real", 0700);
             fs::create_directory_symlink(dir / "real", inTemp);
         },
         inCache},
        {"a file in the temporary folder", false, [&] { norvel::test::WriteFile(inTemp, ""); }, inCache},
    };
    for (const Case& c : cases) {
        for (const fs::path& p : {runtime, temp, home, dir / "real"}) {
            norvel::test::RemoveTree(p);
        }
        fs::create_directories(temp);
        fs::create_directories(home);
        c.setUp();
        const ScopedEnv runtimeEnv(
            "XDG_RUNTIME_DIR", c.runtimeSet ? std::optional<std::string>(runtime.string()) : std::nullopt);
        const ScopedEnv tempEnv("TMPDIR", temp.string());
        const ScopedEnv homeEnv("HOME", home.string());
        const ScopedEnv cacheEnv("XDG_CACHE_HOME", std::nullopt);
        QVERIFY2(norvel::PrivateRuntimeFolder() == QString::fromStdString(c.expected.string()), c.name);
        struct stat st {};
        QVERIFY2(::lstat(c.expected.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) == 0,
                 c.name);
    }
}

// The first file of that name below `root`; empty when there is none.
fs::path FindBelow(const fs::path& root, const std::string& name) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename() == name) {
            return it->path();
        }
    }
    return {};
}

void SingleInstanceTest::AnotherUsersCopyDecidesNothing() {
    if (::geteuid() != 0) {
        QSKIP("playing another user needs root (setpriv to uid 65534)");
    }
    const QString setpriv = QString::fromStdString(norvel::test::FindProgram("setpriv"));
    if (setpriv.isEmpty()) {
        QSKIP("setpriv (util-linux) is not installed");
    }
    // A shared temporary folder like /tmp, and each user's own home folder.
    TempDir dir("norvel-shared");
    const fs::path temp = dir / "tmp";
    const fs::path home = dir / "home";
    const fs::path otherHome = dir / "other-home";
    for (const fs::path& p : {temp, home, otherHome}) {
        fs::create_directories(p);
    }
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(temp.c_str(), 01777);
    QVERIFY(::chown(otherHome.c_str(), kOtherUser, kOtherUser) == 0);
    const QString tempDir = QString::fromStdString(temp.string());

    // The other user runs a copy of its own ...
    SetupProcess other(tempDir, QString::fromStdString(otherHome.string()),
                       {setpriv, QStringLiteral("--reuid=%1").arg(kOtherUser),
                        QStringLiteral("--regid=%1").arg(kOtherUser), QStringLiteral("--clear-groups")});
    other.process.start();
    QVERIFY(other.process.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(!FindBelow(temp, "Norvel Setup Execute.socket").empty(),
                              "the other user's copy did not start listening", 30000);
    // ... whose lock lies in the shared folder itself, and it has taken every name there that this
    // user's copy might choose.
    const fs::path otherLock = FindBelow(temp, "Norvel Setup Execute.lock");
    QVERIFY2(!otherLock.empty(), "the other user's copy holds no lock");
    if (otherLock.parent_path() != temp) {
        fs::copy_file(otherLock, temp / otherLock.filename());
        QVERIFY(::chown((temp / otherLock.filename()).c_str(), kOtherUser, kOtherUser) == 0);
    }
    for (const std::string& name :
         {std::string("runtime-root"), "norvel-setup-" + std::to_string(::geteuid())}) {
        fs::create_directory(temp / name);
        ::chmod((temp / name).c_str(), 0777);
        QVERIFY(::chown((temp / name).c_str(), kOtherUser, kOtherUser) == 0);
    }

    // This user's copy starts all the same, and is the one that its own next start finds.
    const QString ourHome = QString::fromStdString(home.string());
    SetupProcess ours(tempDir, ourHome);
    ours.process.start();
    QVERIFY(ours.process.waitForStarted());
    QVERIFY2(!ours.process.waitForFinished(3000), "this user's copy ended at start");
    SetupProcess second(tempDir, ourHome);
    second.process.start();
    QVERIFY2(second.process.waitForFinished(30000), "the second copy of this user did not end");
    QVERIFY(second.process.readAllStandardError().contains("brought to the front"));

    // A lock of this user's copy that died is taken over, whatever the other user's files say.
    ::kill(static_cast<pid_t>(ours.process.processId()), SIGKILL);
    QVERIFY(ours.process.waitForFinished(10000));
    SetupProcess again(tempDir, ourHome);
    again.process.start();
    QVERIFY(again.process.waitForStarted());
    QVERIFY2(!again.process.waitForFinished(3000), "this user's copy did not take over its dead copy's lock");
}

QTEST_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
