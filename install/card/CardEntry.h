// What the file primitives share: a card entry opened as its folder and its name in there, and the
// looks at an entry that decide whether an operation may touch it.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "install/card/CardRoot.h"
#include "install/card/Fd.h"

namespace norvel {

// A card entry: its folder, opened beneath the card root, and its name in there.
struct CardEntry {
    Fd folder;
    std::string name;
    bool ok() const { return folder.ok() && !name.empty(); }
};

// Not ok() for the root itself, a path off the card, or a folder that cannot be opened beneath it.
CardEntry OpenEntry(const CardRoot& card, const std::filesystem::path& path);

// The entry itself, no link followed.
bool StatEntry(const CardEntry& entry, struct stat& st);

// Makes a change of the folder's entries durable; FUSE card drivers do not pass a syncfs on.
bool SyncFolder(const CardEntry& entry);

bool IsReadOnly(const struct stat& st);

// The reason an entry is refused where a writable regular file is expected.
int NotAFile(const struct stat& st);

// Opens a file to read from: beneath the card root when it lies on the card, else the program's own
// file, whose links are followed. Its type is looked at before it is opened, so that a device node,
// FIFO or socket never sees an open; the file opened must then be the one looked at.
Fd OpenSource(const CardRoot& card, const std::filesystem::path& source, struct stat& st);

// The destination may take the new file: free, or (when `replace`) a writable regular file.
bool DestinationTakes(const CardEntry& entry, bool replace, struct stat& old, bool& exists);

}  // namespace norvel
