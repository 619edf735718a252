#include "app/qt/MountWatcher.h"

#include <QSocketNotifier>

namespace norvel {

MountWatcher::MountWatcher(QObject* parent) : QObject(parent) {
    if (!watch_.Valid()) {
        return;  // no notifications: the list is still filled at start-up
    }
    notifier_ = new QSocketNotifier(watch_.Fd(), QSocketNotifier::Exception, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        watch_.Rearm();
        emit MountsChanged();
    });
}

MountWatcher::~MountWatcher() {
    delete notifier_;
}

}  // namespace norvel
