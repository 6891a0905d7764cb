#pragma once

// The zelvo program's windows as the X server sees them, and the screen.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::test {

struct TopLevel {
    unsigned long id { 0 };
    int width { 0 };
    int height { 0 };
    bool viewable { false };
};

// The top-level windows with this title.
std::vector<TopLevel> top_levels_named(std::string const& title);

// Asks the window to close, as a window manager's close button does.
bool request_close(unsigned long window);

// Another program's global shortcut: Ctrl+Alt+`key` (an X key name) grabbed
// on the root window until the handle goes. Null when the grab failed.
std::shared_ptr<void> hold_ctrl_alt_key(std::string const& key);

struct ClientWindow {
    unsigned long id { 0 };
    int x { 0 }; // the client area's top-left on the screen
    int y { 0 };
    int width { 0 };
    int height { 0 };
    bool viewable { false };
};

// The windows titled `title` at any depth of the tree (a window manager
// reparents clients into its frames).
std::vector<ClientWindow> client_windows_named(std::string const& title);

// Whether the keyboard focus is in `window` or a window inside it.
bool holds_input_focus(unsigned long window);

// Whether the pointer's clicks go to `window` or a window inside it, as the X
// server decides it (input shapes count), however deep a window manager put it.
bool under_pointer(unsigned long window);

// Whether a window manager has announced itself on the screen.
bool window_manager_running();

// A digest of what the screen shows in `area`: equal digests, equal pixels.
std::optional<std::size_t> screen_digest(ClientWindow const& area);

// The whole screen as a PNG file, with a red outline drawn around each of
// `outlines` (windows that show nothing yet, such as a page still to come).
bool save_screenshot(std::filesystem::path const& file, std::vector<ClientWindow> const& outlines = {});

} // namespace zelvo::test
