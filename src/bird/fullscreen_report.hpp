#pragma once

#include <cstdint>

namespace zelvo {

// The last state the full-screen watcher reported: kind 0 no full-screen
// window, 1 one without a rectangle, 2 one with the rectangle below (screen
// pixels).
struct FullscreenReport {
    int32_t kind { 0 };
    int32_t left { 0 };
    int32_t top { 0 };
    int32_t right { 0 };
    int32_t bottom { 0 };
};

} // namespace zelvo
