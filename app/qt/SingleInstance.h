// One running copy per user: the first copy holds a lock file in a folder that only this user can
// write to and listens on a Unix socket beside it; a later copy asks it to raise its window and
// ends. Files of other users never take part: a folder is used only when it is a real folder of
// this user's that no one else may write to. Where no such folder can be had (another user holds
// the name in the temporary folder and there is no home folder), the copies meet at an abstract
// socket name instead, which needs no folder and vanishes with its process; there a later copy
// believes only a holder of this user's, as the kernel reports it. Plain sockets, not QtNetwork:
// loading that library and its dependencies would delay the window's first appearance for a few
// bytes of talk.
#pragma once

#include <QObject>
#include <QString>

#include <sys/socket.h>
#include <sys/un.h>

#include <map>
#include <string>

class QSocketNotifier;

namespace norvel {

// The folder for the lock and the socket: $XDG_RUNTIME_DIR when it is such a folder; else
// norvel-setup-UID in the temporary folder ($TMPDIR or /tmp), made with mode 0700 when missing;
// else norvel-setup in the user's cache folder, made likewise. Each is used only when it is a folder
// (not a link) owned by this user without any permission for group or others. Empty when none is.
QString PrivateRuntimeFolder();

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // `name` keys the lock and the socket ("Norvel Setup Execute").
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first copy (it then owns the lock, or the abstract name, until
    // it ends), and also when another user's program holds the abstract name: a stranger must not
    // keep this user's program from starting, so it starts without the check (see Guarded).
    bool TryBecomeFirst();
    // False after TryBecomeFirst found the name held by another user: nothing tells copies apart.
    bool Guarded() const { return guarded_; }
    // Starts answering later copies; call once the window exists.
    bool Listen();
    // For a later copy: asks the first copy to raise its window. True when it answered.
    bool AskFirstToRaise(int timeoutMs = 3000);

    // Empty when the copies meet at the abstract name.
    QString SocketPath() const { return socketPath_; }
    QString LockPath() const { return lockPath_; }
    // The abstract socket name (without its leading NUL) used when there is no private folder.
    std::string AbstractName() const { return abstractName_; }

  signals:
    void RaiseRequested();

  private:
    struct Peer {
        QSocketNotifier* notifier = nullptr;
        std::string received;
    };
    void ReadPeer(int fd);

    bool BindAbstract();
    bool BindPath();
    socklen_t Address(sockaddr_un& address) const;
    // A connection to the first copy, checked to be this user's; -1 when there is none.
    // `nobodyThere` tells whether no socket listens at the address at all.
    int ConnectToFirst(bool* nobodyThere = nullptr) const;

    QString lockPath_;
    QString socketPath_;
    std::string abstractName_;  // set only without a private folder
    bool guarded_ = true;
    int lockFd_ = -1;  // the lock file, held locked while open
    int listener_ = -1;
    bool listening_ = false;
    std::map<int, Peer> peers_;
};

}  // namespace norvel
