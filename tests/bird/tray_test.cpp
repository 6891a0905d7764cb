#include "bird/tray.hpp"

#include <gtest/gtest.h>
#include <string>

namespace zelvo {
namespace {

uint8_t alpha_at(shell::Image const& image, uint32_t x, uint32_t y)
{
    return image.rgba[(std::size_t(y) * image.width + x) * 4 + 3];
}

TEST(TrayIcon, EachColourwayIsTheBirdsHeadOnATransparentGround)
{
    std::string seen;
    for (auto colorway : { "blue", "green", "rose" }) {
        auto const image = tray_icon_for(colorway);
        ASSERT_TRUE(image) << colorway;
        ASSERT_EQ(image->width, 64u);
        ASSERT_EQ(image->height, 64u);
        ASSERT_EQ(image->rgba.size(), 64u * 64u * 4u);
        EXPECT_EQ(alpha_at(*image, 0, 63), 0) << colorway;
        EXPECT_EQ(alpha_at(*image, 32, 30), 255) << colorway;
        std::string const pixels(image->rgba.begin(), image->rgba.end());
        EXPECT_NE(pixels, seen) << colorway << " looks like the colourway before it";
        seen = pixels;
    }
}

TEST(TrayIcon, AnUnknownColourwayIsBlue)
{
    EXPECT_EQ(tray_icon_for("purple")->rgba, tray_icon_for("blue")->rgba);
}

} // namespace
} // namespace zelvo
