/*
 * Serves the embedded pages from memory. serve_asset() cuts a page URL down to a path, looks that
 * up in the table and decompresses the match on each request, since the table holds only the
 * Brotli bytes. Failures come back as text, and a foreign origin gets the same answer as a missing
 * file.
 */
#include "shell/assets.hpp"

#include "shell/access.hpp"

#include <array>
#include <brotli/decode.h>
#include <memory>
#include <utility>

namespace zelvo::shell {

// The bytes are copied, so the caller's span need not outlive the call.
void AssetTable::add(std::string path, std::span<uint8_t const> brotli, std::string mime)
{
    m_assets.insert_or_assign(std::move(path), Asset { { brotli.begin(), brotli.end() }, std::move(mime) });
}

// Map nodes do not move, so the pointer survives later add() calls for other paths.
Asset const* AssetTable::find(std::string_view path) const
{
    auto found = m_assets.find(path);
    return found == m_assets.end() ? nullptr : &found->second;
}

std::string_view mime_type_for(std::string_view path)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types { {
        { ".html", "text/html; charset=utf-8" },
        { ".js", "text/javascript; charset=utf-8" },
        { ".mjs", "text/javascript; charset=utf-8" },
        { ".css", "text/css; charset=utf-8" },
        { ".json", "application/json" },
        { ".svg", "image/svg+xml" },
        { ".webp", "image/webp" },
        { ".png", "image/png" },
        { ".ico", "image/x-icon" },
        { ".woff2", "font/woff2" },
        { ".txt", "text/plain; charset=utf-8" },
        { ".wasm", "application/wasm" },
    } };
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole text.
    // Cutting the folders off first keeps their dots from counting: "/v1.2/readme" has no
    // extension, while "/app.min.js" gives ".js". The comparison is case-sensitive.
    auto name = path.substr(path.rfind('/') + 1);
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        for (auto const& [extension, type] : types)
            if (name.substr(dot) == extension)
                return type;
    }
    return "application/octet-stream";
}

std::expected<ServedAsset, std::string> serve_asset(AssetTable const& table, std::string_view url)
{
    if (!is_app_origin(url))
        return std::unexpected(std::string("Not found"));
    auto rest = url.substr(url.find("//") + 2);
    auto slash = rest.find('/');
    std::string_view path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    // "/panel.html?x=1" becomes "/panel.html"; with neither mark present, find_first_of gives npos
    // and substr keeps everything.
    path = path.substr(0, path.find_first_of("?#"));
    Asset const* asset = table.find(path);
    if (!asset)
        return std::unexpected(std::string("Not found"));
    auto bytes = brotli_decompress(asset->brotli);
    if (!bytes)
        return std::unexpected(bytes.error());
    return ServedAsset { std::move(*bytes), asset->mime };
}

std::expected<std::string, std::string> brotli_decompress(std::span<uint8_t const> compressed)
{
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder)
        return std::unexpected(std::string("The page decoder could not start"));
    std::string out;
    std::size_t available_in = compressed.size();
    uint8_t const* next_in = compressed.data();
    std::array<uint8_t, 65536> buffer {};
    for (;;) {
        // Each round offers the whole buffer again, and what remains of available_out tells how
        // much was written. next_in and available_in carry over, so the decoder resumes where it
        // stopped.
        std::size_t available_out = buffer.size();
        uint8_t* next_out = buffer.data();
        auto result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<char const*>(buffer.data()), buffer.size() - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            if (available_in != 0)
                return std::unexpected(std::string("The page has data after its end"));
            return out;
        }
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            continue;
        // The whole input was offered at once, so a wish for more means a truncated stream. Empty
        // input ends here too.
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
            return std::unexpected(std::string("The page is cut short"));
        return std::unexpected(std::string("The page cannot be decoded: ")
            + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
}

} // namespace zelvo::shell
