#include "app/qt/MountWatcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace norvel {

MountWatcher::MountWatcher(QObject* parent) : QObject(parent) {
    fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        return;  // no notifications: the list is still filled at start-up
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Exception, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        // The poll itself acknowledges the change; reading keeps the file position harmlessly
        // at the start for the next change.
        char buffer[4096];
        ::lseek(fd_, 0, SEEK_SET);
        while (::read(fd_, buffer, sizeof buffer) > 0) {
        }
        emit MountsChanged();
    });
}

MountWatcher::~MountWatcher() {
    delete notifier_;
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace norvel
