#pragma once

// The panel's part of the shared state. Every field is read and written under
// the `Shared` lock.

#include "shell/geometry.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

struct PanelState {
    // `panel:command` payloads waiting until the panel page listens, in the order sent.
    std::vector<nlohmann::json> panel_commands;
    int64_t panel_hidden_at { 0 }; // Unix ms of the last hide
    int64_t panel_shown_at { 0 }; // Unix ms of the last show
    // Changes on every show and every real hide; a pending close acts only while it holds.
    uint64_t panel_token { 0 };
    // Changes on every resize; a pending size save acts only while it holds.
    uint64_t panel_geometry_token { 0 };
    // The inner size the program last gave the panel, physical pixels.
    std::optional<shell::PhysicalSize> panel_size_applied;
    bool panel_listening { false };
    // The installation's notice domain: a notice's link opens only on it or below it.
    std::string notice_domain;
};

} // namespace zelvo
