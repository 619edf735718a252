/*
 * Brings up udevd, a D-Bus system bus and udisksd for a test, then turns image files into loop
 * devices that UDisks2 lists as non-system disks. `Start` must succeed before cards are added,
 * because adding one needs a udevd that rereads its rules and a service that answers. `AddCard`
 * supplies only the mkfs step; `AddImage` writes the udev rules, attaches the image and waits
 * until the service lists it. The process ids, the rules path and the list of images record what
 * has to be undone, and the destructor works from them.
 */
#include "tests/support/DiskService.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/UDisks.h"
#include "platform/Volumes.h"
#include "tests/support/Mounts.h"

extern char** environ;

namespace norvel::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUdisksd = "/usr/libexec/udisks2/udisksd";

// The order of `paths` is the order of preference. Empty when none can be executed, which `Start`
// reports as not installed.
std::string FirstOf(std::initializer_list<const char*> paths) {
    for (const char* p : paths) {
        if (::access(p, X_OK) == 0) {
            return p;
        }
    }
    return {};
}

std::string Udevd() {
    return FirstOf({"/lib/systemd/systemd-udevd", "/usr/lib/systemd/systemd-udevd"});
}

// Polls every 50 ms. `ready` is asked once more after the deadline, so a condition that came true
// during the last sleep still counts, and a limit of 0 still gets one check.
template <typename Ready>
bool WaitUntil(Ready ready, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ready();
}

// Serves both as the test for a udevd that runs already and as the sign that a freshly spawned one
// is ready. A ping may itself block for up to 2 s.
bool UdevdAnswers() {
    return RunProcess(FindProgram("udevadm"), {"control", "--ping", "-t", "2"}).exitCode == 0;
}

// A udevd runs that this process cannot reach: the machine's, seen from a root of its own (a chroot
// without the machine's /run). Its events reach the service too, without the test's marks.
bool UnreachableUdevdRuns() {
    std::error_code ec;
    // With the error code, a /proc that cannot be opened yields an empty range and the answer
    // false instead of an exception.
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // A process may end between the listing and this read; the open or getline then fails and
        // the entry is passed over.
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && (name == "systemd-udevd" || name == "udevd")) {
            return true;
        }
    }
    return false;
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The loop devices that `image` is attached to now.
std::vector<std::string> LoopsOf(const fs::path& image) {
    std::vector<std::string> loops;
    std::istringstream lines(RunProcess(FindProgram("losetup"), {"-j", image.string()}).out);
    for (std::string line; std::getline(lines, line);) {
        // losetup prints the device before the first colon: "/dev/loop3: []:12 (/tmp/a.img)" gives
        // "/dev/loop3".
        if (const std::size_t colon = line.find(':'); colon != std::string::npos) {
            loops.push_back(line.substr(0, colon));
        }
    }
    return loops;
}

}  // namespace

DiskService::DiskService() = default;

// Devices go first, then the rules, then the daemons in the reverse order of their start: udevd
// must still run to take the reload, and udisksd ends before its bus does. Ids still at -1, as
// when the machine's own daemons are used, are ignored by `Stop`.
DiskService::~DiskService() {
    // Whatever a failed test left mounted or attached goes, and only what this service made.
    for (const auto& [label, image] : images_) {
        // Asking by image rather than by a remembered device also finds the extra devices that
        // `AttachAgain` made for the same image.
        for (const std::string& loop : LoopsOf(image)) {
            // One device can be mounted in several places, so the search goes on after a match.
            // The lazy unmount takes a mount point out of the tree even while something holds it
            // open.
            for (const MountEntry& e : ParseMountInfo(ReadFile("/proc/self/mountinfo"))) {
                if (e.source == loop) {
                    ::umount2(e.mountPoint.c_str(), MNT_DETACH);
                }
            }
            RunProcess(FindProgram("losetup"), {"-d", loop});
        }
    }
    if (!rules_.empty()) {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove(rules_, ec);
        RunProcess(FindProgram("udevadm"), {"control", "--reload"});
    }
    Stop(udisksd_);
    Stop(bus_);
    Stop(udevd_);
    busAddress_.reset();
}

// Starts a daemon without waiting for it; the caller keeps the id and must hand it to `Stop`,
// which also reaps it. Output and errors go to "<program name>.log" in the scratch folder, which
// is where `Start` reads udisksd.log from. Returns -1 when the spawn fails.
pid_t DiskService::Spawn(const std::string& program, const std::vector<std::string>& args) {
    const std::string log = (dir_.path() / (fs::path(program).filename().string() + ".log")).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // argv only borrows the strings of `program` and `args`; both outlive the spawn call.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void DiskService::Stop(pid_t pid) {
    // This guard matters beyond daemons that were not started: kill with -1 would signal every
    // process it may reach, and with 0 the whole process group.
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    // waitpid gives 0 while the child runs and its id once it is reaped. After 5 s without that,
    // SIGKILL is sent and the wait blocks.
    if (!WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(5))) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}

