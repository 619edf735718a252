#pragma once

#include <memory>

namespace norvel {

// A card folder held open; closed with the last copy of the handle.
class FolderHandle {
  public:
    FolderHandle() = default;
    explicit FolderHandle(int fd);
    bool IsOpen() const { return fd_ != nullptr; }
    int Fd() const { return fd_ != nullptr ? *fd_ : -1; }

  private:
    std::shared_ptr<const int> fd_;
};

}  // namespace norvel
