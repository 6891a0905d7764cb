#pragma once

// The zelvo program's windows as the X server sees them.

#include <cstdint>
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

} // namespace zelvo::test
