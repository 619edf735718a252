#include "install/Installer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/TripPlayer.h"
#include "install/CardLayout.h"
#include "install/FilePrimitives.h"
#include "online/VersionInfo.h"
#include "platform/IniFile.h"

namespace norvel {

namespace fs = std::filesystem;

namespace {

// Error codes of the steps, by the step that sets them.
enum Code : int {
    kHostFolderMissing = 1,
    kHostProgramMissing = 2,
    kUnclassifiedWithoutSaved = 3,
    kUnclassifiedCopy = 4,
    kHostMove = 5,
    kLauncherCopyAfterMove = 6,
    kLauncherWithoutSaved = 7,
    kLauncherCopy = 8,
    kTripPlayerCopy = 9,
    kCp210xMoveAside = 12,
    kCp210xCopy = 13,
    kFtdiMoveAside = 14,
    kFtdiCopy = 15,
    kThemeCopy = 16,
    kVehicleDataCopy = 18,
    kTouchWavCopy = 19,
    kTripIniCopy = 20,
    kTargetFolder = 24,
    kParentFolder = 25,
    kSavedDelete = 26,
    kSecondMove = 27,
    kRecoveryCopy = 28,
    kAutoLauncherCopy = 29,
    kLauncherMissing = 30,
    kThemeDatCopy = 31,
    kTripCerCopy = 32,
    kVersionDatOrSelectorCfg = 33,
    kRuxVmeCopy = 34,
    kTripSelectorCopy = 35,
};

// Far more than any vehicle template; a larger Trip.ini is not ours.
constexpr std::uint64_t kMaxTripIniSize = 1 << 20;

constexpr std::string_view kAutoLauncherProducts[] = {"Auto Launcher", "Hook Launcher"};

bool IsLauncherProduct(std::string_view product) {
    for (std::string_view p : kAutoLauncherProducts) {
        if (product == p) {
            return true;
        }
    }
    return false;
}

fs::path Join(const fs::path& folder, std::string_view name) {
    return folder / fs::path(std::string(name));
}

// `file`, relative to `dataDir`, when it lies there and is no regular file: the vendor's Data folder
// lacks it. Empty otherwise.
fs::path MissingDataFile(const fs::path& dataDir, const fs::path& file) {
    const fs::path relative = file.lexically_relative(dataDir);
    if (dataDir.empty() || relative.empty() || *relative.begin() == "..") {
        return {};
    }
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? fs::path() : relative;
}

}  // namespace

bool InstallEngine::Fail(int code) {
    if (planning_) {
        return false;  // the real run reports the failure, with its code
    }
    InstallErrorCode = code;
    details_.step = step_;
    details_.file = stepFile_;
    details_.source = stepSource_;
    details_.reason.clear();
    details_.error = stepError_;
    details_.missingDataFile = MissingDataFile(dataDir_, stepSource_.empty() ? stepFile_ : stepSource_);
    return false;
}

void InstallEngine::Report(std::string_view stage, const fs::path& file) {
    current_.stage = std::string(stage);
    current_.file = file;
    if (progress_ && !planning_) {
        progress_(current_);
    }
}

void InstallEngine::Step(std::string_view step, const fs::path& file, const fs::path& source) {
    step_ = std::string(step);
    stepFile_ = file;
    stepSource_ = source;
    stepError_ = 0;
    errno = 0;
}

bool InstallEngine::Done(bool ok) {
    if (!ok) {
        stepError_ = errno;
    }
    return ok;
}

bool InstallEngine::Has(const fs::path& path) {
    Step("look for", path);
    return Done(Exists(card_, path));
}

bool InstallEngine::MakeFolder(const fs::path& folder) {
    Step("make folder", folder);
    if (planning_) {
        if (!Exists(card_, folder)) {
            plan_.bytesNeeded += plan_.clusterBytes;  // a new folder takes a cluster
        }
        return true;
    }
    return Done(EnsureFolder(card_, folder));
}

bool InstallEngine::Delete(const fs::path& file) {
    Step("delete", file);
    return planning_ || Done(DeleteFile(card_, file));
}

MoveResult InstallEngine::Move(const fs::path& from, const fs::path& to) {
    Step("rename", to, from);
    if (planning_) {
        return MoveResult::kMoved;
    }
    const MoveResult moved = MoveNoReplace(card_, from, to);
    Done(moved == MoveResult::kMoved);
    return moved;
}

bool InstallEngine::PutAside(const fs::path& file, std::string_view prefix) {
    Step("move aside", file);
    return planning_ || Done(MoveAside(card_, file, prefix));
}

void InstallEngine::CleanFolderOf(const fs::path& file) {
    const fs::path folder = file.parent_path();
    if (cleanedFolders_.insert(folder).second) {
        RemoveCopyLeftovers(card_, folder);
    }
}

bool InstallEngine::CopyFile(const fs::path& from, const fs::path& to, bool replace) {
    Step("copy", to, from);
    Report(current_.stage, to);
    if (planning_) {
        const std::optional<std::uint64_t> size = FileSize(card_, from);
        if (!size) {
            return false;
        }
        const std::uint64_t cluster = plan_.clusterBytes;
        const auto allocated = [cluster](std::uint64_t bytes) {
            return (bytes + cluster - 1) / cluster * cluster;
        };
        const std::uint64_t replaced = allocated(FileSize(card_, to).value_or(0));
        plan_.bytesToCopy += *size;
        plan_.bytesNeeded += allocated(*size) > replaced ? allocated(*size) - replaced : 0;
        return true;
    }
    CleanFolderOf(to);
    const bool ok = replace ? CopyOver(card_, from, to, BytesReporter())
                            : CopyNoReplace(card_, from, to, BytesReporter());
    if (ok) {
        Written(to, from, {});
    }
    return Done(ok);
}

bool InstallEngine::Write(const fs::path& file, std::string_view text) {
    Step("write", file);
    Report(current_.stage, file);
    if (planning_) {
        return true;
    }
    CleanFolderOf(file);
    const bool ok = WriteWholeFile(card_, file, text);
    if (ok) {
        Written(file, {}, std::string(text));
    }
    return Done(ok);
}

void InstallEngine::Written(const fs::path& file, const fs::path& source, std::optional<std::string> text) {
    // The last write of a file is what the card must hold.
    for (WrittenFile& w : written_) {
        if (w.file == file) {
            w.source = source;
            w.text = std::move(text);
            return;
        }
    }
    written_.push_back({file, source, std::move(text)});
}

CopyProgress InstallEngine::BytesReporter() {
    if (!progress_) {
        return {};
    }
    const std::uint64_t before = current_.bytesDone;
    return [this, before](std::uint64_t done) {
        current_.bytesDone = before + done;
        progress_(current_);
    };
}

bool InstallEngine::Copy(const fs::path& from, const fs::path& to, int code) {
    return CopyFile(from, to, true) || Fail(code);
}

bool InstallEngine::BeginInstallation(const SelectionState& state, const fs::path& appFolder,
                                      const fs::path& driveRoot) {
    // The Install button is only enabled for a complete selection; a trip type is checked here too
    // so that no stage ever works without one.
    const auto inTable = [](int row, std::size_t size) {
        return row >= 0 && static_cast<std::size_t>(row) < size;
    };
    if (state.DriveRow < 0 || !inTable(state.VehicleRow, Vehicles().size()) ||
        !inTable(state.NavRow, NavigationDevices().size()) || !inTable(state.TripRow, TripTypes().size()) ||
        !inTable(state.KeyRow, KeyKits().size())) {
        return false;
    }
    vehicle_ = &Vehicles()[state.VehicleRow];
    navigation_ = &NavigationDevices()[state.NavRow];
    trip_ = &TripTypes()[state.TripRow];
    keyKit_ = &KeyKits()[state.KeyRow];
    navIsSerial_ = state.NavIsSerial != 0;
    LauncherSource.clear();
    driveRoot_ = driveRoot;
    // Every card path of this installation is resolved beneath this one descriptor.
    card_ = CardRoot(driveRoot);
    dataDir_ = appFolder / "Data";
    sourceDir_ = dataDir_ / (state.NavIsMips != 0 ? "mips" : "arm");
    return true;
}

bool InstallEngine::RunStages() {
    Report("launchers");
    if (!InstallLaunchers(driveRoot_, sourceDir_)) {
        return false;
    }
    Report("folders");
    const std::string targetFolder = PrepareTargetFolder(driveRoot_);
    if (targetFolder.empty()) {
        return false;
    }
    Report("files");
    return DeployTripFiles(sourceDir_, driveRoot_ / targetFolder);
}

bool InstallEngine::CheckSpace() {
    // The stages run once without writing, to learn what they would copy. A step that would fail
    // ends the plan; the real run then fails at that step with its code.
    const std::optional<CardSpace> space = FreeSpace(card_);
    if (!space) {
        return true;
    }
    const int code = InstallErrorCode;
    const std::filesystem::path launcher = LauncherSource;
    plan_ = Plan{};
    plan_.clusterBytes = space->clusterBytes;
    planning_ = true;
    const bool planned = RunStages();
    planning_ = false;
    InstallErrorCode = code;
    LauncherSource = launcher;
    if (!planned) {
        return true;
    }
    current_.bytesPlanned = plan_.bytesToCopy;
    if (plan_.bytesNeeded <= space->freeBytes) {
        return true;
    }
    Step("check free space", driveRoot_);
    const bool failed = Fail(kCardFullCode);
    details_.reason = "이 설치에는 카드에 " + std::to_string(plan_.bytesNeeded) +
                      "바이트가 더 필요한데, 빈 공간은 " + std::to_string(space->freeBytes) + "바이트입니다";
    return failed;
}

bool InstallEngine::VerifyWritten() {
    Report("verify");
    for (const WrittenFile& w : written_) {
        Step("read back", w.file, w.source);
        const ReadBack result =
            w.text ? CompareWithText(card_, w.file, *w.text) : CompareWithSource(card_, w.file, w.source);
        if (result == ReadBack::kSame) {
            continue;
        }
        Done(false);
        Fail(kVerifyFailedCode);
        if (result == ReadBack::kDiffers) {
            details_.reason = "카드에서 다시 읽은 내용이 쓴 내용과 다릅니다";
        }
        return false;
    }
    return true;
}

bool InstallEngine::RunInstallation(const SelectionState& state, const fs::path& appFolder,
                                    const fs::path& driveRoot) {
    if (!BeginInstallation(state, appFolder, driveRoot)) {
        return false;
    }
    current_ = InstallProgress{};
    details_ = InstallDetails{};
    written_.clear();
    cleanedFolders_.clear();
    if (!CheckSpace()) {
        return false;
    }
    bool ok = RunStages();
    // Whatever was written, it goes to the card before the user is told anything: the card may be
    // pulled the moment the message appears.
    Report("flush");
    Step("flush", driveRoot_);
    const bool flushed = Done(SyncFilesystem(card_));
    if (ok && !flushed) {
        ok = Fail(kFlushFailedCode);
    }
    if (ok && verify_) {
        ok = VerifyWritten();
    }
    for (const WrittenFile& w : written_) {
        details_.written.push_back(w.file);
    }
    return ok;
}

void InstallEngine::UseCard(const fs::path& driveRoot) {
    CardRoot wanted(driveRoot);
    if (!card_.IsOpen() || wanted.Path() != card_.Path()) {
        card_ = std::move(wanted);
    }
}

bool InstallEngine::InstallLaunchers(const fs::path& driveRoot, const fs::path& sourceDir) {
    UseCard(driveRoot);
    const std::optional<LauncherEntry> entry = LauncherFor(*navigation_);
    if (!entry) {
        return false;  // a launcher platform without an entry for this device; no code is set
    }
    if (entry->kind == LauncherKind::kNone) {
        return true;
    }
    LauncherSource = Join(sourceDir, entry->launcher);
    const fs::path& launcher = LauncherSource;

    if (entry->kind == LauncherKind::kTripProgram) {
        const fs::path tripFolder = driveRoot / "TRIP";
        if (!MakeFolder(tripFolder)) {
            return Fail(kHostFolderMissing);
        }
        if (!Has(launcher)) {
            return Fail(kLauncherMissing);
        }
        return Copy(launcher, tripFolder / "Trip.exe", kLauncherCopy);
    }

    const fs::path hostFolder = Join(driveRoot, entry->hostFolder);
    const fs::path host = Join(hostFolder, entry->hostProgram);
    const fs::path saved = Join(hostFolder, entry->savedHostProgram);
    if (!Has(hostFolder)) {
        return Fail(kHostFolderMissing);
    }
    if (!Has(launcher)) {
        return Fail(kLauncherMissing);
    }
    // A leftover of the navigation software's own updater; it would be started instead of us.
    const fs::path leftover = fs::path(host.string() + "__");
    if (Has(leftover)) {
        Delete(leftover);
    }
    if (!Has(host)) {
        return Fail(kHostProgramMissing);
    }

    // The program is read through the card's descriptor, so a link there is not followed.
    const int hostFd = OpenCardFile(card_, host);
    const VersionStrings version = ReadVersionStringsFrom(hostFd);
    if (hostFd >= 0) {
        ::close(hostFd);
    }
    const bool isLauncher = version.ok && IsLauncherProduct(version.ProductName);
    const bool isOwn = (version.ok && !isLauncher) || (!version.ok && entry->ownWithoutVersion);

    if (isOwn) {
        MoveResult moved = Move(host, saved);
        if (moved == MoveResult::kAlreadyExists) {
            // A saved program from an earlier installation makes way for the current one.
            if (!Delete(saved)) {
                return Fail(kSavedDelete);
            }
            moved = Move(host, saved);
            if (moved != MoveResult::kMoved) {
                return Fail(kSecondMove);
            }
        } else if (moved != MoveResult::kMoved) {
            return Fail(kHostMove);
        }
        return CopyFile(launcher, host, false) || Fail(kLauncherCopyAfterMove);
    }
    if (isLauncher) {
        if (!Has(saved)) {
            return Fail(kLauncherWithoutSaved);
        }
        return Copy(launcher, host, kLauncherCopy);
    }
    if (!Has(saved)) {
        return Fail(kUnclassifiedWithoutSaved);
    }
    return Copy(launcher, host, kUnclassifiedCopy);
}

std::string InstallEngine::PrepareTargetFolder(const fs::path& driveRoot) {
    UseCard(driveRoot);
    const std::optional<TargetLayout> layout = TargetLayoutFor(navigation_->platform);
    if (!layout) {
        Fail(kTargetFolder);
        return {};
    }
    for (std::string_view parent : layout->parents) {
        const fs::path folder = Join(driveRoot, parent);
        // An entry that exists, even a file, is left as it is.
        if (!Has(folder) && !MakeFolder(folder)) {
            Fail(kParentFolder);
            return {};
        }
    }
    if (!MakeFolder(Join(driveRoot, layout->folder))) {
        Fail(kTargetFolder);
        return {};
    }
    return std::string(layout->folder);
}

bool InstallEngine::InstallDrivers(const fs::path& sourceDir, const fs::path& folder) {
    struct Driver {
        std::string_view name;
        int moveCode;
        int copyCode;
    };
    static constexpr Driver kDrivers[] = {{kUsbDrivers[0], kCp210xMoveAside, kCp210xCopy},
                                          {kUsbDrivers[1], kFtdiMoveAside, kFtdiCopy}};
    for (const Driver& d : kDrivers) {
        const fs::path onCard = Join(folder, d.name);
        // The old driver is kept off the card rather than overwritten.
        if (Has(onCard) && !PutAside(onCard, d.name)) {
            return Fail(d.moveCode);
        }
        if (!Copy(Join(sourceDir, d.name), onCard, d.copyCode)) {
            return false;
        }
    }
    return true;
}

bool InstallEngine::DeployPlatformExtras(const fs::path& targetDir) {
    switch (navigation_->platform) {
        case 11:
        case 13:
            return Copy(Join(dataDir_, TripCerSource(*vehicle_, *trip_)), targetDir / "trip.cer",
                        kTripCerCopy);
        case 12: {
            // The device's Version.dat beside the trip folder is duplicated under the name the head
            // unit's own update looks for.
            const fs::path data = targetDir.parent_path() / "Data";
            return Copy(data / "Version.dat", data / "Version - 복사본.dat", kVersionDatOrSelectorCfg);
        }
        case 20: {
            const fs::path trip = targetDir.parent_path();
            const fs::path selector = trip / "TripSelector.exe";
            if (!Has(selector) && !Copy(dataDir_ / "TripSelector.exe", selector, kTripSelectorCopy)) {
                return false;
            }
            return Write(trip / "TripSelector.cfg", "RUX\\Trip.exe") || Fail(kVersionDatOrSelectorCfg);
        }
        default:
            return true;
    }
}

bool InstallEngine::DeployTripFiles(const fs::path& sourceDir, const fs::path& targetDir) {
    const TripPlayerNames player = SelectTripPlayer(*vehicle_, *navigation_, *trip_);
    if (player.destination.empty()) {
        return true;  // this platform takes nothing into its trip folder, not even Trip.ini
    }
    if (!Copy(Join(sourceDir, player.source), Join(targetDir, player.destination), kTripPlayerCopy)) {
        return false;
    }

    if (WantsTripInfo(*vehicle_, *navigation_)) {
        Write(targetDir / "TripInfo.cfg", "0");  // the trip player copes without it
    }

    const std::optional<ExcLauncherEntry> exc = ExcLauncherFor(navigation_->id);
    if (exc) {
        const fs::path source = Join(sourceDir, exc->source);
        if (!Copy(source, Join(targetDir, exc->destination), exc->code)) {
            return false;
        }
        if (exc->withThemeDat && !Copy(sourceDir / "Theme.dat", targetDir / "Theme.dat", kThemeDatCopy)) {
            return false;
        }
        if (exc->alsoAppsExtra) {
            for (const fs::path& folder : {driveRoot_ / "apps", driveRoot_ / "apps" / "extra"}) {
                if (!Has(folder) && !MakeFolder(folder)) {
                    return Fail(kParentFolder);
                }
            }
            if (!Copy(source, driveRoot_ / "apps" / "extra" / "Trip.exe", exc->code)) {
                return false;
            }
        }
    }

    if (navigation_->link == 0 && trip_->id == 1) {
        if (!InstallDrivers(sourceDir, targetDir)) {
            return false;
        }
        if (exc && exc->alsoAppsExtra && !InstallDrivers(sourceDir, driveRoot_ / "apps" / "extra")) {
            return false;
        }
    }

    for (const FileCopy& theme : ThemeLibraries(*vehicle_, *navigation_)) {
        if (!Copy(Join(sourceDir, theme.source), Join(targetDir, theme.destination), kThemeCopy)) {
            return false;
        }
    }
    for (const FileCopy& data : VehicleDataFiles(*vehicle_, *trip_)) {
        if (!Copy(Join(dataDir_, data.source), Join(targetDir, data.destination), kVehicleDataCopy)) {
            return false;
        }
    }
    if (trip_->id == 1 && (vehicle_->id == 56 || vehicle_->id == 57) &&
        !Copy(dataDir_ / "rux.vme", targetDir / "rux.vme", kRuxVmeCopy)) {
        return false;
    }
    if (!Copy(dataDir_ / "touch.wav", targetDir / "touch.wav", kTouchWavCopy)) {
        return false;
    }
    if (!DeployPlatformExtras(targetDir)) {
        return false;
    }
    if (!Copy(dataDir_ / "TripRecovery.exe", targetDir / "TripRecovery.exe", kRecoveryCopy)) {
        return false;
    }
    if (!LauncherSource.empty() && !Copy(LauncherSource, targetDir / "AutoLauncher.exe", kAutoLauncherCopy)) {
        return false;
    }
    const fs::path tripIni = targetDir / "Trip.ini";
    if (!Copy(Join(dataDir_, TripIniTemplate(*vehicle_)), tripIni, kTripIniCopy)) {
        return false;
    }
    Report(current_.stage, tripIni);
    // A Trip.ini without its keys would leave the trip computer set up for another car or device.
    return WriteTripIni(tripIni) || Fail(kTripIniCopy);
}

bool InstallEngine::WriteTripIni(const fs::path& tripIni) {
    const bool usbOnE5 = trip_->id >= 2 && trip_->id <= 4 && !navIsSerial_;
    const int com = usbOnE5 ? -1 : navigation_->comPort;
    std::vector<IniWrite> writes{
        {"CONFIG", "COM", std::to_string(com)},
        {"CONFIG", "KEY", std::to_string(keyKit_->keyCode)},
        {"INSTINFO", "INST_RNAVI", std::to_string(navigation_->id)},
        {"INSTINFO", "INST_NAVI", std::to_string(navigation_->baseId)},
        {"INSTINFO", "INST_RCAR", std::to_string(vehicle_->id)},
        {"INSTINFO", "INST_CAR", std::to_string(vehicle_->baseId)},
    };
    if (vehicle_->id == 70 || vehicle_->id == 71) {
        writes.push_back({"CONFIG", "CAR", "3"});
    } else if (vehicle_->id == 78 || vehicle_->id == 79) {
        writes.push_back({"CONFIG", "CAR", "4"});
    }
    writes.push_back({"INSTINFO", "INST_KEY", std::to_string(keyKit_->id)});
    writes.push_back({"INSTINFO", "INST_TRIP", std::to_string(trip_->id)});
    // The same edit as WritePrivateProfileStrings, but read and replaced through the card's
    // descriptor: a Trip.ini that is a link is refused, never written through.
    if (planning_) {
        return true;
    }
    Step("write keys", tripIni);
    const std::optional<std::string> old = ReadCardFile(card_, tripIni, kMaxTripIniSize);
    if (!old) {
        return false;
    }
    const IniEditResult edit = ApplyIniWrites(*old, writes);
    if (edit.bytes != *old && !Write(tripIni, edit.bytes)) {
        return false;
    }
    return edit.allApplied;
}

namespace {

// The steps as the details name them.
std::string_view StepText(std::string_view step) {
    static constexpr std::pair<std::string_view, std::string_view> kSteps[] = {
        {"look for", "찾기"},
        {"make folder", "폴더 만들기"},
        {"delete", "지우기"},
        {"rename", "이름 바꾸기"},
        {"move aside", "옮겨 두기"},
        {"copy", "복사"},
        {"write", "쓰기"},
        {"write keys", "설정 값 쓰기"},
        {"check free space", "빈 공간 확인"},
        {"read back", "다시 읽어 비교"},
        {"flush", "카드에 기록 마치기"},
    };
    for (const auto& [name, text] : kSteps) {
        if (name == step) {
            return text;
        }
    }
    return step;
}

// The system's reason in the user's words; the system's own text, with its number, for the rare
// ones that have none of ours.
std::string ErrorText(int error) {
    switch (error) {
        case ENOENT:
            return "파일이나 폴더가 없습니다";
        case EACCES:
        case EPERM:
            return "권한이 없거나 읽기 전용입니다";
        case EROFS:
            return "카드가 읽기 전용입니다 (쓰기 방지 스위치를 확인하세요)";
        case ENOSPC:
            return "카드에 빈 공간이 부족합니다";
        case EIO:
            return "카드를 읽거나 쓰는 중에 오류가 났습니다";
        case EEXIST:
            return "같은 이름이 이미 있습니다";
        case ENOTDIR:
            return "폴더가 있어야 할 자리에 파일이 있습니다";
        case EISDIR:
            return "파일이 있어야 할 자리에 폴더가 있습니다";
        case ELOOP:
            return "링크가 있습니다 (링크는 따라가지 않습니다)";
        case EXDEV:
            return "카드 밖을 가리키는 경로입니다";
        default:
            return "시스템 오류 " + std::to_string(error) + " (" + std::strerror(error) + ")";
    }
}

}  // namespace

std::string InstallDetailsText(const InstallDetails& details, bool success) {
    std::string text;
    if (!success && !details.missingDataFile.empty()) {
        text +=
            "제조사의 Data 폴더가 완전하지 않습니다. 없는 파일: " + details.missingDataFile.generic_string() +
            "\n";
    }
    if (!success && !details.step.empty()) {
        text += "단계: " + std::string(StepText(details.step)) + "\n";
        if (!details.file.empty()) {
            text += "파일: " + details.file.string() + "\n";
        }
        if (!details.source.empty()) {
            text += "원본: " + details.source.string() + "\n";
        }
        if (!details.reason.empty()) {
            text += "원인: " + details.reason + "\n";
        } else if (details.error != 0) {
            text += "원인: " + ErrorText(details.error) + "\n";
        }
    }
    if (!details.written.empty()) {
        text += success ? "카드에 쓴 파일:\n" : "실패 전에 카드에 쓴 파일:\n";
        for (const fs::path& file : details.written) {
            text += "  " + file.string() + "\n";
        }
    }
    return text;
}

std::string InstallResultMessage(bool success, int errorCode) {
    if (success) {
        return "정상적으로 설치가 되었습니다.";
    }
    return "설치중 에러가 발생했습니다.\n네비게이션 모델과 메모리 카드를 확인하세요.\n\n에러코드 : " +
           std::to_string(errorCode);
}

}  // namespace norvel
