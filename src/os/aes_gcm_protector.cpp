/*
 * Seals and opens byte strings with AES-256-GCM. Both protect and unprotect first ask key() for
 * the shared key, which is loaded or made under a mutex and then kept in memory; only protect may
 * cause one to be made. Each works on its own copy of the key and wipes it after the cipher calls.
 * A caller learns of any failure through the same error text, whatever the cause.
 */
#include "os/aes_gcm_protector.hpp"

#include "os/secret_service_key_store.hpp"

#include <climits>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace zelvo {

namespace {

static_assert(kVaultEntropy.size() == 17);

constexpr unsigned char kVersion = 1;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// 1 + 12 + 16 = 29 bytes, so a sealed empty text is 29 bytes long and anything shorter cannot be
// one.
constexpr std::size_t kOverhead = 1 + kNonceSize + kTagSize;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

std::unexpected<std::string> unavailable()
{
    return std::unexpected(std::string(kProtectionUnavailable));
}

unsigned char const* bytes_of(std::string_view text)
{
    return reinterpret_cast<unsigned char const*>(text.data());
}
unsigned char* bytes_of(std::string& text)
{
    return reinterpret_cast<unsigned char*>(text.data());
}

} // namespace

AesGcmProtector::AesGcmProtector(std::shared_ptr<KeyStore> keys)
    : m_keys(std::move(keys))
{
}

AesGcmProtector::~AesGcmProtector()
{
    if (m_key)
        OPENSSL_cleanse(m_key->data(), m_key->size());
}

std::optional<VaultKey> AesGcmProtector::key(bool create)
{
    // Held over load and save too, so that two first calls at once cannot each make a key and seal
    // with different ones.
    std::lock_guard lock(m_mutex);
    if (m_key)
        return m_key;
    if (!m_keys)
        return std::nullopt;
    auto stored = m_keys->load();
    // A load that failed is not an empty store: making a key here could displace one that existing
    // sealed data needs.
    if (!stored)
        return std::nullopt;
    if (*stored) {
        m_key = **stored;
        return m_key;
    }
    if (!create)
        return std::nullopt;
    VaultKey made {};
    if (RAND_bytes(made.data(), static_cast<int>(made.size())) != 1)
        return std::nullopt;
    // Only a key that the store accepted may seal anything, or the vault could not be read back.
    if (!m_keys->save(made)) {
        OPENSSL_cleanse(made.data(), made.size());
        return std::nullopt;
    }
    m_key = made;
    return m_key;
}

std::expected<std::string, std::string> AesGcmProtector::protect(std::string_view plain)
{
    // OpenSSL takes lengths as int. Subtracting the overhead keeps the sealed result within
    // INT_MAX as well, the limit that unprotect checks.
    if (plain.size() > static_cast<std::size_t>(INT_MAX) - kOverhead)
        return unavailable();
    auto sealing_key = key(true);
    if (!sealing_key)
        return unavailable();

    // Sized once, so the pointers below stay valid. For 5 bytes of text it is 34 long: version at
    // 0, nonce at 1, ciphertext at 13, tag at 18.
    std::string sealed(kOverhead + plain.size(), '\0');
    unsigned char* out = bytes_of(sealed);
    out[0] = kVersion;
    unsigned char* nonce = out + 1;
    unsigned char* cipher = nonce + kNonceSize;
    unsigned char* tag = cipher + plain.size();
    // A fresh nonce for each seal: GCM loses both secrecy and authenticity when one repeats under
    // the same key.
    if (RAND_bytes(nonce, kNonceSize) != 1)
        return unavailable();

    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    // The order is fixed by GCM: key and nonce, associated data (null output), text, final, and
    // only then the tag. The first failing step skips the rest.
    bool ok = context
        && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, sealing_key->data(), nonce) == 1
        && EVP_EncryptUpdate(context.get(), nullptr, &length, bytes_of(kVaultEntropy),
               static_cast<int>(kVaultEntropy.size()))
            == 1
        && (plain.empty()
            || EVP_EncryptUpdate(
                   context.get(), cipher, &length, bytes_of(plain), static_cast<int>(plain.size()))
                == 1)
        && EVP_EncryptFinal_ex(context.get(), cipher + plain.size(), &length) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    // Wipes this call's copy only; m_key keeps the key until the destructor.
    OPENSSL_cleanse(sealing_key->data(), sealing_key->size());
    if (!ok)
        return unavailable();
    return sealed;
}

std::expected<std::string, std::string> AesGcmProtector::unprotect(std::string_view sealed)
{
    // The size comes first: it makes reading the version byte valid and keeps the subtraction for
    // cipher_size from wrapping around.
    if (sealed.size() < kOverhead || sealed.size() > static_cast<std::size_t>(INT_MAX)
        || static_cast<unsigned char>(sealed[0]) != kVersion)
        return unavailable();
    auto opening_key = key(false);
    if (!opening_key)
        return unavailable();

    unsigned char const* in = bytes_of(sealed);
    unsigned char const* nonce = in + 1;
    unsigned char const* cipher = nonce + kNonceSize;
    std::size_t cipher_size = sealed.size() - kOverhead;
    unsigned char const* tag = cipher + cipher_size;
    // OpenSSL takes the expected tag through a non-const pointer but only reads it.
    std::array<unsigned char, kTagSize> expected_tag;
    std::copy(tag, tag + kTagSize, expected_tag.begin());

    std::string plain(cipher_size, '\0');
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    // The update writes text before anything is verified. The tag must be set before the final
    // call, which compares it and fails if the key, nonce, associated data or ciphertext differs.
    bool ok = context
        && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, opening_key->data(), nonce) == 1
        && EVP_DecryptUpdate(context.get(), nullptr, &length, bytes_of(kVaultEntropy),
               static_cast<int>(kVaultEntropy.size()))
            == 1
        && (cipher_size == 0
            || EVP_DecryptUpdate(
                   context.get(), bytes_of(plain), &length, cipher, static_cast<int>(cipher_size))
                == 1)
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, expected_tag.data()) == 1
        && EVP_DecryptFinal_ex(context.get(), bytes_of(plain) + cipher_size, &length) == 1;
    OPENSSL_cleanse(opening_key->data(), opening_key->size());
    if (!ok) {
        // Text that failed the tag check is unverified and must not reach the caller or stay in
        // memory.
        OPENSSL_cleanse(plain.data(), plain.size());
        return unavailable();
    }
    return plain;
}

std::shared_ptr<DataProtector> system_data_protector()
{
    return std::make_shared<AesGcmProtector>(std::make_shared<SecretServiceKeyStore>());
}

} // namespace zelvo
