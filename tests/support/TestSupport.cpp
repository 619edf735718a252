/*
 * Gives tests scratch folders, file access, temporary environment changes and child processes. The
 * folder and environment objects do their work in the constructor and undo it in the destructor,
 * so nested scopes unwind in reverse order. RunProcess merges the caller's changes, such as the
 * list Preloading prepares, into the current environment, then reads both output streams to their
 * end before it waits for the exit status. The process-wide environment is shared state: ScopedEnv
 * changes it, while Preloading, FindProgram and RunProcess read it at the moment of the call.
 */
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tools/SampleData.h"

extern char** environ;

namespace norvel::test {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& stem) {
    std::string pattern = (fs::temp_directory_path() / (stem + "-XXXXXX")).string();
    // mkdtemp overwrites the six X characters in place, so the string must be writable and holds
    // the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    RemoveTree(path_);
}

void RemoveTree(const fs::path& root) {
    // The error_code overloads report failures without throwing, which matters because ~TempDir
    // calls this. A failure is dropped.
    std::error_code ec;
    // A folder a test made read-only must not keep its entries from going. Files keep their modes:
    // some are links into shared samples, and a read-only file goes with its folder anyway.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so the second test keeps the mode change inside the tree. It
        // must come before the increment, which opens the folder to descend into it.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(root, ec);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) {
        // Copied at once, because the setenv below may invalidate the pointer. An empty old_ means
        // the variable was unset, which differs from set to "".
        old_ = old;
    }
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

std::vector<std::string> Preloading(const std::string& library, const std::vector<std::string>& more) {
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string asan = options != nullptr ? options : "";
    // With ASAN_OPTIONS "a=1" the second entry becomes
    // "ASAN_OPTIONS=a=1:verify_asan_link_order=0", so the caller's own options stay in force.
    std::vector<std::string> environment{
        "LD_PRELOAD=" + library,
        "ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"};
    environment.insert(environment.end(), more.begin(), more.end());
    return environment;
}

std::string ReadFile(const fs::path& path) {
    // In one piece rather than character by character: the card tests read files of megabytes.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that cannot be opened gives an empty string, just like an empty file.
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::map<std::string, std::string> FileTree(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            tree[fs::relative(entry.path(), root).generic_string()] = ReadFile(entry.path());
        }
    }
    return tree;
}

namespace {

// Reads until end of file, which arrives only when every write end of the pipe is closed, then
// closes `fd` itself.
std::string Drain(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& c : changes) {
            // Names are compared up to the "=": a change "PATH=/x" drops an inherited
            // "PATH=/usr/bin". Two changes of the same name would both be passed on.
            replaced = replaced || c.substr(0, c.find('=')) == name;
        }
        if (!replaced) {
            env.push_back(entry);
        }
    }
    env.insert(env.end(), changes.begin(), changes.end());
    return env;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment) {
    int out[2];
    int err[2];
    // Close-on-exec leaves the child only the copies that dup2 makes as descriptors 1 and 2.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = ChildEnvironment(environment);
    std::vector<char*> envp;
    for (std::string& e : envStrings) {
        // These pointers lead into envStrings, which must stay unchanged until the spawn.
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    ProcessResult result;
    // Both pipes are read at once so that a child filling one of them cannot stall.
    std::thread errReader([&] { result.err = Drain(err[0]); });
    result.out = Drain(out[0]);
    errReader.join();
    // Checked only now so that the thread is joined and both read ends are closed before the
    // throw. After a failed spawn no writer is left, so the reads end at once.
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + program);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string FindProgram(const std::string& name) {
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= path.size()) {
        // For the last entry find gives npos, which min turns into the length; start then becomes
        // length + 1 and ends the loop. Empty entries are skipped below.
        const std::size_t end = std::min(path.find(':', start), path.size());
        const fs::path candidate = fs::path(path.substr(start, end - start)) / name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        start = end + 1;
    }
    return {};
}

const fs::path& SmallSampleAppFolder() {
    // Built on the first call. If the initialiser throws, the next call tries again.
    static const std::unique_ptr<TempDir> folder = [] {
        auto dir = std::make_unique<TempDir>("norvel-sample-app");
        std::string error;
        if (!WriteSampleAppFolder(dir->path(), SampleSize::kSmall, error)) {
            throw std::runtime_error(error);
        }
        return dir;
    }();
    return folder->path();
}

}  // namespace norvel::test
