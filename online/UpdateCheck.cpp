/*
 * Decides from UpdateInfo.cfg whether the local installation is behind the server. CheckForUpdates
 * fetches the file; Evaluation walks its tokens section by section, compares each entry with the
 * local files through LocalItems and stops at the first that is not current. The base address read
 * on the way goes back to the caller. When a missing or older program of our own stopped the walk,
 * that address also serves to fetch the updater and its signature into the program folder. Nothing
 * is started here.
 */
#include "online/UpdateCheck.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <optional>

#include "online/DescriptionFile.h"
#include "online/Download.h"
#include "online/ProgramNames.h"
#include "online/Signature.h"
#include "online/Tokens.h"
#include "platform/Cp949.h"
#include "platform/Decimal.h"
#include "platform/IniFile.h"
#include "platform/TempFile.h"

namespace norvel {

namespace {

// Names and versions of the file are read into buffers of this many characters and a terminator.
constexpr std::size_t kMaxNameOrVersion = 127;

// None holds until the first header; tokens read before it are dropped.
enum class Section {
    None,
    MainUrl,
    MainProgram,
    DataFile,
    IniFile,
    SoundFile,
    FwUpFile,
    RecoveryFile,
    Theme,
    BinFile,
    VmeFile,
    EtcFile,
    E5FwUpFile,
    E5TFwUpFile,
};

struct Header {
    std::string_view text;
    Section section;
};

// Headers match as whole tokens, with case. A new section needs a row here, the array size raised
// with it, and a case in Evaluation::Entry.
constexpr std::array<Header, 13> kHeaders{{
    {"[MainURL]", Section::MainUrl},
    {"[MainProgram]", Section::MainProgram},
    {"[DataFile]", Section::DataFile},
    {"[IniFile]", Section::IniFile},
    {"[SoundFile]", Section::SoundFile},
    {"[FWUpFile]", Section::FwUpFile},
    {"[RecoveryFile]", Section::RecoveryFile},
    {"[Theme]", Section::Theme},
    {"[BinFile]", Section::BinFile},
    {"[VmeFile]", Section::VmeFile},
    {"[EtcFile]", Section::EtcFile},
    {"[E5FWUpFile]", Section::E5FwUpFile},
    {"[E5TFWUpFile]", Section::E5TFwUpFile},
}};

std::optional<Section> HeaderOf(std::string_view token) {
    for (const Header& header : kHeaders) {
        if (header.text == token) {
            return header.section;
        }
    }
    return std::nullopt;
}

// A name from the file below a folder: plain concatenation, so that a name starting with a separator
// cannot name a path outside the folder by itself.
std::filesystem::path Join(const std::filesystem::path& folder, std::string_view name) {
    std::filesystem::path joined = folder;
    joined += "/";
    joined += std::string(name);
    return joined;
}

int AtoI(std::string_view text) {
    return ReadLeadingDecimal(text).value;
}

std::array<int, 4> VersionNumbers(std::string_view version) {
    std::string text(version);
    for (char& c : text) {
        if (c == '.' || c == ',') {
            c = ' ';
        }
    }
    // As "%d %d %d %d" reads: the numbers up to the first that does not read; the rest stay 0.
    std::array<int, 4> numbers{};
    std::string_view rest = text;
    for (int& number : numbers) {
        const LeadingDecimal read = ReadLeadingDecimal(rest);
        if (!read.anyDigit) {
            break;
        }
        number = read.value;
        rest.remove_prefix(read.end);
    }
    return numbers;
}

// One pass over one content. Run, Entry and FilesExist all advance the same tokens_, so a current
// entry must use up exactly its own tokens, or the next one would be read out of step. The content
// and the LocalItems object are not copied and must outlive the evaluation.
class Evaluation {
  public:
    Evaluation(std::string_view content, const std::filesystem::path& appFolder, const LocalItems& local)
        : tokens_(content), app_(appFolder), data_(Join(appFolder, "Data")), local_(local) {}

