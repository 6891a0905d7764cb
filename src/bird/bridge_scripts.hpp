#pragma once

// The bird's and the bubble's bridges: the initialisation scripts their
// windows carry, written in web/bridge/ and built into the program, each after
// the page helpers every bridge shares.

#include <string>

namespace zelvo {

std::string avatar_bridge_script();
std::string bubble_bridge_script();

} // namespace zelvo
