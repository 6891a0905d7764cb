#pragma once

// What the panel's desktop test reads from the X server: the program's client
// windows wherever a window manager put them, the focus, and the screen as a
// picture.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::test {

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

// The window that has the keyboard focus; 0 for none.
unsigned long focused_window();

// The whole screen as a PNG file.
bool save_screenshot(std::filesystem::path const& file);

} // namespace zelvo::test
