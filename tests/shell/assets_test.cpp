/*
 * Packs a few small texts with Brotli into an asset table and checks what serve_asset makes of
 * different URLs: the unpacked bytes with their type, or "Not found". The remaining tests take the
 * two helpers behind this on their own, the choice of type by extension and the refusal of damaged
 * streams.
 */
#include "shell/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

namespace zelvo::shell {
namespace {

std::vector<uint8_t> compress(std::string_view text)
{
    std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    // Goes in as the room available and comes back as the bytes written, which the resize below
    // relies on.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
        text.size(), reinterpret_cast<uint8_t const*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

// Keys are absolute paths without query or fragment, and each type is worked out from the same
// path.
AssetTable pages()
{
    AssetTable table;
    table.add("/panel.html", compress("<!doctype html><title>Panel</title>"),
        std::string(mime_type_for("/panel.html")));
    table.add("/zelvo/zelvo-mascot.js", compress("export {};\n"),
        std::string(mime_type_for("/zelvo/zelvo-mascot.js")));
    // Even an empty text packs to a stream of at least one byte, so this page must be served as
    // empty and not reported missing.
    table.add("/empty.css", compress(""), std::string(mime_type_for("/empty.css")));
    return table;
}

TEST(Assets, ServedDecompressedWithTheirTypeOnTheAppOriginOnly)
{
    AssetTable table = pages();
    // Looked up as /panel.html; query and fragment play no part.
    auto page = serve_asset(table, "zelvo://localhost/panel.html?x=1#top");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->bytes, "<!doctype html><title>Panel</title>");
    EXPECT_EQ(page->mime, "text/html; charset=utf-8");

    auto script = serve_asset(table, "zelvo://localhost/zelvo/zelvo-mascot.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->mime, "text/javascript; charset=utf-8");
    auto empty = serve_asset(table, "zelvo://localhost/empty.css");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->bytes, "");

    // The path must match a key exactly: case counts, a trailing slash is not dropped, "/" has no
    // default page and ".." is not resolved.
    for (char const* url : { "zelvo://localhost/Panel.html", "zelvo://localhost/panel.html/",
             "zelvo://localhost/", "zelvo://localhost", "https://zelvo.localhost/panel.html",
             "zelvo://other/panel.html", "zelvo://localhost/zelvo/../panel.html" }) {
        auto missing = serve_asset(table, url);
        ASSERT_FALSE(missing) << url;
        EXPECT_EQ(missing.error(), "Not found") << url;
    }
}

TEST(Assets, MimeTypesFollowTheExtension)
{
    EXPECT_EQ(mime_type_for("/zelvo/plumage/small/rose-idle.webp"), "image/webp");
    EXPECT_EQ(mime_type_for("/speech.css"), "text/css; charset=utf-8");
    EXPECT_EQ(mime_type_for("/icons/icon.ico"), "image/x-icon");
    EXPECT_EQ(mime_type_for("/README"), "application/octet-stream");
    // Only a dot in the last part of the path counts, so the folder's ".js" is ignored.
    EXPECT_EQ(mime_type_for("/folder.js/file"), "application/octet-stream");
}

TEST(Assets, ABrokenStreamIsAnErrorNotAPage)
{
    auto whole = compress("some page text that is long enough to cut");
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    EXPECT_FALSE(brotli_decompress(cut));
    // A complete stream with one byte after it is refused as well, not cut to the part that
    // unpacks.
    std::vector<uint8_t> trailing = whole;
    trailing.push_back(0);
    EXPECT_FALSE(brotli_decompress(trailing));
    std::vector<uint8_t> garbage { 0xff, 0xff, 0xff, 0xff };
    EXPECT_FALSE(brotli_decompress(garbage));
}

} // namespace
} // namespace zelvo::shell
