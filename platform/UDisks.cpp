#include "platform/UDisks.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace norvel {

namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kRootPath = "/org/freedesktop/UDisks2";
constexpr const char* kBlockInterface = "org.freedesktop.UDisks2.Block";
constexpr const char* kFilesystemInterface = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* kPartitionInterface = "org.freedesktop.UDisks2.Partition";
constexpr const char* kLoopInterface = "org.freedesktop.UDisks2.Loop";
constexpr const char* kDriveInterface = "org.freedesktop.UDisks2.Drive";

// --- reading the object tree ---

const UDisksValue* Find(const UDisksProperties& properties, const char* name) {
    const auto it = properties.find(name);
    return it == properties.end() ? nullptr : &it->second;
}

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

// The loop device a block belongs to: itself, or the loop device whose partition it is.
const UDisksBlock* LoopOf(const UDisksBlock& block, const std::vector<UDisksBlock>& blocks) {
    if (block.loop) {
        return &block;
    }
    const UDisksBlock* whole = block.partitionTable.empty() ? nullptr : BlockAt(blocks, block.partitionTable);
    return whole != nullptr && whole->loop ? whole : nullptr;
}

// --- the bus ---

struct BusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusDeleter>;

struct MessageDeleter {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageDeleter>;

// sd_bus_error freed at the end of scope.
struct BusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    BusError() = default;
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&error); }
    std::string Name() const { return error.name != nullptr ? error.name : ""; }
    std::string Text(int r) const {
        if (error.name != nullptr) {
            return std::string(error.name) + ": " + (error.message != nullptr ? error.message : "");
        }
        return std::strerror(-r);
    }
};

// The system bus ($DBUS_SYSTEM_BUS_ADDRESS where set), or nothing and why not.
Bus OpenSystemBus(std::string* why) {
    sd_bus* bus = nullptr;
    const int r = sd_bus_open_system(&bus);
    if (r < 0) {
        if (why != nullptr) {
            *why = std::string("no system bus: ") + std::strerror(-r);
        }
        return nullptr;
    }
    return Bus(bus);
}

int ReadValue(sd_bus_message* m, UDisksValue& out, bool& known);

// Reads the variant's contents when their type is one the parser keeps; skips them otherwise.
int ReadVariant(sd_bus_message* m, UDisksValue& out, bool& known) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r <= 0) {
        return r < 0 ? r : -EBADMSG;
    }
    r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents);
    if (r < 0) {
        return r;
    }
    r = ReadValue(m, out, known);
    if (r < 0) {
        return r;
    }
    return sd_bus_message_exit_container(m);
}

// A number of the wire's width, kept as its unsigned bits: the properties read are sizes and flags.
template <typename Bits>
int ReadNumber(sd_bus_message* m, char type, UDisksValue& out) {
    Bits value = 0;
    const int r = sd_bus_message_read_basic(m, type, &value);
    out = static_cast<std::uint64_t>(value);
    return r;
}

