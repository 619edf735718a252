#include "online/Download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>

namespace norvel {

namespace {

// Whether the destination may be replaced: nothing there yet, or a file with a write permission bit
// in a folder we may write to. A read-only file is refused whoever runs the program, as a read-only
// file would be on the original platform.
bool MayReplace(const std::filesystem::path& localPath) {
    struct stat st {};
    if (::lstat(localPath.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return false;
        }
        if (S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            return false;
        }
    } else if (errno != ENOENT) {
        return false;
    }
    const std::filesystem::path folder = localPath.parent_path().empty() ? "." : localPath.parent_path();
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

struct Sink {
    int fd = -1;
    std::uint64_t total = 0;
    bool failed = false;
};

size_t Write(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t length = size * count;
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(sink->fd, data + done, length - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            sink->failed = true;
            return 0;  // makes the transfer fail
        }
        done += static_cast<size_t>(n);
    }
    sink->total += length;
    return length;
}

// curl's global set-up is not thread-safe; run it once before the first handle.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool Transfer(const std::string& url, Sink& sink) {
    GlobalInit();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        return false;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "MyWeb");
    // A direct connection: neither the proxy variables of the environment nor any proxy setting.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // An error page must never become a description file, a picture or a program.
    return code == CURLE_OK && !sink.failed && status >= 200 && status < 300;
}

// Hosts under the reserved ".invalid" domain (the settings' defaults) are never looked up, so that an
// unconfigured program sends nothing at all, not even a name query.
bool ReservedInvalidHost(const std::string& url) {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) {
        return false;
    }
    bool invalid = false;
    char* host = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr) {
        std::string name(host);
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        while (!name.empty() && name.back() == '.') {
            name.pop_back();
        }
        invalid = name == "invalid" || name.ends_with(".invalid");
    }
    curl_free(host);
    curl_url_cleanup(parsed);
    return invalid;
}

}  // namespace

bool IsHttpUrl(const std::string& url) {
    auto startsWith = [&](std::string_view scheme) {
        if (url.size() < scheme.size()) {
            return false;
        }
        return std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
            return a == static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
        });
    };
    return startsWith("http://") || startsWith("https://");
}

int DownloadFile(const std::string& url, const std::filesystem::path& localPath) {
    if (localPath.empty() || !localPath.has_filename() || !MayReplace(localPath) ||
        ReservedInvalidHost(url)) {
        return 0;
    }
    // The new file beside the destination, so that the rename stays on one filesystem.
    std::string partial =
        (localPath.parent_path() / ("." + localPath.filename().string() + ".XXXXXX")).string();
    Sink sink;
    sink.fd = ::mkostemp(partial.data(), O_CLOEXEC);
    if (sink.fd < 0) {
        return 0;
    }
    const bool ok = Transfer(url, sink);
    const bool closed = ::close(sink.fd) == 0;
    if (!ok || !closed || sink.total == 0) {
        ::unlink(partial.c_str());
        return 0;
    }
    // The replaced file's permission bits carry over (a fetched program stays as the user left it);
    // a new file gets the usual bits of a file the user creates.
    struct stat old {};
    const mode_t mode =
        ::lstat(localPath.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 0777) : 0644;
    if (::fchmodat(AT_FDCWD, partial.c_str(), mode, 0) != 0) {
        // A filesystem without permission bits refuses; the file keeps the bits it was made with.
    }
    if (::rename(partial.c_str(), localPath.c_str()) != 0) {
        ::unlink(partial.c_str());
        return 0;
    }
    return static_cast<int>(std::min<std::uint64_t>(sink.total, INT_MAX));
}

}  // namespace norvel
