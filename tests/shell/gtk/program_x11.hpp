#pragma once

// The zelvo program's windows as the X server sees them, and the screen.

#include <cstdint>
#include <filesystem>
#include <memory>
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

// Whether a window manager has announced itself on the screen.
bool window_manager_running();

// The whole screen as a PNG file, with a red outline drawn around each of
// `outlines` (windows that show nothing yet, such as a page still to come).
bool save_screenshot(std::filesystem::path const& file, std::vector<ClientWindow> const& outlines = {});

} // namespace zelvo::test
