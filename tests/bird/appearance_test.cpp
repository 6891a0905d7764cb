// The looks the panel's settings change through the setters the bird
// registers: the theme of every window with the panel's background, the
// colour with the tray, and the position reset.

#include "app/setting_setters.hpp"
#include "bird_fixture.hpp"
#include "panel/panel_window.hpp"

#include <gtest/gtest.h>

namespace zelvo::testing {
namespace {

class Appearance : public BirdFixture {
protected:
    SettingSetters setters() { return setting_setters(app()); }
};

struct ThemeCase {
    std::string name;
    std::string theme;
    shell::Theme system;
    std::optional<shell::Theme> window_theme; // none: the system's
    shell::Rgba panel;
};

constexpr shell::Rgba light { 0xF5, 0xF7, 0xF9, 0xFF };
constexpr shell::Rgba dark { 0x15, 0x1C, 0x21, 0xFF };

class Themes : public Appearance, public ::testing::WithParamInterface<ThemeCase> { };

TEST_P(Themes, ReachEveryWindowAndThePanelsBackground)
{
    start();
    script.set_system_theme(GetParam().system);
    with_shared([&](Shared& shared) {
        show_panel(app(), shared);
        setters().theme(app(), shared, GetParam().theme);
    });
    for (auto label : { "avatar", "panel" })
        EXPECT_EQ(window(label)->theme_setting, GetParam().window_theme) << label;
    EXPECT_EQ(window("panel")->background_colour, GetParam().panel);
    EXPECT_EQ(window("panel")->webview_background_colour, GetParam().panel);
    EXPECT_EQ(with_shared([](Shared& shared) { return shared.store.settings.theme; }), GetParam().theme);
}

INSTANTIATE_TEST_SUITE_P(Words, Themes,
    ::testing::Values(
        ThemeCase { "light_on_a_dark_system", "light", shell::Theme::dark, shell::Theme::light, light },
        ThemeCase { "dark_on_a_light_system", "dark", shell::Theme::light, shell::Theme::dark, dark },
        ThemeCase { "system_when_dark", "system", shell::Theme::dark, std::nullopt, dark },
        ThemeCase { "system_when_light", "system", shell::Theme::light, std::nullopt, light }),
    [](auto const& info) { return info.param.name; });

TEST_F(Appearance, AnUnknownThemeChangesNothing)
{
    start();
    with_shared([&](Shared& shared) {
        show_panel(app(), shared);
        setters().theme(app(), shared, "blue");
        setters().theme(app(), shared, "Dark");
        EXPECT_EQ(shared.store.settings.theme, "system");
    });
    EXPECT_EQ(window("avatar")->theme_setting, std::nullopt);
}

TEST_F(Appearance, TheColourFromThePanelMovesTheTrayCheckAndTheBird)
{
    start();
    with_shared([&](Shared& shared) { setters().colorway(app(), shared, "rose"); });
    EXPECT_EQ(last_update()->at("colorway"), "rose");
    auto const colours = tray()->menu[6].children;
    ASSERT_EQ(colours.size(), 3U);
    EXPECT_FALSE(colours[0].checked);
    EXPECT_TRUE(colours[2].checked);
}

TEST_F(Appearance, ThePositionResetFromThePanelGoesToTheDefaultCorner)
{
    start([](Store& store) { store.settings.avatar_pos = Point { 300, 200 }; });
    ASSERT_EQ(bird_at(), (shell::PhysicalPosition { 300, 200 }));
    with_shared([&](Shared& shared) {
        setters().reset_position(app(), shared);
        EXPECT_FALSE(shared.store.settings.avatar_pos);
    });
    EXPECT_EQ(bird_at(), (shell::PhysicalPosition { 1708, 858 }));
}

TEST_F(Appearance, StartAtLoginIsLeftToItsOwnFeature)
{
    start();
    EXPECT_FALSE(setters().start_at_login);
    EXPECT_TRUE(setters().mascot_size);
    EXPECT_TRUE(setters().allow_capture);
}

} // namespace
} // namespace zelvo::testing
