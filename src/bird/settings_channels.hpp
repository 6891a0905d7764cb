#pragma once

// The panel page's settings of the bird's looks and place, registered by the
// bird on the panel's command: the colour, the size, screenshots, the theme
// and the position reset.

#include "shell/app.hpp"

namespace zelvo {

void register_bird_settings_channels(shell::App const& app);

} // namespace zelvo
