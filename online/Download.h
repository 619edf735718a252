// The program's only network access: a plain HTTP GET of one file into one local file.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace norvel {

// How long a fetch waits for the server to accept the connection, name lookup included, and how
// long a transfer may deliver nothing before it is given up. The window's start makes two fetches
// before it first appears when the server does not answer (UpdateInfo.cfg and NoticeInfo.cfg; no
// picture is fetched without an UpdateInfo.cfg, and an installed copy skips the installer), so a
// server that refuses costs nothing noticeable, one that cannot be reached at most 4 s and one that
// accepts but never answers at most 6 s. Any working connection delivers some bytes within 3 s.
inline constexpr long kConnectTimeoutMs = 2000;
inline constexpr long kStallTimeoutSeconds = 3;

// What one fetch may take, on top of the connect and stall time-outs: its bytes and its whole time,
// redirects included. A body larger than `maxBytes`, or a fetch that has not ended after `total`,
// fails as any other failed fetch does.
struct FetchLimits {
    std::uint64_t maxBytes = 0;
    std::chrono::milliseconds total{0};
};

// The limits per kind of file. The vendor's description files are a few kilobytes; a notice tile is
// a JPEG of about 240 × 124 pixels (tens of kilobytes); the updater is a small program of a few
// megabytes; the installer carries the whole Data folder. Each cap leaves ample room above that and
// bounds what a hostile server can make the program write or read back into memory; each total time
// lets the capped size arrive over a slow line (about 1 Mbit/s) and no longer.
inline constexpr FetchLimits kDescriptionFileLimits{1024ull * 1024, std::chrono::seconds(15)};
inline constexpr FetchLimits kPictureLimits{1024ull * 1024, std::chrono::seconds(15)};
inline constexpr FetchLimits kSignatureLimits{8ull * 1024, std::chrono::seconds(10)};
inline constexpr FetchLimits kUpdaterLimits{16ull * 1024 * 1024, std::chrono::seconds(150)};
inline constexpr FetchLimits kInstallerLimits{256ull * 1024 * 1024, std::chrono::seconds(1800)};

// Fetches `url` (http or https only, also after redirects) into `localPath` and returns the number
// of bytes written; 0 when nothing usable was fetched. The body goes to a new file beside
// `localPath` as it arrives and replaces `localPath` only when the whole body came with status 200
// within `limits`, so a failed fetch (no connection, any other status, an empty, cut-off or
// oversized body, a stall, the total time spent) leaves the previous file as it was. A destination
// that cannot be replaced (a folder, a file without write permission, an unwritable folder) gives 0
// before any request is sent, and so does a host under the reserved ".invalid" domain, the
// settings' default, in any spelling and also as the target of a redirect: such a name is never
// looked up. The request carries the user agent "MyWeb", goes to the server directly (no proxy) and
// sends no extra headers.
int DownloadFile(const std::string& url, const std::filesystem::path& localPath,
                 const FetchLimits& limits = kDescriptionFileLimits);

// While an object of this class lives, fetches made on its thread end within about a second once
// `cancelled` is true, and later ones fail at once: for a window that closes while its online steps
// still run.
class FetchCancellation {
  public:
    explicit FetchCancellation(const std::atomic<bool>& cancelled);
    FetchCancellation(const FetchCancellation&) = delete;
    FetchCancellation& operator=(const FetchCancellation&) = delete;
    ~FetchCancellation();

  private:
    const std::atomic<bool>* previous_;
};

// Only these schemes are fetched or opened in a browser.
bool IsHttpUrl(const std::string& url);

}  // namespace norvel
