// One running copy per user: the first copy holds a lock file in the user's runtime folder and
// listens on a local socket beside it; a later copy asks it to raise its window and ends.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace norvel {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // `name` keys the lock and the socket ("Norvel Setup Execute").
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first copy (it then owns the lock until it ends).
    bool TryBecomeFirst();
    // Starts answering later copies; call once the window exists.
    bool Listen();
    // For a later copy: asks the first copy to raise its window. True when it answered.
    bool AskFirstToRaise(int timeoutMs = 3000);

    QString SocketPath() const { return socketPath_; }

  signals:
    void RaiseRequested();

  private:
    QString lockPath_;
    QString socketPath_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

}  // namespace norvel
