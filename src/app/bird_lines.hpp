#pragma once

// What the reminders and the system watchers ask of the bird, which another
// feature owns: showing a line in its bubble (and speaking it), and stepping
// aside or coming back when a full-screen window's cover changed. The bird
// registers both when it installs; until then a line is not said and a cover
// change shows nothing. The caller holds the `Shared` lock, as the registered
// calls expect.

#include "app/shared.hpp"
#include "shell/app.hpp"

#include <functional>
#include <string>

namespace zelvo {

// Shows `title` in the bubble; unless `silent`, the bird speaks it too.
using BubbleLine
    = std::function<void(shell::App const& app, Shared& shared, std::string const& title, bool silent)>;
// The bird's answer to a change of `Mood::covered`: hide or show itself, and
// stop speaking while hidden.
using CoverChange = std::function<void(shell::App const& app, Shared& shared)>;

// Once each, by the bird's install.
void register_bubble_line(shell::App const& app, BubbleLine say);
void register_cover_change(shell::App const& app, CoverChange change);

// Whether a bubble takes lines; a reminder said to nobody would be used up unheard.
bool bubble_line_registered(shell::App const& app);

void say_in_bubble(shell::App const& app, Shared& shared, std::string const& title, bool silent);

// Called after `Mood::covered` changed.
void cover_changed(shell::App const& app, Shared& shared);

} // namespace zelvo
