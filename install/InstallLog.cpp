/*
 * Turns the outcome of an installation into a block of text and appends it to a log in the user's
 * state folder. A record is made first, with the current time and with catalogue ids in place of
 * table rows; it is then laid out as one unindented line followed by indented details. Calls share
 * nothing but the log file itself, which is opened afresh for each append. A log that cannot be
 * located, opened or fully written is reported as false.
 */
#include "install/InstallLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "catalogue/Catalogue.h"
#include "install/InstallResultText.h"
#include "platform/UserFolders.h"

namespace norvel {

namespace fs = std::filesystem;

namespace {

// A row outside the table, such as -1, gives the id -1 instead of reading past its end.
template <typename Table>
std::int32_t IdOf(const Table& table, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < table.size()
               ? table[static_cast<std::size_t>(index)].id
               : -1;
}

// A field as one line of plain text: control characters and the backslash are written as escapes,
// so that nothing in a card path or a reason can end a line or forge a record.
std::string Escaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char ch : text) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative, test as below 0x20 and
        // get escaped.
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '\\') {
            out += "\\\\";
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            // Two hex digits, high half first: byte 0x1b becomes \x1b.
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace

InstallLogRecord MakeInstallLogRecord(const SelectionState& state, const fs::path& card, bool success,
                                      int errorCode, const InstallDetails& details) {
    InstallLogRecord record;
    record.time = static_cast<std::int64_t>(std::time(nullptr));
    record.trip = IdOf(TripTypes(), state.tripRow);
    record.vehicle = IdOf(Vehicles(), state.vehicleRow);
    record.navigation = IdOf(NavigationDevices(), state.navRow);
    record.key = IdOf(KeyKits(), state.keyRow);
    record.card = card;
    record.success = success;
    record.errorCode = errorCode;
    record.details = details;
    return record;
}

std::string FormatInstallLogRecord(const InstallLogRecord& record) {
    const std::time_t t = static_cast<std::time_t>(record.time);
    std::tm tm{};
    // The question mark stays when the time cannot be converted.
    char when[32] = "?";
    if (localtime_r(&t, &tm) != nullptr) {
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
    }
    std::ostringstream out;
    out << when << " trip=" << record.trip << " vehicle=" << record.vehicle
        << " navigation=" << record.navigation << " key=" << record.key
        << " card=" << Escaped(record.card.string()) << " result="
        << (record.success ? std::string("success") : "error " + std::to_string(record.errorCode)) << '\n';
    // Escaping works on a copy and before the layout: done afterwards, it would also escape the
    // line breaks that separate the details.
    InstallDetails details = record.details;
    details.step = Escaped(details.step);
    details.file = Escaped(details.file.string());
    details.source = Escaped(details.source.string());
    details.reason = Escaped(details.reason);
    details.missingDataFile = Escaped(details.missingDataFile.string());
    details.cardCheck = Escaped(details.cardCheck);
    for (fs::path& file : details.written) {
        file = Escaped(file.string());
    }
    std::istringstream lines(InstallDetailsText(details, record.success));
    for (std::string line; std::getline(lines, line);) {
        out << "  " << line << '\n';
    }
    return out.str();
}

fs::path InstallLogPath() {
    const fs::path folder = UserBaseFolder("XDG_STATE_HOME", fs::path(".local") / "state");
    // An empty folder is passed on as it is; appending to it would give a path relative to the
    // working directory.
    return folder.empty() ? folder : folder / "norvel" / "install.log";
}

bool AppendInstallLog(const InstallLogRecord& record) {
    const fs::path path = InstallLogPath();
    if (path.empty() || !MakePrivateFolders(path.parent_path())) {
        return false;
    }
    // O_NOFOLLOW makes the open fail when install.log is itself a symbolic link; mode 0600 applies
    // only when the file is created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // One write, so that two installations at once do not interleave their lines.
    const std::string text = FormatInstallLogRecord(record);
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close comes first so that the descriptor is released even after a failed or short write.
    return ::close(fd) == 0 && ok;
}

}  // namespace norvel
