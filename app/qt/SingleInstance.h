// One running copy per user: the first copy holds a lock file in a folder that only this user can
// write to and listens on a local socket beside it; a later copy asks it to raise its window and
// ends. Files of other users never take part: a folder is used only when it is a real folder of
// this user's that no one else may write to.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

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
    QString lockPath_;
    QString socketPath_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

}  // namespace norvel
