/*
 * Tests how AesGcmProtector seals and opens bytes, first with an in-memory key store and then with
 * a real keyring. The protector gets its key through the KeyStore it is given: sealing makes and
 * saves a key when the store has none, while opening never makes one. Several tests keep their own
 * pointer to the FakeKeyStore, so they can switch its failures between calls and read what was
 * saved. One test opens sealed bytes with OpenSSL directly, which fixes the byte layout.
 */
#include "os/aes_gcm_protector.hpp"
#include "os/secret_service_key_store.hpp"
#include "support/session_services.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

using namespace zelvo;

namespace {

// An in-memory key store that can be told to fail like a missing Secret Service.
class FakeKeyStore final : public KeyStore {
public:
    // Keeps two answers apart: an error means the store could not be asked, and a success with an
    // empty optional means it holds no key.
    std::expected<std::optional<VaultKey>, std::string> load() override
    {
        ++loads;
        if (unreachable)
            return std::unexpected(std::string("The name org.freedesktop.secrets was not provided"));
        return key;
    }
    // A failed save is counted too, but leaves `key` as it was.
    std::expected<void, std::string> save(VaultKey const& value) override
    {
        ++saves;
        if (unreachable || refuse_save)
            return std::unexpected(std::string("cannot store"));
        key = value;
        return {};
    }

    std::optional<VaultKey> key;
    bool unreachable = false;
    // Fails save alone, so load still succeeds and reports that there is no key.
    bool refuse_save = false;
    int loads = 0;
    int saves = 0;
};

std::string const kTokens = R"({"jira":{"accessToken":"a"},"slack":{"accessToken":"xoxp-1"}})";

TEST(AesGcmProtector, RoundTripsAnyBytes)
{
    auto keys = std::make_shared<FakeKeyStore>();
    AesGcmProtector protector(keys);
    // The third string needs its explicit length of 5: it starts with a zero byte, where a
    // constructor without a length would stop.
    for (std::string plain :
        { kTokens, std::string(), std::string("\0\xff\x01{}", 5), std::string(100000, 'z') }) {
        auto sealed = protector.protect(plain);
        ASSERT_TRUE(sealed) << sealed.error();
        // Sealing adds 29 bytes whatever the content: an empty string gives 29, and 100000 bytes
        // give 100029.
        EXPECT_EQ(sealed->size(), plain.size() + 29);
        EXPECT_EQ(static_cast<unsigned char>((*sealed)[0]), 1);
        auto opened = protector.unprotect(*sealed);
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(*opened, plain);
    }
}

TEST(AesGcmProtector, SealsTheSameBytesDifferentlyEachTime)
{
    AesGcmProtector protector(std::make_shared<FakeKeyStore>());
    auto first = protector.protect(kTokens);
    auto second = protector.protect(kTokens);
    ASSERT_TRUE(first && second);
    // The key is the same for both calls, so the nonce has to differ. In GCM, using a nonce twice
    // under one key reveals how the two plaintexts relate.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->find("xoxp-1"), std::string::npos);
}

TEST(AesGcmProtector, MakesOneKeyAndKeepsItInTheStore)
{
    auto keys = std::make_shared<FakeKeyStore>();
    std::string sealed;
    {
        // Gone before the next protector is made, so the key can reach that one only through the
        // store.
        AesGcmProtector protector(keys);
        EXPECT_TRUE(protector.protect(kTokens));
        sealed = protector.protect(kTokens).value_or("");
    }
    EXPECT_EQ(keys->saves, 1);
    ASSERT_TRUE(keys->key);

    // The next start reads the key back from the store.
    AesGcmProtector next(keys);
    EXPECT_EQ(next.unprotect(sealed).value_or(""), kTokens);
    EXPECT_EQ(keys->saves, 1);
}

TEST(AesGcmProtector, FailsOnEveryChangedByte)
{
    AesGcmProtector protector(std::make_shared<FakeKeyStore>());
    auto sealed = protector.protect(kTokens);
    ASSERT_TRUE(sealed);
    // Version byte, nonce, ciphertext and tag.
    for (std::size_t at : { std::size_t(0), std::size_t(1), std::size_t(12), std::size_t(13),
             sealed->size() / 2, sealed->size() - 17, sealed->size() - 1 }) {
        // A fresh copy on each pass, so exactly one byte differs. Offsets 1 and 12 are the ends of
        // the nonce, 13 is the first ciphertext byte, and size - 17 is the last one before the 16
        // tag bytes.
        auto changed = *sealed;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        auto opened = protector.unprotect(changed);
        ASSERT_FALSE(opened) << "byte " << at;
        EXPECT_EQ(opened.error(), kProtectionUnavailable);
    }
    // 28 is one byte short of the smallest sealed size, and the last cut loses a single tag byte.
    for (std::size_t size : { std::size_t(0), std::size_t(28), sealed->size() - 1 })
        EXPECT_FALSE(protector.unprotect(sealed->substr(0, size))) << "cut to " << size;
    EXPECT_FALSE(protector.unprotect(*sealed + "x"));
}

TEST(AesGcmProtector, AnotherKeyCannotOpenIt)
{
    AesGcmProtector mine(std::make_shared<FakeKeyStore>());
    AesGcmProtector theirs(std::make_shared<FakeKeyStore>());
    auto sealed = mine.protect(kTokens);
    ASSERT_TRUE(sealed);
    // Gives the second protector a key of its own; otherwise opening would fail for want of a key
    // and not because the key is wrong.
    ASSERT_TRUE(theirs.protect("their own"));
    auto opened = theirs.unprotect(*sealed);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), kProtectionUnavailable);
}

