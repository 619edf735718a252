// Cards as a Linux desktop handles them, against a real UDisks2 on a private system bus: the drive
// list with a mounted card and one nobody opened, opening that one, installing onto it and removing
// it safely; a busy card is not taken away. Skipped where the machine cannot run the service (no
// root, no udev, no loop devices).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/UDisks.h"
#include "tests/support/DiskService.h"
#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::RunProcess;

test::ProcessResult Cli(const std::vector<std::string>& args) {
    return RunProcess(NORVEL_CLI, args);
}

// A failing exit code is only recorded, so the output is still parsed; json::parse throws on text
// that is not JSON, which also fails the test.
json Drives() {
    const test::ProcessResult r = Cli({"drives"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return json::parse(r.out);
}

// Looks an entry up by its device path. It returns a value, so it cannot use ASSERT; a missing
// device is recorded as a failure with the whole list, and the caller gets an empty object.
json EntryOf(const json& drives, const std::string& device) {
    for (const json& d : drives) {
        if (d["device"] == device) {
            return d;
        }
    }
    ADD_FAILURE() << device << " is not in the drive list: " << drives.dump(2);
    return json::object();
}

// GoogleTest makes a new fixture object for each test, so each one starts its own service with two
// new cards, and ejecting a card in one test does not affect the other.
class UDisksCard : public ::testing::Test {
  protected:
    void SetUp() override {
        // A non-empty string is the reason the service could not start. Skipping here leaves SetUp
        // and keeps the test body from running, so the bodies may rely on both cards being there.
        if (const std::string why = service_.Start(); !why.empty()) {
            GTEST_SKIP() << "UDisks2: " << why;
        }
        std::string why;
        navi_ = service_.AddCard("NAVI", why);
        ASSERT_FALSE(navi_.empty()) << why;
        spare_ = service_.AddCard("SPARE", why);
        ASSERT_FALSE(spare_.empty()) << why;
        // The desktop mounted the first card; nobody mounted the second.
        const test::ProcessResult mounted =
            RunProcess(test::FindProgram("udisksctl"), {"mount", "--no-user-interaction", "-b", navi_});
        ASSERT_EQ(mounted.exitCode, 0) << mounted.out << mounted.err;
        // The tests read the drive list straight away, so SetUp ends only once the service shows
        // the card as mounted.
        ASSERT_TRUE(service_.WaitFor(navi_, true));
    }

    test::DiskService service_;
    // Device paths of the cards, as udisksctl takes them after -b and as the drive list reports
    // them in "device".
    std::string navi_;
    std::string spare_;
};

TEST_F(UDisksCard, ListsOpensInstallsAndEjects) {
    const json before = Drives();
    const json navi = EntryOf(before, navi_);
    ASSERT_TRUE(navi["mountPoint"].is_string()) << navi.dump();
    EXPECT_EQ(navi["label"], "NAVI");
    EXPECT_EQ(navi["filesystem"], "ext4");
    EXPECT_GT(navi["size"].get<std::uint64_t>(), 0u);
    EXPECT_TRUE(navi["free"].is_number());
    EXPECT_EQ(navi["system"], false);
    // An unmounted card still has its label, filesystem and size, but its mount point and free
    // space are null rather than empty or zero.
    const json spare = EntryOf(before, spare_);
    EXPECT_TRUE(spare["mountPoint"].is_null());
    EXPECT_TRUE(spare["free"].is_null());
    EXPECT_EQ(spare["label"], "SPARE");
    EXPECT_EQ(spare["filesystem"], "ext4");
    // 64 * 1024 * 1024 is 67108864 bytes, which the name below shows as 64.0 MB, so a megabyte
    // there is 1024 * 1024 bytes. The Korean suffix in the name means "not opened" and has to be
    // gone once the card is mounted.
    EXPECT_EQ(spare["size"], 64 * 1024 * 1024);
    EXPECT_EQ(spare["name"], "SPARE · 64.0 MB (열지 않음)");
    EXPECT_EQ(spare["removable"], true);
    EXPECT_EQ(spare["system"], false);

    // Choosing the card opens it through the service.
    const UDisksResult opened = MountThroughUDisks(spare_);
    ASSERT_EQ(opened.outcome, UDisksOutcome::kDone) << opened.reason;
    ASSERT_FALSE(opened.mountPoint.empty());
    // The list is fetched again because `before` is a snapshot from before the mount.
    const json after = EntryOf(Drives(), spare_);
    EXPECT_EQ(after["mountPoint"], opened.mountPoint);
    EXPECT_EQ(after["name"].get<std::string>().find("열지 않음"), std::string::npos) << after.dump();

    const test::ProcessResult installed =
        Cli({"install", "--card", opened.mountPoint, "--trip", "1", "--vehicle", "2", "--navigation", "0",
             "--app-folder", test::SmallSampleAppFolder().string()});
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    // Taken while the card is still mounted, since the eject removes the mount point; it is
    // compared with what the card holds when attached again.
    const std::map<std::string, std::string> tree = test::FileTree(opened.mountPoint);
    ASSERT_TRUE(tree.count("IBox/TRIP/Trip.ini")) << "nothing installed";

    const test::ProcessResult ejected = Cli({"eject", "--card", opened.mountPoint});
    ASSERT_EQ(ejected.exitCode, 0) << ejected.out << ejected.err;
    EXPECT_EQ(json::parse(ejected.out), (json{{"device", spare_}, {"ejected", true}}));
    const fs::path image = service_.ImageOf("SPARE");
    // The program's own report is not enough: the loop device must be detached and the mount gone
    // from this process's mount table. The spaces around the path match a whole field, so a longer
    // path that starts the same does not count.
    EXPECT_FALSE(test::DiskService::Attached(image)) << "the loop device is still attached";
    EXPECT_EQ(test::ReadFile("/proc/self/mountinfo").find(" " + opened.mountPoint + " "), std::string::npos);

    // What the card holds now is exactly what was installed, on a clean filesystem.
    const std::string again = service_.AttachAgain(image);
    ASSERT_FALSE(again.empty());
    // -f checks even a filesystem marked clean, and -n opens it read-only and answers no to each
    // question, so the check cannot repair what it should report.
    const test::ProcessResult check = RunProcess(test::FindProgram("e2fsck"), {"-fn", again});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    test::TempDir look("norvel-look");
    // Mounted read-only so that looking changes nothing, and unmounted before the comparison and
    // before `look` removes its folder.
    ASSERT_EQ(RunProcess(test::FindProgram("mount"), {"-o", "ro", again, look.path().string()}).exitCode, 0);
    const std::map<std::string, std::string> reread = test::FileTree(look.path());
    RunProcess(test::FindProgram("umount"), {look.path().string()});
    EXPECT_EQ(reread, tree);
}

TEST_F(UDisksCard, BusyCardStaysAndOthersAreNotRemovable) {
    const json navi = EntryOf(Drives(), navi_);
    const std::string mountPoint = navi["mountPoint"];
    // An open descriptor keeps the filesystem busy. O_CLOEXEC keeps it from being inherited by the
    // programs started below, so closing it here really frees the card.
    const int open = ::open((mountPoint + "/in-use.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(open, 0);

    // A refused eject exits with 1 but still prints its JSON document, with the reason in Korean;
    // the text searched for says that the card is in use.
    test::ProcessResult r = Cli({"eject", "--card", mountPoint});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    json doc = json::parse(r.out);
    EXPECT_EQ(doc["device"], navi_);
    EXPECT_EQ(doc["ejected"], false);
    EXPECT_NE(doc["reason"].get<std::string>().find("사용하고 있어서"), std::string::npos) << doc.dump();
    EXPECT_TRUE(service_.WaitFor(navi_, true)) << "a busy card was unmounted";
    EXPECT_TRUE(test::DiskService::Attached(service_.ImageOf("NAVI")));

    ::close(open);
    // The same command now succeeds, which shows that the open file alone caused the refusal.
    r = Cli({"eject", "--card", mountPoint});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_FALSE(test::DiskService::Attached(service_.ImageOf("NAVI")));

    // The computer's own disk is nothing the program takes out.
    r = Cli({"eject", "--card", "/"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    doc = json::parse(r.out);
    EXPECT_EQ(doc["ejected"], false);
    EXPECT_TRUE(doc["reason"].is_string());
}

}  // namespace
}  // namespace norvel
