// Tells the window's event loop when the mount table changes: the platform layer's watch marks
// every mount and unmount with an exceptional condition on its descriptor, which a socket notifier
// of that type sees.
#pragma once

#include <QObject>

#include "platform/Volumes.h"

class QSocketNotifier;

namespace norvel {

class MountWatcher : public QObject {
    Q_OBJECT
  public:
    explicit MountWatcher(QObject* parent = nullptr);
    ~MountWatcher() override;
    bool IsWatching() const { return watch_.Valid(); }

  signals:
    void MountsChanged();

  private:
    MountTableWatch watch_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace norvel