// Each step leaves its process id in a member as soon as it is spawned, so an early return with a
// reason still lets the destructor stop what was started.
std::string DiskService::Start() {
    if (std::string why = NeedsRoot(); !why.empty()) {
        return "the disk service " + why;
    }
    std::string missing;
    // Gathers every lack instead of stopping at the first, joined as "udevadm (udev) is not
    // installed; losetup (mount) is not installed".
    const auto need = [&](const std::string& path, const char* what) {
        if (path.empty() || ::access(path.c_str(), X_OK) != 0) {
            missing += (missing.empty() ? "" : "; ") + std::string(what) + " is not installed";
        }
    };
    need(Udevd(), "systemd-udevd (udev)");
    need(FindProgram("udevadm"), "udevadm (udev)");
    need(FindProgram("dbus-daemon"), "dbus-daemon (dbus)");
    need(kUdisksd, "udisksd (udisks2)");
    need(FindProgram("mkfs.ext4"), "mkfs.ext4 (e2fsprogs)");
    need(FindProgram("e2fsck"), "e2fsck (e2fsprogs)");
    need(FindProgram("losetup"), "losetup (mount)");
    if (::access("/dev/loop-control", R_OK | W_OK) != 0) {
        missing += (missing.empty() ? "" : "; ") + std::string("no /dev/loop-control");
    }
    if (!missing.empty()) {
        return missing;
    }
    // udevd serves the whole machine: one that runs already is used and left running. Never a second
    // one beside it: both would announce every loop device, and the service would take the hints of
    // whichever came last.
    if (!UdevdAnswers() && UnreachableUdevdRuns()) {
        return "a udevd runs that this root cannot reach (the machine's, outside a chroot without its /run): "
               "its events would undo the marks that make the test's loop devices cards; bind the machine's "
               "/run into the root, or stop that udevd";
    }
    if (!UdevdAnswers()) {
        udevd_ = Spawn(Udevd(), {});
        if (udevd_ < 0 || !WaitUntil(UdevdAnswers, std::chrono::seconds(10))) {
            return "systemd-udevd does not start here (no writable /sys or /run?)";
        }
    }
    // The machine's own service, where it runs (a desktop's), is used as it is: a second one would
    // manage the same loop devices.
    if (UDisksObjects objects; QueryUDisksObjects(objects)) {
        return {};
    }
    const fs::path socket = dir_.path() / "system_bus";
    const fs::path config = dir_.path() / "system-bus.conf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before dbus-daemon reads it. The open policy lets udisksd own its name and any client call
    // it.
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <type>system</type>\n"
        << "  <listen>unix:path=" << socket.string() << "</listen>\n"
        << "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
           "    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n"
           "  </policy>\n</busconfig>\n";
    // With --nofork the spawned process stays the daemon itself, so `bus_` is the id that `Stop`
    // has to signal.
    bus_ = Spawn(FindProgram("dbus-daemon"), {"--config-file=" + config.string(), "--nofork", "--nopidfile"});
    if (bus_ < 0 || !WaitUntil([&] { return fs::exists(socket); }, std::chrono::seconds(10))) {
        return "dbus-daemon does not start";
    }
    // Must be set before udisksd is spawned, which inherits the environment, and before the
    // queries below, which have to reach the same bus.
    busAddress_ = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + socket.string());
    udisksd_ = Spawn(kUdisksd, {});
    UDisksObjects objects;
    if (udisksd_ < 0 || !WaitUntil([&] { return QueryUDisksObjects(objects); }, std::chrono::seconds(20))) {
        return "udisksd does not answer on the private bus: " + ReadFile(dir_.path() / "udisksd.log");
    }
    return {};
}

std::string DiskService::AddCard(const std::string& label, std::string& why) {
    const std::string uuid = FirstLine(ReadFile("/proc/sys/kernel/random/uuid"));
    // Recorded before `AddImage` runs, since the rules written there are built from this list.
    uuids_.push_back(uuid);
    return AddImage(
        label,
        [&](const fs::path& image) {
            const ProcessResult mkfs =
                RunProcess(FindProgram("mkfs.ext4"), {"-q", "-F", "-L", label, "-U", uuid, image.string()});
            return mkfs.exitCode == 0 ? std::string() : "mkfs.ext4: " + mkfs.err;
        },
        why);
}

