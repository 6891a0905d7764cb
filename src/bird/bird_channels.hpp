#pragma once

// What the bird page tells the back end through its page command `avatar`:
// the pointer over the painted bird, a drag, a click, an earned moment of
// encouragement, a right click and that it is ready.

#include "shell/app.hpp"

namespace zelvo {

// The bird's right-click menu, built anew for every right click.
shell::Menu bird_menu();

// The encouragement lines, taken in turn.
inline constexpr char const* encouragements[] = {
    "You\u2019re doing great.",
    "Keep up the good work!",
    "All caught up. Enjoy a little breather.",
};

// The page command `avatar` and its six channels.
void register_avatar_channels(shell::App const& app);

} // namespace zelvo
