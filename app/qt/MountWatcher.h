// Tells the window's event loop when the drives change: the platform layer's mount-table watch marks
// every mount and unmount with an exceptional condition on its descriptor, which a socket notifier
// of that type sees; where the desktop's disk service runs, its announcements on the system bus
// (a card inserted or taken out, opened or closed) arrive on a second descriptor.
#pragma once

#include <QObject>

#include "platform/UDisks.h"
#include "platform/Volumes.h"

class QSocketNotifier;

namespace norvel {

class MountWatcher : public QObject {
    Q_OBJECT
  public:
    explicit MountWatcher(QObject* parent = nullptr);
    ~MountWatcher() override;
    bool IsWatching() const { return watch_.Valid(); }
    bool IsWatchingDiskService() const { return disks_.Valid(); }

  signals:
    void MountsChanged();

  private:
    void ProcessDiskService();

    MountTableWatch watch_;
    UDisksWatch disks_;
    QSocketNotifier* notifier_ = nullptr;
    QSocketNotifier* disksNotifier_ = nullptr;
};

}  // namespace norvel
