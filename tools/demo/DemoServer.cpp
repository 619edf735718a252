// norvel-demo-server: a stand-in for the vendor's download server, on 127.0.0.1 only. It serves an
// UpdateInfo.cfg, a NoticeInfo.cfg in code page 949 with five text lines, nine notice pictures drawn
// here at start, a page behind each tile and line, and the demo updater with its minisign signature.
//
//   norvel-demo-server --files DIR [--port N] [--port-file FILE] [--outdated] [--bad-signature]
//
// DIR holds norvel-update and norvel-update.minisig, signed with the demo key made at build time.
// --outdated lists norvel-setup with a version above ours, so the window offers the update;
// --bad-signature serves an updater that no longer matches its signature.
#include <httplib.h>
#include <iconv.h>

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/qt/DialogUnits.h"

namespace {

constexpr char kBasePath[] = "/publist/VOL1/pub/norvel/";

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ToCp949(const std::string& utf8) {
    iconv_t cd = iconv_open("CP949", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return utf8;
    }
    std::string out(utf8.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// The main window's notice grid in dialog units: the columns' left edges and the last one's right
// edge; the rows' top edges and the line under the tiles. The template leaves one unit between rows
// 2 and 3 (row 3 at 122, its middle tile at 121); the tiles' layout stacks the rows without a gap,
// so the third row starts at 121 and reaches down to the line, one unit taller than its cells.
constexpr int kColumnEdges[4] = {0, 120, 252, 353};
constexpr int kRowEdges[4] = {0, 62, 121, 181};

// Tile N's picture size in pixels: its cell of the grid at the window's default scale, measured
// from the window's own font. Laid out one after another, the nine pictures then cover the board
// edge to edge, as the vendor's do.
QSize NoticePictureSize(const norvel::DialogUnits& du, int n) {
    const int column = (n - 1) % 3;
    const int row = (n - 1) / 3;
    return {du.X(kColumnEdges[column + 1]) - du.X(kColumnEdges[column]),
            du.Y(kRowEdges[row + 1]) - du.Y(kRowEdges[row])};
}

// Tile N's picture: a coloured card with its number and a caption.
std::string NoticePicture(int n, QSize size) {
    static const QColor colours[9] = {
        QColor(0x1f, 0x6f, 0xb5), QColor(0x2e, 0x8b, 0x57), QColor(0xc0, 0x5a, 0x1c),
        QColor(0x6a, 0x3d, 0x9a), QColor(0x00, 0x86, 0x8b), QColor(0xb0, 0x30, 0x60),
        QColor(0x55, 0x6b, 0x2f), QColor(0x8b, 0x45, 0x13), QColor(0x33, 0x4d, 0x7a)};
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    gradient.setColorAt(0, colours[n - 1].lighter(140));
    gradient.setColorAt(1, colours[n - 1]);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawRect(image.rect().adjusted(1, 1, -2, -2));
    const int h = image.height();
    QFont big = painter.font();
    big.setPixelSize(std::max(8, h * 43 / 100));
    big.setBold(true);
    painter.setFont(big);
    painter.drawText(QRect(0, h * 4 / 100, image.width(), h * 57 / 100), Qt::AlignCenter, QString::number(n));
    QFont small = painter.font();
    small.setPixelSize(std::max(7, h * 14 / 100));
    small.setBold(false);
    painter.setFont(small);
    painter.drawText(QRect(0, h * 61 / 100, image.width(), h * 33 / 100), Qt::AlignCenter,
                     QStringLiteral("Norvel 공지 %1").arg(n));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes.toStdString();
}

// What the server offers: path -> content type and body.
using Offer = std::map<std::string, std::pair<std::string, std::string>>;

void Add(Offer& offer, const std::string& path, const std::string& type, std::string body) {
    offer[path] = {type, std::move(body)};
}

struct Options {
    std::filesystem::path files;
    std::filesystem::path portFile;
    int port = 0;
    bool outdated = false;
    bool badSignature = false;
};

// The options, or nothing after the usage has been told.
std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--files" && i + 1 < argc) {
            options.files = argv[++i];
        } else if (arg == "--port" && i + 1 < argc) {
            options.port = std::atoi(argv[++i]);
        } else if (arg == "--port-file" && i + 1 < argc) {
            options.portFile = argv[++i];
        } else if (arg == "--outdated") {
            options.outdated = true;
        } else if (arg == "--bad-signature") {
            options.badSignature = true;
        } else {
            std::cerr << "usage: norvel-demo-server --files DIR [--port N] [--port-file FILE] [--outdated] "
                         "[--bad-signature]\n";
            return std::nullopt;
        }
    }
    if (options.files.empty()) {
        std::cerr << "norvel-demo-server: --files DIR is needed\n";
        return std::nullopt;
    }
    return options;
}

