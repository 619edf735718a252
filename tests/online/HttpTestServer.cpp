/*
 * Runs a cpp-httplib server on a thread of its own and answers GET requests from a table that the
 * test fills. The handler logs the request and copies its reply under one mutex, then sends from
 * the copy, so a test can change the table while the server runs. Unknown paths get a 404; the
 * others get a dripped, a cut or a whole body. Construction ends once the server is running, and
 * destruction raises the stop flag before it stops the server and joins the thread. Two socket
 * helpers stand apart from this: one finds a refusing port, the other listens without ever
 * accepting.
 */
#include "HttpTestServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace norvel::test {

HttpTestServer::HttpTestServer() : server_(std::make_unique<httplib::Server>()) {
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        Reply reply;
        bool known = false;
        {
            // Held for the log entry and the table lookup only. A dripping body can take many
            // seconds, and Serve() and Requests() must not wait for it.
            std::lock_guard lock(mutex_);
            SeenRequest seen{request.path, request.get_header_value("User-Agent"), {}};
            for (const auto& [name, value] : request.headers) {
                seen.headerNames.push_back(name);
            }
            requests_.push_back(std::move(seen));
            if (const auto it = replies_.find(request.path); it != replies_.end()) {
                reply = it->second;
                known = true;
            }
        }
        if (!known) {
            response.status = 404;
            response.set_content("<html>not found</html>", "text/html");
            return;
        }
        response.status = reply.status;
        if (!reply.location.empty()) {
            response.set_header("Location", reply.location);
        }
        // Tested before cutShort, so a reply with both set is dripped whole.
        if (reply.dripMs > 0) {
            // The body is sent after this handler has returned, when `reply` is gone, so the
            // provider shares ownership of a copy. It holds the stop flag the same way.
            auto body = std::make_shared<std::string>(reply.body);
            response.set_content_provider(body->size(), "application/octet-stream",
                                          [body, stopping = stopping_, ms = reply.dripMs](
                                              size_t offset, size_t, httplib::DataSink& sink) {
                                              // Checked before each byte, so a stopping server or
                                              // a departed client ends the drip after at most one
                                              // more sleep.
                                              if (*stopping || !sink.is_writable()) {
                                                  return false;
                                              }
                                              std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                                              return sink.write(body->data() + offset, 1);
                                          });
            return;
        }
        if (reply.cutShort) {
            auto body = std::make_shared<std::string>(reply.body);
            response.set_content_provider(body->size(), "application/octet-stream",
                                          [body](size_t offset, size_t, httplib::DataSink& sink) {
                                              // The first call sends half, such as 2000 of 4000
                                              // announced bytes; the next call comes with offset
                                              // 2000 and gives up.
                                              if (offset == 0) {
                                                  sink.write(body->data(), body->size() / 2);
                                                  return true;
                                              }
                                              return false;  // closes the connection mid-body
                                          });
            return;
        }
        response.set_content(reply.body, "application/octet-stream");
    });
    // Bound before the thread starts, so that port_ is known by the time Url() can be called.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("cannot bind a test server on 127.0.0.1");
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Waits until the loop runs, so that stop() in the destructor meets a running server even in a
    // test that ends at once.
    while (!server_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

HttpTestServer::~HttpTestServer() {
    *stopping_ = true;
    // The flag is already up here; otherwise the join could last as long as a drip still being
    // sent.
    server_->stop();
    thread_.join();
}

void HttpTestServer::Serve(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    // Replaces an earlier reply for the same path, which lets a test change an answer midway.
    replies_[path] = std::move(reply);
}

std::string HttpTestServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<SeenRequest> HttpTestServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Takes no lock itself: Requests() does so and returns a copy, and the mutex cannot be locked
// twice by one thread.
std::vector<std::string> HttpTestServer::Paths() const {
    std::vector<std::string> paths;
    for (const auto& r : Requests()) {
        paths.push_back(r.path);
    }
    return paths;
}

int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port has the kernel choose a free one, which getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Nothing here calls accept(), so a client connects and then waits. SOCK_CLOEXEC keeps programs
// started by a test from inheriting the socket and holding the port open.
SilentServer::SilentServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 64) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
}

SilentServer::~SilentServer() {
    ::close(fd_);
}

std::string SilentServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace norvel::test
