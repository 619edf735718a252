// The desktop's disk service for tests: the machine's udevd and UDisks2 where they run (a desktop's),
// else a udevd, a private system bus and UDisks2 on it, never a second one beside the machine's; and
// card images on loop devices that a udev rule marks, these and no others, as a user's cards.
// Everything it starts it stops by process id; every loop device it makes it detaches. Needs root;
// `Start` says why it cannot run otherwise, for the skip message.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace norvel::test {

class DiskService {
  public:
    DiskService();
    DiskService(const DiskService&) = delete;
    DiskService& operator=(const DiskService&) = delete;
    ~DiskService();

    // Starts what is missing; empty when the service answers, else why not. Where it starts its own
    // bus, DBUS_SYSTEM_BUS_ADDRESS names it for this process and its children until the end.
    std::string Start();

    // A 64 MiB ext4 image labelled `label` on a fresh loop device, offered by the service as a card
    // (not a system disk). Returns the device ("/dev/loopN"), empty when it failed (`why` says why).
    std::string AddCard(const std::string& label, std::string& why);
    // A 64 MiB image labelled `label` that `make` fills (given the image's path; returns why it
    // could not, empty on success), on a fresh loop device, offered by the service as a card, as
    // AddCard's.
    std::string AddImage(const std::string& label,
                         const std::function<std::string(const std::filesystem::path&)>& make,
                         std::string& why);
    // The image behind a card made by AddCard or AddImage.
    std::filesystem::path ImageOf(const std::string& label) const;
    // Attaches an image again on a loop device of its own (detached at the end); empty on failure.
    std::string AttachAgain(const std::filesystem::path& image);
    // Whether any loop device still has `image` behind it.
    static bool Attached(const std::filesystem::path& image);

    // Frees the first block of `file` (card-absolute) in the block bitmap of the unmounted ext4 card
    // on `device`, behind the filesystem's back, as a card damaged in use is. Empty, or why it failed.
    static std::string FreeFirstBlock(const std::string& device, const std::string& file);

    // Waits until the service lists `device` and `ready` holds for what it says (at most 10 s).
    bool WaitFor(const std::string& device, bool mounted);

  private:
    pid_t Spawn(const std::string& program, const std::vector<std::string>& args);
    static void Stop(pid_t pid);

    TempDir dir_{"norvel-udisks"};
    std::unique_ptr<ScopedEnv> busAddress_;
    pid_t udevd_ = -1;
    pid_t bus_ = -1;
    pid_t udisksd_ = -1;
    std::filesystem::path rules_;
    std::vector<std::string> uuids_;
    std::vector<std::string> loops_;
    std::vector<std::pair<std::string, std::filesystem::path>> images_;
};

}  // namespace norvel::test
