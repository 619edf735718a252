/*
 * Checks a detached minisign signature with libsodium and, when it holds, makes the signed program
 * executable. Control runs from PrepareVerifiedProgram through VerifyMinisign, which reads both
 * files, to VerifyMinisignBytes, which parses the key and signature texts and leaves the two
 * Ed25519 checks to Verify. The first stage to fail decides the SignatureCheck value, and the file
 * name in the trusted comment is looked at only after the signature over that comment has
 * verified. Apart from libsodium's one-time initialisation, no state is kept between calls.
 */
#include "online/Signature.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/SmallFile.h"

namespace norvel {

namespace {

// Programs are a few megabytes; a larger file is no program of the vendor's.
constexpr std::uintmax_t kMaxProgramSize = 512ull * 1024 * 1024;
constexpr std::size_t kMaxSignatureFile = std::size_t{8} * 1024;
constexpr std::size_t kKeyIdBytes = 8;

bool SodiumReady() {
    // A static local is initialised once, even when several threads arrive together. sodium_init
    // returns 1 when the library was already set up, so only a negative result is a failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    return s;
}

std::optional<std::vector<unsigned char>> Base64(std::string_view text) {
    std::vector<unsigned char> out(text.size());
    size_t length = 0;
    // The decoded bytes never outnumber the characters, so a buffer of the text's size is enough.
    // No characters are ignored and padding is required: a blank inside the line makes the
    // decoding fail.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// The lines of a text without their line ends (LF or CRLF).
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        // The last line may lack its line end. A text that ends in one gives no empty line after
        // it: "a\r\nb" gives "a" and "b", "a\n" only "a".
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

struct PublicKey {
    std::array<unsigned char, kKeyIdBytes> id{};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// The first line that is neither blank nor the comment is the key: 'E', 'd', 8 bytes of key id and
// 32 of key, 42 in all. Without such a line nothing is decoded and the length test refuses it,
// before any byte is indexed.
std::optional<PublicKey> ParsePublicKey(std::string_view text) {
    std::string_view line;
    for (const auto raw : Lines(text)) {
        const auto candidate = Trim(raw);
        if (!candidate.empty() && !candidate.starts_with("untrusted comment:")) {
            line = candidate;
            break;
        }
    }
    const auto bytes = Base64(line);
    if (!bytes || bytes->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || (*bytes)[0] != 'E' ||
        (*bytes)[1] != 'd') {
        return std::nullopt;
    }
    PublicKey key;
    std::copy_n(bytes->begin() + 2, kKeyIdBytes, key.id.begin());
    std::copy_n(bytes->begin() + 2 + kKeyIdBytes, crypto_sign_PUBLICKEYBYTES, key.key.begin());
    return key;
}

struct ParsedSignature {
    bool prehashed = false;
    std::array<unsigned char, kKeyIdBytes> keyId{};
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    std::string trustedComment;
    std::array<unsigned char, crypto_sign_BYTES> globalSignature{};
};

// The four lines must stand in minisign's order; further lines are ignored. The second decodes to
// 2 + 8 + 64 = 74 bytes, the fourth to the 64 of the global signature.
std::optional<ParsedSignature> ParseSignature(std::string_view text) {
    const auto lines = Lines(text);
    constexpr std::string_view kTrusted = "trusted comment: ";
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrusted)) {
        return std::nullopt;
    }
    const auto sig = Base64(Trim(lines[1]));
    const auto global = Base64(Trim(lines[3]));
    if (!sig || sig->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global ||
        global->size() != crypto_sign_BYTES || (*sig)[0] != 'E') {
        return std::nullopt;
    }
    ParsedSignature parsed;
    // The second letter tells what was signed: "ED" the hash of the file, "Ed" the file itself.
    // VerifyParsed picks the message by this flag.
    if ((*sig)[1] == 'D') {
        parsed.prehashed = true;
    } else if ((*sig)[1] != 'd') {
        return std::nullopt;
    }
    std::copy_n(sig->begin() + 2, kKeyIdBytes, parsed.keyId.begin());
    std::copy_n(sig->begin() + 2 + kKeyIdBytes, crypto_sign_BYTES, parsed.signature.begin());
    // The comment as minisign signs it: the line after its prefix, without the line end.
    parsed.trustedComment = std::string(lines[2].substr(kTrusted.size()));
    std::copy(global->begin(), global->end(), parsed.globalSignature.begin());
    return parsed;
}

// `message` is what was signed, the content or its hash. The key id only tells a foreign key from
// a damaged file; authenticity rests on the two verifications after it.
SignatureCheck Verify(const ParsedSignature& sig, const PublicKey& key, const unsigned char* message,
                      std::size_t length) {
    if (sodium_memcmp(sig.keyId.data(), key.id.data(), kKeyIdBytes) != 0) {
        return SignatureCheck::OtherKey;
    }
    if (crypto_sign_verify_detached(sig.signature.data(), message, length, key.key.data()) != 0) {
        return SignatureCheck::BadSignature;
    }
    // The global signature covers the 64 signature bytes followed by the trusted comment. This
    // ties the comment to this signature, so one copied from another signature file fails.
    std::vector<unsigned char> global(sig.signature.begin(), sig.signature.end());
    global.insert(global.end(), sig.trustedComment.begin(), sig.trustedComment.end());
    if (crypto_sign_verify_detached(sig.globalSignature.data(), global.data(), global.size(),
                                    key.key.data()) != 0) {
        return SignatureCheck::BadSignature;
    }
    return SignatureCheck::Good;
}

SignatureCheck VerifyParsed(std::string_view content, const ParsedSignature& sig, const PublicKey& key) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
    if (!sig.prehashed) {
        return Verify(sig, key, bytes, content.size());
    }
    // Hashed without a key to the full 64 bytes. BLAKE2b mixes the output length into the hash, so
    // a shorter buffer would give a different value and not just a cut one.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), bytes, content.size(), nullptr, 0);
    return Verify(sig, key, hash.data(), hash.size());
}

// Whether one tab-separated field of the trusted comment is "file:NAME".
bool NamesFile(std::string_view comment, std::string_view name) {
    // Whole fields are compared: for the name "tool", the comment "timestamp:1\tfile:tool" matches
    // in its second field, while "file:tool2" does not match.
    const std::string wanted = "file:" + std::string(name);
    while (true) {
        const auto tab = comment.find('\t');
        if (comment.substr(0, tab) == wanted) {
            return !name.empty();
        }
        if (tab == std::string_view::npos) {
            return false;
        }
        comment.remove_prefix(tab + 1);
    }
}

}  // namespace

