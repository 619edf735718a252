// Where the program folder is: the executable's own folder, or the user's folder when the programs
// lie in a folder this user may not write (an installed package).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/ProgramFolder.h"
#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Sets or clears an environment variable for one scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(UserProgramFolder, FollowsXdgDataHomeThenHome) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/data/u", "/home/u", "/data/u/norvel-setup"},
        {nullptr, "/home/u", "/home/u/.local/share/norvel-setup"},
        {"relative/data", "/home/u", "/home/u/.local/share/norvel-setup"},
        {"", "/home/u", "/home/u/.local/share/norvel-setup"},
        {nullptr, nullptr, ""},
        {nullptr, "relative", ""},
        // A data folder under /usr, or one that would be a package's own folder, is not the user's.
        {"/usr/share", "/home/u", "/home/u/.local/share/norvel-setup"},
        {"/usr/share", nullptr, ""},
        {"/usr/local/share", "/usr/local", ""},
        {"/opt/lib", "/home/u", "/home/u/.local/share/norvel-setup"},
        {"/data/u/../../usr/share", "/home/u", "/home/u/.local/share/norvel-setup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(UserProgramFolder(), fs::path(c.expected));
    }
}

TEST(UserProgramFolder, IsMadeWithTheMarkerOfTheInstalledCopy) {
    TempDir root("norvel-folders");
    const fs::path installed = root / "installed";
    const fs::path bare = root / "bare";
    fs::create_directories(installed);
    fs::create_directories(bare);
    test::WriteFile(installed / "nsetup.ins", "");

    const fs::path user = root / "home/.local/share/norvel-setup";
    ASSERT_TRUE(PrepareUserProgramFolder(installed, user));
    EXPECT_TRUE(fs::is_directory(user));
    EXPECT_TRUE(fs::exists(user / "nsetup.ins"));

    // A marker that is there stays as it is; a copy that was never installed gives none.
    test::WriteFile(user / "nsetup.ins", "kept");
    ASSERT_TRUE(PrepareUserProgramFolder(installed, user));
    EXPECT_EQ(test::ReadFile(user / "nsetup.ins"), "kept");

    const fs::path other = root / "other";
    ASSERT_TRUE(PrepareUserProgramFolder(bare, other));
    EXPECT_TRUE(fs::is_directory(other));
    EXPECT_FALSE(fs::exists(other / "nsetup.ins"));

    // The marker may be a folder: only its presence counts.
    const fs::path installedWithFolder = root / "installed2";
    fs::create_directories(installedWithFolder / "nsetup.ins");
    ASSERT_TRUE(PrepareUserProgramFolder(installedWithFolder, root / "third"));
    EXPECT_TRUE(fs::exists(root / "third/nsetup.ins"));
}

TEST(UserProgramFolder, RefusesALinkOrAFileInItsPlace) {
    TempDir root("norvel-folders");
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(root / "installed");
    test::WriteFile(root / "installed/nsetup.ins", "");
    fs::create_directory_symlink(elsewhere, root / "link");
    test::WriteFile(root / "file", "x");

    EXPECT_FALSE(PrepareUserProgramFolder(root / "installed", root / "link"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(PrepareUserProgramFolder(root / "installed", root / "file"));
    EXPECT_FALSE(PrepareUserProgramFolder(root / "installed", ""));
}

TEST(ProgramFolder, IsTheExecutablesFolderWhereTheUserMayWrite) {
    TempDir root("norvel-folders");
    const fs::path exe = root / "build";
    fs::create_directories(exe);
    EXPECT_EQ(ResolveProgramFolder(exe, root / "user"), exe);
    EXPECT_FALSE(fs::exists(root / "user"));

    // The tests run from the build tree, which its user may write.
    EXPECT_EQ(ProgramFolder(), ExecutableFolder());
    EXPECT_FALSE(ExecutableFolder().empty());
}

// Whoever runs it, root included: a program under /usr, or in the package's own folder at any
// prefix, keeps the user's files in the user's folder and never writes into the package; so does one
// started through a link that leads there, whose own name says nothing of a package.
TEST(ProgramFolder, NeverAFolderOfThePackageEvenForRoot) {
    TempDir root("norvel-folders");
    const fs::path user = root / "home/.local/share/norvel-setup";
    const fs::path package = root / "opt/lib/norvel-setup";
    fs::create_directories(package);
    fs::create_directory_symlink("/usr/lib", root / "programs");
    fs::create_directory_symlink(package, root / "opt/current");
    const fs::path underUsr = "/usr/share/norvel-setup";
    const bool wasThere = fs::exists(underUsr);
    for (const fs::path& exe :
         {fs::path("/usr/lib"), fs::path("/usr/bin"), package, root / "programs", root / "opt/current"}) {
        SCOPED_TRACE(exe.string());
        EXPECT_EQ(ResolveProgramFolder(exe, user), user);
        // Without a folder of the user's there is no program folder at all, rather than the package's;
        // nor is a user folder that lies in a package's place taken.
        EXPECT_EQ(ResolveProgramFolder(exe, ""), fs::path());
        EXPECT_EQ(ResolveProgramFolder(exe, package), fs::path());
        EXPECT_EQ(ResolveProgramFolder(exe, underUsr), fs::path());
    }
    EXPECT_TRUE(fs::is_empty(package));
    if (!wasThere && fs::exists(underUsr)) {
        ADD_FAILURE() << underUsr << " was made";
        fs::remove(underUsr);
    }
}

// The shared folder of a package: root's, read-only for everybody else. Checked as an unprivileged
// user; when the tests run as root, a child process drops to the user "nobody".
TEST(ProgramFolder, IsTheUsersFolderWhenTheProgramsFolderIsNotWritable) {
    TempDir root("norvel-folders");
    const fs::path installed = root / "usr/lib/norvel-setup";
    const fs::path home = root / "home";
    fs::create_directories(installed);
    fs::create_directories(home);
    test::WriteFile(installed / "nsetup.ins", "");
    const fs::path user = home / ".local/share/norvel-setup";

    auto check = [&] {
        return ResolveProgramFolder(installed, user) == user && fs::exists(user / "nsetup.ins") &&
               fs::is_directory(user);
    };
    if (::geteuid() != 0) {
        fs::permissions(installed, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_TRUE(check());
        fs::permissions(installed, fs::perms::owner_all);
        return;
    }
    fs::permissions(root.path(), fs::perms::all);
    fs::permissions(root / "usr", fs::perms::all);
    fs::permissions(root / "usr/lib", fs::perms::all);
    fs::permissions(installed, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(home, fs::perms::all);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(!dropped ? 2 : check() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "cannot become the user nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The shared folder is left as the package installed it.
    EXPECT_EQ(std::distance(fs::directory_iterator(installed), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace norvel
