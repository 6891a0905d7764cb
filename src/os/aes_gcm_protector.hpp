#pragma once

#include "os/data_protector.hpp"
#include "os/key_store.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace zelvo {

// Fixed associated data of every sealed vault, the same in every version: a file sealed with
// one value cannot be opened with another. Exactly 17 bytes.
inline constexpr std::string_view kVaultEntropy = "zelvo-token-vault";

// AES-256-GCM under one random key that lives in a KeyStore, never in a file. The key is
// made and stored on the first protect, and kept in memory once read.
//
// Sealed form: version byte 1, a 12-byte random nonce, the ciphertext, the 16-byte tag.
class AesGcmProtector final : public DataProtector {
public:
    explicit AesGcmProtector(std::shared_ptr<KeyStore> keys);
    ~AesGcmProtector() override;
    AesGcmProtector(AesGcmProtector const&) = delete;
    AesGcmProtector& operator=(AesGcmProtector const&) = delete;

    [[nodiscard]] std::expected<std::string, std::string> protect(std::string_view plain) override;
    [[nodiscard]] std::expected<std::string, std::string> unprotect(std::string_view sealed) override;

private:
    // The key, read from the store or (when create is set and the store has none) made.
    std::optional<VaultKey> key(bool create);

    std::shared_ptr<KeyStore> m_keys;
    std::mutex m_mutex;
    std::optional<VaultKey> m_key;
};

// The protector for this user: AES-GCM with its key in the Secret Service.
std::shared_ptr<DataProtector> system_data_protector();

} // namespace zelvo
