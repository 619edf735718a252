/*
 * Reads a bus reply into nested maps keyed by object path, interface and property, then derives
 * block descriptors and drive-list entries from those maps alone. The readers share the message's
 * read position: a container must be read to its end before it is left, so unwanted values are
 * skipped over, and negative sd-bus codes are passed straight up. ParseUDisksObjects joins blocks
 * to their drives, and the functions after it work on the resulting list. Loop devices are told
 * apart there by address, so the vector must not change while such pointers are in use.
 */
#include "platform/UDisksObjects.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace norvel {

namespace {

const UDisksValue* Find(const UDisksProperties& properties, const char* name) {
    const auto it = properties.find(name);
    return it == properties.end() ? nullptr : &it->second;
}

// A property of another type counts as missing, so the fallback covers both cases; Number, Text
// and Texts do the same with 0 or an empty result.
bool Bool(const UDisksProperties& p, const char* name, bool fallback) {
    const UDisksValue* v = Find(p, name);
    return v != nullptr && std::holds_alternative<bool>(*v) ? std::get<bool>(*v) : fallback;
}

std::uint64_t Number(const UDisksProperties& p, const char* name) {
    const UDisksValue* v = Find(p, name);
    return v != nullptr && std::holds_alternative<std::uint64_t>(*v) ? std::get<std::uint64_t>(*v) : 0;
}

std::string Text(const UDisksProperties& p, const char* name) {
    const UDisksValue* v = Find(p, name);
    return v != nullptr && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v)
                                                                   : std::string();
}

std::vector<std::string> Texts(const UDisksProperties& p, const char* name) {
    const UDisksValue* v = Find(p, name);
    return v != nullptr && std::holds_alternative<std::vector<std::string>>(*v)
               ? std::get<std::vector<std::string>>(*v)
               : std::vector<std::string>();
}

// The service writes "/" for "no such object".
std::string ObjectOrEmpty(const std::string& path) {
    return path == "/" ? std::string() : path;
}

const UDisksBlock* BlockAt(const std::vector<UDisksBlock>& blocks, const std::string& objectPath) {
    for (const UDisksBlock& b : blocks) {
        if (b.objectPath == objectPath) {
            return &b;
        }
    }
    return nullptr;
}

// Declared ahead because ReadValue and ReadStringArray call each other, and ReadVariant needs it
// too.
int ReadValue(sd_bus_message* m, UDisksValue& out, bool& known);

// Reads the variant's contents when their type is one the parser keeps; skips them otherwise.
int ReadVariant(sd_bus_message* m, UDisksValue& out, bool& known) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    // Zero means the container has ended; a value is required here, so that becomes -EBADMSG.
    if (r <= 0) {
        return r < 0 ? r : -EBADMSG;
    }
    r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents);
    if (r < 0) {
        return r;
    }
    // ReadValue moves past the contents even when it does not keep them, which lets the variant be
    // left below.
    r = ReadValue(m, out, known);
    if (r < 0) {
        return r;
    }
    return sd_bus_message_exit_container(m);
}

// A number of the wire's width, kept as its unsigned bits: the properties read are sizes and flags.
template <typename Bits>
int ReadNumber(sd_bus_message* m, char type, UDisksValue& out) {
    // `Bits` must have the wire type's width, because sd-bus writes that many bytes through the
    // pointer. Signed values are not sign-extended: an INT16 of -1 is kept as 65535.
    Bits value = 0;
    const int r = sd_bus_message_read_basic(m, type, &value);
    out = static_cast<std::uint64_t>(value);
    return r;
}

// A byte array as a string, without the NUL the service ends each path with.
int ReadByteString(sd_bus_message* m, UDisksValue& out) {
    const void* bytes = nullptr;
    std::size_t size = 0;
    const int r = sd_bus_message_read_array(m, SD_BUS_TYPE_BYTE, &bytes, &size);
    std::string text;
    // The bytes belong to the message, so they are copied. The text is then cut at its first NUL:
    // the 10 bytes of "/dev/sdb1" with its terminator become 9 characters, and an array without a
    // NUL keeps its full length.
    if (bytes != nullptr) {
        text.assign(static_cast<const char*>(bytes), size);
    }
    text.resize(::strnlen(text.c_str(), text.size()));
    out = std::move(text);
    return r;
}

