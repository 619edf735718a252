// The first frame of norvel-setup with nine notice pictures in its store against the first frame
// with none, in one run, alternating the two; the pictures are at the decode caps
// (kNoticePictureMaxSide, kNoticePictureMaxPixels), or far past them (5792 × 5792, which the fetch's
// byte limit lets through). Also when the tiles are first painted from the decoded pictures, and the
// peak memory by then. No network: the settings keep their .invalid download base.
//
//   notice_picture_bench [--runs N]
//
// Runs on the display it is given; without $DISPLAY or $WAYLAND_DISPLAY it uses Qt's offscreen
// platform. Target: the first frame with the pictures at the caps no more than 1.1 times the first
// frame without pictures (medians).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_launch.h"
#include "bench/startup_bench_probe.h"
#include "online/NoticeBoard.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    double shownMs = -1;
    double picturesMs = -1;
    long peakKb = 0;
};

RunResult RunOnce(const std::string& program, const fs::path& root, const fs::path& app, bool pictures) {
    std::vector<std::string> env = norvel::bench::InheritedEnvironment();
    env.push_back("XDG_RUNTIME_DIR=" + (root / "runtime").string());
    env.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
    if (pictures) {
        env.emplace_back("NORVEL_BENCH_PICTURES=1");
    }
    const std::optional<std::string> text =
        norvel::bench::RunForOutput({program, "--app-folder", app.string()}, std::move(env));
    if (!text) {
        return {};
    }
    RunResult r;
    r.shownMs = norvel::bench::ValueAfter(*text, "shown_ms ");
    r.picturesMs = norvel::bench::ValueAfter(*text, "pictures_ms ");
    r.peakKb = std::max(0L, static_cast<long>(norvel::bench::ValueAfter(*text, "peak_kb ")));
    return r;
}

// A picture with the detail of a photograph, so that it costs what a real one costs to decode.
std::string Jpeg(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = static_cast<int>(noise >> 27);
            line[x] = qRgb((x * 255 / width + grain) & 0xFF, (y * 255 / height + grain) & 0xFF,
                           ((x + y) * 128 / (width + height) + grain * 3) & 0xFF);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes.toStdString();
}

// An installed program folder whose store holds `picture` for each of the nine tiles, or nothing.
fs::path MakeAppFolder(const fs::path& root, const std::string& name, const std::string& picture) {
    const fs::path app = root / name;
    fs::create_directories(app / "Data" / "notice");
    std::ofstream(app / "nsetup.ins").flush();
    for (int n = 1; !picture.empty() && n <= norvel::kNoticeTiles; ++n) {
        std::ofstream(app / "Data" / "notice" / (std::to_string(n) + ".jpg"), std::ios::binary) << picture;
    }
    return app;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string LoadAverage() {
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    return load;
}

}  // namespace

int main(int argc, char* argv[]) {
    int qtArgc = 1;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication qt(qtArgc, argv);  // for drawing the pictures only
    unsetenv("QT_QPA_PLATFORM");
    int runs = 11;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: notice_picture_bench [--runs N]\n");
            return 2;
        }
    }
    const std::string window =
        (fs::read_symlink("/proc/self/exe").parent_path() / "notice_bench_window").string();
    char pattern[] = "/tmp/norvel-notice-bench-XXXXXX";
    const char* tempDir = mkdtemp(pattern);
    if (tempDir == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = tempDir;
    fs::create_directories(root / "runtime");
    fs::permissions(root / "runtime", fs::perms::owner_all);
    fs::create_directories(root / "config");

    // The largest picture within both caps: a square of the pixel cap's side.
    const int side = static_cast<int>(std::sqrt(static_cast<double>(norvel::kNoticePictureMaxPixels)));
    const std::string atCaps = Jpeg(std::min(side, norvel::kNoticePictureMaxSide), side);
    QImage huge(5792, 5792, QImage::Format_RGB32);
    huge.fill(Qt::darkCyan);
    QByteArray hugeBytes;
    QBuffer hugeBuffer(&hugeBytes);
    hugeBuffer.open(QIODevice::WriteOnly);
    huge.save(&hugeBuffer, "JPG");
    huge = QImage();
    struct Variant {
        const char* name;
        fs::path app;
        bool pictures;
    };
    const Variant variants[] = {
        {"none", MakeAppFolder(root, "none", {}), false},
        {"at caps", MakeAppFolder(root, "at-caps", atCaps), true},
        {"5792 px", MakeAppFolder(root, "huge", hugeBytes.toStdString()), true},
    };
    std::printf("load average at start: %s (%ld cores, shared with whatever else runs)\n",
                LoadAverage().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("pictures at the caps: %d x %d, %zu bytes; past them: 5792 x 5792, %lld bytes\n", side, side,
                atCaps.size(), static_cast<long long>(hugeBytes.size()));
    for (const Variant& v : variants) {
        RunOnce(window, root, v.app, v.pictures);  // warm-up: the same file cache for all
    }
    std::map<std::string, std::vector<double>> shown;
    std::map<std::string, std::vector<double>> painted;
    std::map<std::string, long> peak;
    for (int i = 0; i < runs; ++i) {
        for (const Variant& v : variants) {
            const RunResult r = RunOnce(window, root, v.app, v.pictures);
            if (r.shownMs < 0 || (v.pictures && r.picturesMs < 0)) {
                std::fprintf(stderr, "norvel-setup did not report its frames (%s)\n", v.name);
                return 1;
            }
            shown[v.name].push_back(r.shownMs);
            painted[v.name].push_back(r.picturesMs);
            peak[v.name] = std::max(peak[v.name], r.peakKb);
        }
    }
    const double none = Median(shown["none"]);
    for (const Variant& v : variants) {
        std::printf("%-8s first frame %7.1f ms", v.name, Median(shown[v.name]));
        if (v.pictures) {
            std::printf(", ratio %5.2f (target <= 1.10), tiles painted from the pictures %7.1f ms",
                        Median(shown[v.name]) / none, Median(painted[v.name]));
        }
        std::printf(", peak memory %6.1f MB (times: medians of %d runs)\n", peak[v.name] / 1024.0, runs);
    }
    std::printf("load average at end:   %s\n", LoadAverage().c_str());
    fs::remove_all(root);
    return 0;
}
