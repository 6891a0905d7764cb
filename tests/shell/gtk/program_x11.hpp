#pragma once

// The zelvo program's windows as the X server sees them.

#include <cstdint>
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

} // namespace zelvo::test
