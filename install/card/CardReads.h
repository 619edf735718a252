// Reading card files: small files whole, a program by its descriptor, and a written file read back
// from the card itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "install/card/CardRoot.h"
#include "install/card/Fd.h"

namespace norvel {

// What ReadCardFile does with a file larger than its limit.
enum class Oversize {
    kRefuse,      // nothing: the file is not what the caller expects
    kFirstBytes,  // its first bytes, up to the limit
};

// The bytes of a regular file of at most `maxSize` bytes: on the card without following links,
// elsewhere following them. Nothing for any other kind of entry, or when reading fails.
std::optional<std::string> ReadCardFile(const CardRoot& card, const std::filesystem::path& path,
                                        std::uint64_t maxSize, Oversize oversize = Oversize::kRefuse);

// A descriptor of a regular card file opened for reading, -1 when there is none; the caller closes it.
int OpenCardFile(const CardRoot& card, const std::filesystem::path& path);

// What a card file read back from the card itself, rather than from the page cache, is against
// what was written: kUnreadable when either cannot be read.
enum class ReadBack { kSame, kDiffers, kUnreadable };

// Card files read back in turn, the reading of the next ones already asked of the card while one is
// compared: each file's cached pages are dropped and its whole reading queued when it enters the
// window, so the card serves one deep queue instead of one file after another.
class ReadBackQueue {
  public:
    ReadBackQueue(const CardRoot& card, std::vector<std::filesystem::path> files);
    // The i-th file (taken in order, each once) compared with `source` or `text`.
    ReadBack CompareWithSource(std::size_t i, const std::filesystem::path& source);
    ReadBack CompareWithText(std::size_t i, std::string_view text);

  private:
    Fd Take(std::size_t i);

    const CardRoot& card_;
    std::vector<std::filesystem::path> files_;
    std::deque<std::pair<Fd, int>> started_;  // each file's descriptor and errno of its opening
    std::size_t next_ = 0;                    // the first file not yet started
};

}  // namespace norvel
