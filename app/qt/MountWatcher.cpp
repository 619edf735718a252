#include "app/qt/MountWatcher.h"

#include <QSocketNotifier>
#include <QTimer>

namespace norvel {

MountWatcher::MountWatcher(QObject* parent) : QObject(parent) {
    if (watch_.Valid()) {
        notifier_ = new QSocketNotifier(watch_.Fd(), QSocketNotifier::Exception, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            watch_.Rearm();
            emit MountsChanged();
        });
    }
    // Without notifications the list is still filled at start-up.
    if (disks_.Valid()) {
        disksNotifier_ = new QSocketNotifier(disks_.Fd(), QSocketNotifier::Read, this);
        connect(disksNotifier_, &QSocketNotifier::activated, this, &MountWatcher::ProcessDiskService);
        // What arrived while the watch was being set up waits in the connection's queue.
        QTimer::singleShot(0, this, &MountWatcher::ProcessDiskService);
    }
}

MountWatcher::~MountWatcher() {
    delete notifier_;
    delete disksNotifier_;
}

void MountWatcher::ProcessDiskService() {
    if (disksNotifier_ == nullptr) {
        return;
    }
    const bool changed = disks_.Process();
    if (!disks_.Valid()) {
        // The bus went away; the mount table still tells of mounts.
        delete disksNotifier_;
        disksNotifier_ = nullptr;
    }
    if (changed) {
        emit MountsChanged();
    }
}

}  // namespace norvel
