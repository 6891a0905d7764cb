// The looks the panel's settings change through the channels the bird
// registers on the panel's command: the theme of every window with the
// panel's background, the colour with the tray, the size, screenshots and the
// position reset, each from what the page sends.

#include "app/page_channels.hpp"
#include "bird_fixture.hpp"
#include "panel/panel_window.hpp"

#include <gtest/gtest.h>

namespace zelvo::testing {
namespace {

// Adds the panel's side of a call to the bird fixture; the tests start the bird, send a setting
// and look at the windows, tray and store it leaves.
class Appearance : public BirdFixture {
protected:
    // The panel page's call, which the bird carries out.
    void set(std::string const& channel, nlohmann::json const& arg)
    {
        // A null answer means the channel took the call, even where the value was rejected and
        // nothing changed.
        EXPECT_EQ(run_channel(app(), "panel", channel, arg), nlohmann::json(nullptr)) << channel;
    }
};

struct ThemeCase {
    std::string name;
    std::string theme;
    // Decides the panel's colour when the word is "system"; with "light" or "dark" the word itself
    // does.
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
    // Set before the panel is shown and the setting is sent, so the "system" cases have a theme to
    // resolve.
    script.set_system_theme(GetParam().system);
    with_shared([&](Shared& shared) { show_panel(app(), shared); });
    set("settings:theme", GetParam().theme);
    for (auto label : { "avatar", "panel" })
        EXPECT_EQ(window(label)->theme_setting, GetParam().window_theme) << label;
    // Window and webview have separate backgrounds, so a change that reaches just one of them is
    // caught.
    EXPECT_EQ(window("panel")->background_colour, GetParam().panel);
    EXPECT_EQ(window("panel")->webview_background_colour, GetParam().panel);
    EXPECT_EQ(with_shared([](Shared& shared) { return shared.store.settings.theme; }), GetParam().theme);
}

// With "system" on a dark system the windows get no theme of their own, yet the panel's background
// still has to be the dark colour.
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
    with_shared([&](Shared& shared) { show_panel(app(), shared); });
    // An unknown word, a known word in the wrong case and a value that is no text: the setting
    // stays at "system" and the bird's window keeps no theme of its own.
    for (nlohmann::json theme : { nlohmann::json("blue"), nlohmann::json("Dark"), nlohmann::json(1) })
        set("settings:theme", theme);
    EXPECT_EQ(with_shared([](Shared& shared) { return shared.store.settings.theme; }), "system");
    EXPECT_EQ(window("avatar")->theme_setting, std::nullopt);
}

TEST_F(Appearance, TheColourFromThePanelMovesTheTrayCheckAndTheBird)
{
    start();
    set("settings:colorway", "rose");
    EXPECT_EQ(last_update()->at("colorway"), "rose");
    // The colours hang under the seventh tray entry, so a change in the menu's order has to be
    // followed here. Rose is the third of them, and the first must not stay ticked beside it.
    auto const colours = tray()->menu[6].children;
    ASSERT_EQ(colours.size(), 3U);
    EXPECT_FALSE(colours[0].checked);
    EXPECT_TRUE(colours[2].checked);
}

TEST_F(Appearance, ThePositionResetFromThePanelGoesToTheDefaultCorner)
{
    // The store gets a saved position before the bird starts, and the check after it shows that
    // the position was used, so the reset has something to undo.
    start([](Store& store) { store.settings.avatar_pos = Point { 300, 200 }; });
    ASSERT_EQ(bird_at(), (shell::PhysicalPosition { 300, 200 }));
    set("settings:resetPosition", "anything");
    // The saved position is cleared, not overwritten with the corner's coordinates.
    EXPECT_FALSE(with_shared([](Shared& shared) { return shared.store.settings.avatar_pos; }));
    EXPECT_EQ(bird_at(), (shell::PhysicalPosition { 1708, 858 }));
}

// What the page sends and the setting it leaves.
struct SettingCase {
    std::string name;
    std::string channel;
    nlohmann::json arg;
    std::string stored; // the setting afterwards, written out
};

class SettingChannels : public Appearance, public ::testing::WithParamInterface<SettingCase> { };

TEST_P(SettingChannels, ReadThePagesValue)
{
    start();
    set(GetParam().channel, GetParam().arg);
    // Three settings are joined so that a channel which changes a neighbour's setting also fails
    // the test.
    auto const stored = with_shared([](Shared& shared) {
        auto const& settings = shared.store.settings;
        return settings.colorway + " " + std::to_string(settings.mascot_size) + " "
            + (settings.allow_capture ? "capture" : "private");
    });
    EXPECT_EQ(stored, GetParam().stored);
}

// A size is cut, not rounded: 168.9 gives 168. Text and 1e300 end at 112, and for screenshots the
// number 1 does not count as true.
INSTANTIATE_TEST_SUITE_P(Arguments, SettingChannels,
    ::testing::Values(SettingCase { "colorway_rose", "settings:colorway", "rose", "rose 112 private" },
        SettingCase { "colorway_not_text", "settings:colorway", 3, "blue 112 private" },
        SettingCase { "size_168", "settings:mascotSize", 168, "blue 168 private" },
        SettingCase { "size_fraction_cut", "settings:mascotSize", 168.9, "blue 168 private" },
        SettingCase { "size_text", "settings:mascotSize", "168", "blue 112 private" },
        SettingCase { "size_huge", "settings:mascotSize", 1e300, "blue 112 private" },
        SettingCase { "capture_true", "settings:allowCapture", true, "blue 112 capture" },
        SettingCase { "capture_one", "settings:allowCapture", 1, "blue 112 private" }),
    [](auto const& info) { return info.param.name; });

TEST_F(Appearance, StartAtLoginIsLeftToItsOwnFeature)
{
    start();
    // The bird does not register this channel, so the call is answered like one with an unknown
    // name.
    EXPECT_EQ(run_channel(app(), "panel", "settings:startAtLogin", true),
        std::unexpected(std::string("Unknown request")));
}

} // namespace
} // namespace zelvo::testing
