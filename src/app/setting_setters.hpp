#pragma once

// The setters of the settings that belong to the features above the panel:
// the bird's looks and place, and start at login. Each validates its value
// against its own set, saves and refreshes what shows it. The bird and the
// start-at-login service register theirs when they install; until a setter is
// registered the panel cannot change that setting. The caller holds the
// `Shared` lock.

#include "app/shared.hpp"
#include "shell/app.hpp"

#include <cstdint>
#include <functional>
#include <string_view>

namespace zelvo {

struct SettingSetters {
    std::function<void(shell::App const& app, Shared& shared, std::string_view colorway)> colorway;
    std::function<void(shell::App const& app, Shared& shared, int64_t size)> mascot_size;
    std::function<void(shell::App const& app, Shared& shared, bool allow)> allow_capture;
    std::function<void(shell::App const& app, Shared& shared, std::string_view theme)> theme;
    std::function<void(shell::App const& app, Shared& shared)> reset_position;
    std::function<void(shell::App const& app, Shared& shared, bool on)> start_at_login;
};

// Keeps every setter the argument holds; those it leaves empty stay as they were.
void register_setting_setters(shell::App const& app, SettingSetters setters);

// The setters registered so far.
SettingSetters setting_setters(shell::App const& app);

} // namespace zelvo
