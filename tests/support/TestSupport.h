// Helpers the test programs share: scratch folders, files, child processes and the sample program
// folder.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvel::test {

// A fresh folder under the temporary folder, removed with everything in it at the end of scope.
class TempDir {
  public:
    explicit TempDir(const std::string& stem = "norvel-test");
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Removes a folder with everything in it, also below folders a test made read-only.
void RemoveTree(const std::filesystem::path& root);

std::string ReadFile(const std::filesystem::path& path);
// Creates missing parent folders.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// Every regular file below `root`, by its root-relative path with "/" separators, with its bytes.
std::map<std::string, std::string> FileTree(const std::filesystem::path& root);

// Sets (or, with no value, removes) an environment variable for the scope and restores it after.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();

  private:
    std::string name_;
    std::optional<std::string> old_;
};

struct ProcessResult {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs a program with arguments (no shell) and collects what it prints. Entries "NAME=value" of
// `environment` replace or add variables of this process's environment for the child.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment = {});

// The environment that preloads `library` into a child run by RunProcess, followed by `more`. The
// sanitizer runtime, which would insist on being loaded first, is told to let it.
std::vector<std::string> Preloading(const std::string& library, const std::vector<std::string>& more = {});

// Full path of an installed program, looked up in $PATH and the system folders; empty when absent.
std::string FindProgram(const std::string& name);

// A sample program folder with small placeholder files, written once per test program and removed
// when it ends.
const std::filesystem::path& SmallSampleAppFolder();

}  // namespace norvel::test
