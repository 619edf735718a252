// Times a whole installation of a typical selection from the sample program folder onto a card
// folder, against `cp` of the same files followed by `sync`, in one run, and prints the ratio.
//
//   install_bench [--runs N] [--app-folder DIR] [--card-parent DIR]
//
// Without --app-folder a realistic sample program folder is written to a temporary folder first.
// --card-parent places the card folders on another filesystem (a mounted memory card, say).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/SelectionController.h"
#include "install/Installer.h"
#include "tools/SampleData.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string Quote(const fs::path& p) {
    std::string q = "'";
    for (char c : p.string()) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 9;
    fs::path app;
    fs::path cardParent = fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--runs") {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (opt == "--app-folder") {
            app = argv[i + 1];
        } else if (opt == "--card-parent") {
            cardParent = argv[i + 1];
        }
    }
    const fs::path work = cardParent / ("norvel-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    if (app.empty()) {
        app = work / "app";
        std::string error;
        if (!norvel::WriteSampleAppFolder(app, norvel::SampleSize::kRealistic, error)) {
            std::cerr << error << '\n';
            return 1;
        }
    }

    // A typical selection: Norvel 1.0 on a USB head unit of platform 1 with an i40.
    norvel::SelectionController controller(0);
    if (auto refused = norvel::ChooseByIds(controller, {1, 2, 0, {}})) {
        std::cerr << *refused << '\n';
        return 1;
    }
    norvel::SelectionState state = controller.State();
    state.DriveRow = 0;

    // The files that installation writes, found once by their contents, make up the cp script.
    const fs::path probe = work / "probe";
    fs::create_directories(probe);
    norvel::InstallEngine probeEngine;
    if (!probeEngine.RunInstallation(state, app, probe)) {
        std::cerr << "installation failed with code " << probeEngine.InstallErrorCode << '\n';
        return 1;
    }
    std::map<std::string, fs::path> sourceByBytes;
    for (const auto& e : fs::recursive_directory_iterator(app / "Data")) {
        if (e.is_regular_file()) {
            sourceByBytes.emplace(ReadFile(e.path()), e.path());
        }
    }
    std::vector<std::pair<fs::path, fs::path>> copies;  // source, card-relative destination
    std::uint64_t bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(probe)) {
        if (!e.is_regular_file()) {
            continue;
        }
        const fs::path rel = fs::relative(e.path(), probe);
        fs::path source = app / "Data" / "Trip-i40.ini";
        if (rel.filename() != "Trip.ini") {
            const auto it = sourceByBytes.find(ReadFile(e.path()));
            if (it == sourceByBytes.end()) {
                continue;
            }
            source = it->second;
        }
        copies.emplace_back(source, rel);
        bytes += fs::file_size(source);
    }

    std::vector<double> install;
    std::vector<double> cp;
    for (int run = 0; run < runs; ++run) {
        const fs::path cardA = work / ("card-install-" + std::to_string(run));
        const fs::path cardB = work / ("card-cp-" + std::to_string(run));
        fs::create_directories(cardA);
        fs::create_directories(cardB);
        ::sync();

        auto t0 = Clock::now();
        norvel::InstallEngine engine;
        if (!engine.RunInstallation(state, app, cardA)) {
            std::cerr << "installation failed with code " << engine.InstallErrorCode << '\n';
            return 1;
        }
        install.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        ::sync();

        std::string script = "set -e\n";
        std::map<fs::path, bool> folders;
        for (const auto& [source, rel] : copies) {
            if (!folders[rel.parent_path()]) {
                script += "mkdir -p " + Quote(cardB / rel.parent_path()) + "\n";
                folders[rel.parent_path()] = true;
            }
            script += "cp " + Quote(source) + " " + Quote(cardB / rel) + "\n";
        }
        script += "sync\n";
        t0 = Clock::now();
        if (std::system(("sh -c " + Quote(script)).c_str()) != 0) {
            std::cerr << "cp failed\n";
            return 1;
        }
        cp.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        fs::remove_all(cardA);
        fs::remove_all(cardB);
    }
    fs::remove_all(work);

    const double mi = Median(install);
    const double mc = Median(cp);
    std::cout << "files: " << copies.size() << ", bytes: " << bytes << ", runs: " << runs << '\n';
    std::cout << "installation (median): " << mi << " ms\n";
    std::cout << "cp + sync    (median): " << mc << " ms\n";
    std::cout << "ratio installation / (cp + sync): " << mi / mc << " (target: at most 1.3)\n";
    return 0;
}
