#pragma once

// Turns the front-end folder into the embedded bundle at build time: the
// embedding tool runs this, and tests run it on a small folder of their own.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

// The subfolder of the front end that holds the windows' bridge scripts. They
// are handed to the windows as init scripts, never served, so they stay out.
inline constexpr std::string_view bridge_folder = "bridge";

struct MadeAsset {
    std::string key; // "/" and the path inside the front-end folder
    std::size_t offset { 0 }; // of its Brotli stream in the blob
    std::size_t size { 0 };
};

struct MadeBundle {
    std::vector<uint8_t> blob; // every file's Brotli stream, one after another
    std::vector<MadeAsset> assets; // ordered by key
    std::vector<std::string> script_hashes; // of the ".js" files, in key order
};

// Every file under `folder` but the bridge scripts; a missing folder is an
// empty front end. Fails on a file that cannot be read or compressed.
[[nodiscard]] std::expected<MadeBundle, std::string> make_bundle(std::filesystem::path const& folder);

// The whole input as one Brotli stream at quality 11.
[[nodiscard]] std::expected<std::vector<uint8_t>, std::string> brotli_compress(
    std::span<uint8_t const> bytes);

// The policy source expression that admits this script: "'sha256-" and the
// Base64 SHA-256 of the text with CR LF and lone CR made LF, then "'".
std::string script_hash(std::string_view script);

} // namespace zelvo
