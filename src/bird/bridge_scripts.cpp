#include "bird/bridge_scripts.hpp"

// Generated from web/bridge/ by cmake/BridgeScripts.cmake.
#include "bridge_scripts.inc"

namespace zelvo {

std::string avatar_bridge_script()
{
    return std::string(bridge::page_helpers_js) + "\n" + std::string(bridge::avatar_bridge_js);
}

std::string bubble_bridge_script()
{
    return std::string(bridge::page_helpers_js) + "\n" + std::string(bridge::bubble_bridge_js);
}

} // namespace zelvo
