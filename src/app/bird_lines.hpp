#pragma once

// What the reminders ask of the bird, which sits below them: showing a line in
// its bubble (and speaking it). The bird registers it when it installs; until
// then a line is not said. The caller holds the `Shared` lock, as the
// registered call expects.

#include "app/shared.hpp"
#include "shell/app.hpp"

#include <functional>
#include <string>

namespace zelvo {

// Shows `title` in the bubble; unless `silent`, the bird speaks it too.
using BubbleLine
    = std::function<void(shell::App const& app, Shared& shared, std::string const& title, bool silent)>;

// Once, by the bird's install.
void register_bubble_line(shell::App const& app, BubbleLine say);

// Whether a bubble takes lines; a reminder said to nobody would be used up unheard.
bool bubble_line_registered(shell::App const& app);

void say_in_bubble(shell::App const& app, Shared& shared, std::string const& title, bool silent);

} // namespace zelvo