// NoticeInfo.cfg with its nine pictures and five text lines, and the page behind each.
void AddNoticeBoard(Offer& offer, const std::string& host, const std::string& base,
                    const norvel::DialogUnits& du) {
    std::string notice = "[MainURL]\r\n" + base + "notice/\r\n[Notice]\r\n";
    for (int n = 1; n <= 9; ++n) {
        notice += std::to_string(n) + ".jpg " + host + "/page/tile" + std::to_string(n) + "\r\n";
        Add(offer, std::string(kBasePath) + "notice/" + std::to_string(n) + ".jpg", "image/jpeg",
            NoticePicture(n, NoticePictureSize(du, n)));
        Add(offer, "/page/tile" + std::to_string(n), "text/html; charset=utf-8",
            "<html><body><h1>Norvel 공지 " + std::to_string(n) +
                "</h1><p>데모 페이지입니다.</p></body></html>");
    }
    const char* lines[5] = {"Norvel 2.0 차량 데이터 업데이트 안내", "새 내비게이션 기기 지원 목록",
                            "스티어링 휠 버튼 키트 설치 방법", "자주 묻는 질문",
                            "고객 지원 센터 운영 시간 안내"};
    notice += "[NoticeText]\r\n";
    for (int i = 0; i < 5; ++i) {
        notice += std::to_string(2 * i + 1) + " " + lines[i] + "\r\n";
        notice += std::to_string(2 * i + 2) + " " + host + "/page/text" + std::to_string(i + 1) + "\r\n";
        Add(offer, "/page/text" + std::to_string(i + 1), "text/html; charset=utf-8",
            std::string("<html><body><h1>") + lines[i] + "</h1><p>데모 페이지입니다.</p></body></html>");
    }
    Add(offer, std::string(kBasePath) + "NoticeInfo.cfg", "text/plain", ToCp949(notice));
}

// The updater and its signature, the updater spoilt after signing with --bad-signature.
void AddUpdater(Offer& offer, const Options& options) {
    std::string updater = ReadFile(options.files / "norvel-update");
    if (options.badSignature) {
        updater += "echo tampered\n";
    }
    Add(offer, std::string(kBasePath) + "norvel-update", "application/octet-stream", updater);
    Add(offer, std::string(kBasePath) + "norvel-update.minisig", "text/plain",
        ReadFile(options.files / "norvel-update.minisig"));
}

httplib::Server* running = nullptr;

void Stop(int) {
    if (running != nullptr) {
        running->stop();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = ParseOptions(argc, argv);
    if (!options) {
        return 2;
    }
    // Pictures are drawn without a screen.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QGuiApplication app(argc, argv);
    const norvel::DialogUnits du(norvel::MeasureFontUnits(norvel::DialogFont()));

    httplib::Server server;
    const int port = options->port;
    const int bound = port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1)
                               : server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) {
        std::cerr << "norvel-demo-server: cannot listen on 127.0.0.1\n";
        return 1;
    }
    const std::string host = "http://127.0.0.1:" + std::to_string(bound);
    const std::string base = host + kBasePath;

    Offer content;
    Add(content, std::string(kBasePath) + "UpdateInfo.cfg", "text/plain",
        "[MainURL]\r\n" + base + "\r\n[MainProgram]\r\nnorvel-setup " +
            (options->outdated ? "99.0.0.0" : "0.0.0.1") + "\r\n");
    AddNoticeBoard(content, host, base, du);
    AddUpdater(content, *options);

    server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
        const auto it = content.find(request.path);
        std::cout << request.method << ' ' << request.path << ' ' << (it == content.end() ? 404 : 200)
                  << std::endl;
        if (it == content.end()) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        response.set_content(it->second.second, it->second.first);
    });

    if (!options->portFile.empty()) {
        std::ofstream(options->portFile) << bound << '\n';
    }
    std::cout << "norvel-demo-server: download base " << base << std::endl;
    running = &server;
    std::signal(SIGTERM, Stop);
    std::signal(SIGINT, Stop);
    server.listen_after_bind();
    return 0;
}
