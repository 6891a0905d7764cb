#pragma once

// The three page commands, one per main window: `avatar`, `bubble` and
// `panel`. Each checks that the caller is the page it was made for, runs its
// channel on the blocking pool and answers the page from there.

#include "shell/app.hpp"

#include <string_view>

namespace zelvo {

// True when the calling window has the label and shows that page of the
// application's own origin (the path alone is compared).
bool caller_guard(
    shell::App const& app, std::string_view caller, std::string_view label, std::string_view page);

// The command bodies. They return at once; the answer reaches the page later.
// No channel exists yet: every call the caller check lets through is answered
// "Not available yet".
void avatar_command(shell::App const& app, shell::PageCall call);
void bubble_command(shell::App const& app, shell::PageCall call);
void panel_command(shell::App const& app, shell::PageCall call);

} // namespace zelvo
