#pragma once

// minisign's public keys and signatures, and the check of a file against them
// with libsodium: Ed25519 over the file itself (legacy "Ed" signatures) or
// over its BLAKE2b-512 digest (prehashed "ED" ones), and a second Ed25519
// signature that binds the trusted comment to the first.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zelvo {

struct MinisignPublicKey {
    std::array<uint8_t, 8> key_id {};
    std::array<uint8_t, 32> key {};
};

struct MinisignSignature {
    bool prehashed { false };
    std::array<uint8_t, 8> key_id {};
    std::array<uint8_t, 64> signature {};
    std::string trusted_comment; // after "trusted comment: "
    std::array<uint8_t, 64> global_signature {};
};

// The installation's key: the Base64 text of a minisign public-key file (its
// untrusted comment line and its key line). The error says what is wrong.
[[nodiscard]] std::expected<MinisignPublicKey, std::string> read_public_key(std::string_view base64_file);

// The text of a ".minisig" file: untrusted comment, signature, trusted
// comment, global signature, each on its own line.
[[nodiscard]] std::expected<MinisignSignature, std::string> read_signature(std::string_view text);

// Whether `bytes` carry a valid signature by `key`, trusted comment included.
[[nodiscard]] std::expected<void, std::string> verify_minisign(
    MinisignPublicKey const& key, MinisignSignature const& signature, std::string_view bytes);

} // namespace zelvo
