/*
 * Checks the text the GTK shell hands to others: scripts for the page and accelerator strings for
 * the shortcut grabber. Event names and payloads must come out as JSON literals, and the shell's
 * interface must precede a window's own script.
 */
#include "shell/gtk/global_shortcut.hpp"
#include "shell/gtk/page_bridge.hpp"

#include <gtest/gtest.h>

namespace zelvo::shell::gtk {
namespace {

TEST(EventScript, PayloadAndNameAreJsonLiteralsEvenWhenTheTextIsHostile)
{
    nlohmann::json payload { { "title", "</script>'\"\\ ${x}" } };
    EXPECT_EQ(event_script("panel:data", payload),
        R"(window.__zelvoDeliver && window.__zelvoDeliver("panel:data", {"title":"</script>'\"\\ ${x}"});)");
    // The byte 0xFF is not valid UTF-8. It becomes U+FFFD, the bytes EF BF BD, instead of making
    // the script fail, and a null payload is written as null.
    std::string broken = "a\xff";
    EXPECT_EQ(event_script(broken, nullptr),
        "window.__zelvoDeliver && window.__zelvoDeliver(\"a\xEF\xBF\xBD\", null);");
}

TEST(PageInitScript, InterfaceComesBeforeTheWindowsOwnScript)
{
    std::string script = page_init_script("window.bridge = 1;");
    auto interface_at = script.find("zelvoShell");
    auto own_at = script.find("window.bridge = 1;");
    ASSERT_NE(interface_at, std::string::npos);
    ASSERT_NE(own_at, std::string::npos);
    EXPECT_LT(interface_at, own_at);
    EXPECT_EQ(page_init_script("").find("window.bridge"), std::string::npos);
}

// The four flags stand for Ctrl, Alt, Shift and Super, in that order. A single letter is lowered,
// K to k, while F5 keeps its case; an unknown or empty key gives no accelerator.
TEST(KeybinderAccelerator, ModifiersInOrderAndLettersAsKeysyms)
{
    EXPECT_EQ(keybinder_accelerator({ true, true, false, false, "K" }), "<Ctrl><Alt>k");
    EXPECT_EQ(keybinder_accelerator({ false, false, true, true, "F5" }), "<Shift><Super>F5");
    EXPECT_FALSE(keybinder_accelerator({ true, false, false, false, "NoSuchKey" }));
    EXPECT_FALSE(keybinder_accelerator({ true, false, false, false, "" }));
}

} // namespace
} // namespace zelvo::shell::gtk