    UpdateInfoResult Run() {
        Section section = Section::None;
        while (const auto token = tokens_.Next()) {
            // Headers are recognised only where an entry would begin. Inside an entry the tokens
            // are taken by Field, which does not look for them.
            if (const auto header = HeaderOf(*token)) {
                section = *header;
                continue;
            }
            if (section == Section::None) {
                continue;
            }
            if (section == Section::MainUrl) {
                // The vendor writes its files in code page 949; the address is text like the
                // notice file's and is decoded the same way.
                result_.updateBaseUrl = EncodeUtf8(DecodeCp949(*token));
                continue;
            }
            const auto outcome = Entry(section, *token);
            if (outcome == Outcome::Current) {
                continue;
            }
            // Outdated and EndOfFile both end the walk, but an entry cut off by the end of the
            // file reports no update.
            result_.updateAvailable = outcome == Outcome::Outdated;
            return result_;
        }
        return result_;
    }

  private:
    enum class Outcome { Current, Outdated, EndOfFile };

    // A token in a name, version or file place; nothing at the end of the file. A longer token than
    // those places hold names no item that can be judged.
    std::optional<std::string_view> Field() { return tokens_.Next(); }
    // 127 characters still fit, 128 do not. Entry and FilesExist judge a field that is too long as
    // outdated without looking for the item.
    static bool TooLong(std::string_view field) { return field.size() > kMaxNameOrVersion; }

    bool AtLeast(const std::string& localVersion, std::string_view version) const {
        return !localVersion.empty() && CompareVersions(localVersion, version) >= 0;
    }

    bool ProgramCurrent(const std::filesystem::path& path, std::string_view version) const {
        if (!local_.Exists(path)) {
            return false;
        }
        const VersionStrings strings = local_.Version(path);
        return strings.ok && AtLeast(strings.fileVersion, version);
    }

    // A key missing from the file reads as an empty string, the default LocalItems::IniValue
    // passes, and so counts as not current.
    bool IniCurrent(std::string_view name, std::string_view section, std::string_view key,
                    std::string_view version) const {
        const auto path = Join(data_, name);
        return local_.Exists(path) && AtLeast(local_.IniValue(path, section, key), version);
    }

    // The further file tokens of an entry, each followed by its existence test.
    Outcome FilesExist(int count) {
        // The first missing file ends the loop with tokens of the entry unread. That does no harm,
        // since Run stops at anything but Current.
        for (int i = 0; i < count; ++i) {
            const auto file = Field();
            if (!file) {
                return Outcome::EndOfFile;
            }
            if (TooLong(*file) || !local_.Exists(Join(data_, *file))) {
                return Outcome::Outdated;
            }
        }
        return Outcome::Current;
    }

    // Only our own two names are held to the server's version; any other program is current once
    // it exists and its version can be read. The updater is requested when one of our own is
    // missing or older.
    Outcome MainProgram(std::string_view name, std::string_view version) {
        const bool ours = name == kSetupProgramName || name == kUpdaterName;
        const auto path = Join(app_, name);
        if (!local_.Exists(path)) {
            result_.fetchUpdater = ours;
            return Outcome::Outdated;
        }
        const VersionStrings strings = local_.Version(path);
        if (!strings.ok) {
            return Outcome::Outdated;
        }
        if (AtLeast(strings.fileVersion, version) || !ours) {
            return Outcome::Current;
        }
        result_.fetchUpdater = true;
        return Outcome::Outdated;
    }

    Outcome Entry(Section section, std::string_view name) {
        // The version is taken before the section is looked at, because every kind of entry has a
        // token in that place.
        const auto version = Field();
        if (!version) {
            return Outcome::EndOfFile;
        }
        if (TooLong(name) || TooLong(*version)) {
            return Outcome::Outdated;
        }
        auto judged = [](bool current) { return current ? Outcome::Current : Outcome::Outdated; };
        switch (section) {
            case Section::MainProgram:
                return MainProgram(name, *version);
            case Section::DataFile:
            case Section::Theme:
                // Both copies, below Data/arm and Data/mips, must be current; one that is missing
                // or older makes the entry outdated.
                return judged(ProgramCurrent(Join(data_ / "arm", name), *version) &&
                              ProgramCurrent(Join(data_ / "mips", name), *version));
            case Section::IniFile:
                return judged(IniCurrent(name, "CONFIG", "REV", *version));
            case Section::SoundFile: {
                const auto path = Join(data_, name);
                // For sounds the second token is the file's size in bytes, not a version. It must
                // match exactly, so a larger file is outdated as well.
                return judged(local_.Exists(path) &&
                              local_.Size(path) == static_cast<std::uint32_t>(AtoI(*version)));
            }
            case Section::RecoveryFile:
            case Section::EtcFile:
                return judged(ProgramCurrent(Join(data_, name), *version));
            case Section::FwUpFile:
                // The file token is read only when the ini version is current. Otherwise it stays
                // unread, which is fine because Outdated ends the walk.
                return IniCurrent(name, "FWUPINFO", "VER", *version) ? FilesExist(1) : Outcome::Outdated;
            case Section::BinFile:
                return IniCurrent(name, "BININFO", "VER", *version) ? FilesExist(1) : Outcome::Outdated;
            case Section::VmeFile:
                return IniCurrent(name, "VMEINFO", "VER", *version) ? FilesExist(1) : Outcome::Outdated;
            case Section::E5FwUpFile:
            case Section::E5TFwUpFile:
                // These two sections name two files after the version, where the FWUpFile section
                // names one.
                return IniCurrent(name, "FWUPINFO", "VER", *version) ? FilesExist(2) : Outcome::Outdated;
            // Run handles both itself and never passes them on; they are listed so that the switch
            // covers the whole enum.
            case Section::None:
            case Section::MainUrl:
                break;
        }
        return Outcome::Current;
    }

