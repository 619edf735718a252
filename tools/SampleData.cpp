/*
 * Builds a sample program folder whose Data part holds generated files under the names that
 * installations copy. WriteSampleAppFolder creates the folder, and a single Writer then fills the
 * two processor folders, followed by the shared blobs, sound, programs and ini templates. Many of
 * the names come from the catalogue, so its changes reach the sample without an edit here. After a
 * failure the remaining writes are skipped, and the Writer keeps the message for the caller. The
 * pass over RequiredDataFiles has to come last, because it fills only names that do not exist yet.
 */
#include "tools/SampleData.h"

#include <iconv.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <set>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/ListFill.h"
#include "catalogue/TripPlayer.h"
#include "install/CardLayout.h"
#include "install/DataCheck.h"
#include "tools/pe/PeWriter.h"

namespace norvel {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;

// Derives a number from the name alone, so contents and sizes repeat from run to run with the same
// standard library. Another library may hash differently.
std::uint32_t Seed(const std::string& name) {
    return static_cast<std::uint32_t>(std::hash<std::string>{}(name));
}

// Returns the input unchanged when the converter is missing or the text cannot be converted.
std::string ToCp949(const std::string& utf8) {
    iconv_t cd = iconv_open("CP949", "UTF-8");
    if (reinterpret_cast<std::intptr_t>(cd) == -1) {
        return utf8;
    }
    // Large enough for any input: a character takes at most two bytes in CP949 and at least one in
    // UTF-8.
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    const std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) {
        return utf8;
    }
    // iconv lowers outLeft by what it wrote. One Korean syllable is 3 bytes in UTF-8, so the
    // buffer has 10 bytes; 2 are written, 8 are left, and the result is cut to 2.
    out.resize(out.size() - outLeft);
    return out;
}

// Writes sample files of several kinds. Each writing method returns false on failure and passes
// its result through Check, which records the path.
class Writer {
  public:
    Writer(const fs::path& data, SampleSize size) : data_(data), small_(size == SampleSize::kSmall) {}

    // In the small size the requested length is ignored and 4 KiB is used instead.
    std::uint64_t Size(std::uint64_t realistic) const { return small_ ? 4 * KiB : realistic; }

    // A PE file of the head unit's processor, optionally with a product name in its version
    // information.
    bool Program(const fs::path& folder, const std::string& name, PeMachine machine, std::uint64_t size,
                 const std::string& product = {}, bool dll = false) {
        PeImage pe;
        pe.machine = machine;
        pe.dll = dll;
        pe.totalSize = Size(size);
        // The folder name is part of the seed, so the same program gets a different payload seed
        // under arm and under mips.
        pe.payloadSeed = Seed(folder.filename().string() + name);
        if (!product.empty()) {
            pe.version = SimplePeVersion(product, "1, 0, 0, 1", PeTranslation{0x0412, 0x04B0});
        }
        return Check(WritePe(folder / name, pe), folder / name);
    }

    // Opaque bytes: vehicle data, theme resources.
    bool Blob(const std::string& name, std::uint64_t size) {
        std::vector<std::uint8_t> bytes(Size(size));
        // The generator below only shifts and XORs, so a zero state would stay zero and fill the
        // file with zeros. Setting the lowest bit rules that out.
        std::uint32_t x = Seed(name) | 1;
        for (auto& b : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<std::uint8_t>(x);
        }
        return Check(WriteBytes(data_ / name, bytes), data_ / name);
    }

