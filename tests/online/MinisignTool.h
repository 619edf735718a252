// Key pairs and signatures made with the real minisign program.
#pragma once

#include <filesystem>
#include <string>

namespace norvel::test {

class MinisignKey {
  public:
    // A new password-less key pair in `folder`.
    explicit MinisignKey(const std::filesystem::path& folder);
    // The public key's base64 line, as the settings hold it.
    const std::string& PublicKey() const { return publicKey_; }
    // Writes `file`.minisig (or `signature` when given); legacy signs the file itself instead of its hash.
    // Without `trustedComment` minisign writes its own, which names the file ("file:NAME").
    void Sign(const std::filesystem::path& file, bool legacy = false,
              const std::filesystem::path& signature = {}, const std::string& trustedComment = {}) const;

  private:
    std::filesystem::path secret_;
    std::string publicKey_;
};

}  // namespace norvel::test
