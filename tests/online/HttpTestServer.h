// A real HTTP server on 127.0.0.1 for the online tests: answers from a table of paths, records
// every request, and can answer with an error status, a redirect or a body cut short.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace norvel::test {

struct Reply {
    int status = 200;
    std::string body;
    std::string location;   // for a redirect status
    bool cutShort = false;  // announce the whole length, send half of the body, then close
    int dripMs = 0;         // when set: one byte of the body every this many milliseconds
};

struct SeenRequest {
    std::string path;
    std::string userAgent;
    std::vector<std::string> headerNames;
};

class HttpTestServer {
  public:
    HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;
    ~HttpTestServer();

    void Serve(const std::string& path, Reply reply);
    void Serve(const std::string& path, const std::string& body) { Serve(path, Reply{200, body, {}, false}); }
    // "http://127.0.0.1:PORT" followed by the path.
    std::string Url(const std::string& path = "/") const;
    std::vector<SeenRequest> Requests() const;
    std::vector<std::string> Paths() const;
    int Port() const { return port_; }

  private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
    mutable std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::vector<SeenRequest> requests_;
};

// A port on 127.0.0.1 that refuses connections: bound and closed again.
int ClosedPort();

// A port on 127.0.0.1 that accepts connections (the kernel completes them) and never answers.
class SilentServer {
  public:
    SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    ~SilentServer();
    std::string Url(const std::string& path = "/") const;

  private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace norvel::test
