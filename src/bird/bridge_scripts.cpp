/*
 * Joins the shared page helpers and one bridge script with a newline, helpers first, into a new
 * string on each call.
 */
#include "bird/bridge_scripts.hpp"

#include <fmt/core.h>

// Generated from web/bridge/ by cmake/BridgeScripts.cmake.
#include "bridge_scripts.inc"

namespace zelvo {

std::string avatar_bridge_script()
{
    return fmt::format("{}\n{}", bridge::page_helpers_js, bridge::avatar_bridge_js);
}

std::string bubble_bridge_script()
{
    return fmt::format("{}\n{}", bridge::page_helpers_js, bridge::bubble_bridge_js);
}

} // namespace zelvo
