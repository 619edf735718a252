// Reading small files from a card the user picked: the card is foreign input and may hold symlinks,
// FIFOs, device nodes or huge files where a settings file is expected.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norvel {

struct CardFile {
    bool exists = false;    // a directory entry of exactly that name, of any kind, is there
    bool readable = false;  // it is a regular file and its bytes were read
    std::string bytes;      // at most the cap given to ReadCardFile
};

inline constexpr std::size_t kCardFileCap = 1 << 20;

// Looks up `relative` ("/"-separated, no "." or ".." parts) below the folder `root`, never following
// a link below the root, and reads at most `cap` bytes of it when it is a regular file. Other kinds
// of entry (links, FIFOs, devices, folders) exist but are not opened for reading.
CardFile ReadCardFile(const std::string& root, std::string_view relative, std::size_t cap = kCardFileCap);

}  // namespace norvel
