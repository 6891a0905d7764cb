/*
 * Keeps the vault key in the Secret Service as lower-case hex text, two digits per byte with the
 * high half first. load, save and forget find the item by the same schema and purpose, so they
 * must agree on both. load turns the text back into bytes and refuses other forms, and a GError
 * from libsecret becomes the returned error text.
 */
#include "os/secret_service_key_store.hpp"

#include "os/glib_handles.hpp"

#include <libsecret/secret.h>
#include <openssl/crypto.h>

namespace zelvo {

namespace {

SecretSchema const* vault_key_schema()
{
    // Static, so the returned pointer stays valid after the call. The entry with a null name ends
    // the attribute list.
    static SecretSchema const schema = {
        "com.zelvo.desktop.VaultKey",
        SECRET_SCHEMA_NONE,
        {
            { "purpose", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

constexpr char const* kHexDigits = "0123456789abcdef";

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // Upper-case digits are refused too, as save never writes them.
    return -1;
}

// libsecret's own call clears the text before freeing it, which g_free would not.
struct SecretPasswordFree {
    void operator()(gchar* password) const { secret_password_free(password); }
};

} // namespace

std::expected<std::optional<VaultKey>, std::string> SecretServiceKeyStore::load()
{
    GError* raw_error = nullptr;
    std::unique_ptr<gchar, SecretPasswordFree> text(secret_password_lookup_sync(
        vault_key_schema(), nullptr, &raw_error, "purpose", m_purpose.c_str(), nullptr));
    GErrorPtr error(raw_error);
    if (error)
        return std::unexpected(std::string(error->message));
    // No text and no error means that no key is stored, which is an empty result and not a
    // failure.
    if (!text)
        return std::optional<VaultKey>();

    std::string_view hex(text.get());
    VaultKey key {};
    // Checked before the loop, which reads up to index 2 * i + 1 without a test of its own.
    if (hex.size() != key.size() * 2)
        return std::unexpected(std::string("the stored vault key is not a key"));
    for (std::size_t i = 0; i < key.size(); ++i) {
        int high = hex_value(hex[2 * i]), low = hex_value(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            OPENSSL_cleanse(key.data(), key.size());
            return std::unexpected(std::string("the stored vault key is not a key"));
        }
        // "a7" gives 10 * 16 + 7 = 167; save splits 167 back into 10 and 7.
        key[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return std::optional<VaultKey>(key);
}

std::expected<void, std::string> SecretServiceKeyStore::save(VaultKey const& key)
{
    std::string hex;
    // Room for the whole text at once: a growing string would leave digits in old buffers that the
    // wipe below cannot reach.
    hex.reserve(key.size() * 2);
    for (unsigned char byte : key) {
        hex.push_back(kHexDigits[byte >> 4]);
        hex.push_back(kHexDigits[byte & 0x0f]);
    }
    GError* raw_error = nullptr;
    gboolean stored = secret_password_store_sync(vault_key_schema(), SECRET_COLLECTION_DEFAULT,
        "Zelvo sign-in key", hex.c_str(), nullptr, &raw_error, "purpose", m_purpose.c_str(), nullptr);
    // Wiped before the result is looked at, so that the error returns are covered too.
    OPENSSL_cleanse(hex.data(), hex.size());
    GErrorPtr error(raw_error);
    if (error)
        return std::unexpected(std::string(error->message));
    if (!stored)
        return std::unexpected(std::string("the Secret Service did not store the vault key"));
    return {};
}

std::expected<void, std::string> SecretServiceKeyStore::forget()
{
    GError* raw_error = nullptr;
    // The result is not needed: when no item matched there is no error, so forgetting a missing
    // key succeeds.
    secret_password_clear_sync(
        vault_key_schema(), nullptr, &raw_error, "purpose", m_purpose.c_str(), nullptr);
    GErrorPtr error(raw_error);
    if (error)
        return std::unexpected(std::string(error->message));
    return {};
}

} // namespace zelvo