// An array of strings, of object paths or of byte arrays (`contents` says which) as a list of strings.
int ReadStringArray(sd_bus_message* m, const char* contents, UDisksValue& out) {
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, contents);
    if (r < 0) {
        return r;
    }
    std::vector<std::string> items;
    for (;;) {
        // Positive at the end of the array, 0 while items remain, negative on error; the error is
        // told apart after the loop.
        r = sd_bus_message_at_end(m, false);
        if (r != 0) {
            break;
        }
        UDisksValue item;
        bool itemKnown = false;
        r = ReadValue(m, item, itemKnown);
        if (r < 0) {
            return r;
        }
        if (std::holds_alternative<std::string>(item)) {
            items.push_back(std::get<std::string>(item));
        }
    }
    if (r < 0) {
        return r;
    }
    out = std::move(items);
    return sd_bus_message_exit_container(m);
}

// Passes over a value of a type the parser does not keep.
int SkipValue(sd_bus_message* m, char type, const char* contents) {
    // sd-bus reports a container's type and contents separately, but skipping needs the written
    // signature. An array with contents "{sv}" becomes "a{sv}"; a struct with contents "su"
    // becomes "(su)", as its type code is not what a signature spells.
    std::string signature(1, type);
    if (type == SD_BUS_TYPE_ARRAY) {
        signature += contents != nullptr ? contents : "";
    } else if (type == SD_BUS_TYPE_STRUCT) {
        signature = std::string("(") + (contents != nullptr ? contents : "") + ")";
    } else if (type == SD_BUS_TYPE_DICT_ENTRY) {
        signature = std::string("{") + (contents != nullptr ? contents : "") + "}";
    }
    return sd_bus_message_skip(m, signature.c_str());
}

int ReadValue(sd_bus_message* m, UDisksValue& out, bool& known) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r <= 0) {
        return r < 0 ? r : -EBADMSG;
    }
    // Holds for each case that returns from the switch; only values that fall out of it reset the
    // flag and are skipped.
    known = true;
    switch (type) {
        case SD_BUS_TYPE_BOOLEAN: {
            // sd-bus stores a boolean through an int pointer, so a C++ bool would be too small to
            // receive it.
            int value = 0;
            r = sd_bus_message_read_basic(m, type, &value);
            out = value != 0;
            return r;
        }
        case SD_BUS_TYPE_BYTE:
            return ReadNumber<std::uint8_t>(m, type, out);
        case SD_BUS_TYPE_INT16:
        case SD_BUS_TYPE_UINT16:
            return ReadNumber<std::uint16_t>(m, type, out);
        case SD_BUS_TYPE_INT32:
        case SD_BUS_TYPE_UINT32:
            return ReadNumber<std::uint32_t>(m, type, out);
        case SD_BUS_TYPE_INT64:
        case SD_BUS_TYPE_UINT64:
            return ReadNumber<std::uint64_t>(m, type, out);
        case SD_BUS_TYPE_STRING:
        case SD_BUS_TYPE_OBJECT_PATH: {
            const char* value = nullptr;
            r = sd_bus_message_read_basic(m, type, &value);
            out = std::string(value != nullptr ? value : "");
            return r;
        }
        case SD_BUS_TYPE_ARRAY:
            // A plain byte array is one string, while "ay" contents make a list of them, as with
            // mount points; each inner array comes back through this branch.
            if (std::strcmp(contents, "y") == 0) {
                return ReadByteString(m, out);
            }
            if (std::strcmp(contents, "ay") == 0 || std::strcmp(contents, "s") == 0 ||
                std::strcmp(contents, "o") == 0) {
                return ReadStringArray(m, contents, out);
            }
            break;
        default:
            break;
    }
    known = false;
    return SkipValue(m, type, contents);
}

// a{sv}
int ReadProperties(sd_bus_message* m, UDisksProperties& properties) {
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
    if (r < 0) {
        return r;
    }
    // Entering returns 0 when no entry is left, which ends the loop normally; a negative code ends
    // it too and is returned after it.
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
        const char* name = nullptr;
        r = sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &name);
        if (r < 0) {
            return r;
        }
        UDisksValue value;
        bool known = false;
        r = ReadVariant(m, value, known);
        if (r < 0) {
            return r;
        }
        // A property of a skipped type gets no map entry, so lookups later see it as missing.
        if (known) {
            properties[name] = std::move(value);
        }
        r = sd_bus_message_exit_container(m);
        if (r < 0) {
            return r;
        }
    }
    if (r < 0) {
        return r;
    }
    return sd_bus_message_exit_container(m);
}

}  // namespace

