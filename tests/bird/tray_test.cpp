/*
 * Checks three things about the tray: the picture drawn for a colourway, the menu built from
 * settings and mood, and which mouse events open the panel. The menu tests flatten nested entries
 * into lines of text, so one comparison covers order, nesting, ids, labels and ticks. The fixture
 * has to be started before a menu or the tray is read. A menu is either built afresh from the
 * shared state or read off the live tray, and comparing the two shows whether the tray kept up.
 */
#include "bird/tray.hpp"
#include "bird_fixture.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace zelvo {
namespace {

// Four bytes make a pixel and alpha is the last of them: in a 64-wide image (32, 30) gives (30 *
// 64 + 32) * 4 + 3 = 7811. The caller must keep x and y inside the image, as nothing is checked
// here.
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
        // Each picture is compared with the one before it; the first meets the empty text, which
        // 16384 bytes can never equal.
        std::string const pixels(image->rgba.begin(), image->rgba.end());
        EXPECT_NE(pixels, seen) << colorway << " looks like the colourway before it";
        seen = pixels;
    }
}

TEST(TrayIcon, AnUnknownColourwayIsBlue)
{
    EXPECT_EQ(tray_icon_for("purple")->rgba, tray_icon_for("blue")->rgba);
}

// The menu as (kind, id, label, checked) rows, submenus' items after their title.
std::vector<std::string> rows(shell::Menu const& menu, std::string const& indent = "")
{
    // Indexed by the numeric value of the entry's kind, so the words must stay in the enumerators'
    // order.
    static char const* const kinds[] = { "item", "check", "separator", "submenu" };
    std::vector<std::string> out;
    for (auto const& entry : menu) {
        std::string row = indent + kinds[static_cast<int>(entry.kind)];
        if (!entry.id.empty())
            row += " " + entry.id;
        if (!entry.label.empty())
            row += " \"" + entry.label + "\"";
        if (entry.checked)
            row += " checked";
        out.push_back(row);
        for (auto const& child : rows(entry.children, indent + "  "))
            out.push_back(child);
    }
    return out;
}

class TrayMenu : public testing::BirdFixture {
protected:
    shell::Menu menu()
    {
        // The built menu is dereferenced inside the callback, so the caller gets its own copy to
        // look at once with_shared has returned.
        return with_shared([&](Shared& shared) { return *build_tray_menu(app(), shared); });
    }
};

TEST_F(TrayMenu, ThirteenEntriesWithTheCurrentColourAndSizeChecked)
{
    start([](Store& store) {
        store.settings.colorway = "green";
        store.settings.mascot_size = 168;
        store.settings.allow_capture = true;
    });
    EXPECT_EQ(rows(menu()),
        (std::vector<std::string> {
            "item open \"Open Zelvo\"",
            "item movements \"Animation test\"",
            "item fetch \"Fetch now\"",
            "item import \"Import deliverables\"",
            "item hide-hour \"Hide for 1 hour\"",
            "separator",
            "submenu \"Colour\"",
            "  check colour:blue \"Blue\"",
            "  check colour:green \"Green\" checked",
            "  check colour:rose \"Rose\"",
            "submenu \"Bird size\"",
            "  check size:84 \"84 px\"",
            "  check size:112 \"112 px\"",
            "  check size:168 \"168 px\" checked",
            "  check size:300 \"300 px\"",
            "  check size:420 \"420 px\"",
            "check presentation \"Presentation mode (hide Zelvo)\"",
            "check capture \"Allow screenshots of Zelvo\" checked",
            "item reset-position \"Reset avatar position\"",
            "separator",
            "item quit \"Quit Zelvo\"",
        }));
    EXPECT_EQ(tray()->menu, menu()) << "the tray was made with this menu";
    EXPECT_EQ(tray()->tooltip, "Zelvo");
    EXPECT_FALSE(tray()->menu_on_left_click);
    EXPECT_EQ(tray()->icon, tray_icon_for("green"));
}

