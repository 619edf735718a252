// Time from process start to the main window on screen, and to the first frame that drew its text,
// for norvel-setup against the smallest Qt Widgets program that shows a dialog with one Korean label
// in the window's font, in one run, alternating the two; then norvel-setup's
// peak memory after a second at rest. norvel-setup runs with a program folder of its own whose
// download base is, in turn: unset (the default, under .invalid), a server on 127.0.0.1 that
// answers, a port that refuses, a server that accepts and never answers, and one that drips its
// files at 2 bytes a second. Last, its peak memory once the online steps have ended against a
// server whose description files are as large as they may be and whose pictures are far too large.
//
//   startup_bench [--runs N] [--state default|reachable|refused|silent|dripping]...
//
// Runs on the display it is given; without $DISPLAY or $WAYLAND_DISPLAY it uses Qt's offscreen
// platform. Targets: ratio to the text drawn at most 1.3 in every state (the ratio to the first
// expose is printed beside it: the dialog loads its font only when it paints, after that expose,
// while norvel-setup needs it before, to lay out its controls), peak memory under 60 MB.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_launch.h"
#include "bench/startup_bench_probe.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    double shownMs = -1;
    double textMs = -1;
    long peakKb = 0;
};

// What norvel-setup is started with: its program folder and its configuration folder.
struct Setup {
    std::string appFolder;
    std::string configHome;
};

RunResult RunOnce(const std::string& program, const std::string& runtimeDir, const char* memory,
                  const Setup& setup = {}) {
    std::vector<std::string> env = norvel::bench::InheritedEnvironment();
    if (!setup.configHome.empty()) {
        env.push_back("XDG_CONFIG_HOME=" + setup.configHome);
    }
    env.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
    if (memory != nullptr) {
        env.push_back(std::string("NORVEL_BENCH_MEMORY=") + memory);
    }
    std::vector<std::string> argv{program};
    if (!setup.appFolder.empty()) {
        argv.insert(argv.end(), {"--app-folder", setup.appFolder});
    }
    const std::optional<std::string> text = norvel::bench::RunForOutput(std::move(argv), std::move(env));
    if (!text) {
        return {};
    }
    RunResult r;
    r.shownMs = norvel::bench::ValueAfter(*text, "shown_ms ");
    r.textMs = norvel::bench::ValueAfter(*text, "text_ms ");
    r.peakKb = std::max(0L, static_cast<long>(norvel::bench::ValueAfter(*text, "peak_kb ")));
    return r;
}

// The vendor's server in each network state, on 127.0.0.1.
class BenchServer {
  public:
    BenchServer() {
        const int port = server_.bind_to_any_port("127.0.0.1");
        base_ = "http://127.0.0.1:" + std::to_string(port) + "/pub/";
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            const auto it = files_.find(request.path);
            if (it == files_.end()) {
                response.status = 404;
                return;
            }
            auto body = it->second;
            if (dripping_) {
                response.set_content_provider(body->size(), "application/octet-stream",
                                              [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                                                  std::this_thread::sleep_for(std::chrono::milliseconds(500));
                                                  return !stopping_ && sink.write(body->data() + offset, 1);
                                              });
            } else if (chunked_) {
                // No length announced: the client learns the size only by reading.
                response.set_chunked_content_provider(
                    "application/octet-stream", [this, body](size_t offset, httplib::DataSink& sink) {
                        if (stopping_ || offset >= body->size()) {
                            sink.done();
                            return true;
                        }
                        return sink.write(body->data() + offset,
                                          std::min<size_t>(64 * 1024, body->size() - offset));
                    });
            } else {
                response.set_content(*body, "application/octet-stream");
            }
        });
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~BenchServer() {
        stopping_ = true;
        server_.stop();
        thread_.join();
    }
    const std::string& Base() const { return base_; }
    void Serve(const std::string& name, std::string body) {
        files_["/pub/" + name] = std::make_shared<std::string>(std::move(body));
    }
    bool dripping_ = false;
    bool chunked_ = false;

  private:
    httplib::Server server_;
    std::thread thread_;
    std::string base_;
    std::map<std::string, std::shared_ptr<std::string>> files_;
    std::atomic<bool> stopping_{false};
};

// A port that accepts connections and never answers, or (closed) one that refuses them.
std::string LoopbackPort(bool keepListening, int& fd) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 64);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (!keepListening) {
        ::close(fd);
        fd = -1;
    }
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/pub/";
}

std::string Jpeg(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes.toStdString();
}