// a{oa{sa{sv}}}
int ReadManagedObjects(sd_bus_message* m, UDisksObjects& objects) {
    // `objects` is not cleared first, and a failure midway leaves what was read until then, so the
    // content is only complete when the result is not negative.
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{oa{sa{sv}}}");
    if (r < 0) {
        return r;
    }
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "oa{sa{sv}}")) > 0) {
        const char* path = nullptr;
        r = sd_bus_message_read_basic(m, SD_BUS_TYPE_OBJECT_PATH, &path);
        if (r < 0) {
            return r;
        }
        UDisksInterfaces& interfaces = objects[path];
        r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sa{sv}}");
        if (r < 0) {
            return r;
        }
        while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}")) > 0) {
            const char* name = nullptr;
            r = sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &name);
            if (r < 0) {
                return r;
            }
            // Indexing creates the interface's entry even when it has no properties. That matters
            // because ParseUDisksObjects takes the mere presence of the Loop or Filesystem
            // interface as its answer.
            r = ReadProperties(m, interfaces[name]);
            if (r < 0) {
                return r;
            }
            r = sd_bus_message_exit_container(m);
            if (r < 0) {
                return r;
            }
        }
        if (r < 0) {
            return r;
        }
        r = sd_bus_message_exit_container(m);  // the interfaces
        if (r < 0) {
            return r;
        }
        r = sd_bus_message_exit_container(m);  // the entry
        if (r < 0) {
            return r;
        }
    }
    if (r < 0) {
        return r;
    }
    return sd_bus_message_exit_container(m);
}

// Goes one step up: a partition whose `partitionTable` names the object of loop0 gives loop0's
// entry in `blocks`. Null when the table is not in the list or is no loop device. A loop device
// returns the address of the argument itself, so callers that compare results must pass elements
// of `blocks`, not copies.
const UDisksBlock* LoopOf(const UDisksBlock& block, const std::vector<UDisksBlock>& blocks) {
    if (block.loop) {
        return &block;
    }
    const UDisksBlock* whole = block.partitionTable.empty() ? nullptr : BlockAt(blocks, block.partitionTable);
    return whole != nullptr && whole->loop ? whole : nullptr;
}

std::vector<UDisksBlock> ParseUDisksObjects(const UDisksObjects& objects) {
    std::vector<UDisksBlock> blocks;
    for (const auto& [path, interfaces] : objects) {
        const auto block = interfaces.find(kUDisksBlockInterface);
        if (block == interfaces.end()) {
            continue;
        }
        const UDisksProperties& p = block->second;
        UDisksBlock b;
        b.objectPath = path;
        b.device = Text(p, "Device");
        if (b.device.empty()) {
            b.device = Text(p, "PreferredDevice");
        }
        b.deviceNumber = Number(p, "DeviceNumber");
        b.label = Text(p, "IdLabel");
        b.fsType = Text(p, "IdType");
        b.size = Number(p, "Size");
        // Without the hint a block counts as a system disk, which keeps it from being offered for
        // removal or listed as unopened.
        b.hintSystem = Bool(p, "HintSystem", true);
        b.hintIgnore = Bool(p, "HintIgnore", false);
        b.drive = ObjectOrEmpty(Text(p, "Drive"));
        if (const auto fs = interfaces.find(kUDisksFilesystemInterface); fs != interfaces.end()) {
            b.hasFilesystem = true;
            b.mountPoints = Texts(fs->second, "MountPoints");
        }
        if (const auto part = interfaces.find(kUDisksPartitionInterface); part != interfaces.end()) {
            b.partitionTable = ObjectOrEmpty(Text(part->second, "Table"));
        }
        b.loop = interfaces.count(kUDisksLoopInterface) != 0;
        // A drive path that is not in the tree leaves the drive flags false, so such a block is
        // treated as not removable unless it belongs to a loop device.
        if (const auto drive = objects.find(b.drive); !b.drive.empty() && drive != objects.end()) {
            if (const auto d = drive->second.find(kUDisksDriveInterface); d != drive->second.end()) {
                b.driveRemovable =
                    Bool(d->second, "Removable", false) || Bool(d->second, "MediaRemovable", false);
                b.driveEjectable = Bool(d->second, "Ejectable", false);
                b.driveCanPowerOff = Bool(d->second, "CanPowerOff", false);
            }
        }
        blocks.push_back(std::move(b));
    }
    // Blocks with equal numbers keep the map's object path order. With Linux numbering, loop0
    // (7:0, 1792) comes before sdb1 (8:17, 2065).
    std::stable_sort(blocks.begin(), blocks.end(), [](const UDisksBlock& a, const UDisksBlock& b) {
        return a.deviceNumber < b.deviceNumber;
    });
    return blocks;
}

