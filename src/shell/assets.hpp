#pragma once

// The embedded front end: every file of the pages under its path ("/panel.html"),
// kept Brotli-compressed with its MIME type and served on the application's
// origin. The build's generator fills a table; tests fill one by hand.

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::shell {

struct Asset {
    std::vector<uint8_t> brotli; // the whole file as one Brotli stream
    std::string mime;
};

class AssetTable {
public:
    // `path` is "/" followed by the file's path in the front-end folder. A
    // second entry under the same path replaces the first.
    void add(std::string path, std::span<uint8_t const> brotli, std::string mime);
    Asset const* find(std::string_view path) const;
    std::size_t size() const { return m_assets.size(); }

private:
    std::map<std::string, Asset, std::less<>> m_assets;
};

// By the file's extension: "text/html; charset=utf-8", "text/javascript; charset=utf-8",
// "image/webp", ...; "application/octet-stream" for anything unknown.
std::string_view mime_type_for(std::string_view path);

struct ServedAsset {
    std::string bytes;
    std::string mime;
};

// The file a page URL names: only on the application's origin, path without
// query and fragment, looked up exactly. Fails with "Not found" for anything
// else, or the decoder's failure.
[[nodiscard]] std::expected<ServedAsset, std::string> serve_asset(
    AssetTable const& table, std::string_view url);

[[nodiscard]] std::expected<std::string, std::string> brotli_decompress(std::span<uint8_t const> compressed);

} // namespace zelvo::shell
