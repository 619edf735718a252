/*
 * Talks to the UDisks2 service over the system bus to list, mount, unmount, check and eject cards,
 * and to watch for changes. Each operation opens its own connection and closes it on return.
 * Mounting and ejecting first fetch the service's objects and turn them into blocks, then call
 * methods on the object paths found there; the single unmount and the check use a block the caller
 * already has. Failures come back as an outcome for the program and a reason in text. The watch
 * alone keeps a connection open, and its owner polls the descriptor and calls Process.
 */
#include "platform/UDisks.h"

#include "platform/UDisksCheck.h"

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

// --- the bus ---

struct BusDeleter {
    // Sends what is still queued before the connection closes.
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusDeleter>;

struct MessageDeleter {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageDeleter>;

// sd_bus_error freed at the end of scope.
struct BusError {
    // Not copyable, because two copies would free the same strings.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    BusError() = default;
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&error); }
    std::string Name() const { return error.name != nullptr ? error.name : ""; }
    std::string Message() const { return error.message != nullptr ? error.message : ""; }
    // `r` is the negative errno value of an sd-bus call; it supplies the text only when no named
    // D-Bus error was stored.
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

// Calls a method that takes one empty options dictionary (a{sv}) and fills `reply`.
bool CallWithOptions(sd_bus* bus, const std::string& path, const char* interface, const char* method,
                     UDisksResult& result, Message* reply = nullptr,
                     std::uint64_t timeoutUs = kUDisksActionTimeoutUs) {
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(bus, &call, kService, path.c_str(), interface, method);
    // Takes ownership before `r` is looked at; after a failure `call` is still null, and a null
    // unique_ptr runs no deleter.
    const Message owned(call);
    if (r >= 0) {
        // The 0 is the number of dictionary entries, so no key or value follows it.
        r = sd_bus_message_append(call, "a{sv}", 0);
    }
    if (r >= 0) {
        // The desktop may ask the user (polkit) before a mount or a removal.
        r = sd_bus_message_set_allow_interactive_authorization(call, 1);
    }
    BusError error;
    sd_bus_message* answer = nullptr;
    if (r >= 0) {
        r = sd_bus_call(bus, call, timeoutUs, &error.error, &answer);
    }
    const Message ownedAnswer(answer);
    if (r < 0) {
        // A failure without an error name is taken as the service not being reachable. The timeout
        // test below comes after this and overrides it, since a service that is slow to answer is
        // not an absent one.
        result.outcome = error.Name().empty() ? UDisksOutcome::kNoService
                                              : UDisksErrorOutcome(error.Name(), error.Message());
        if (r == -ETIMEDOUT) {
            result.outcome = UDisksOutcome::kFailed;
        }
        result.reason = std::string(method) + ": " + error.Text(r);
        return false;
    }
    // The reply gets a reference of its own, because `ownedAnswer` drops its reference on return.
    if (reply != nullptr) {
        *reply = Message(sd_bus_message_ref(answer));
    }
    // On success `result` is left alone: setting kDone is up to the caller, which may still have a
    // reply to read or further steps to take.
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
    // When the call worked but its reply could not be decoded, `error` is empty and the text comes
    // from `r`.
    if (r < 0 && why != nullptr) {
        *why = "UDisks2: " + error.Text(r);
    }
    return r >= 0;
}

// What the page cache still holds for a mounted filesystem reaches the card before it is unmounted;
// a failed flush shows again in the unmount, which writes everything back itself.
void FlushMounted(const UDisksBlock& block) {
    for (const std::string& mountPoint : block.mountPoints) {
        // syncfs writes back the whole filesystem that holds the descriptor, so opening the mount
        // point's folder is enough. One that cannot be opened is skipped.
        const int fd = ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
    }
}

}  // namespace

