// minisign checks against keys and signatures that the minisign program made.

#include "support/temp_folder.hpp"
#include "updater/minisign.hpp"
#include "updater/minisign_support.hpp"

#include <gtest/gtest.h>

namespace zelvo::testing {
namespace {

// Two key pairs are made afresh for each test: `keys` plays the publisher, and `other` a stranger
// whose signatures are just as well formed.
class Minisign : public ::testing::Test {
protected:
    void SetUp() override
    {
        keys = make_minisign_keys(folder.path(), "maker");
        other = make_minisign_keys(folder.path(), "other");
        package = folder / "package.tar";
        write_bytes(package, "the bytes of a package\n");
    }

    // Runs the three stages in order and returns the first error, so a test can tell a bad key
    // text from a bad signature text and from a failed verification.
    std::expected<void, std::string> check(
        std::string const& key_base64, std::string const& signature_text, std::string const& bytes)
    {
        auto key = read_public_key(key_base64);
        if (!key)
            return std::unexpected(key.error());
        auto signature = read_signature(signature_text);
        if (!signature)
            return std::unexpected(signature.error());
        return verify_minisign(*key, *signature, bytes);
    }

    TempFolder folder;
    MinisignKeys keys;
    MinisignKeys other;
    std::filesystem::path package;
};

TEST_F(Minisign, TheInstallationsKeyIsTheBase64OfThePublicKeyFile)
{
    EXPECT_EQ(keys.public_base64.size(), 152u);
    EXPECT_TRUE(read_public_key(keys.public_base64));
    // A key whose id starts with a zero digit has a shorter comment, and so a shorter text.
    auto file = read_bytes(keys.public_file);
    // The digit after "key " is the first one of the id in the comment line, and replacing it with
    // nothing imitates such a key. The line with the key itself is left alone, which is why the
    // key read from the shorter file must equal the original.
    auto shorter = read_public_key(base64(file.replace(file.find("key ") + 4, 1, "")));
    ASSERT_TRUE(shorter) << shorter.error();
    EXPECT_EQ(shorter->key, read_public_key(keys.public_base64)->key);
}

TEST_F(Minisign, AcceptsPrehashedAndLegacySignaturesOfTheFile)
{
    for (bool legacy : { false, true }) {
        auto signature = minisign_sign(keys, package, legacy);
        // By default minisign signs a digest of the file, and with the legacy option the file's
        // own bytes. The reader must tell the two apart, because verification has to treat the
        // package differently for each.
        EXPECT_EQ(read_signature(signature)->prehashed, !legacy);
        EXPECT_TRUE(check(keys.public_base64, signature, read_bytes(package))) << "legacy " << legacy;
    }
}

TEST_F(Minisign, RefusesAnotherKeyAChangedFileAndAChangedTrustedComment)
{
    for (bool legacy : { false, true }) {
        auto signature = minisign_sign(keys, package, legacy, "zelvo 1.2.3");
        // The key id in the signature differs from the one in the public key, so this is answered
        // with its own message rather than as a mismatch.
        EXPECT_EQ(check(other.public_base64, signature, read_bytes(package)).error(),
            "the package was signed with another key");
        // The key id fits here, so the check gets as far as the signature, which one added byte is
        // enough to break.
        EXPECT_EQ(check(keys.public_base64, signature, read_bytes(package) + "x").error(),
            "the package's signature does not match");
        auto changed = signature;
        // The new comment replaces 11 characters with 11 others and leaves both signature lines as
        // they were. The package still matches its own signature, so only the second signature,
        // which also covers the trusted comment, can reveal the change.
        changed.replace(changed.find("zelvo 1.2.3"), 11, "zelvo 9.9.9");
        // The minisign program has to refuse the same text, which shows that the updater is no
        // stricter here than minisign itself.
        EXPECT_FALSE(minisign_accepts(keys, package, changed));
        EXPECT_EQ(check(keys.public_base64, changed, read_bytes(package)).error(),
            "the signature's trusted comment does not match");
    }
}

TEST_F(Minisign, RefusesASignatureOfTheSameKeyIdByAnotherSecret)
{
    // A forger who copies the key id still lacks the secret.
    auto signature = read_signature(minisign_sign(other, package));
    auto key = read_public_key(keys.public_base64);
    ASSERT_TRUE(signature && key);
    // With its own id this signature would be turned away as made by another key. Copying the id
    // gets it past that comparison, so the signature itself has to fail.
    signature->key_id = key->key_id;
    EXPECT_EQ(verify_minisign(*key, *signature, read_bytes(package)).error(),
        "the package's signature does not match");
}

struct BadText {
    std::string name;
    std::string text;
    std::string error;
};

// These cases are pure text, so the class does without the Minisign fixture and its runs of the
// minisign program.
class SignatureTexts : public ::testing::TestWithParam<BadText> { };

TEST_P(SignatureTexts, AreRefusedWithTheirReason)
{
    EXPECT_EQ(read_signature(GetParam().text).error(), GetParam().error);
}

// The lengths are chosen to reach a certain check. 86 characters and "==" decode to 64 bytes, the
// size of an Ed25519 signature. 99 characters and "=" decode to 74: two for the algorithm, eight
// for the key id and 64 for the signature. UnknownAlgorithm thus has the right sizes and fails on
// its first two bytes, while the 6 bytes of ShortSignature fail on length. TooLong lacks the four
// lines as well, yet its length is what gets reported.
INSTANTIATE_TEST_SUITE_P(Minisign, SignatureTexts,
    ::testing::Values(BadText { "Empty", "", "the signature is not a minisign signature" },
        BadText { "ThreeLines", "untrusted comment: x\nAAAA\ntrusted comment: y\n",
            "the signature is not a minisign signature" },
        BadText { "NoUntrustedComment", "comment: x\nAAAA\ntrusted comment: y\nAAAA\n",
            "the signature is not a minisign signature" },
        BadText { "NotBase64", "untrusted comment: x\n!!!!\ntrusted comment: y\n!!!!\n",
            "the signature is not a minisign signature" },
        BadText { "ShortSignature",
            "untrusted comment: x\nRWQAAAAA\ntrusted comment: y\n" + std::string(86, 'A') + "==\n",
            "the signature is not a minisign signature" },
        BadText { "UnknownAlgorithm",
            "untrusted comment: x\n" + std::string(99, 'A') + "=\ntrusted comment: y\n" + std::string(86, 'A')
                + "==\n",
            "the signature uses an unknown algorithm" },
        BadText { "TooLong", std::string(20000, 'A'), "the signature is too long" }),
    [](auto const& info) { return info.param.name; });

TEST(MinisignKeys, RefuseWhatIsNotAPublicKeyFile)
{
    // Empty text is valid Base64 for no bytes at all, so it fails as a key file and not as Base64.
    // The text in the next case has a blank and an exclamation mark, which the Base64 alphabet
    // lacks, and gets the other message.
    EXPECT_EQ(read_public_key("").error(), "the update public key is not a minisign public key");
    EXPECT_EQ(read_public_key("not base64!").error(), "the update public key is not Base64");
    // The bare key line is not the file.
    EXPECT_EQ(read_public_key("RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3").error(),
        "the update public key is not a minisign public key");
}

} // namespace
} // namespace zelvo::testing
