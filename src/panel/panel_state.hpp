#pragma once

// The panel's part of the shared state.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

namespace zelvo {

struct PanelState {
    // `panel:command` payloads waiting until the panel page listens.
    std::vector<nlohmann::json> panel_commands;
    int64_t panel_hidden_at { 0 };
    uint64_t panel_token { 0 };
    uint64_t panel_geometry_token { 0 };
    std::optional<std::pair<uint32_t, uint32_t>> panel_size_applied; // width, height
    bool panel_listening { false };
};

} // namespace zelvo
