// Tells when the mount table changes: the kernel marks /proc/self/mountinfo with an exceptional
// condition (POLLPRI) on every mount and unmount, which a socket notifier sees on the event loop.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace norvel {

class MountWatcher : public QObject {
    Q_OBJECT
  public:
    explicit MountWatcher(QObject* parent = nullptr);
    ~MountWatcher() override;
    bool IsWatching() const { return fd_ >= 0; }

  signals:
    void MountsChanged();

  private:
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace norvel
