// Feeds arbitrary bytes to the INI reader and writer as a card's Trip.ini. Besides not crashing, every
// accepted write must read back as written, a batch must equal the same writes one at a time, a
// skipped write must change nothing, and writing the same keys again must change nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/IniFile.h"

namespace {

using norvel::IniWrite;

constexpr std::size_t kMaxValue = 100;  // short enough that the 127-character cut never applies

// The file's text as UTF-8 when it is UTF-16 (so names taken from it can be written back into it);
// other files as they are.
std::string TextOf(std::string_view bytes) {
    const bool le = bytes.starts_with("\xFF\xFE");
    if (!le && !bytes.starts_with("\xFE\xFF")) {
        return std::string(bytes);
    }
    std::string out;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const unsigned a = static_cast<unsigned char>(bytes[i]);
        const unsigned b = static_cast<unsigned char>(bytes[i + 1]);
        const unsigned u = le ? (b << 8) | a : (a << 8) | b;
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else if (u < 0xD800 || u > 0xDFFF) {
            out.push_back(static_cast<char>(0xE0 | (u >> 12)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

// Section names, key names and values seen in the file's first lines, so that writes hit existing
// entries as well as missing ones.
struct Candidates {
    std::vector<std::string> sections{"CONFIG", "INSTINFO"};
    std::vector<std::string> keys{"Model", "Version"};
    std::vector<std::string> values{"K5", " \"quoted\" ", ""};
};

Candidates Harvest(std::string_view text) {
    Candidates c;
    std::size_t pos = 0;
    for (int line = 0; line < 16 && pos < text.size(); ++line) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view l = text.substr(pos, end - pos);
        if (!l.empty() && l.back() == '\r') {
            l.remove_suffix(1);
        }
        if (const std::size_t open = l.find('['); open != std::string_view::npos) {
            const std::string_view rest = l.substr(open + 1);
            c.sections.emplace_back(rest.substr(0, rest.find(']')));
        }
        if (const std::size_t eq = l.find('='); eq != std::string_view::npos) {
            c.keys.emplace_back(l.substr(0, eq));
            c.values.emplace_back(l.substr(eq + 1, kMaxValue));
        }
        pos = end + 1;
    }
    return c;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// How a stored value reads back: blanks trimmed, one pair of enclosing quotes removed.
std::string ReadBack(std::string_view v) {
    while (!v.empty() && IsBlank(v.front())) {
        v.remove_prefix(1);
    }
    while (!v.empty() && IsBlank(v.back())) {
        v.remove_suffix(1);
    }
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return std::string(v);
}

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const Candidates c = Harvest(TextOf(file));

    for (const std::string& section : c.sections) {
        for (const std::string& key : c.keys) {
            (void)norvel::FindIniValue(file, section, key);
        }
    }

    // Pick writes from the candidates with the input's own bytes, so mutations steer them.
    std::vector<IniWrite> writes;
    for (std::size_t i = 0; i < 6; ++i) {
        const unsigned r = size > i ? data[size - 1 - i] : static_cast<unsigned>(i);
        writes.push_back({c.sections[(r + i) % c.sections.size()], c.keys[(r >> 2) % c.keys.size()],
                          c.values[(r >> 4) % c.values.size()]});
    }

    std::string current(file);
    bool allApplied = true;
    for (const IniWrite& w : writes) {
        const norvel::IniEditResult one = norvel::ApplyIniWrites(current, {w});
        if (one.allApplied) {
            const auto value = norvel::FindIniValue(one.bytes, w.section, w.key);
            Check(value.has_value() && *value == ReadBack(w.value));
        } else {
            Check(one.bytes == current);
        }
        allApplied = allApplied && one.allApplied;
        current = one.bytes;
    }

    const norvel::IniEditResult batch = norvel::ApplyIniWrites(file, writes);
    Check(batch.bytes == current);
    Check(batch.allApplied == allApplied);
    Check(norvel::ApplyIniWrites(batch.bytes, writes).bytes == batch.bytes);
    return 0;
}
