#pragma once

#include <cstdint>
#include <optional>

namespace zelvo {

// Milliseconds since the user last touched the keyboard or mouse, from the X server's
// screen-saver extension; none when that is unknown (no display, no extension). Opens its
// own short connection to the display, so any thread may ask.
std::optional<std::uint64_t> idle_ms();

} // namespace zelvo
