#include "online/Download.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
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
    std::uint64_t maxBytes = 0;
    bool failed = false;
};

size_t Write(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t length = size * count;
    if (sink->total + length > sink->maxBytes) {
        sink->failed = true;
        return 0;  // makes the transfer fail
    }
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(sink->fd, data + done, length - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            sink->failed = true;
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    sink->total += length;
    return length;
}

thread_local const std::atomic<bool>* tCancelled = nullptr;

bool Cancelled() {
    return tCancelled != nullptr && tCancelled->load();
}

// Called by curl about once a second and on every transfer step.
int Progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return Cancelled() ? 1 : 0;
}

// libcurl and the many libraries it brings are loaded at the first fetch, not at the program's start:
// the window is on screen before any fetch, and without them it gets there much sooner.
struct CurlApi {
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    CURLU* (*url)() = nullptr;
    CURLUcode (*urlSet)(CURLU*, CURLUPart, const char*, unsigned int) = nullptr;
    CURLUcode (*urlGet)(const CURLU*, CURLUPart, char**, unsigned int) = nullptr;
    void (*urlCleanup)(CURLU*) = nullptr;
    void (*free)(void*) = nullptr;
};

template <typename Function>
bool Resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// The loaded library's functions, null when it cannot be loaded. Loaded and set up once (curl's
// global set-up is not thread-safe).
const CurlApi* Curl() {
    static const CurlApi* api = []() -> const CurlApi* {
        void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        static CurlApi loaded;
        if (library == nullptr || !Resolve(library, "curl_global_init", loaded.globalInit) ||
            !Resolve(library, "curl_easy_init", loaded.easyInit) ||
            !Resolve(library, "curl_easy_setopt", loaded.easySetopt) ||
            !Resolve(library, "curl_easy_perform", loaded.easyPerform) ||
            !Resolve(library, "curl_easy_getinfo", loaded.easyGetinfo) ||
            !Resolve(library, "curl_easy_cleanup", loaded.easyCleanup) ||
            !Resolve(library, "curl_url", loaded.url) || !Resolve(library, "curl_url_set", loaded.urlSet) ||
            !Resolve(library, "curl_url_get", loaded.urlGet) ||
            !Resolve(library, "curl_url_cleanup", loaded.urlCleanup) ||
            !Resolve(library, "curl_free", loaded.free) ||
            loaded.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            return nullptr;
        }
        return &loaded;
    }();
    return api;
}

// Hosts under the reserved ".invalid" domain (the settings' defaults) are never looked up, so that an
// unconfigured program sends nothing at all, not even a name query. Upper case and a trailing dot
// name the same host.
bool ReservedInvalidHost(const std::string& url) {
    const CurlApi* curl = Curl();
    CURLU* parsed = curl != nullptr ? curl->url() : nullptr;
    if (parsed == nullptr) {
        return true;
    }
    bool invalid = true;
    char* host = nullptr;
    if (curl->urlSet(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl->urlGet(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr) {
        std::string name(host);
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        while (!name.empty() && name.back() == '.') {
            name.pop_back();
        }
        invalid = name == "invalid" || name.ends_with(".invalid");
    }
    curl->free(host);
    curl->urlCleanup(parsed);
    return invalid;
}

enum class Step { Done, Failed, Redirect };

// One request of a fetch. Redirects are not followed by curl: each new address is checked before
// its host is looked up, and the time left is handed on.
Step Request(const CurlApi& api, CURL* curl, const std::string& url, Sink& sink,
             std::chrono::steady_clock::time_point deadline, std::string& next) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::ftruncate(sink.fd, 0) != 0 || ::lseek(sink.fd, 0, SEEK_SET) != 0) {
        return Step::Failed;
    }
    sink.total = 0;
    api.easySetopt(curl, CURLOPT_URL, url.c_str());
    api.easySetopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    api.easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min<long>(kConnectTimeoutMs, left.count()));
    const CURLcode code = api.easyPerform(curl);
    long status = 0;
    api.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK || sink.failed) {
        return Step::Failed;
    }
    if (status >= 300 && status < 400) {
        char* location = nullptr;
        if (api.easyGetinfo(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location == nullptr) {
            return Step::Failed;
        }
        next = location;
        return Step::Redirect;
    }
    // Only a whole file replaces one: an error page never becomes a description file, a picture or
    // a program, and neither does a part of a file (206).
    return status == 200 ? Step::Done : Step::Failed;
}

constexpr int kMaxRedirects = 10;

bool Transfer(const std::string& url, Sink& sink, const FetchLimits& limits) {
    const CurlApi* api = Curl();
    CURL* curl = api != nullptr ? api->easyInit() : nullptr;
    if (curl == nullptr) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + limits.total;
    api->easySetopt(curl, CURLOPT_USERAGENT, "MyWeb");
    // A direct connection: neither the proxy variables of the environment nor any proxy setting.
    api->easySetopt(curl, CURLOPT_PROXY, "");
    api->easySetopt(curl, CURLOPT_NOPROXY, "*");
    api->easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    api->easySetopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    api->easySetopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api->easySetopt(curl, CURLOPT_LOW_SPEED_TIME, kStallTimeoutSeconds);
    // A body announced larger than the cap is refused before it is read.
    api->easySetopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    api->easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    api->easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
    api->easySetopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    api->easySetopt(curl, CURLOPT_WRITEFUNCTION, Write);
    api->easySetopt(curl, CURLOPT_WRITEDATA, &sink);
    std::string current = url;
    bool ok = false;
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        if (!IsHttpUrl(current) || ReservedInvalidHost(current)) {
            break;
        }
        std::string next;
        const Step step = Request(*api, curl, current, sink, deadline, next);
        if (step != Step::Redirect) {
            ok = step == Step::Done;
            break;
        }
        current = std::move(next);
    }
    api->easyCleanup(curl);
    return ok;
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

FetchCancellation::FetchCancellation(const std::atomic<bool>& cancelled) : previous_(tCancelled) {
    tCancelled = &cancelled;
}

FetchCancellation::~FetchCancellation() {
    tCancelled = previous_;
}

int DownloadFile(const std::string& url, const std::filesystem::path& localPath, const FetchLimits& limits) {
    if (localPath.empty() || !localPath.has_filename() || !MayReplace(localPath) || !IsHttpUrl(url) ||
        ReservedInvalidHost(url) || Cancelled()) {
        return 0;
    }
    // The new file beside the destination, so that the rename stays on one filesystem.
    std::string partial =
        (localPath.parent_path() / ("." + localPath.filename().string() + ".XXXXXX")).string();
    Sink sink;
    sink.fd = ::mkostemp(partial.data(), O_CLOEXEC);
    sink.maxBytes = limits.maxBytes;
    if (sink.fd < 0) {
        return 0;
    }
    const bool ok = Transfer(url, sink, limits);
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
