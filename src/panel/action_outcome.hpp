#pragma once

// The answer of a panel channel whose failure the page shows inline instead
// of failing the call: {"ok": true}, or {"ok": false, "error": the sentence}.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

namespace zelvo {

using ActionOutcome = std::expected<void, std::string>;

inline nlohmann::json outcome_json(ActionOutcome const& outcome)
{
    if (outcome)
        return { { "ok", true } };
    return { { "ok", false }, { "error", outcome.error() } };
}

} // namespace zelvo