std::string DiskService::AddImage(const std::string& label,
                                  const std::function<std::string(const fs::path&)>& make, std::string& why) {
    const fs::path image = dir_.path() / (label + ".img");
    // Created empty and then extended, so the 64 MiB are a sparse file that takes disk space only
    // where mkfs or the test writes.
    WriteFile(image, "");
    fs::resize_file(image, 64 * 1024 * 1024);
    // The assignment also clears an older message in `why` when `make` succeeds.
    if (why = make(image); !why.empty()) {
        return {};
    }
    // Registered before the attach, so that the destructor finds the loop device whichever later
    // step fails.
    images_.emplace_back(label, image);
    // A loop device that root set up counts as a system disk; these images stand for a user's cards:
    // those of ext4 by their UUID, any other by the image behind the loop device.
    if (rules_.empty()) {
        // The 99 sorts the file behind lower-numbered rules, so its values are assigned last. The
        // process id keeps test programs that run at the same time from overwriting each other's
        // file.
        rules_ = "/run/udev/rules.d/99-norvel-test-" + std::to_string(::getpid()) + ".rules";
        fs::create_directories(rules_.parent_path());
    }
    // Opening truncates, so each call writes the complete set again, earlier cards included.
    std::ofstream rules(rules_);
    for (const std::string& u : uuids_) {
        rules << "ENV{ID_FS_UUID}==\"" << u << "\", ENV{UDISKS_SYSTEM}=\"0\", ENV{UDISKS_AUTO}=\"0\"\n";
    }
    rules << "KERNEL==\"loop*\", ATTR{loop/backing_file}==\"" << dir_.path().string()
          << "/*\", ENV{UDISKS_SYSTEM}=\"0\", ENV{UDISKS_AUTO}=\"0\"\n";
    // Closed by hand because the stream is still in scope: the reload must find the whole text on
    // disk, and the rules must be loaded before the attach raises its event.
    rules.close();
    RunProcess(FindProgram("udevadm"), {"control", "--reload"});
    const std::string loop = AttachAgain(image);
    if (loop.empty()) {
        why = "no loop device for " + image.string();
        return {};
    }
    if (!WaitFor(loop, false)) {
        why = "UDisks2 does not offer " + loop;
        return {};
    }
    return loop;
}

fs::path DiskService::ImageOf(const std::string& label) const {
    for (const auto& [l, image] : images_) {
        if (l == label) {
            return image;
        }
    }
    return {};
}

std::string DiskService::AttachAgain(const fs::path& image) {
    const ProcessResult loop = RunProcess(FindProgram("losetup"), {"-f", "--show", image.string()});
    if (loop.exitCode != 0) {
        return {};
    }
    // Lets udev finish the events queued by the attach before the device is handed out. The result
    // is not checked; whether the service lists the device is for `WaitFor` to find out.
    RunProcess(FindProgram("udevadm"), {"settle", "-t", "10"});
    return FirstLine(loop.out);
}

bool DiskService::Attached(const fs::path& image) {
    return !LoopsOf(image).empty();
}

// debugfs first maps logical block 0 of the file to its block number on the device, then clears
// that block in the bitmap; the inode goes on pointing to it.
std::string DiskService::FreeFirstBlock(const std::string& device, const std::string& file) {
    const ProcessResult block = RunProcess(FindProgram("debugfs"), {"-R", "bmap " + file + " 0", device});
    const std::string number = FirstLine(block.out);
    if (block.exitCode != 0 || number.empty()) {
        return "debugfs bmap: " + block.err;
    }
    const ProcessResult freed = RunProcess(FindProgram("debugfs"), {"-w", "-R", "freeb " + number, device});
    return freed.exitCode == 0 ? std::string() : "debugfs freeb: " + freed.err;
}

bool DiskService::WaitFor(const std::string& device, bool mounted) {
    const auto offered = [&] {
        std::vector<UDisksBlock> blocks;
        if (!QueryUDisksBlocks(blocks)) {
            return false;
        }
        for (const UDisksBlock& b : blocks) {
            // `mounted` picks the state waited for: false needs an empty list of mount points,
            // true at least one. `hintSystem` is off once the rule's UDISKS_SYSTEM="0" has reached
            // the service.
            if (b.device == device && b.hasFilesystem && !b.hintSystem && b.mountPoints.empty() != mounted) {
                return true;
            }
        }
        return false;
    };
    // Up to 5 s for the ordinary events, then 15 s more after the repeated announcement.
    if (WaitUntil(offered, std::chrono::seconds(5))) {
        return true;
    }
    // While other tests attach and detach loop devices, the device's events can reach the service
    // before its rules or out of order: it is announced once more, as udev would on a change.
    RunProcess(FindProgram("udevadm"), {"trigger", "--action=change", device});
    return WaitUntil(offered, std::chrono::seconds(15));
}

}  // namespace norvel::test
