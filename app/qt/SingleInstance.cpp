#include "app/qt/SingleInstance.h"

#include <QLocalSocket>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace norvel {

namespace {

constexpr char kRaise[] = "raise\n";
constexpr char kRaised[] = "raised\n";

// A folder of this user's that no one else may write to or read from: a real folder (a link is not
// followed), owned by the effective user, without permissions for group or others. `create` makes it
// first (mode 0700) when it does not exist.
bool UsableFolder(const std::string& path, bool create) {
    if (path.empty() || path.front() != '/') {
        return false;
    }
    if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

QString PrivateRuntimeFolder() {
    const std::string runtime = Environment("XDG_RUNTIME_DIR");
    if (UsableFolder(runtime, false)) {
        return QString::fromStdString(runtime);
    }
    std::string temp = Environment("TMPDIR");
    if (temp.empty() || temp.front() != '/') {
        temp = "/tmp";
    }
    const std::string uid = std::to_string(::geteuid());
    if (const std::string folder = temp + "/norvel-setup-" + uid; UsableFolder(folder, true)) {
        return QString::fromStdString(folder);
    }
    // Someone else holds that name in the shared folder: the user's own cache folder, which no one
    // else can write to.
    std::string cache = Environment("XDG_CACHE_HOME");
    if (cache.empty() || cache.front() != '/') {
        const std::string home = Environment("HOME");
        cache = home.empty() || home.front() != '/' ? std::string() : home + "/.cache";
    }
    if (!cache.empty() && (::mkdir(cache.c_str(), 0700) == 0 || errno == EEXIST)) {
        if (const std::string folder = cache + "/norvel-setup-" + uid; UsableFolder(folder, true)) {
            return QString::fromStdString(folder);
        }
    }
    return {};
}

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent) {
    const QString folder = PrivateRuntimeFolder();
    if (!folder.isEmpty()) {
        lockPath_ = folder + QLatin1Char('/') + name + QStringLiteral(".lock");
        socketPath_ = folder + QLatin1Char('/') + name + QStringLiteral(".socket");
    }
    // Only the user may connect: the socket lives in the user's private folder and is made
    // accessible to its owner alone.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                while (peer->canReadLine()) {
                    if (peer->readLine() == kRaise) {
                        emit RaiseRequested();
                        peer->write(kRaised);
                        peer->flush();
                    }
                }
                // A peer that sends anything else, or too much, is dropped.
                if (peer->bytesAvailable() > 64) {
                    peer->abort();
                }
            });
        }
    });
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::TryBecomeFirst() {
    if (lockPath_.isEmpty()) {
        return true;
    }
    lock_ = std::make_unique<QLockFile>(lockPath_);
    // A lock left by a copy that died is recognised by its process id and taken over.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        return true;
    }
    lock_.reset();
    return false;
}

bool SingleInstance::Listen() {
    if (socketPath_.isEmpty()) {
        return false;
    }
    // A socket file left by a copy that died would refuse the name.
    QLocalServer::removeServer(socketPath_);
    return server_.listen(socketPath_);
}

bool SingleInstance::AskFirstToRaise(int timeoutMs) {
    if (socketPath_.isEmpty()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    // The first copy may still be starting and not listen yet; then nothing is raised.
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.write(kRaise);
    if (!socket.waitForBytesWritten(timeoutMs)) {
        return false;
    }
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs)) {
            return false;
        }
    }
    return socket.readLine() == kRaised;
}

}  // namespace norvel
