#pragma once

// The front end as the build embedded it. The embedding tool generates the
// definition of embedded_assets() with an index into one blob of Brotli
// streams that the assembler links in whole.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zelvo {

struct EmbeddedAsset {
    std::string_view key; // "/panel.html"
    std::size_t offset; // of its Brotli stream in the blob
    std::size_t size;
};

struct EmbeddedAssets {
    std::span<uint8_t const> blob;
    std::span<EmbeddedAsset const> assets; // ordered by key
    std::span<std::string_view const> script_hashes;
};

EmbeddedAssets embedded_assets();

} // namespace zelvo
