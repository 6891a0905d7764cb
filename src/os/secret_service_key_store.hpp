#pragma once

#include "os/key_store.hpp"

namespace zelvo {

// The vault key as an item of the desktop's Secret Service (GNOME Keyring, KWallet...),
// reached through libsecret. Each call is a blocking D-Bus round trip; the keyring may ask
// the user to unlock it.
class SecretServiceKeyStore final : public KeyStore {
public:
    std::expected<std::optional<VaultKey>, std::string> load() override;
    std::expected<void, std::string> save(VaultKey const& key) override;
};

} // namespace zelvo
