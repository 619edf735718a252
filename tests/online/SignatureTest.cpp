// Verification of fetched programs against signatures made by the real minisign.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "MinisignTool.h"
#include "online/Signature.h"
#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using test::MinisignKey;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// One row of the table below. A null damage leaves the freshly signed pair untouched, and expected
// names the exact verdict, so a refusal for the wrong reason fails the row too.
struct SignatureCase {
    const char* name;
    bool legacy;
    // Damages the signed program or its signature after signing; may use the other key.
    std::function<void(const fs::path& program, const fs::path& signature, const MinisignKey& other)> damage;
    SignatureCheck expected;
};

TEST(VerifyMinisign, AcceptsOnlyTheProgramAsSignedByTheConfiguredKey) {
    TempDir dir;
    const MinisignKey key(dir / "ours");
    const MinisignKey other(dir / "theirs");
    // 10 + 14 + 3000 + 1 = 3025 bytes, so cutting the file to 100 bytes really shortens it and
    // index 10 exists for the changed byte.
    const std::string program = "#!/bin/sh\necho updating\n" + std::string(3000, '#') + "\n";
    const std::vector<SignatureCase> cases{
        {"prehashed", false, nullptr, SignatureCheck::Good},
        {"legacy", true, nullptr, SignatureCheck::Good},
        {"changed byte", false,
         [](const fs::path& p, const fs::path&, const MinisignKey&) {
             std::string bytes = ReadFile(p);
             // Index 10 is the e of echo, right after the ten bytes of the first line. Flipping
             // the lowest bit turns 0x65 into 0x64, a d, so the length stays the same and a single
             // bit differs.
             bytes[10] ^= 1;
             WriteFile(p, bytes);
         },
         SignatureCheck::BadSignature},
        {"truncated program", false,
         [](const fs::path& p, const fs::path&, const MinisignKey&) { fs::resize_file(p, 100); },
         SignatureCheck::BadSignature},
        {"truncated program, legacy", true,
         [](const fs::path& p, const fs::path&, const MinisignKey&) { fs::resize_file(p, 100); },
         SignatureCheck::BadSignature},
        {"missing signature", false,
         [](const fs::path&, const fs::path& s, const MinisignKey&) { fs::remove(s); },
         SignatureCheck::NoSignature},
        {"signed by another key", false,
         [](const fs::path& p, const fs::path& s, const MinisignKey& o) { o.Sign(p, false, s); },
         SignatureCheck::OtherKey},
        {"forged trusted comment", false,
         [](const fs::path&, const fs::path& s, const MinisignKey&) {
             std::string text = ReadFile(s);
             // The 18 is the length of the searched text including its line feed, so the X
             // replaces the first character of the comment itself. Without the line feed the
             // search would already match inside "untrusted comment: " on the first line.
             text.replace(text.find("\ntrusted comment: ") + 18, 1, "X");
             WriteFile(s, text);
         },
         SignatureCheck::BadSignature},
        {"not a signature", false,
         [](const fs::path&, const fs::path& s, const MinisignKey&) { WriteFile(s, "<html>404</html>"); },
         SignatureCheck::MalformedSignature},
    };
    for (const SignatureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "norvel-update";
        const fs::path signature = dir / "norvel-update.minisig";
        WriteFile(file, program);
        // The row before may have left a damaged signature, or none at all. Removing a missing
        // file is no error, so each row signs from the same state.
        fs::remove(signature);
        key.Sign(file, c.legacy);
        if (c.damage) {
            c.damage(file, signature, other);
        }
        EXPECT_EQ(VerifyMinisign(file, signature, key.PublicKey(), "norvel-update"), c.expected);
    }
}

// Each signature here is genuine, and the question is for which file it was made. One
// tab-separated field of the trusted comment has to be exactly file:norvel-update; a longer name,
// something before file: and the bare name are refused.
TEST(VerifyMinisign, TheTrustedCommentMustNameTheFile) {
    TempDir dir;
    const MinisignKey key(dir / "k");
    const fs::path file = dir / "norvel-update";
    const fs::path signature = dir / "norvel-update.minisig";
    WriteFile(file, "#!/bin/sh\n");
    struct Case {
        const char* name;
        std::string signedAs;  // the file name minisign saw
        std::string trustedComment;
        SignatureCheck expected;
    };
    for (const Case& c : {
             Case{"minisign's own comment", "norvel-update", "", SignatureCheck::Good},
             Case{"the name among other fields", "x", "timestamp:1\tfile:norvel-update\thashed",
                  SignatureCheck::Good},
             Case{"signed as the installer", "norvel-install", "", SignatureCheck::OtherFile},
             Case{"signed as an older updater", "norvel-update-1.0", "", SignatureCheck::OtherFile},
             Case{"a comment without the name", "norvel-update", "norvel-update demo",
                  SignatureCheck::OtherFile},
             Case{"the name with a suffix", "x", "file:norvel-updater", SignatureCheck::OtherFile},
             Case{"the name in another field", "x", "note:file:norvel-update", SignatureCheck::OtherFile},
         }) {
        SCOPED_TRACE(c.name);
        const fs::path signedFile = dir / c.signedAs;
        // The copy has the same bytes, so the signature still fits the contents of file and a
        // refusal can come only from the name. Copying a file onto itself would be an error, hence
        // the condition.
        if (signedFile != file) {
            fs::copy_file(file, signedFile, fs::copy_options::overwrite_existing);
        }
        key.Sign(signedFile, false, signature, c.trustedComment);
        EXPECT_EQ(VerifyMinisign(file, signature, key.PublicKey(), "norvel-update"), c.expected);
    }
}

// The signed pair is valid throughout, as the last check shows, so both refusals come from the key
// text: empty text is NoKey, text that is no key is BadKey.
TEST(VerifyMinisign, WithoutAUsableKeyNothingPasses) {
    TempDir dir;
    const MinisignKey key(dir / "k");
    WriteFile(dir / "p", "program");
    key.Sign(dir / "p");
    EXPECT_EQ(VerifyMinisign(dir / "p", dir / "p.minisig", "", "p"), SignatureCheck::NoKey);
    EXPECT_EQ(VerifyMinisign(dir / "p", dir / "p.minisig", "not base64 at all", "p"), SignatureCheck::BadKey);
    // A whole public key file is as good as its key line.
    EXPECT_EQ(VerifyMinisign(dir / "p", dir / "p.minisig", ReadFile(dir / "k" / "key.pub"), "p"),
              SignatureCheck::Good);
}

TEST(PrepareVerifiedProgram, MakesOnlyAVerifiedProgramExecutable) {
    TempDir dir;
    const MinisignKey key(dir / "k");
    const fs::path good = dir / "good";
    const fs::path bad = dir / "bad";
    for (const auto& p : {good, bad}) {
        WriteFile(p, "#!/bin/sh\n");
        // Takes the execute bit away beforehand, so finding it later on good proves that
        // PrepareVerifiedProgram set it.
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
        key.Sign(p);
    }
    // Written after signing, so bad.minisig belongs to the earlier contents and no longer matches.
    WriteFile(bad, "#!/bin/sh\nrm -rf ~\n");
    fs::permissions(bad, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(PrepareVerifiedProgram(good, dir / "good.minisig", key.PublicKey(), "good"));
    EXPECT_NE(fs::status(good).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_FALSE(PrepareVerifiedProgram(bad, dir / "bad.minisig", key.PublicKey(), "bad"));
    EXPECT_EQ(fs::status(bad).permissions() & fs::perms::owner_exec, fs::perms::none);
}

}  // namespace
}  // namespace norvel
