#pragma once

#include <cstdint>

namespace zelvo {

// A drag of the bird in progress: where the cursor and the bird window's outer
// corner were when it started, in physical screen pixels.
struct BirdDrag {
    double cursor_x { 0 };
    int32_t window_x { 0 };
    int32_t window_y { 0 };
    double cursor_y { 0 };
};

} // namespace zelvo
