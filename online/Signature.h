// Authenticity of a fetched program: a detached minisign signature (Ed25519) beside it on the
// server, checked against the public key of the settings before the program may be started.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace norvel {

enum class SignatureCheck {
    Good,
    NoKey,        // no usable public key configured: nothing fetched is ever started
    BadKey,       // the configured key is not a minisign public key
    NoSignature,  // the signature file is missing or unreadable
    MalformedSignature,
    OtherKey,      // signed, but by another key
    BadSignature,  // the file or the trusted comment does not match the signature
    OtherFile,     // a good signature, but its trusted comment does not name the file (file:NAME)
    Unreadable,    // the file is missing, not a regular file or too large
};

// Checks the file against a minisign signature file. `publicKey` is the base64 line of a minisign
// public key (a whole .pub file is accepted too: its comment line is skipped). Both the legacy
// signature over the file ("Ed") and the prehashed one over its BLAKE2b-512 ("ED") are accepted; the
// global signature over the trusted comment must verify as well, as minisign itself requires. The
// trusted comment must then name the file by its purpose: one of its tab-separated fields is exactly
// "file:" followed by `signedName` (what minisign writes by default), so that no other signed file of
// the vendor's, an installer or an older updater, passes for the one being started.
SignatureCheck VerifyMinisign(const std::filesystem::path& file, const std::filesystem::path& signatureFile,
                              std::string_view publicKey, std::string_view signedName);
SignatureCheck VerifyMinisignBytes(std::string_view content, std::string_view signatureText,
                                   std::string_view publicKey, std::string_view signedName);

// The signature file of a fetched program: the same name with ".minisig" appended.
inline std::string SignatureName(const std::string& name) {
    return name + ".minisig";
}

// Whether a fetched program may be started: the signature verifies for `signedName`, and the file is
// then made executable by its owner (a fetched file arrives without that bit). False when either fails.
bool PrepareVerifiedProgram(const std::filesystem::path& file, const std::filesystem::path& signatureFile,
                            std::string_view publicKey, std::string_view signedName);

}  // namespace norvel
