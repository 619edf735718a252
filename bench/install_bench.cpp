// Times whole installations, with and without reading the files back, of the typical selection and
// of the largest of a few big ones, from the sample program folder onto card folders, against `cp -r`
// of the same finished tree followed by `sync -f` of the card, alternating in one run, and prints the
// medians and ratios, the flush calls (fsync, fdatasync, syncfs) of one installation, and the load
// of the machine before and after.
//
//   install_bench [--runs N] [--app-folder DIR] [--card-parent DIR]
//
// Without --app-folder a realistic sample program folder is written to a temporary folder first.
// --card-parent places the card folders on another filesystem (a mounted memory card, say).
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/SelectionController.h"
#include "install/InstallEngine.h"
#include "tools/SampleData.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Flush calls of this process: the engine is linked in, so these definitions take its calls, count
// them and pass them on.
namespace {
int flushCalls = 0;

template <typename Function>
Function Next(const char* name) {
    union {
        void* symbol;
        Function function;
    } next = {::dlsym(RTLD_NEXT, name)};
    return next.function;
}
}  // namespace

extern "C" int fsync(int fd) {
    static const auto real = Next<int (*)(int)>("fsync");
    ++flushCalls;
    return real(fd);
}
extern "C" int fdatasync(int fd) {
    static const auto real = Next<int (*)(int)>("fdatasync");
    ++flushCalls;
    return real(fd);
}
extern "C" int syncfs(int fd) {
    static const auto real = Next<int (*)(int)>("syncfs");
    ++flushCalls;
    return real(fd);
}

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

// Bytes the installation of `state` copies, as its plan says; nothing is written.
std::uint64_t PlannedBytes(const norvel::SelectionState& state, const fs::path& app, const fs::path& work) {
    const fs::path card = work / "plan";
    fs::create_directories(card);
    norvel::InstallEngine engine;
    const std::uint64_t planned = engine.Plan(state, app, card).bytesToCopy;
    fs::remove_all(card);
    return planned;
}

std::string LoadAverage() {
    std::string load = ReadFile("/proc/loadavg");
    return load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
}

double TimeInstallation(const norvel::SelectionState& state, const fs::path& app, const fs::path& card,
                        bool verify) {
    const auto t0 = Clock::now();
    norvel::InstallEngine engine;
    engine.SetVerifyAfterWriting(verify);
    if (const norvel::InstallOutcome outcome = engine.Run(state, app, card); !outcome.success) {
        std::cerr << "installation failed with code " << outcome.code << '\n';
        return -1;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int Bench(const std::string& name, const norvel::SelectionState& state, const fs::path& app,
          const fs::path& work, int runs) {
    // The tree one installation leaves is what the baseline copies.
    const fs::path probe = work / "probe";
    fs::create_directories(probe);
    norvel::InstallEngine probeEngine;
    flushCalls = 0;
    if (const norvel::InstallOutcome outcome = probeEngine.Run(state, app, probe); !outcome.success) {
        std::cerr << "installation failed with code " << outcome.code << '\n';
        return 1;
    }
    const int flushes = flushCalls;
    std::size_t files = 0;
    std::uint64_t bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(probe)) {
        if (e.is_regular_file()) {
            ++files;
            bytes += e.file_size();
        }
    }

    std::vector<double> install;
    std::vector<double> unverified;
    std::vector<double> cp;
    for (int run = 0; run < runs; ++run) {
        const fs::path cardA = work / ("card-install-" + std::to_string(run));
        const fs::path cardU = work / ("card-unverified-" + std::to_string(run));
        const fs::path cardB = work / ("card-cp-" + std::to_string(run));
        for (const fs::path& card : {cardA, cardU, cardB}) {
            fs::create_directories(card);
        }
        ::sync();

        install.push_back(TimeInstallation(state, app, cardA, true));
        unverified.push_back(TimeInstallation(state, app, cardU, false));
        if (install.back() < 0 || unverified.back() < 0) {
            return 1;
        }

        // The baseline flushes only the card's filesystem, as the installation does.
        const auto t0 = Clock::now();
        const std::string script =
            "cp -r " + Quote(probe) + "/. " + Quote(cardB) + " && sync -f " + Quote(cardB);
        if (std::system(("sh -c " + Quote(script)).c_str()) != 0) {
            std::cerr << "cp failed\n";
            return 1;
        }
        cp.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        for (const fs::path& card : {cardA, cardU, cardB}) {
            fs::remove_all(card);
        }
    }

    const double mi = Median(install);
    const double mu = Median(unverified);
    const double mc = Median(cp);
    fs::remove_all(probe);
    std::cout << name << ": files: " << files << ", bytes: " << bytes << ", runs: " << runs << '\n';
    std::cout << "  flush calls of one installation: " << flushes << " (target: at most 4)\n";
    std::cout << "  installation with verification (median): " << mi << " ms, ratio to cp: " << mi / mc
              << " (target: at most 1.0)\n";
    std::cout << "  installation without verification (median): " << mu << " ms, ratio to cp: " << mu / mc
              << " (target: at most 1.3)\n";
    std::cout << "  cp -r + sync -f card (median): " << mc << " ms\n";
    std::cout << "  verification costs " << (mi - mu) / mu << " of the copy (target: under 0.5)\n";
    return 0;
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

    // The typical selection (Norvel 1.0 on a USB head unit of platform 1 with an i40) and the
    // largest of a few that copy the most: starters and drivers twice, and the extra vehicle data.
    const auto choose = [](const norvel::IdChoice& choice) -> std::optional<norvel::SelectionState> {
        norvel::SelectionController controller(0);
        if (norvel::ChooseByIds(controller, choice)) {
            return std::nullopt;
        }
        norvel::SelectionState state = controller.State();
        return state;
    };
    const auto typical = choose({1, 2, 0, {}});
    if (!typical) {
        std::cerr << "the typical selection is not offered\n";
        return 1;
    }
    std::cout << "load average before: " << LoadAverage() << '\n';
    int failures = 0;
    failures += Bench("typical selection", *typical, app, work, runs);
    std::optional<norvel::SelectionState> largest;
    std::string largestName;
    std::uint64_t largestBytes = 0;
    for (const norvel::IdChoice& choice :
         {norvel::IdChoice{1, 56, 802, {}}, norvel::IdChoice{1, 56, 803, {}},
          norvel::IdChoice{1, 57, 802, {}}, norvel::IdChoice{1, 56, 5, {}}}) {
        const auto state = choose(choice);
        if (!state) {
            continue;
        }
        const std::uint64_t planned = PlannedBytes(*state, app, work);
        if (planned > largestBytes) {
            largestBytes = planned;
            largest = state;
            largestName = "largest selection (trip " + std::to_string(*choice.trip) + ", vehicle " +
                          std::to_string(*choice.vehicle) + ", navigation " +
                          std::to_string(*choice.navigation) + ")";
        }
    }
    if (largest) {
        failures += Bench(largestName, *largest, app, work, runs);
    }
    std::cout << "load average after: " << LoadAverage() << '\n';
    fs::remove_all(work);
    return failures == 0 ? 0 : 1;
}
