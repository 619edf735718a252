/*
 * Shares one descriptor among copies of a handle; a negative one leaves it empty.
 */
#include "install/card/FolderHandle.h"

#include <unistd.h>

namespace norvel {

FolderHandle::FolderHandle(int fd) {
    if (fd >= 0) {
        fd_ = std::shared_ptr<const int>(new int(fd), [](const int* held) {
            ::close(*held);
            delete held;
        });
    }
}

}  // namespace norvel
