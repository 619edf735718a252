#pragma once

#include "install/card/CardRoot.h"
#include "install/card/Fd.h"

namespace norvel {

// Holds a card for one installation: an exclusive lock on a descriptor of the card's root folder of
// its own, taken without waiting and given back at the end of scope. Every process and every engine
// opens the root anew, so a second holder is refused whoever it is; the lock lives in the kernel,
// nothing is written to the card for it, and nothing stays when a holder is killed. A filesystem
// that offers no such lock (some network shares) leaves the card unheld rather than refused.
class CardLock {
  public:
    explicit CardLock(const CardRoot& card);
    CardLock(const CardLock&) = delete;
    CardLock& operator=(const CardLock&) = delete;
    // Another installation holds the card.
    bool InUse() const { return inUse_; }

  private:
    Fd fd_;
    bool inUse_ = false;
};

}  // namespace norvel
