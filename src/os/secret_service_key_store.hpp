#pragma once

#include "os/key_store.hpp"

#include <string>

namespace zelvo {

// The vault key as an item of the desktop's Secret Service (GNOME Keyring, KWallet...),
// reached through libsecret. Each call is a blocking D-Bus round trip; the keyring may ask
// the user to unlock it.
class SecretServiceKeyStore final : public KeyStore {
public:
    // The item's "purpose" attribute tells it from other keys of Zelvo's (tests use their own).
    explicit SecretServiceKeyStore(std::string purpose = "token-vault")
        : m_purpose(std::move(purpose))
    {
    }

    [[nodiscard]] std::expected<std::optional<VaultKey>, std::string> load() override;
    [[nodiscard]] std::expected<void, std::string> save(VaultKey const& key) override;
    // Removes the stored key, so that what it sealed can never be opened again.
    [[nodiscard]] std::expected<void, std::string> forget();

private:
    std::string m_purpose;
};

} // namespace zelvo