std::string_view MountOutcomeText(UDisksOutcome outcome) {
    switch (outcome) {
        case UDisksOutcome::kDone:
            return "";
        case UDisksOutcome::kRefused:
            return "카드를 열 권한이 없습니다.";
        // The outcomes without a text of their own are listed instead of using a default, so that
        // a compiler with switch warnings points here when an outcome is added. They share the
        // general text after the switch.
        case UDisksOutcome::kBusy:
        case UDisksOutcome::kNotRemovable:
        case UDisksOutcome::kNoService:
        case UDisksOutcome::kNotSupported:
        case UDisksOutcome::kFailed:
            break;
    }
    return "카드를 열지 못했습니다.";
}

std::string_view EjectOutcomeText(UDisksOutcome outcome) {
    switch (outcome) {
        case UDisksOutcome::kDone:
            // This tells the user to pull the card, so an eject may report kDone only after the
            // unmounts and the removal step have succeeded.
            return "이제 카드를 꺼내도 됩니다.";
        case UDisksOutcome::kBusy:
            return "카드를 아직 사용하고 있어서 꺼낼 수 없습니다."
                   " 카드의 파일을 열어 둔 프로그램을 닫고 다시 시도해 주세요.";
        case UDisksOutcome::kRefused:
            return "카드를 꺼낼 권한이 없습니다.";
        case UDisksOutcome::kNotRemovable:
            return "이 드라이브는 여기서 꺼낼 수 없습니다.";
        case UDisksOutcome::kNoService:
        case UDisksOutcome::kNotSupported:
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
    // Assigned only after a successful query; on failure the caller's `blocks` keeps its old
    // content.
    blocks = ParseUDisksObjects(objects);
    return true;
}

UDisksResult MountThroughUDisks(const std::string& device) {
    UDisksResult result;
    result.device = device;
    const Bus bus = OpenSystemBus(&result.reason);
    UDisksObjects objects;
    // A failed connection and a failed query end alike, and `reason` holds the text of whichever
    // failed. The same connection then serves the mount call.
    if (!bus || !QueryObjects(bus.get(), objects, &result.reason)) {
        result.outcome = UDisksOutcome::kNoService;
        return result;
    }
    const std::vector<UDisksBlock> blocks = ParseUDisksObjects(objects);
    const auto block = std::find_if(blocks.begin(), blocks.end(), [&](const UDisksBlock& b) {
        // The device path is compared as text, so `device` must be spelled as the block spells it;
        // a link to the same node is not resolved here.
        return b.device == device && b.hasFilesystem;
    });
    if (block == blocks.end()) {
        result.outcome = UDisksOutcome::kFailed;
        result.reason = "UDisks2 knows no filesystem on " + device;
        return result;
    }
    // A filesystem that is already mounted counts as success without a call, so mounting twice
    // does no harm. Of several mount points the first is returned.
    if (!block->mountPoints.empty()) {
        result.outcome = UDisksOutcome::kDone;
        result.mountPoint = block->mountPoints.front();
        return result;
    }
    Message reply;
    if (!CallWithOptions(bus.get(), block->objectPath, kUDisksFilesystemInterface, "Mount", result, &reply)) {
        return result;
    }
    // The string read here belongs to the reply, so it is copied into the result while `reply` is
    // alive.
    const char* mountPoint = nullptr;
    if (sd_bus_message_read_basic(reply.get(), SD_BUS_TYPE_STRING, &mountPoint) >= 0 &&
        mountPoint != nullptr) {
        result.mountPoint = mountPoint;
    }
    // The mount has happened even if its path could not be read, so kDone does not promise a mount
    // point in the result.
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
    // The search goes by device number, so it does not depend on which path led the caller to the
    // card.
    const auto target = std::find_if(blocks.begin(), blocks.end(),
                                     [&](const UDisksBlock& b) { return b.deviceNumber == deviceNumber; });
    if (target == blocks.end()) {
        result.outcome = UDisksOutcome::kNotRemovable;
        result.reason = "UDisks2 does not know this device";
        return result;
    }
    result.device = target->device;
    // Checked before anything is flushed or unmounted, so a refused drive is left exactly as it
    // was.
    if (!CanRemoveThroughUDisks(*target, blocks)) {
        result.outcome = UDisksOutcome::kNotRemovable;
        result.reason = target->hintSystem ? "UDisks2 counts " + target->device + " as a system disk"
                                           : target->device + " is on no drive that can be removed";
        return result;
    }
    // Everything on the same card goes: each filesystem of its drive, or of its loop device.
    const std::vector<const UDisksBlock*> onCard = MountedFilesystemsOnCard(*target, blocks);
    // Writing back may take long on a slow card. Done here, that time does not count against the
    // timeout of the Unmount calls.
    for (const UDisksBlock* b : onCard) {
        FlushMounted(*b);
    }
    for (const UDisksBlock* b : onCard) {
        // No "force" option: a card in use stays mounted and the user is told.
        if (!CallWithOptions(bus.get(), b->objectPath, kUDisksFilesystemInterface, "Unmount", result)) {
            // Stops at the first failure and does not mount again what is already unmounted. With
            // /dev/sdb1 and /dev/sdb2 on the card and the second in use, the first stays unmounted
            // and the reason starts with "/dev/sdb2: Unmount: ".
            result.reason = b->device + ": " + result.reason;
            return result;
        }
    }
    // Just one way of removal is tried, in this order: a loop device is deleted, a drive is
    // powered off if it can be, otherwise ejected. A failed PowerOff is not followed by Eject; its
    // outcome and reason, already in `result`, are returned.
    bool removed = false;
    if (const UDisksBlock* loop = LoopOf(*target, blocks); loop != nullptr) {
        removed = CallWithOptions(bus.get(), loop->objectPath, kUDisksLoopInterface, "Delete", result);
    } else if (target->driveCanPowerOff) {
        removed = CallWithOptions(bus.get(), target->drive, kUDisksDriveInterface, "PowerOff", result);
    } else if (target->driveEjectable) {
        removed = CallWithOptions(bus.get(), target->drive, kUDisksDriveInterface, "Eject", result);
    } else {
        removed = true;  // a reader that can do neither: the medium is safe to pull once unmounted
    }
    if (removed) {
        result.outcome = UDisksOutcome::kDone;
        result.reason.clear();
    }
    return result;
}

UDisksResult UnmountThroughUDisks(const UDisksBlock& block) {
    UDisksResult result;
    result.device = block.device;
    const Bus bus = OpenSystemBus(&result.reason);
    if (!bus) {
        result.outcome = UDisksOutcome::kNoService;
        return result;
    }
    // Works from the mount points in the caller's block, without a new query, so a mount made
    // since that block was read is not flushed here.
    FlushMounted(block);
    // No "force" option: a card in use stays mounted.
    if (CallWithOptions(bus.get(), block.objectPath, kUDisksFilesystemInterface, "Unmount", result)) {
        result.outcome = UDisksOutcome::kDone;
    }
    return result;
}

UDisksResult CanCheckThroughUDisks(const std::string& fsType) {
    UDisksResult result;
    const Bus bus = OpenSystemBus(&result.reason);
    if (!bus) {
        result.outcome = UDisksOutcome::kNoService;
        return result;
    }
    BusError error;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus.get(), kService, "/org/freedesktop/UDisks2/Manager",
                               "org.freedesktop.UDisks2.Manager", "CanCheck", &error.error, &reply, "s",
                               fsType.c_str());
    const Message owned(reply);
    if (r < 0) {
        result.outcome = error.Name().empty() ? UDisksOutcome::kNoService
                                              : UDisksErrorOutcome(error.Name(), error.Message());
        result.reason = "CanCheck: " + error.Text(r);
        return result;
    }
    // sd-bus stores a D-Bus boolean as an int, so a C++ bool here would be written past its end.
    int available = 0;
    const char* missing = nullptr;
    r = sd_bus_message_read(reply, "(bs)", &available, &missing);
    if (r < 0) {
        result.reason = "CanCheck: " + std::string(std::strerror(-r));
        return result;
    }
    result.outcome = available != 0 ? UDisksOutcome::kDone : UDisksOutcome::kNotSupported;
    // With fsType "vfat" and `missing` "fsck.vfat" the reason reads "UDisks2 cannot check vfat
    // without fsck.vfat"; with an empty `missing` it ends after the type.
    if (available == 0) {
        result.reason = "UDisks2 cannot check " + fsType +
                        (missing != nullptr && *missing != '\0' ? std::string(" without ") + missing : "");
    }
    return result;
}