    bool Text(const std::string& name, const std::string& text) {
        std::ofstream out(data_ / name, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing flushes the buffer, so a late write error shows in the stream state tested next.
        out.close();
        return Check(static_cast<bool>(out), data_ / name);
    }

    bool Wave(const std::string& name) {
        // A short silent PCM sound: 16-bit mono at 22050 Hz.
        const std::uint32_t samples = small_ ? 256 : 11025;
        const std::uint32_t dataBytes = samples * 2;
        std::vector<std::uint8_t> b;
        // WAVE numbers are little-endian: 22050 is 0x5622 and is written as 22 56 00 00.
        auto u32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) {
                b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
            }
        };
        auto u16 = [&](std::uint16_t v) {
            b.push_back(static_cast<std::uint8_t>(v));
            b.push_back(static_cast<std::uint8_t>(v >> 8));
        };
        auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
        tag("RIFF");
        // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk
        // and 8 for the data header make 36. With 256 samples that is 36 + 512 = 548, in a file of
        // 556 bytes.
        u32(36 + dataBytes);
        tag("WAVE");
        tag("fmt ");
        u32(16);
        u16(1);
        u16(1);
        u32(22050);
        // Bytes per second: 22050 samples of 2 bytes each.
        u32(44100);
        u16(2);
        u16(16);
        tag("data");
        u32(dataBytes);
        b.resize(b.size() + dataBytes, 0);
        return Check(WriteBytes(data_ / name, b), data_ / name);
    }

    const std::string& error() const { return error_; }

  private:
    bool Check(bool ok, const fs::path& path) {
        // Only the first failure is kept, so later ones cannot hide the cause.
        if (!ok && error_.empty()) {
            error_ = "cannot write " + path.string();
        }
        return ok;
    }

    fs::path data_;
    bool small_;
    std::string error_;
};

// Every trip player any offered combination of trip type, vehicle and device can ask for.
std::set<std::string> AllTripPlayers() {
    std::set<std::string> names;
    ForEachOfferedSelection([&names](const TripType& trip, const Vehicle& vehicle, const Navigation& nav) {
        names.insert(SelectTripPlayer(vehicle, nav, trip).source);
    });
    return names;
}

std::set<std::string> AllThemeLibraries() {
    std::set<std::string> names;
    for (const Vehicle& vehicle : Vehicles()) {
        if (IsHeading(vehicle)) {
            continue;
        }
        // Tries both variants with all other fields zeroed. If ThemeLibraries came to depend on
        // another field, that field would have to be varied here as well.
        for (int variant : {0, 1}) {
            Navigation nav{};
            nav.themeVariant = variant;
            for (const FileCopy& copy : ThemeLibraries(vehicle, nav)) {
                names.insert(copy.source);
            }
        }
    }
    return names;
}

// Fills one processor's folder and stops at the first failed write. The result of creating the
// folder is not looked at here; failures are reported by the writes.
bool WriteProcessorFolder(Writer& w, const fs::path& folder, PeMachine machine) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const std::string& player : AllTripPlayers()) {
        // From 2 MiB to just under 2.5 MiB, fixed for each name, so that the players differ in
        // length.
        if (!w.Program(folder, player, machine, 2 * MiB + Seed(player) % (512 * KiB))) {
            return false;
        }
    }
    for (std::string_view launcher : AllLauncherFiles()) {
        const std::string name(launcher);
        // rfind with position 0 tests whether the name starts with this text.
        const bool hook = name.rfind("HookLauncher", 0) == 0;
        if (!w.Program(folder, name, machine, 96 * KiB, hook ? "Hook Launcher" : "Auto Launcher")) {
            return false;
        }
    }
    for (std::string_view exc : AllExcLauncherFiles()) {
        if (!w.Program(folder, std::string(exc), machine, 64 * KiB, "Norvel ExcLauncher")) {
            return false;
        }
    }
    for (std::string_view driver : kUsbDrivers) {
        if (!w.Program(folder, std::string(driver), machine, 48 * KiB, "USB Serial Driver", true)) {
            return false;
        }
    }
    for (const std::string& theme : AllThemeLibraries()) {
        if (!w.Program(folder, theme, machine, 200 * KiB + Seed(theme) % (100 * KiB), "Norvel Theme", true)) {
            return false;
        }
    }
    return w.Program(folder, "Theme.dat", machine, 200 * KiB);
}

}  // namespace