int ReadValue(sd_bus_message* m, UDisksValue& out, bool& known) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r <= 0) {
        return r < 0 ? r : -EBADMSG;
    }
    known = true;
    switch (type) {
        case SD_BUS_TYPE_BOOLEAN: {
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
            if (std::strcmp(contents, "y") == 0) {
                const void* bytes = nullptr;
                std::size_t size = 0;
                r = sd_bus_message_read_array(m, SD_BUS_TYPE_BYTE, &bytes, &size);
                std::string text;
                if (bytes != nullptr) {
                    text.assign(static_cast<const char*>(bytes), size);
                }
                // The service ends each path with a NUL of its own.
                text.resize(::strnlen(text.c_str(), text.size()));
                out = std::move(text);
                return r;
            }
            if (std::strcmp(contents, "ay") == 0 || std::strcmp(contents, "s") == 0 ||
                std::strcmp(contents, "o") == 0) {
                r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, contents);
                if (r < 0) {
                    return r;
                }
                std::vector<std::string> items;
                for (;;) {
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
            break;
        default:
            break;
    }
    known = false;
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

// a{sv}
int ReadProperties(sd_bus_message* m, UDisksProperties& properties) {
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
    if (r < 0) {
        return r;
    }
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

// a{oa{sa{sv}}}
int ReadManagedObjects(sd_bus_message* m, UDisksObjects& objects) {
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

UDisksOutcome OutcomeOf(const std::string& errorName) {
    if (errorName == "org.freedesktop.UDisks2.Error.DeviceBusy") {
        return UDisksOutcome::kBusy;
    }
    if (errorName.rfind("org.freedesktop.UDisks2.Error.NotAuthorized", 0) == 0 ||
        errorName == "org.freedesktop.DBus.Error.AccessDenied" ||
        errorName == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired") {
        return UDisksOutcome::kRefused;
    }
    if (errorName == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        errorName == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        errorName == "org.freedesktop.DBus.Error.NoReply" ||
        errorName == "org.freedesktop.DBus.Error.Timeout") {
        return UDisksOutcome::kNoService;
    }
    return UDisksOutcome::kFailed;
}

// Calls a method that takes one empty options dictionary (a{sv}) and fills `reply`.
bool CallWithOptions(sd_bus* bus, const std::string& path, const char* interface, const char* method,
                     UDisksResult& result, Message* reply = nullptr) {
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(bus, &call, kService, path.c_str(), interface, method);
    const Message owned(call);
    if (r >= 0) {
        r = sd_bus_message_append(call, "a{sv}", 0);
    }
    if (r >= 0) {
        // The desktop may ask the user (polkit) before a mount or a removal.
        r = sd_bus_message_set_allow_interactive_authorization(call, 1);
    }
    BusError error;
    sd_bus_message* answer = nullptr;
    if (r >= 0) {
        r = sd_bus_call(bus, call, kUDisksActionTimeoutUs, &error.error, &answer);
    }
    const Message ownedAnswer(answer);
    if (r < 0) {
        result.outcome = error.Name().empty() ? UDisksOutcome::kNoService : OutcomeOf(error.Name());
        if (r == -ETIMEDOUT) {
            result.outcome = UDisksOutcome::kFailed;
        }
        result.reason = std::string(method) + ": " + error.Text(r);
        return false;
    }
    if (reply != nullptr) {
        *reply = Message(sd_bus_message_ref(answer));
    }
    return true;
}

bool QueryObjects(sd_bus* bus, UDisksObjects& objects, std::string* why) {
    BusError error;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_call(bus, &call, kService, kRootPath,
                                           "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
    const Message ownedCall(call);
    if (r >= 0) {
        r = sd_bus_call(bus, call, kUDisksQueryTimeoutUs, &error.error, &reply);
    }
    const Message owned(reply);
    if (r >= 0) {
        r = ReadManagedObjects(reply, objects);
    }
    if (r < 0 && why != nullptr) {
        *why = "UDisks2: " + error.Text(r);
    }
    return r >= 0;
}

}  // namespace

std::vector<UDisksBlock> ParseUDisksObjects(const UDisksObjects& objects) {
    std::vector<UDisksBlock> blocks;
    for (const auto& [path, interfaces] : objects) {
        const auto block = interfaces.find(kBlockInterface);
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
        b.hintSystem = Bool(p, "HintSystem", true);
        b.hintIgnore = Bool(p, "HintIgnore", false);
        b.drive = ObjectOrEmpty(Text(p, "Drive"));
        if (const auto fs = interfaces.find(kFilesystemInterface); fs != interfaces.end()) {
            b.hasFilesystem = true;
            b.mountPoints = Texts(fs->second, "MountPoints");
        }
        if (const auto part = interfaces.find(kPartitionInterface); part != interfaces.end()) {
            b.partitionTable = ObjectOrEmpty(Text(part->second, "Table"));
        }
        b.loop = interfaces.count(kLoopInterface) != 0;
        if (const auto drive = objects.find(b.drive); !b.drive.empty() && drive != objects.end()) {
            if (const auto d = drive->second.find(kDriveInterface); d != drive->second.end()) {
                b.driveRemovable =
                    Bool(d->second, "Removable", false) || Bool(d->second, "MediaRemovable", false);
                b.driveEjectable = Bool(d->second, "Ejectable", false);
                b.driveCanPowerOff = Bool(d->second, "CanPowerOff", false);
            }
        }
        blocks.push_back(std::move(b));
    }
    std::stable_sort(blocks.begin(), blocks.end(), [](const UDisksBlock& a, const UDisksBlock& b) {
        return a.deviceNumber < b.deviceNumber;
    });
    return blocks;
}

bool CanRemoveThroughUDisks(const UDisksBlock& block, const std::vector<UDisksBlock>& blocks) {
    if (block.hintSystem) {
        return false;
    }
    if (LoopOf(block, blocks) != nullptr) {
        return true;
    }
    return !block.drive.empty() && (block.driveCanPowerOff || block.driveEjectable || block.driveRemovable);
}

void AddUDisksFilesystems(std::vector<Volume>& volumes, const std::vector<UDisksBlock>& blocks,
                          std::size_t insertAt) {
    for (Volume& v : volumes) {
        for (const UDisksBlock& b : blocks) {
            if (v.deviceNumber != 0 && b.deviceNumber == v.deviceNumber) {
                v.device = b.device;
                v.system = b.hintSystem;
                v.ejectable = CanRemoveThroughUDisks(b, blocks);
                // A user's loop device is a card image: listed as removable whether mounted or not.
                if (!b.hintSystem && !v.removable && LoopOf(b, blocks) != nullptr) {
                    v.removable = true;
                    v.typeText = std::string(DriveTypeText(DriveType::kRemovable));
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
        v.removable = b.driveRemovable || LoopOf(b, blocks) != nullptr;
        v.ejectable = CanRemoveThroughUDisks(b, blocks);
        v.typeText = std::string(DriveTypeText(v.removable ? DriveType::kRemovable : DriveType::kFixed));
        v.displayName = VolumeDisplayName(v.label.empty() ? v.typeText : v.label, v.totalBytes) + " " +
                        std::string(kNotOpenedMark);
        closed.push_back(std::move(v));
    }
    volumes.insert(volumes.begin() + static_cast<std::ptrdiff_t>(std::min(insertAt, volumes.size())),
                   std::make_move_iterator(closed.begin()), std::make_move_iterator(closed.end()));
}

std::string_view MountOutcomeText(UDisksOutcome outcome) {
    switch (outcome) {
        case UDisksOutcome::kDone:
            return "";
        case UDisksOutcome::kRefused:
            return "카드를 열 권한이 없습니다.";
        case UDisksOutcome::kBusy:
        case UDisksOutcome::kNotRemovable:
        case UDisksOutcome::kNoService:
        case UDisksOutcome::kFailed:
            break;
    }
    return "카드를 열지 못했습니다.";
}

std::string_view EjectOutcomeText(UDisksOutcome outcome) {
    switch (outcome) {
        case UDisksOutcome::kDone:
            return "이제 카드를 꺼내도 됩니다.";
        case UDisksOutcome::kBusy:
            return "카드를 아직 사용하고 있어서 꺼낼 수 없습니다. 카드의 파일을 열어 둔 프로그램을 닫고 "
                   "다시 시도해 주세요.";
        case UDisksOutcome::kRefused:
            return "카드를 꺼낼 권한이 없습니다.";
        case UDisksOutcome::kNotRemovable:
            return "이 드라이브는 여기서 꺼낼 수 없습니다.";
        case UDisksOutcome::kNoService:
        case UDisksOutcome::kFailed:
            break;
    }
    return "카드를 꺼내지 못했습니다.";
}

bool QueryUDisksObjects(UDisksObjects& objects, std::string* why) {
    const Bus bus = OpenSystemBus(why);
    if (!bus) {
        return false;
    }
    return QueryObjects(bus.get(), objects, why);
}

bool QueryUDisksBlocks(std::vector<UDisksBlock>& blocks, std::string* why) {
    UDisksObjects objects;
    if (!QueryUDisksObjects(objects, why)) {
        return false;
    }
    blocks = ParseUDisksObjects(objects);
    return true;
}

UDisksResult MountThroughUDisks(const std::string& device) {
    UDisksResult result;
    result.device = device;
    const Bus bus = OpenSystemBus(&result.reason);
    UDisksObjects objects;
    if (!bus || !QueryObjects(bus.get(), objects, &result.reason)) {
        result.outcome = UDisksOutcome::kNoService;
        return result;
    }
    const std::vector<UDisksBlock> blocks = ParseUDisksObjects(objects);
    const auto block = std::find_if(blocks.begin(), blocks.end(), [&](const UDisksBlock& b) {
        return b.device == device && b.hasFilesystem;
    });
    if (block == blocks.end()) {
        result.outcome = UDisksOutcome::kFailed;
        result.reason = "UDisks2 knows no filesystem on " + device;
        return result;
    }
    if (!block->mountPoints.empty()) {
        result.outcome = UDisksOutcome::kDone;
        result.mountPoint = block->mountPoints.front();
        return result;
    }
    Message reply;
    if (!CallWithOptions(bus.get(), block->objectPath, kFilesystemInterface, "Mount", result, &reply)) {
        return result;
    }
    const char* mountPoint = nullptr;
    if (sd_bus_message_read_basic(reply.get(), SD_BUS_TYPE_STRING, &mountPoint) >= 0 &&
        mountPoint != nullptr) {
        result.mountPoint = mountPoint;
    }
    result.outcome = UDisksOutcome::kDone;
    return result;
}

UDisksResult EjectThroughUDisks(std::uint64_t deviceNumber) {
    UDisksResult result;
    const Bus bus = OpenSystemBus(&result.reason);
    UDisksObjects objects;
    if (!bus || !QueryObjects(bus.get(), objects, &result.reason)) {
        result.outcome = UDisksOutcome::kNoService;
        return result;
    }
    const std::vector<UDisksBlock> blocks = ParseUDisksObjects(objects);
    const auto target = std::find_if(blocks.begin(), blocks.end(),
                                     [&](const UDisksBlock& b) { return b.deviceNumber == deviceNumber; });
    if (target == blocks.end()) {
        result.outcome = UDisksOutcome::kNotRemovable;
        result.reason = "UDisks2 does not know this device";
        return result;
    }
    result.device = target->device;
    if (!CanRemoveThroughUDisks(*target, blocks)) {
        result.outcome = UDisksOutcome::kNotRemovable;
        result.reason = target->hintSystem ? "UDisks2 counts " + target->device + " as a system disk"
                                           : target->device + " is on no drive that can be removed";
        return result;
    }
    // Everything on the same card goes: each filesystem of its drive, or of its loop device.
    const UDisksBlock* loop = LoopOf(*target, blocks);
    std::vector<const UDisksBlock*> onCard;
    for (const UDisksBlock& b : blocks) {
        const bool same = loop != nullptr ? LoopOf(b, blocks) == loop : b.drive == target->drive;
        if (same && b.hasFilesystem && !b.mountPoints.empty()) {
            onCard.push_back(&b);
        }
    }
    // What the page cache still holds reaches the card before it goes; a failed flush shows again in
    // the unmount, which writes everything back itself.
    for (const UDisksBlock* b : onCard) {
        for (const std::string& mountPoint : b->mountPoints) {
            const int fd = ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                ::syncfs(fd);
                ::close(fd);
            }
        }
    }
    for (const UDisksBlock* b : onCard) {
        // No "force" option: a card in use stays mounted and the user is told.
        if (!CallWithOptions(bus.get(), b->objectPath, kFilesystemInterface, "Unmount", result)) {
            result.reason = b->device + ": " + result.reason;
            return result;
        }
    }
    bool removed = false;
    if (loop != nullptr) {
        removed = CallWithOptions(bus.get(), loop->objectPath, kLoopInterface, "Delete", result);
    } else if (target->driveCanPowerOff) {
        removed = CallWithOptions(bus.get(), target->drive, kDriveInterface, "PowerOff", result);
    } else if (target->driveEjectable) {
        removed = CallWithOptions(bus.get(), target->drive, kDriveInterface, "Eject", result);
    } else {
        removed = true;  // a reader that can do neither: the medium is safe to pull once unmounted
    }
    if (removed) {
        result.outcome = UDisksOutcome::kDone;
        result.reason.clear();
    }
    return result;
}

UDisksWatch::UDisksWatch() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) {
        return;
    }
    const auto onSignal = [](sd_bus_message* /*m*/, void* self, sd_bus_error* /*error*/) {
        static_cast<UDisksWatch*>(self)->changed_ = true;
        return 0;
    };
    sd_bus_set_method_call_timeout(bus, kUDisksQueryTimeoutUs);
    const char* manager = "org.freedesktop.DBus.ObjectManager";
    // Floating slots: they live as long as the connection.
    if (sd_bus_match_signal(bus, nullptr, kService, kRootPath, manager, "InterfacesAdded", onSignal, this) <
            0 ||
        sd_bus_match_signal(bus, nullptr, kService, kRootPath, manager, "InterfacesRemoved", onSignal, this) <
            0 ||
        sd_bus_match_signal(bus, nullptr, kService, nullptr, "org.freedesktop.DBus.Properties",
                            "PropertiesChanged", onSignal, this) < 0) {
        sd_bus_flush_close_unref(bus);
        return;
    }
    bus_ = bus;
}

UDisksWatch::~UDisksWatch() {
    if (bus_ != nullptr) {
        sd_bus_flush_close_unref(bus_);
    }
}

int UDisksWatch::Fd() const {
    return bus_ != nullptr ? sd_bus_get_fd(bus_) : -1;
}

bool UDisksWatch::Process() {
    if (!Valid()) {
        return false;
    }
    int r = 0;
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    const bool changed = changed_;
    changed_ = false;
    // The descriptor stays open until the end, so that a watcher of it is not left with a closed one.
    lost_ = r < 0;
    return changed;
}

}  // namespace norvel
