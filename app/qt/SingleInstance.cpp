#include "app/qt/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace norvel {

namespace {

constexpr char kRaise[] = "raise\n";
constexpr char kRaised[] = "raised\n";

}  // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    lockPath_ = folder + QLatin1Char('/') + name + QStringLiteral(".lock");
    socketPath_ = folder + QLatin1Char('/') + name + QStringLiteral(".socket");
    // Only the user may connect: the socket lives in the user's runtime folder and is made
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
    // A socket file left by a copy that died would refuse the name.
    QLocalServer::removeServer(socketPath_);
    return server_.listen(socketPath_);
}

bool SingleInstance::AskFirstToRaise(int timeoutMs) {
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
