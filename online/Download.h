// The program's only network access: a plain HTTP GET of one file into one local file.
#pragma once

#include <filesystem>
#include <string>

namespace norvel {

// How long a fetch waits for the server to accept the connection, name lookup included, and how
// long a transfer may deliver nothing before it is given up. The window's start runs up to three
// fetches in a row before it first appears, and with a dead server (UpdateInfo.cfg fails, so no
// picture is fetched) only two of them normally happen: a few seconds in all.
inline constexpr long kConnectTimeoutMs = 2000;
inline constexpr long kStallTimeoutSeconds = 5;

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
