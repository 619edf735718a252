/*
 * Turns the outcome of an installation into Korean text: a short message chosen by success and
 * error code, and a block of detail lines built from the InstallDetails that the runner fills. The
 * functions keep no state and only build strings. CardRoomText is called earlier than the others:
 * the runner stores its sentence as the reason when the card is full, and InstallDetailsText later
 * prints it in place of the errno text.
 */
#include "install/InstallResultText.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "install/InstallCode.h"

namespace norvel {

namespace fs = std::filesystem;

namespace {

// The steps as the details name them.
std::string_view StepText(std::string_view step) {
    // The keys must match the step strings of the runner and the plan exactly, such as "flush" or
    // "read back".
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
        {"lock card", "다른 설치 확인"},
        {"read back", "다시 읽어 비교"},
        {"flush", "카드에 기록 마치기"},
        {"check card", "카드 검사"},
    };
    for (const auto& [name, text] : kSteps) {
        if (name == step) {
            return text;
        }
    }
    // A step without an entry is shown under its own name. The view returned is then the caller's,
    // so it must not outlive the argument.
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
        case EFBIG:
            return "파일이 너무 큽니다 (이 자리에 올 파일이 아닙니다)";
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
    // File, source and cause belong to a step and are left out when none was recorded.
    if (!success && !details.step.empty()) {
        text += "단계: " + std::string(StepText(details.step)) + "\n";
        if (!details.file.empty()) {
            text += "파일: " + details.file.string() + "\n";
        }
        if (!details.source.empty()) {
            text += "원본: " + details.source.string() + "\n";
        }
        // A ready-made reason wins over the errno, so a full card shows its figures instead of the
        // general ENOSPC text. Error 0 without a reason gives no cause line.
        if (!details.reason.empty()) {
            text += "원인: " + details.reason + "\n";
        } else if (details.error != 0) {
            text += "원인: " + ErrorText(details.error) + "\n";
        }
    }
    // Also listed after a failure, because files already placed stay on the card. A failure while
    // preparing leaves the list empty.
    if (!details.written.empty()) {
        text += success ? "카드에 쓴 파일:\n" : "실패 전에 카드에 쓴 파일:\n";
        for (const fs::path& file : details.written) {
            text += "  " + file.string() + "\n";
        }
    }
    if (!details.cardCheck.empty()) {
        text += "카드 검사: " + details.cardCheck + "\n";
    }
    return text;
}

namespace {

// Counts in whole tenths of a megabyte, 104857 bytes each after integer division. 150000 bytes
// give 2 tenths rounded up, "0.2 MB", and 1 tenth rounded down, "0.1 MB".
std::string Megabytes(std::uint64_t bytes, bool up) {
    constexpr std::uint64_t kTenth = 1024 * 1024 / 10;
    const std::uint64_t tenths = up ? (bytes + kTenth - 1) / kTenth : bytes / kTenth;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

}  // namespace

// The opposite roundings keep the need shown above the free space shown whenever it really is
// larger, even by one byte.
std::string CardRoomText(std::uint64_t bytesNeeded, std::uint64_t bytesFree) {
    return "카드의 빈 공간이 모자랍니다: 이 설치에는 " + Megabytes(bytesNeeded, true) +
           "가 필요한데, 빈 공간은 " + Megabytes(bytesFree, false) + "입니다";
}

std::string InstallResultMessage(bool success, int errorCode) {
    if (success) {
        return "정상적으로 설치가 되었습니다.";
    }
    if (errorCode == kCardInUseCode) {
        // Nothing is wrong with the card or the selection: the message must not send the user
        // looking there.
        return "이 메모리 카드에는 다른 설치가 진행 중입니다."
               "\n그 설치가 끝난 뒤에 다시 설치하세요."
               "\n\n에러코드 : " +
               std::to_string(errorCode);
    }
    if (errorCode == kCardCheckCode) {
        return "메모리 카드에 오류가 있어서 설치하지 않았습니다."
               "\n카드의 오류를 고친 뒤에 다시 설치하세요."
               "\n\n에러코드 : " +
               std::to_string(errorCode);
    }
    // Every other code shares this text, so the number is all that tells them apart here.
    return "설치중 에러가 발생했습니다.\n네비게이션 모델과 메모리 카드를 확인하세요.\n\n에러코드 : " +
           std::to_string(errorCode);
}

}  // namespace norvel
