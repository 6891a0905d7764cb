#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>

namespace zelvo {

using VaultKey = std::array<unsigned char, 32>;

// Keeps the one key that seals the token vault, somewhere safer than a file beside it.
class KeyStore {
public:
    virtual ~KeyStore() = default;
    // The stored key; none when no key was stored yet. An error when the store cannot be
    // reached or holds something that is not a key.
    [[nodiscard]] virtual std::expected<std::optional<VaultKey>, std::string> load() = 0;
    [[nodiscard]] virtual std::expected<void, std::string> save(VaultKey const& key) = 0;
};

} // namespace zelvo
