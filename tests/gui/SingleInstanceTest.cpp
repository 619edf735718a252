// One running copy per user, with real norvel-setup processes: a second start asks the first to
// raise its window and ends; a copy that died leaves nothing that keeps the next one from starting.
// However this program ends, a failed check, its watchdog's abort or a signal, it leaves no copy
// running and no scratch folder behind.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/qt/SingleInstance.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using norvel::test::ScopedEnv;
using norvel::test::TempDir;

// The user that plays "another user" when the tests run as root.
constexpr uid_t kOtherUser = 65534;

// Scratch folders that go however this program ends: a watcher started with the first of them
// reads their names from a pipe that only this program holds open and, once the pipe ends with this
// program, removes them (those still there). It leaves the process tree at once, so that whatever ends
// this program's tree on a time-out does not end it too.
void RemovedWhenThisProgramEnds(const fs::path& folder) {
    static const int names = [] {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) {
            return -1;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[0], 3);
        const char* argv[] = {"sh", "-c", "(xargs -r -d '\\n' rm -rf -- <&3) </dev/null >/dev/null 2>&1 &",
                              nullptr};
        pid_t shell = -1;
        if (::posix_spawn(&shell, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ) == 0) {
            ::waitpid(shell, nullptr, 0);  // the shell ends at once, its watcher goes on
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[0]);
        return pipe[1];
    }();
    const std::string line = folder.string() + "\n";
    if (names < 0 || ::write(names, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        qWarning("%s may stay behind if this program does not end normally", folder.c_str());
    }
}