TEST(AesGcmProtector, NoSecretServiceMeansSignInsCannotBeStored)
{
    // No service at all, and a service that refuses to keep the new key.
    for (bool refuse_only : { false, true }) {
        auto keys = std::make_shared<FakeKeyStore>();
        // In the first pass load and save both fail; in the second only the save does. Sealing
        // must fail either way, since data sealed with a key that was not kept could not be opened
        // after a restart.
        keys->unreachable = !refuse_only;
        keys->refuse_save = refuse_only;
        AesGcmProtector protector(keys);

        auto sealed = protector.protect(kTokens);
        ASSERT_FALSE(sealed);
        EXPECT_EQ(sealed.error(), "The desktop keyring is unavailable, so Zelvo cannot store sign-ins.");
        // These 64 bytes have a possible length and the right version byte, so they look like
        // sealed data from the outside.
        EXPECT_EQ(protector.unprotect(std::string(64, '\x01')).error(), kProtectionUnavailable);

        // The service working again later is used: a failure is not remembered.
        keys->unreachable = keys->refuse_save = false;
        EXPECT_TRUE(protector.protect(kTokens));
    }
}

TEST(AesGcmProtector, OpeningWithoutAStoredKeyMakesNone)
{
    auto keys = std::make_shared<FakeKeyStore>();
    AesGcmProtector protector(keys);
    // A new key could not open data sealed earlier, so a failed open must leave the store empty
    // and not fill it with a useless key.
    EXPECT_FALSE(protector.unprotect(std::string(40, '\x01')));
    EXPECT_EQ(keys->saves, 0);
    EXPECT_FALSE(keys->key);
}

TEST(AesGcmProtector, TheFileIsAesGcmWithTheFixedAssociatedData)
{
    auto keys = std::make_shared<FakeKeyStore>();
    AesGcmProtector protector(keys);
    auto sealed = protector.protect(kTokens);
    ASSERT_TRUE(sealed && keys->key);

    // Opened here with OpenSSL alone, from the documented layout.
    auto const* in = reinterpret_cast<unsigned char const*>(sealed->data());
    // Byte 0 is the version, bytes 1 to 12 are the nonce, the ciphertext starts at 13, and the
    // last 16 bytes are the tag: 1 + 12 + 16 = 29.
    std::size_t cipher_size = sealed->size() - 29;
    std::vector<unsigned char> tag(in + 13 + cipher_size, in + sealed->size());
    std::string plain(cipher_size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int length = 0;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
        EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    ASSERT_EQ(EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, keys->key->data(), in + 1), 1);
    // A null output makes this associated data, which the tag covers but which is not decrypted.
    // It has to go in before the ciphertext, and 17 is its length without the terminating zero.
    ASSERT_EQ(EVP_DecryptUpdate(context.get(), nullptr, &length,
                  reinterpret_cast<unsigned char const*>("zelvo-token-vault"), 17),
        1);
    ASSERT_EQ(EVP_DecryptUpdate(context.get(), out, &length, in + 13, static_cast<int>(cipher_size)), 1);
    // The expected tag must be set before the final call, which does the comparison.
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()), 1);
    // Succeeds only if key, nonce, associated data and ciphertext all agree with the tag. GCM has
    // no padding, so nothing is written past the end of `plain`.
    ASSERT_EQ(EVP_DecryptFinal_ex(context.get(), out + cipher_size, &length), 1);
    EXPECT_EQ(plain, kTokens);
}

// Against a real Secret Service: gnome-keyring on a private session bus.
class SecretService : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A machine without these programs fails the test and does not skip it.
        if (auto missing = zelvo::testing::missing_program({ "dbus-daemon", "gnome-keyring-daemon" }))
            GTEST_FAIL() << *missing;
        auto started = zelvo::testing::SessionBus::start();
        ASSERT_TRUE(started) << started.error();
        bus.emplace(std::move(*started));
        // Needs the running bus for its address, and is set before the keyring starts and before a
        // test creates its key store.
        address.emplace("DBUS_SESSION_BUS_ADDRESS", bus->address());
        auto opened = zelvo::testing::Keyring::start(*bus, home / "home");
        ASSERT_TRUE(opened) << opened.error();
        keyring.emplace(std::move(*opened));
    }

    // Members are destroyed in reverse order: the keyring goes first, then the environment
    // setting, then the bus, and last the folder the keyring was started with.
    zelvo::testing::TempFolder home;
    std::optional<zelvo::testing::SessionBus> bus;
    std::optional<zelvo::testing::ScopedEnv> address;
    std::optional<zelvo::testing::Keyring> keyring;
};

TEST_F(SecretService, KeepsTheKey)
{
    SecretServiceKeyStore store("zelvo-test");
    auto before = store.load();
    ASSERT_TRUE(before) << before.error();
    EXPECT_FALSE(*before);
    // Forgetting must succeed even when nothing is stored.
    ASSERT_TRUE(store.forget());

    VaultKey key {};
    // Gives the distinct values 1, 8, 15 and so on, so lost or swapped bytes would show in the
    // comparison.
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<unsigned char>(i * 7 + 1);
    auto saved = store.save(key);
    ASSERT_TRUE(saved) << saved.error();
    auto loaded = store.load();
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_TRUE(*loaded);
    EXPECT_EQ(**loaded, key);

    AesGcmProtector protector(std::make_shared<SecretServiceKeyStore>("zelvo-test"));
    auto sealed = protector.protect(kTokens);
    ASSERT_TRUE(sealed) << sealed.error();
    EXPECT_EQ(protector.unprotect(*sealed).value_or(""), kTokens);

    ASSERT_TRUE(store.forget());
    auto gone = store.load();
    ASSERT_TRUE(gone) << gone.error();
    EXPECT_FALSE(*gone);
}

} // namespace