SignatureCheck VerifyMinisignBytes(std::string_view content, std::string_view signatureText,
                                   std::string_view publicKey, std::string_view signedName) {
    if (Trim(publicKey).empty()) {
        return SignatureCheck::NoKey;
    }
    if (!SodiumReady()) {
        return SignatureCheck::BadKey;
    }
    const auto key = ParsePublicKey(publicKey);
    if (!key) {
        return SignatureCheck::BadKey;
    }
    const auto sig = ParseSignature(signatureText);
    if (!sig) {
        return SignatureCheck::MalformedSignature;
    }
    const SignatureCheck check = VerifyParsed(content, *sig, *key);
    if (check != SignatureCheck::Good) {
        return check;
    }
    return NamesFile(sig->trustedComment, signedName) ? SignatureCheck::Good : SignatureCheck::OtherFile;
}

SignatureCheck VerifyMinisign(const std::filesystem::path& file, const std::filesystem::path& signatureFile,
                              std::string_view publicKey, std::string_view signedName) {
    // Tested again before any file is read, so that a missing key is reported as NoKey even when
    // the files are missing too.
    if (Trim(publicKey).empty()) {
        return SignatureCheck::NoKey;
    }
    const auto signature = ReadSmallFile(signatureFile, kMaxSignatureFile);
    if (!signature) {
        return SignatureCheck::NoSignature;
    }
    const auto content = ReadSmallFile(file, kMaxProgramSize);
    if (!content) {
        return SignatureCheck::Unreadable;
    }
    return VerifyMinisignBytes(*content, *signature, publicKey, signedName);
}

bool PrepareVerifiedProgram(const std::filesystem::path& file, const std::filesystem::path& signatureFile,
                            std::string_view publicKey, std::string_view signedName) {
    if (VerifyMinisign(file, signatureFile, publicKey, signedName) != SignatureCheck::Good) {
        return false;
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link in the program's place is refused here.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    // A mode of 0644 becomes 0744; bits above the nine permission bits are dropped. A file its
    // owner can already execute keeps its mode.
    if ((st.st_mode & S_IXUSR) == 0 && ::chmod(file.c_str(), (st.st_mode & 0777) | S_IXUSR) != 0) {
        return false;
    }
    // The owner's bit alone does not let this process run the file when another user owns it, so
    // the right itself is asked for.
    return ::access(file.c_str(), X_OK) == 0;
}

}  // namespace norvel
