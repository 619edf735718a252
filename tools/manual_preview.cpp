// Opens the installation manual for a selection of catalogue ids, as the window does after an
// installation; with --grab it saves a picture of the dialog instead of waiting for the user.
//
//   norvel-manual-preview --trip ID --vehicle ID --navigation ID [--app-folder DIR] [--grab FILE.png]
//       [--pdf FILE.pdf]
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include <QApplication>
#include <QPrinter>

#include "app/SelectionController.h"
#include "manual/CHelpDlg.h"
#include "platform/ProgramFolder.h"
#include "platform/Settings.h"

using namespace norvel;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name.rfind("--", 0) != 0) {
            break;
        }
        options[name.substr(2)] = argv[i + 1];
    }
    auto id = [&](const char* name) -> std::optional<std::int32_t> {
        const auto it = options.find(name);
        if (it == options.end()) {
            return std::nullopt;
        }
        char* end = nullptr;
        const long value = std::strtol(it->second.c_str(), &end, 10);
        if (end == it->second.c_str() || *end != '\0' || value < 0 || value > 65535) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(value);
    };
    const IdChoice choice{id("trip"), id("vehicle"), id("navigation"), std::nullopt};
    if (!choice.trip || !choice.vehicle || !choice.navigation) {
        std::fprintf(stderr,
                     "usage: norvel-manual-preview --trip ID --vehicle ID --navigation ID [--app-folder DIR] "
                     "[--grab FILE.png] [--pdf FILE.pdf]\n");
        return 2;
    }
    SelectionController controller(static_cast<std::int64_t>(std::time(nullptr)));
    if (const auto refused = ChooseByIds(controller, choice)) {
        std::fprintf(stderr, "%s\n", refused->c_str());
        return 2;
    }
    const auto selection = MakeManualSelection(controller.State());
    if (!selection) {
        return 2;
    }
    const auto appFolder =
        options.count("app-folder") ? std::filesystem::path(options["app-folder"]) : ProgramFolder();
    const Settings settings = LoadSettings(appFolder);

    if (const auto grab = options.find("grab"); grab != options.end()) {
        CHelpDlg dialog(*selection, settings.productSiteBase);
        dialog.show();
        QApplication::processEvents();
        return dialog.grab().save(QString::fromStdString(grab->second)) ? 0 : 1;
    }
    if (const auto pdf = options.find("pdf"); pdf != options.end()) {
        // What the print button gives with "Print to File (PDF)" on an A4 sheet.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf->second));
        printer.setPageSize(QPageSize(QPageSize::A4));
        return PrintManualPage(printer, *selection) ? 0 : 1;
    }
    ShowInstallationManual(nullptr, *selection, settings);
    return 0;
}