TEST_F(TrayMenu, WhileHiddenForATimeItOffersToShowZelvoNow)
{
    start();
    // An end one minute after the start time counts as hidden; an end equal to the start time
    // counts as over. Row 4 is the entry that swaps both id and label.
    with_shared([](Shared& shared) { shared.part<Mood>().hidden_until = testing::bird_start_ms + 60000; });
    EXPECT_EQ(rows(menu())[4], "item show-now \"Show Zelvo now\"");
    with_shared([](Shared& shared) { shared.part<Mood>().hidden_until = testing::bird_start_ms; });
    EXPECT_EQ(rows(menu())[4], "item hide-hour \"Hide for 1 hour\"");
}

TEST_F(TrayMenu, AnUnknownColourwayChecksNoColour)
{
    start();
    with_shared([](Shared& shared) { shared.store.settings.colorway = "purple"; });
    auto const shown = menu();
    // Top-level entry 6 is the colour submenu, after five items and a separator.
    for (auto const& entry : shown[6].children)
        EXPECT_FALSE(entry.checked) << entry.id;
}

TEST_F(TrayMenu, AColourChosenInThePanelTurnsTheTrayRose)
{
    start();
    ASSERT_TRUE(choose("colour:rose"));
    // Read from the live tray, not from menu(), so this fails if the choice is stored but the tray
    // is left as it was.
    EXPECT_EQ(tray()->icon, tray_icon_for("rose"));
    EXPECT_TRUE(tray()->menu[6].children[2].checked);
    EXPECT_FALSE(tray()->menu[6].children[0].checked);
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores,
// and must be unique.
struct ClickCase {
    std::string name;
    shell::TrayEvent event;
    bool toggles;
};

class TrayClicks : public TrayMenu, public ::testing::WithParamInterface<ClickCase> { };

TEST_P(TrayClicks, OnlyALeftReleaseTogglesThePanel)
{
    start();
    ASSERT_TRUE(script.send_tray_event("main", GetParam().event));
    if (GetParam().toggles) {
        // The panel's window may not exist yet, so each poll checks for it before reading its
        // visibility.
        EXPECT_TRUE(eventually([&] { return window("panel") && window("panel")->visible; }));
    } else {
        // A left release after it opens the panel; had this event toggled the
        // panel as well, it would have been shown twice or shown and hidden.
        ASSERT_TRUE(script.send_tray_event(
            "main", shell::TrayClick { shell::MouseButton::left, shell::ButtonState::up, {} }));
        EXPECT_TRUE(eventually([&] { return window("panel") && window("panel")->visible; }));
        auto const panel = entries("window", "panel");
        EXPECT_EQ(std::ranges::count_if(panel, [](auto const& entry) { return entry["op"] == "show"; }), 1);
        EXPECT_EQ(std::ranges::count_if(panel, [](auto const& entry) { return entry["op"] == "hide"; }), 0);
    }
}

// Only left_up toggles; the other cases change the button, the button's state or the kind of
// event.
INSTANTIATE_TEST_SUITE_P(Events, TrayClicks,
    ::testing::Values(ClickCase { "left_up",
                          shell::TrayClick { shell::MouseButton::left, shell::ButtonState::up, {} }, true },
        ClickCase {
            "left_down", shell::TrayClick { shell::MouseButton::left, shell::ButtonState::down, {} }, false },
        ClickCase {
            "right_up", shell::TrayClick { shell::MouseButton::right, shell::ButtonState::up, {} }, false },
        ClickCase {
            "middle_up", shell::TrayClick { shell::MouseButton::middle, shell::ButtonState::up, {} }, false },
        ClickCase { "double", shell::TrayDoubleClick {}, false },
        ClickCase { "enter", shell::TrayEnter {}, false }),
    [](auto const& info) { return info.param.name; });

} // namespace
} // namespace zelvo
