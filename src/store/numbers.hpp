#pragma once

#include <cstdint>

namespace zelvo {

// A double as a signed 64-bit integer, truncated toward zero and held at the
// integer limits; NaN gives 0. Round first where a rule says to round.
int64_t saturating_int64(double value);

} // namespace zelvo