// A copy of norvel-setup with its own runtime folder, so that tests do not meet the user's copy.
// Without a runtime folder the copy gets its own temporary and home folders instead.
class SetupProcess {
  public:
    SetupProcess() = default;
    explicit SetupProcess(const QString& runtimeDir) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        Start(env);
    }
    SetupProcess(const QString& tempDir, const QString& homeDir, std::optional<uid_t> user = std::nullopt) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        env.insert(QStringLiteral("TMPDIR"), tempDir);
        env.insert(QStringLiteral("HOME"), homeDir);
        Start(env, user);
    }
    // As `user` when given (root only). The kernel ends the copy when this program dies, however it
    // ends; that is asked for after the change of user, which would clear it.
    void Start(QProcessEnvironment env, std::optional<uid_t> user = std::nullopt) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(NORVEL_SETUP));
        process.setChildProcessModifier([user] {
            if (user && (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0)) {
                ::_exit(127);
            }
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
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
    void AnAskerThatHangsUpEndsNothing();
    void OnlyAPrivateFolderOfThisUserIsUsed();
    void AnotherUsersCopyDecidesNothing();
    void WithoutAPrivateFolderOneCopyStillRuns();
    void ACopyAnswersOnlyItsOwnUser();
    void AStrangerHoldingTheNameCannotKeepItFromStarting();
};

void SingleInstanceTest::SecondCopyRaisesTheFirstAndEnds() {
    norvel::test::TempDir runtime("norvel-runtime");
    RemovedWhenThisProgramEnds(runtime.path());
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
    RemovedWhenThisProgramEnds(runtime.path());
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

// A later copy that asks and is gone before the answer (killed, or out of time) leaves the first
// copy running: its answer goes nowhere, and the next copy is still answered.
void SingleInstanceTest::AnAskerThatHangsUpEndsNothing() {
    norvel::test::TempDir runtime("norvel-runtime");
    RemovedWhenThisProgramEnds(runtime.path());
    const QString dir = QString::fromStdString(runtime.path().string());
    SetupProcess first(dir);
    first.process.start();
    QVERIFY2(first.process.waitForStarted(5000), "norvel-setup did not start");
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(SocketPath(dir)), "the first copy made no socket", 10000);

    const std::string address = SocketPath(dir).toStdString();
    for (int i = 0; i < 5; ++i) {
        sockaddr_un un{};
        un.sun_family = AF_UNIX;
        std::memcpy(un.sun_path, address.data(), std::min(address.size(), sizeof un.sun_path - 1));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        QVERIFY(::connect(fd, reinterpret_cast<sockaddr*>(&un), sizeof un) == 0);
        QCOMPARE(::send(fd, "raise\n", 6, MSG_NOSIGNAL), ssize_t{6});
        ::close(fd);
    }
    QTest::qWait(500);
    QCOMPARE(first.process.state(), QProcess::Running);

    SetupProcess next(dir);
    next.process.start();
    QVERIFY2(next.process.waitForFinished(10000), "the next copy did not end");
    QVERIFY(next.process.readAllStandardError().contains("brought to the front"));
    QCOMPARE(first.process.state(), QProcess::Running);
}

void SingleInstanceTest::OnlyAPrivateFolderOfThisUserIsUsed() {
    TempDir dir("norvel-private");
    RemovedWhenThisProgramEnds(dir.path());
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
    std::vector<Case> cases{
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
    // A private folder of another user's is no more this user's than an open one.
    const auto give = [](const fs::path& p) { QVERIFY(::chown(p.c_str(), kOtherUser, kOtherUser) == 0); };
    std::vector<Case> otherUsers{
        {"another user's runtime folder", true,
         [&] {
             fs::create_directories(runtime);
             mode(runtime, 0700);
             give(runtime);
         },
         inTemp},
        {"another user's folder in the temporary folder", false,
         [&] {
             fs::create_directories(inTemp);
             mode(inTemp, 0700);
             give(inTemp);
         },
         inCache},
    };
    if (::geteuid() == 0) {
        cases.insert(cases.end(), otherUsers.begin(), otherUsers.end());
    } else {
        qInfo("the folders of another user need root (chown); those cases are left out");
    }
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
        QSKIP("playing another user needs root (setuid to uid 65534)");
    }
    // A shared temporary folder like /tmp, and each user's own home folder.
    TempDir dir("norvel-shared");
    RemovedWhenThisProgramEnds(dir.path());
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
    SetupProcess other(tempDir, QString::fromStdString(otherHome.string()), kOtherUser);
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

namespace {

// True when a socket of that abstract name ("@name" in /proc/net/unix) is bound.
bool AbstractNameBound(const std::string& name) {
    const std::string table = norvel::test::ReadFile("/proc/net/unix");
    return table.find(" @" + name + "\n") != std::string::npos;
}

// Connects to a Unix socket (a path, or an abstract name after "@"), asks for the window and returns
// what comes back before the other side closes or `timeoutMs` pass.
std::string AskToRaise(const std::string& address, int timeoutMs) {
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    std::memcpy(un.sun_path, address.data(), std::min(address.size(), sizeof un.sun_path - 1));
    socklen_t length = sizeof un;
    if (address.front() == '@') {
        un.sun_path[0] = '\0';
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::string reply;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&un), length) == 0 &&
        // A copy that refuses the asker may close first: that is an answer, not a broken pipe.
        ::send(fd, "raise\n", 6, MSG_NOSIGNAL) == 6) {
        pollfd wait{fd, POLLIN, 0};
        char buffer[16];
        ssize_t n = 0;
        while (::poll(&wait, 1, timeoutMs) == 1 && (n = ::read(fd, buffer, sizeof buffer)) > 0) {
            reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return reply;
}

}  // namespace

// No folder of this user's to be had: the temporary folder's name is another user's (or, without
// root, a file) and there is no home folder. The copies still find each other, and five starts
// leave one window.
void SingleInstanceTest::WithoutAPrivateFolderOneCopyStillRuns() {
    TempDir dir("norvel-no-folder");
    RemovedWhenThisProgramEnds(dir.path());
    const fs::path temp = dir / "tmp";
    fs::create_directories(temp);
    ::chmod(temp.c_str(), 01777);
    const std::string uid = std::to_string(::geteuid());
    const fs::path taken = temp / ("norvel-setup-" + uid);
    if (::geteuid() == 0) {
        fs::create_directory(taken);
        ::chmod(taken.c_str(), 0700);
        QVERIFY(::chown(taken.c_str(), kOtherUser, kOtherUser) == 0);
    } else {
        norvel::test::WriteFile(taken, "");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"}) {
        env.remove(QString::fromLatin1(name));
    }
    env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(temp.string()));
    std::vector<std::unique_ptr<SetupProcess>> copies;
    const auto start = [&] {
        copies.push_back(std::make_unique<SetupProcess>());
        copies.back()->Start(env);
        copies.back()->process.start();
        return copies.back().get();
    };

    SetupProcess* first = start();
    QVERIFY2(first->process.waitForStarted(5000), "norvel-setup did not start");
    // Once the first copy holds its name, later copies can find it.
    [[maybe_unused]] const bool named = QTest::qWaitFor(
        [&] { return AbstractNameBound("norvel-setup-" + uid + "/Norvel Setup Execute"); }, 10000);
    bool raised = false;
    for (int i = 2; i <= 5; ++i) {
        SetupProcess* later = start();
        QVERIFY2(later->process.waitForFinished(30000), "a later copy did not end");
        QCOMPARE(later->process.exitCode(), 0);
        raised = raised || later->process.readAllStandardError().contains("brought to the front");
    }
    QVERIFY2(raised, "no later copy had the first one's window raised");
    QCOMPARE(first->process.state(), QProcess::Running);
}

// Root may connect to any socket; a copy that another user runs still raises its window only for
// its own user, whether it listens in its runtime folder or, without one, under its abstract name.
void SingleInstanceTest::ACopyAnswersOnlyItsOwnUser() {
    if (::geteuid() != 0) {
        QSKIP("playing another user needs root (setuid to uid 65534)");
    }
    TempDir dir("norvel-peer");
    RemovedWhenThisProgramEnds(dir.path());
    ::chmod(dir.path().c_str(), 0755);
    const fs::path runtime = dir / "runtime";
    const fs::path home = dir / "home";
    for (const fs::path& p : {runtime, home}) {
        fs::create_directories(p);
        ::chmod(p.c_str(), 0700);
        QVERIFY(::chown(p.c_str(), kOtherUser, kOtherUser) == 0);
    }
    const std::string abstractName = "norvel-setup-" + std::to_string(kOtherUser) + "/Norvel Setup Execute";
    struct Case {
        const char* what;
        bool runtimeFolder;
        std::function<bool()> listening;
        std::string address;
    };
    const std::vector<Case> cases{
        {"socket in the runtime folder", true,
         [&] { return fs::exists(runtime / "Norvel Setup Execute.socket"); },
         (runtime / "Norvel Setup Execute.socket").string()},
        {"abstract name", false, [&] { return AbstractNameBound(abstractName); }, "@" + abstractName},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        env.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
        if (c.runtimeFolder) {
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
        } else {
            // The other user's temporary folder cannot be had, nor its home folder: no folder at all.
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            env.remove(QStringLiteral("HOME"));
            env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/proc"));
        }
        SetupProcess other;
        other.Start(env, kOtherUser);
        other.process.start();
        QVERIFY2(other.process.waitForStarted(5000), c.what);
        QTRY_VERIFY2_WITH_TIMEOUT(c.listening(), c.what, 30000);
        // Long enough for a copy whose window is still coming up to answer, had it answered.
        QVERIFY2(AskToRaise(c.address, 5000).empty(), c.what);
        QCOMPARE(other.process.state(), QProcess::Running);
    }
}

// Another user has bound the abstract name this user's copies would meet at. Believing it would
// end every start of this user's program; it starts instead, and says why no copy is looked for.
void SingleInstanceTest::AStrangerHoldingTheNameCannotKeepItFromStarting() {
    if (::geteuid() != 0) {
        QSKIP("playing another user needs root (setuid to uid 65534)");
    }
    const std::string name = "norvel-setup-" + std::to_string(::geteuid()) + "/Norvel Setup Execute";
    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    const pid_t stranger = ::fork();
    QVERIFY(stranger >= 0);
    if (stranger == 0) {
        sockaddr_un un{};
        un.sun_family = AF_UNIX;
        std::memcpy(un.sun_path + 1, name.data(), name.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Gone with this program, however it ends; asked for after the change of user, which clears it.
        const bool held = ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0 &&
                          ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && fd >= 0 &&
                          ::bind(fd, reinterpret_cast<sockaddr*>(&un), length) == 0 && ::listen(fd, 8) == 0;
        const char answer = held ? '1' : '0';
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &answer, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char answer = '0';
    [[maybe_unused]] const ssize_t got = ::read(ready[0], &answer, 1);
    ::close(ready[0]);
    const auto endStranger = qScopeGuard([stranger] {
        ::kill(stranger, SIGKILL);
        ::waitpid(stranger, nullptr, 0);
    });
    QVERIFY2(answer == '1', "the other user could not take the name");

    TempDir dir("norvel-stranger");
    RemovedWhenThisProgramEnds(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"}) {
        env.remove(QString::fromLatin1(variable));
    }
    env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/proc"));
    SetupProcess ours;
    ours.Start(env);
    ours.process.start();
    QVERIFY(ours.process.waitForStarted(5000));
    QVERIFY2(!ours.process.waitForFinished(5000), "the program ended at start");
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT(
        (said += ours.process.readAllStandardError()).contains("another user's program holds"), 10000);
}

QTEST_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
