/*
 * Checks that a web folder becomes a bundle that serves the same bytes. make_bundle reads the
 * folder, View reshapes its result into the form of the generated index, and asset_bundle turns
 * that into a lookup table plus script hashes, which the cases compare with the source files after
 * decompression. Hashing and compression are also checked alone. The last case compares the bundle
 * built into the program with the folder on disk, so it holds only if the program was built from
 * the present state of that folder.
 */
#include "shell/assets.hpp"
#include "startup/bundle_maker.hpp"
#include "startup/context.hpp"
#include "startup/embedded_assets.hpp"
#include "support/temp_folder.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <sys/stat.h>

namespace zelvo {
namespace {

namespace fs = std::filesystem;

void write(fs::path const& file, std::string const& bytes)
{
    // Parents are made on demand, as nested paths need them. The stream is a temporary, so the
    // file is closed at the end of the statement and later steps see all its bytes.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string read(fs::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The made bundle seen as the build's generated index sees it.
struct View {
    std::vector<EmbeddedAsset> assets;
    // These views point into the strings of the MadeBundle, so that object must outlive the View.
    std::vector<std::string_view> hashes;
    EmbeddedAssets embedded;

    explicit View(MadeBundle const& made)
    {
        for (auto const& asset : made.assets)
            assets.push_back({ asset.key, asset.offset, asset.size });
        hashes.assign(made.script_hashes.begin(), made.script_hashes.end());
        // Set last, when both vectors have their final contents.
        embedded = { made.blob, assets, hashes };
    }
};

TEST(Bundle, HoldsEveryFileWithItsTypeAndItsBytesButTheBridgeScripts)
{
    // The length is given because the text holds zero bytes; without it the string would end after
    // "RIFF". It counts 4 + 4 + 8 + 4 = 20 bytes.
    std::string sprite { "RIFF\0\0\0\0WEBPVP8 \xff\x00\x10\x80", 20 };
    // Built apart: GCC 12's -Warray-bounds misreads a string sum inside the table at -O1.
    std::string script(5000, 'a');
    script += '\n';
    struct File {
        std::string path;
        std::string bytes;
        std::string mime; // empty: not in the bundle
    };
    // Only the last two rows stay out: everything at any depth below the top-level bridge folder.
    // An empty file is still an asset, and a name without an extension falls back to the general
    // binary type.
    std::vector<File> const files {
        { "panel.html", "<!doctype html><script src=\"panel.js\"></script>\n", "text/html; charset=utf-8" },
        { "panel.js", "window.panel = 1;\r\n", "text/javascript; charset=utf-8" },
        { "speech.css", "body { margin: 0 }\n", "text/css; charset=utf-8" },
        { "zelvo/plumage/small/rose-idle.webp", sprite, "image/webp" },
        { "zelvo/zelvo-mascot.js", script, "text/javascript; charset=utf-8" },
        { "empty.txt", "", "text/plain; charset=utf-8" },
        { "notes", "no extension", "application/octet-stream" },
        { "bridge.js", "// a page script that only looks like a bridge\n", "text/javascript; charset=utf-8" },
        { "zelvo/bridge/inner.js", "// nested folders named bridge are pages' own\n",
            "text/javascript; charset=utf-8" },
        { "bridge/panel-bridge.js", "// init script\n", "" },
        { "bridge/deeper/avatar-bridge.js", "// init script\n", "" },
    };
    testing::TempFolder web;
    for (auto const& file : files)
        write(web / file.path, file.bytes);

    auto made = make_bundle(web.path());
    ASSERT_TRUE(made) << made.error();
    View view(*made);
    AssetBundle bundle = asset_bundle(view.embedded);

    std::vector<std::string> expected_hashes;
    std::size_t served = 0;
    for (auto const& file : files) {
        shell::Asset const* asset = bundle.assets->find("/" + file.path);
        if (file.mime.empty()) {
            EXPECT_EQ(asset, nullptr) << file.path;
            continue;
        }
        // Counted so that the size check after the loop also catches entries that no row asked
        // for.
        ++served;
        ASSERT_NE(asset, nullptr) << file.path;
        EXPECT_EQ(asset->mime, file.mime) << file.path;
        auto bytes = shell::brotli_decompress(asset->brotli);
        ASSERT_TRUE(bytes) << file.path << ": " << bytes.error();
        EXPECT_EQ(*bytes, file.bytes) << file.path;
    }
    EXPECT_EQ(bundle.assets->size(), served);
    // Key order: "/bridge.js", "/panel.js", "/zelvo/bridge/inner.js", "/zelvo/zelvo-mascot.js".
    for (auto const* path : { "bridge.js", "panel.js", "zelvo/bridge/inner.js", "zelvo/zelvo-mascot.js" })
        expected_hashes.push_back(script_hash(read(web / path)));
    EXPECT_EQ(bundle.script_hashes, expected_hashes);
}

TEST(Bundle, MissingOrEmptyFolderIsAnEmptyFrontEnd)
{
    testing::TempFolder web;
    // An absent folder and an existing one with nothing in it both succeed with an empty result;
    // neither is an error.
    for (auto const& folder : { web / "absent", web.path() }) {
        auto made = make_bundle(folder);
        ASSERT_TRUE(made) << made.error();
        EXPECT_TRUE(made->assets.empty());
        EXPECT_TRUE(made->blob.empty());
        EXPECT_TRUE(made->script_hashes.empty());
    }
}

TEST(Bundle, RefusesWhatIsNeitherFileNorFolder)
{
    testing::TempFolder web;
    // A named pipe is neither file nor folder, and opening one to read would wait for a writer, so
    // it has to be refused by its type. The error must name it.
    ASSERT_EQ(::mkfifo((web / "pipe.js").c_str(), 0600), 0);
    auto made = make_bundle(web.path());
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().find("pipe.js"), std::string::npos);
}

TEST(ScriptHash, KnownDigests)
{
    EXPECT_EQ(script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(script_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
    // Two quotes, seven characters of "sha256-" and the 44 base64 characters of a 32-byte digest
    // make 53.
    EXPECT_EQ(script_hash("abc").size(), 53u);
}

TEST(ScriptHash, LineEndsAreNormalisedBeforeHashing)
{
    struct Case {
        std::string saved;
        std::string lf;
    };
    // In the third row the first \r stands alone and \r\n counts as one break, giving two; then \n
    // and \r are one each, giving two more.
    for (auto const& [saved, lf] : std::vector<Case> {
             { "let a = 1;\r\nlet b = 2;\r\n", "let a = 1;\nlet b = 2;\n" },
             { "let a = 1;\rlet b = 2;\r", "let a = 1;\nlet b = 2;\n" },
             { "a\r\r\nb\n\rc", "a\n\nb\n\nc" },
             { "\r", "\n" },
         }) {
        EXPECT_EQ(script_hash(saved), script_hash(lf)) << saved;
        EXPECT_EQ(script_hash(saved).size(), 53u);
    }
    // Normalising must not fold a run of breaks into one.
    EXPECT_NE(script_hash("a\nb"), script_hash("a\n\nb"));
}

TEST(Compression, RoundTripsEmptyAndLargeInputs)
{
    std::string large;
    // The largest product, 199'999 * 7919, is about 1.58 billion and still fits an int. The bytes
    // run through the values 0 to 250 and repeat every 251.
    for (int i = 0; i < 200000; ++i)
        large += static_cast<char>((i * 7919) % 251);
    // The empty input matters: it must still compress to a stream that can be decompressed.
    for (std::string const& input : { std::string(), std::string("x"), large }) {
        std::span<uint8_t const> bytes(reinterpret_cast<uint8_t const*>(input.data()), input.size());
        auto compressed = brotli_compress(bytes);
        ASSERT_TRUE(compressed) << compressed.error();
        auto back = shell::brotli_decompress(*compressed);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, input);
    }
}

// The program's own bundle, as the build embedded it, against the front-end folder.
TEST(EmbeddedBundle, MatchesTheFrontEndFolder)
{
    fs::path const web = fs::path(ZELVO_TEST_SOURCE_DIR) / ".." / "web";
    // A map, because a folder walk has no fixed order. Its sorted keys put the hashes gathered
    // below in the bundle's key order.
    std::map<std::string, std::string> files;
    // Without the folder the map stays empty, and the built-in bundle must then be empty too.
    if (fs::exists(web)) {
        for (auto it = fs::recursive_directory_iterator(web); it != fs::recursive_directory_iterator();
             ++it) {
            auto relative = it->path().lexically_relative(web).generic_string();
            // The whole relative path is compared, so only the top-level bridge folder is skipped;
            // zelvo/bridge is still entered.
            if (it->is_directory() && relative == "bridge")
                it.disable_recursion_pending();
            else if (it->is_regular_file())
                files["/" + relative] = read(it->path());
        }
    }
    AssetBundle bundle = asset_bundle(embedded_assets());
    // The loop below starts from the files on disk, so only this check finds an embedded asset
    // whose file is gone.
    EXPECT_EQ(bundle.assets->size(), files.size());
    std::vector<std::string> hashes;
    for (auto const& [key, bytes] : files) {
        shell::Asset const* asset = bundle.assets->find(key);
        ASSERT_NE(asset, nullptr) << key;
        EXPECT_EQ(asset->mime, shell::mime_type_for(key));
        auto served = shell::brotli_decompress(asset->brotli);
        ASSERT_TRUE(served) << key << ": " << served.error();
        EXPECT_EQ(*served, bytes) << key;
        if (key.ends_with(".js"))
            hashes.push_back(script_hash(bytes));
    }
    EXPECT_EQ(bundle.script_hashes, hashes);
}

} // namespace
} // namespace zelvo
