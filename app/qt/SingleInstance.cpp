#include "app/qt/SingleInstance.h"

#include <QFile>
#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/UserFolders.h"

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
    const std::string cache = UserBaseFolder("XDG_CACHE_HOME", ".cache").string();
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
    } else {
        abstractName_ = "norvel-setup-" + std::to_string(::geteuid()) + "/" + name.toStdString();
    }
}

SingleInstance::~SingleInstance() {
    for (auto& [fd, peer] : peers_) {
        ::close(fd);
    }
    if (listener_ >= 0) {
        ::close(listener_);
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
}

socklen_t SingleInstance::Address(sockaddr_un& address) const {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (!abstractName_.empty()) {
        // An abstract name: a NUL, then the name, its length given by the address length alone.
        if (abstractName_.size() + 1 > sizeof address.sun_path) {
            return 0;
        }
        std::memcpy(address.sun_path + 1, abstractName_.data(), abstractName_.size());
        return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstractName_.size());
    }
    const std::string path = socketPath_.toStdString();
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return 0;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return sizeof address;
}

int SingleInstance::ConnectToFirst(bool* nobodyThere) const {
    if (nobodyThere != nullptr) {
        *nobodyThere = false;
    }
    sockaddr_un address{};
    const socklen_t length = Address(address);
    const int fd = length != 0 ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        if (nobodyThere != nullptr) {
            *nobodyThere = errno == ECONNREFUSED || errno == ENOENT;
        }
        ::close(fd);
        return -1;
    }
    // Anyone may take an abstract name: only a holder of this user's is the first copy.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SingleInstance::BindAbstract() {
    sockaddr_un address{};
    const socklen_t length = Address(address);
    // A few rounds: a first copy that ends between our bind and our connect gives the name free.
    for (int round = 0; length != 0 && round < 3; ++round) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (listener_ < 0) {
            break;
        }
        // Listening at once: a later copy can then ask who holds the name while this one is still
        // building its window; its request waits in the queue until Listen.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(listener_, 8) == 0) {
            return true;
        }
        const int error = errno;
        ::close(listener_);
        listener_ = -1;
        if (error != EADDRINUSE) {
            break;
        }
        bool nobodyThere = false;
        if (const int first = ConnectToFirst(&nobodyThere); first >= 0) {
            ::close(first);
            return false;
        }
        if (!nobodyThere) {
            break;  // held, but not by this user
        }
    }
    guarded_ = false;
    return true;
}

bool SingleInstance::TryBecomeFirst() {
    if (!abstractName_.empty()) {
        return BindAbstract();
    }
    // The lock is the open file's: the system lets it go when the copy that holds it ends, however
    // it ends, so a copy that died never blocks the next. Nothing is written, and nothing is flushed.
    const QByteArray path = QFile::encodeName(lockPath_);
    lockFd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
    return false;
}

bool SingleInstance::BindPath() {
    sockaddr_un address{};
    const socklen_t length = Address(address);
    if (length == 0) {
        return false;
    }
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // A socket file left by a copy that died would refuse the name; only the owner may connect.
    ::unlink(address.sun_path);
    const mode_t old = ::umask(077);
    const bool bound =
        listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0;
    ::umask(old);
    return bound && ::listen(listener_, 8) == 0;
}

bool SingleInstance::Listen() {
    if (listening_ || (abstractName_.empty() && !BindPath()) || listener_ < 0) {
        return false;
    }
    listening_ = true;
    auto* notifier = new QSocketNotifier(listener_, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        int fd = -1;
        while ((fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
            // Only this user's copies may have the window raised, whoever else can reach the socket.
            ucred peer{};
            socklen_t length = sizeof peer;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
                ::close(fd);
                continue;
            }
            auto* reader = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            peers_[fd] = Peer{reader, {}};
            connect(reader, &QSocketNotifier::activated, this, [this, fd] { ReadPeer(fd); });
        }
    });
    return true;
}

void SingleInstance::ReadPeer(int fd) {
    Peer& peer = peers_[fd];
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        peer.received.append(buffer, static_cast<std::size_t>(n));
    }
    if (peer.received == kRaise) {
        emit RaiseRequested();
        // An asker gone before the answer is no reason to end: no SIGPIPE.
        [[maybe_unused]] const ssize_t written = ::send(fd, kRaised, std::strlen(kRaised), MSG_NOSIGNAL);
    } else if (n > 0 && peer.received.size() < std::strlen(kRaise) &&
               std::string_view(kRaise).starts_with(peer.received)) {
        return;  // the rest of the line is still to come
    }
    // Answered, closed, or anything else: the peer is done with.
    peer.notifier->setEnabled(false);
    peer.notifier->deleteLater();
    peers_.erase(fd);
    ::close(fd);
}

bool SingleInstance::AskFirstToRaise(int timeoutMs) {
    // The first copy may still be starting and not listen yet; then nothing is raised.
    const int fd = ConnectToFirst();
    if (fd < 0) {
        return false;
    }
    std::string reply;
    if (::send(fd, kRaise, std::strlen(kRaise), MSG_NOSIGNAL) == static_cast<ssize_t>(std::strlen(kRaise))) {
        pollfd wait{fd, POLLIN, 0};
        while (reply.find('\n') == std::string::npos && ::poll(&wait, 1, timeoutMs) == 1) {
            char buffer[16];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return reply == kRaised;
}

}  // namespace norvel