UDisksResult CheckThroughUDisks(const UDisksBlock& block, FilesystemCheck what, bool& answer) {
    UDisksResult result;
    result.device = block.device;
    // Set first, so that each early return leaves it false. A false answer means something only
    // together with kDone: the outcome tells whether the call worked, `answer` what it found.
    answer = false;
    const Bus bus = OpenSystemBus(&result.reason);
    if (!bus) {
        result.outcome = UDisksOutcome::kNoService;
        return result;
    }
    const char* method = what == FilesystemCheck::kCheck ? "Check" : "Repair";
    Message reply;
    if (!CallWithOptions(bus.get(), block.objectPath, kUDisksFilesystemInterface, method, result, &reply,
                         kUDisksCheckTimeoutUs)) {
        return result;
    }
    // An int for the same reason as in CanCheckThroughUDisks.
    int value = 0;
    if (const int r = sd_bus_message_read_basic(reply.get(), SD_BUS_TYPE_BOOLEAN, &value); r < 0) {
        result.outcome = UDisksOutcome::kFailed;
        result.reason = std::string(method) + ": " + std::strerror(-r);
        return result;
    }
    answer = value != 0;
    result.outcome = UDisksOutcome::kDone;
    return result;
}

UDisksWatch::UDisksWatch() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) {
        return;
    }
    // Only sets a flag, so a burst of signals becomes one reported change. It captures nothing, as
    // a C callback requires, and gets the object through `self`; the watch must therefore stay at
    // its address while the connection lives.
    const auto onSignal = [](sd_bus_message* /*m*/, void* self, sd_bus_error* /*error*/) {
        static_cast<UDisksWatch*>(self)->changed_ = true;
        return 0;
    };
    // Must precede the matches: each waits for the bus to confirm it, and this limits how long the
    // constructor can block.
    sd_bus_set_method_call_timeout(bus, kUDisksQueryTimeoutUs);
    // The first two matches report objects that come and go. The third names no path, so it covers
    // property changes on any object of the service.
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
    // Stored only once all three matches are in place, so a partly subscribed watch does not come
    // about.
    bus_ = bus;
}

UDisksWatch::~UDisksWatch() {
    if (bus_ != nullptr) {
        sd_bus_flush_close_unref(bus_);
    }
}

int UDisksWatch::Fd() const {
    // poll ignores a negative descriptor, so -1 can go into its list as it is.
    return bus_ != nullptr ? sd_bus_get_fd(bus_) : -1;
}

bool UDisksWatch::Process() {
    if (!Valid()) {
        return false;
    }
    int r = 0;
    // Runs until nothing is left: messages sd-bus has already read into its queue no longer make
    // the descriptor readable, so one left behind could wait until the next signal. onSignal is
    // called from within this loop, on the caller's thread.
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    // Taken and cleared together, so each call reports only what came since the last. A change
    // seen just before the connection failed is still returned.
    const bool changed = changed_;
    changed_ = false;
    // The descriptor stays open until the end, so that a watcher of it is not left with a closed one.
    lost_ = r < 0;
    return changed;
}

}  // namespace norvel
