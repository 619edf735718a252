#include "install/card/CardLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace norvel {

CardLock::CardLock(const CardRoot& card) {
    // A descriptor of its own: a lock belongs to the open file, and the engine's own descriptor of
    // the root outlives the installation.
    if (card.IsOpen()) {
        fd_ = Fd(::openat(card.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (fd_.ok() && ::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
        inUse_ = errno == EWOULDBLOCK;
    }
}

}  // namespace norvel