bool CanRemoveThroughUDisks(const UDisksBlock& block, const std::vector<UDisksBlock>& blocks) {
    // Tested before the loop check, so a loop device hinted as system is refused as well.
    if (block.hintSystem) {
        return false;
    }
    if (LoopOf(block, blocks) != nullptr) {
        return true;
    }
    return !block.drive.empty() && (block.driveCanPowerOff || block.driveEjectable || block.driveRemovable);
}

std::vector<const UDisksBlock*> MountedFilesystemsOnCard(const UDisksBlock& target,
                                                         const std::vector<UDisksBlock>& blocks) {
    // When `target` lies on a loop device it must be an element of `blocks`, since loop devices
    // are compared by address below. The pointers returned also aim into that vector.
    const UDisksBlock* loop = LoopOf(target, blocks);
    std::vector<const UDisksBlock*> onCard;
    for (const UDisksBlock& b : blocks) {
        // The test for an empty drive stops unrelated blocks without a drive from matching each
        // other, as their empty paths would be equal.
        const bool same =
            loop != nullptr ? LoopOf(b, blocks) == loop : !target.drive.empty() && b.drive == target.drive;
        if (same && b.hasFilesystem && !b.mountPoints.empty()) {
            onCard.push_back(&b);
        }
    }
    return onCard;
}

void AddUDisksFilesystems(std::vector<Volume>& volumes, const std::vector<UDisksBlock>& blocks,
                          std::size_t insertAt) {
    for (Volume& v : volumes) {
        for (const UDisksBlock& b : blocks) {
            // Zero stands for an unknown number on both sides; without this test a volume lacking
            // one would match a block whose DeviceNumber was missing.
            if (v.deviceNumber != 0 && b.deviceNumber == v.deviceNumber) {
                v.device = b.device;
                v.system = b.hintSystem;
                v.ejectable = CanRemoveThroughUDisks(b, blocks);
                // A user's loop device is a card image: listed as removable whether mounted or not.
                if (!b.hintSystem && !v.removable && LoopOf(b, blocks) != nullptr) {
                    v.removable = true;
                    v.typeText = std::string(DriveTypeText(DriveType::kRemovable));
                    // A labelled volume keeps its display name. An unlabelled one has it rebuilt
                    // from the new type text, so that the two agree.
                    if (v.label.empty()) {
                        v.displayName = VolumeDisplayName(v.typeText, v.totalBytes);
                    }
                }
                break;
            }
        }
    }
    std::vector<Volume> closed;
    for (const UDisksBlock& b : blocks) {
        // Mounted filesystems are left out even when no volume matched them above; this pass adds
        // unopened ones only.
        if (!b.hasFilesystem || !b.mountPoints.empty() || b.hintSystem || b.hintIgnore) {
            continue;
        }
        Volume v;
        v.mounted = false;
        v.device = b.device;
        v.deviceNumber = b.deviceNumber;
        v.label = b.label;
        v.fsType = b.fsType;
        v.totalBytes = b.size;
        // A loop device has no drive to report removable media, so belonging to one is enough.
        v.removable = b.driveRemovable || LoopOf(b, blocks) != nullptr;
        v.ejectable = CanRemoveThroughUDisks(b, blocks);
        v.typeText = std::string(DriveTypeText(v.removable ? DriveType::kRemovable : DriveType::kFixed));
        v.displayName = VolumeDisplayName(v.label.empty() ? v.typeText : v.label, v.totalBytes) + " " +
                        std::string(kNotOpenedMark);
        closed.push_back(std::move(v));
    }
    // The new entries go in as one block in the order of `blocks`, and `insertAt` counts positions
    // before the insertion. With 3 volumes, 1 puts them after the first and 5 is cut to 3, the
    // end; without the limit the iterator would pass the end.
    volumes.insert(volumes.begin() + static_cast<std::ptrdiff_t>(std::min(insertAt, volumes.size())),
                   std::make_move_iterator(closed.begin()), std::make_move_iterator(closed.end()));
}

}  // namespace norvel