// The program folder (an installed copy) and the configuration folder for one download base.
Setup MakeSetup(const fs::path& root, const std::string& state, const std::string& base) {
    const fs::path app = root / ("app-" + state);
    const fs::path config = root / ("config-" + state);
    fs::create_directories(app);
    fs::create_directories(config / "norvel");
    std::ofstream(app / "nsetup.ins").flush();
    if (!base.empty()) {
        std::ofstream(config / "norvel" / "NorvelSetup.ini") << "[Settings]\nDownloadBase=" << base << "\n";
    }
    return Setup{app.string(), config.string()};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication::setAttribute(Qt::AA_Use96Dpi);
    int qtArgc = 1;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication qt(qtArgc, argv);  // for drawing the notice pictures only
    unsetenv("QT_QPA_PLATFORM");
    int runs = 11;
    std::vector<std::string> states;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--state") == 0 && i + 1 < argc) {
            states.emplace_back(argv[++i]);
        } else {
            std::fprintf(
                stderr,
                "usage: startup_bench [--runs N] [--state default|reachable|refused|silent|dripping]...\n");
            return 2;
        }
    }
    if (states.empty()) {
        states = {"default", "reachable", "refused", "silent", "dripping"};
    }
    const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
    const std::string window = (here / "startup_bench_window").string();
    const std::string dialog = (here / "startup_bench_dialog").string();
    char pattern[] = "/tmp/norvel-bench-XXXXXX";
    const char* tempDir = mkdtemp(pattern);
    if (tempDir == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = tempDir;
    const std::string runtimeDir = (root / "runtime").string();
    fs::create_directories(runtimeDir);
    fs::permissions(runtimeDir, fs::perms::owner_all);

    BenchServer reachable;
    reachable.Serve("UpdateInfo.cfg", "[MainURL] " + reachable.Base() + "\n");
    std::string notice = "[MainURL] " + reachable.Base() + "\n[Notice]\n";
    for (int n = 1; n <= 9; ++n) {
        notice += std::to_string(n) + ".jpg http://127.0.0.1/\n";
        reachable.Serve(std::to_string(n) + ".jpg", Jpeg(180, 92));
    }
    reachable.Serve("NoticeInfo.cfg", notice + "[NoticeText]\n1 Notice\n2 http://127.0.0.1/\n");
    BenchServer dripping;
    dripping.dripping_ = true;
    dripping.Serve("UpdateInfo.cfg", std::string(64, ' ') + "[MainURL] x/\n");
    dripping.Serve("NoticeInfo.cfg", std::string(64, ' ') + "[NoticeText]\n1 Notice\n");
    int silentFd = -1;
    int refusedFd = -1;
    const std::map<std::string, std::string> bases{
        {"default", ""},
        {"reachable", reachable.Base()},
        {"refused", LoopbackPort(false, refusedFd)},
        {"silent", LoopbackPort(true, silentFd)},
        {"dripping", dripping.Base()},
    };

    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    std::printf("load average at start: %s\n", load.c_str());
    for (const std::string& state : states) {
        const auto base = bases.find(state);
        if (base == bases.end()) {
            std::fprintf(stderr, "unknown state %s\n", state.c_str());
            return 2;
        }
        const Setup setup = MakeSetup(root, state, base->second);
        // One warm-up of each, so that both start from the same file cache.
        RunOnce(dialog, runtimeDir, nullptr);
        RunOnce(window, runtimeDir, nullptr, setup);
        std::vector<double> windowMs;
        std::vector<double> dialogMs;
        std::vector<double> windowTextMs;
        std::vector<double> dialogTextMs;
        for (int i = 0; i < runs; ++i) {
            const RunResult d = RunOnce(dialog, runtimeDir, nullptr);
            const RunResult w = RunOnce(window, runtimeDir, nullptr, setup);
            if (d.shownMs < 0 || w.shownMs < 0 || d.textMs < 0 || w.textMs < 0) {
                std::fprintf(stderr, "a program did not report its window or its text\n");
                return 1;
            }
            dialogMs.push_back(d.shownMs);
            windowMs.push_back(w.shownMs);
            dialogTextMs.push_back(d.textMs);
            windowTextMs.push_back(w.textMs);
        }
        std::printf("%-10s to first expose: dialog %6.1f ms, norvel-setup %6.1f ms, ratio %5.2f\n",
                    state.c_str(), Median(dialogMs), Median(windowMs), Median(windowMs) / Median(dialogMs));
        std::printf(
            "%-10s to text drawn:   dialog %6.1f ms, norvel-setup %6.1f ms, ratio %5.2f (target <= 1.30)"
            " (medians of %d)\n",
            state.c_str(), Median(dialogTextMs), Median(windowTextMs),
            Median(windowTextMs) / Median(dialogTextMs), runs);
        std::fflush(stdout);
    }
    const RunResult memory = RunOnce(window, runtimeDir, "1", MakeSetup(root, "reachable", reachable.Base()));
    std::printf("norvel-setup peak at rest          %8.1f MB  (target < 60 MB)\n", memory.peakKb / 1024.0);

    // Description files exactly at their cap, pictures far past theirs, sent without a length.
    BenchServer oversized;
    oversized.chunked_ = true;
    constexpr std::size_t kCap = 1024 * 1024;
    std::string update = "[MainURL] " + oversized.Base() + "\n";
    update.resize(kCap, ' ');
    std::string big = "[MainURL] " + oversized.Base() + "\n[Notice]\n";
    for (int n = 1; n <= 9; ++n) {
        big += std::to_string(n) + ".jpg http://127.0.0.1/\n";
        oversized.Serve(std::to_string(n) + ".jpg", std::string(64 * kCap, 'j'));
    }
    big += "[NoticeText]\n";
    while (big.size() + 40 < kCap) {
        big += "1 " + std::string(30, 'x') + "\n";
    }
    big.resize(kCap, ' ');
    oversized.Serve("UpdateInfo.cfg", update);
    oversized.Serve("NoticeInfo.cfg", big);
    const RunResult online =
        RunOnce(window, runtimeDir, "online", MakeSetup(root, "oversized", oversized.Base()));
    std::printf("norvel-setup peak after the online steps against oversized files %8.1f MB\n",
                online.peakKb / 1024.0);
    if (silentFd >= 0) {
        ::close(silentFd);
    }
    fs::remove_all(root);
    return 0;
}
