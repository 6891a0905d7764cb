/*
 * Checks what generate_context puts into the program's context: the fixed identity, the bundle it
 * is handed and the window icon decoded from a PNG. Each case passes a bundle and an icon path and
 * reads the result. An icon that cannot be loaded leaves the icon empty and does not fail the
 * call, so cases about other parts simply name a file that does not exist.
 */
#include "os/glib_handles.hpp"
#include "startup/context.hpp"
#include "support/temp_folder.hpp"

#include <fstream>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

namespace zelvo {
namespace {

namespace fs = std::filesystem;

AssetBundle empty_bundle()
{
    return { std::make_shared<shell::AssetTable>(), {} };
}

// A PNG of one colour, with or without an alpha channel.
void write_png(fs::path const& file, int width, int height, bool alpha, uint32_t rgba)
{
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height));
    // The colour is read as 0xRRGGBBAA; without an alpha channel the last byte has no effect.
    gdk_pixbuf_fill(pixbuf.get(), rgba);
    // A failed assertion leaves only this helper, and the test goes on to fail at its own icon
    // check.
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", nullptr, nullptr));
}

TEST(Context, CarriesTheProgramsIdentity)
{
    testing::TempFolder folder;
    AppContext context = generate_context(empty_bundle(), folder / "none.png");
    EXPECT_EQ(context.config.product_name, "Zelvo");
    EXPECT_EQ(context.config.version, "0.1.1");
    EXPECT_EQ(context.config.identifier, "com.zelvo.desktop");
    EXPECT_EQ(context.package.name, "Zelvo");
    EXPECT_EQ(context.package.version, (SemanticVersion { 0, 1, 1, "", "" }));
    EXPECT_TRUE(context.package.authors.empty());
    EXPECT_EQ(context.package.description, "Zelvo desktop task hub");
    EXPECT_EQ(context.package.package_name, "zelvo");
    EXPECT_EQ(context.config.updater.install_mode, "passive");
    EXPECT_FALSE(context.default_window_icon);
}

TEST(Context, KeepsTheBundleItIsGiven)
{
    auto table = std::make_shared<shell::AssetTable>();
    table->add("/panel.html", std::vector<uint8_t> { 1, 2, 3 }, "text/html; charset=utf-8");
    testing::TempFolder folder;
    AppContext context = generate_context({ table, { "'sha256-x'" } }, folder / "none.png");
    // Compares pointers: the context must share the given table, not hold an equal copy.
    EXPECT_EQ(context.bundle.assets, table);
    EXPECT_EQ(context.bundle.script_hashes, std::vector<std::string> { "'sha256-x'" });
}

TEST(WindowIcon, LoadsTheInstalledIconAsRgba)
{
    fs::path icon
        = fs::path(ZELVO_TEST_SOURCE_DIR) / ".." / "data/icons/hicolor/64x64/apps/com.zelvo.desktop.png";
    AppContext context = generate_context(empty_bundle(), icon);
    ASSERT_TRUE(context.default_window_icon);
    EXPECT_EQ(context.default_window_icon->width, 64u);
    EXPECT_EQ(context.default_window_icon->height, 64u);
    EXPECT_EQ(context.default_window_icon->rgba.size(), 64u * 64 * 4);
}

TEST(WindowIcon, PixelsComeOutAsStraightRgbaRowByRow)
{
    struct Case {
        bool alpha;
        uint32_t fill;
        std::array<uint8_t, 4> pixel;
    };
    // The second fill ends in 00, yet its pixels must come out with 0xff, because an image without
    // alpha is opaque.
    for (auto const& [alpha, fill, pixel] : std::vector<Case> {
             { true, 0x11223344, { 0x11, 0x22, 0x33, 0x44 } },
             { false, 0x11223300, { 0x11, 0x22, 0x33, 0xff } },
         }) {
        testing::TempFolder folder;
        // Three pixels of three bytes make rows that the stride pads.
        write_png(folder / "icon.png", 3, 2, alpha, fill);
        AppContext context = generate_context(empty_bundle(), folder / "icon.png");
        ASSERT_TRUE(context.default_window_icon);
        EXPECT_EQ(context.default_window_icon->width, 3u);
        EXPECT_EQ(context.default_window_icon->height, 2u);
        auto const& rgba = context.default_window_icon->rgba;
        // Exactly 24 bytes. A row of three RGB pixels is 9 bytes, padded to 12 in the pixbuf, so
        // copying the buffer straight through would shift the second row.
        ASSERT_EQ(rgba.size(), 3u * 2 * 4);
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            EXPECT_EQ((std::array<uint8_t, 4> { rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3] }), pixel)
                << "alpha " << alpha << ", pixel " << i / 4;
    }
}

TEST(WindowIcon, AnUnreadableIconLeavesNone)
{
    testing::TempFolder folder;
    // The signature is a real PNG one, so this file fails in decoding, whereas the absent file and
    // the folder below fail earlier.
    std::ofstream(folder / "broken.png", std::ios::binary) << "\x89PNG\r\n\x1a\n not really";
    for (auto const& file : { folder / "absent.png", folder / "broken.png", folder.path() })
        EXPECT_FALSE(generate_context(empty_bundle(), file).default_window_icon) << file;
}

} // namespace
} // namespace zelvo