    TokenReader<char> tokens_;
    std::filesystem::path app_;
    std::filesystem::path data_;
    const LocalItems& local_;
    UpdateInfoResult result_;
};

}  // namespace

// Compares number by number, not as text: "1.10" is newer than "1.9" because 10 > 9 in the second
// place. The first difference decides.
int CompareVersions(std::string_view local, std::string_view server) {
    const auto a = VersionNumbers(local);
    const auto b = VersionNumbers(server);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return a[i] > b[i] ? 1 : -1;
        }
    }
    return 0;
}

bool LocalItems::Exists(const std::filesystem::path& path) const {
    struct stat st {};
    // True for folders and for links, even a link whose target is gone.
    return ::lstat(path.c_str(), &st) == 0;
}

VersionStrings LocalItems::Version(const std::filesystem::path& path) const {
    return ReadVersionStrings(path);
}

std::string LocalItems::IniValue(const std::filesystem::path& file, std::string_view section,
                                 std::string_view key) const {
    return GetPrivateProfileString(section, key, "", file);
}

std::uint32_t LocalItems::Size(const std::filesystem::path& path) const {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return 0xFFFFFFFFu;
    }
    // Only the low 32 bits are kept, to match the 32-bit size it is compared with: a file of 4 GiB
    // + 5 bytes gives 5.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(st.st_size) & 0xFFFFFFFFu);
}

UpdateInfoResult EvaluateUpdateInfo(std::string_view content, const std::filesystem::path& appFolder,
                                    const LocalItems& local) {
    return Evaluation(content, appFolder, local).Run();
}

bool FetchFromUpdateSite(const std::filesystem::path& localPath, const std::string& url,
                         const std::string& updateBaseUrl, const FetchLimits& limits) {
    // An empty base means the description named no address, so `url` would be a bare file name;
    // nothing is requested then.
    if (updateBaseUrl.empty()) {
        return false;
    }
    return DownloadFile(url, localPath, limits) > 0;
}

bool CheckForUpdates(const std::filesystem::path& appFolder, const std::string& downloadBase,
                     std::string& updateBaseUrl) {
    const auto content = FetchDescriptionFile(downloadBase + kUpdateInfoName, kUpdateInfoName);
    // On this path updateBaseUrl keeps the value the caller gave it.
    if (!content) {
        std::cerr << "Error " << std::flush;
        return false;
    }
    const UpdateInfoResult result = EvaluateUpdateInfo(*content, appFolder, LocalItems());
    // Assigned before the fetches because both addresses below are built from it.
    updateBaseUrl = result.updateBaseUrl;
    if (result.fetchUpdater) {
        // The signature first: a program that arrives without its signature is never started.
        FetchFromUpdateSite(Join(appFolder, SignatureName(kUpdaterName)),
                            updateBaseUrl + SignatureName(kUpdaterName), updateBaseUrl, kSignatureLimits);
        FetchFromUpdateSite(Join(appFolder, kUpdaterName), updateBaseUrl + kUpdaterName, updateBaseUrl,
                            kUpdaterLimits);
    }
    // The results of the two fetches do not change the answer. Whether the updater in the folder
    // may run is settled after the prompt, by PrepareVerifiedProgram.
    return result.updateAvailable;
}

}  // namespace norvel
