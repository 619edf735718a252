// The program's only network access: a plain HTTP GET of one file into one local file.
#pragma once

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

// Fetches `url` (http or https only, also after redirects) into `localPath` and returns the number
// of bytes written; 0 when nothing usable was fetched. The body goes to a new file beside
// `localPath` as it arrives and replaces `localPath` only when the whole body came with a success
// status, so a failed fetch (no connection, an error status, an empty or cut-off body, a stall)
// leaves the previous file as it was. A destination that cannot be replaced (a folder, a file
// without write permission, an unwritable folder) gives 0 before any request is sent, and so does a
// host under the reserved ".invalid" domain, the settings' default. The request
// carries the user agent "MyWeb", goes to the server directly (no proxy) and sends no extra headers.
int DownloadFile(const std::string& url, const std::filesystem::path& localPath);

// Only these schemes are fetched or opened in a browser.
bool IsHttpUrl(const std::string& url);

}  // namespace norvel