std::string SampleTripIniTemplate(const std::string& profileName) {
    // Vendor templates are Windows files: CRLF, Korean comments in code page 949, a CONFIG section
    // the installer updates, and settings of the trip program it leaves alone. Some already carry an
    // INSTINFO section from the vendor's own tests, most do not.
    const std::uint32_t h = Seed(profileName);
    std::string t;
    t += "; 노르벨 트립 컴퓨터 설정 파일 - 차량 프로파일 " + profileName + "\r\n";
    t += "; 이 파일은 설치 프로그램이 메모리 카드에 복사합니다. 직접 수정하지 마세요.\r\n";
    t += "\r\n[CONFIG]\r\n";
    t += "REV=" + std::to_string(100 + h % 40) + "\r\n";
    t += "COM=0\r\n";
    t += "; 집중키 종류\r\n";
    t += "KEY=2\r\n";
    // Left out for the other remainders, so that templates both with and without a CAR entry
    // occur.
    if (h % 3 == 0) {
        t += "CAR=" + std::to_string(1 + h % 2) + "\r\n";
    }
    t += "BAUD=" + std::string(h % 2 ? "9600" : "19200") + "\r\n";
    t += "\r\n[DISPLAY]\r\n";
    t += "; 화면 밝기 (0 ~ 10)\r\n";
    t += "BRIGHT=" + std::to_string(5 + h % 5) + "\r\n";
    t += "UNIT=km\r\n";
    t += "LANG=KOR\r\n";
    t += "\r\n[VEHICLE]\r\n";
    t += "PROFILE=" + profileName + "\r\n";
    t += "FUEL=" + std::string(h % 4 == 0 ? "DIESEL" : "GASOLINE") + "\r\n";
    t += "TANK=" + std::to_string(45 + h % 30) + "\r\n";
    if (h % 4 == 1) {
        t += "\r\n[INSTINFO]\r\nINST_TRIP=1\r\n";
    }
    // Converted as a whole at the end; the literals above are UTF-8.
    return ToCp949(t);
}

bool WriteSampleAppFolder(const fs::path& appFolder, SampleSize size, std::string& error) {
    const fs::path data = appFolder / "Data";
    std::error_code ec;
    fs::create_directories(data, ec);
    // A folder that already exists is not an error.
    if (ec) {
        error = "cannot create " + data.string() + ": " + ec.message();
        return false;
    }
    Writer w(data, size);
    bool ok = WriteProcessorFolder(w, data / "arm", PeMachine::Arm) &&
              WriteProcessorFolder(w, data / "mips", PeMachine::MipsR4000);

    for (const char* name :
         {"rux01.bin", "rux02.bin", "rux03.bin", "rux04.bin", "rux_tft.bin", "rux_gm2.bin", "rux_sm.bin",
          "rux_hkc.bin", "rux_e5_1.bin", "rux_e5_2.bin", "rux_e5t_1.bin", "rux_e5t_2.bin", "rux.vme"}) {
        // `ok &&` comes first, so after a failure no further file is written.
        ok = ok && w.Blob(name, 24 * KiB + Seed(name) % (8 * KiB));
    }
    for (const char* name : {"Theme.bin", "Theme-E5.bin", "Theme-E5T.bin", "ThemeSM.bin", "ThemeSM-E5.bin",
                             "ThemeHG-E5.bin", "ThemeHG-2013-E5.bin", "ThemeK7-E5.bin"}) {
        ok = ok && w.Blob(name, 160 * KiB + Seed(name) % (64 * KiB));
    }
    ok = ok && w.Wave("touch.wav");
    ok = ok && w.Program(data, "TripRecovery.exe", PeMachine::Arm, 120 * KiB, "Norvel Trip Recovery");
    ok = ok && w.Program(data, "TripSelector.exe", PeMachine::Arm, 80 * KiB, "Norvel Trip Selector");

    // A set, so a profile name that several vehicles share is written once.
    std::set<std::string> profiles;
    for (const Vehicle& vehicle : Vehicles()) {
        if (!IsHeading(vehicle)) {
            profiles.insert(std::string(vehicle.profileName));
        }
    }
    for (const std::string& profile : profiles) {
        ok = ok && w.Text("Trip-" + profile + ".ini", SampleTripIniTemplate(profile));
    }
    // A file some installation copies that none of the above is, such as one a new installation step
    // takes: random bytes stand in for it, so that every offered selection installs from the sample.
    for (const std::string& file : RequiredDataFiles()) {
        // The check keeps random bytes from replacing the well-formed programs, sound and
        // templates written above.
        if (ok && !fs::exists(data / file)) {
            ok = w.Blob(file, 16 * KiB + Seed(file) % (8 * KiB));
        }
    }
    if (!ok) {
        error = w.error();
    }
    return ok;
}

}  // namespace norvel
