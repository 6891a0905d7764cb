#pragma once

// The panel installs itself: its part of the shared state and its page
// command `panel`, which only the panel window showing "/panel.html" calls.

#include "shell/app.hpp"

namespace zelvo {

// The setup step calls this once the shared state is registered.
void install_panel(shell::App const& app);

} // namespace zelvo
