// One running copy per user: the first copy holds a lock file in a folder that only this user can
// write to and listens on a Unix socket beside it; a later copy asks it to raise its window and
// ends. Files of other users never take part: a folder is used only when it is a real folder of
// this user's that no one else may write to. Plain sockets, not QtNetwork: loading that library
// and its dependencies would delay the window's first appearance for a few bytes of talk.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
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

    // True when this process is the first copy (it then owns the lock until it ends), and also when
    // no private folder can be had: then nothing can tell copies apart, and the program starts.
    bool TryBecomeFirst();
    // Starts answering later copies; call once the window exists.
    bool Listen();
    // For a later copy: asks the first copy to raise its window. True when it answered.
    bool AskFirstToRaise(int timeoutMs = 3000);

    QString SocketPath() const { return socketPath_; }
    QString LockPath() const { return lockPath_; }

  signals:
    void RaiseRequested();

  private:
    struct Peer {
        QSocketNotifier* notifier = nullptr;
        std::string received;
    };
    void ReadPeer(int fd);

    QString lockPath_;
    QString socketPath_;
    std::unique_ptr<QLockFile> lock_;
    int listener_ = -1;
    std::map<int, Peer> peers_;
};

}  // namespace norvel
