#pragma once

// Forgiving readers of one result column of a stored row: a value of another
// storage type, or a column that is not there (index -1), reads as absent.

#include "store/sqlite.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// TEXT holding valid UTF-8, as it lies in the row: valid until the next step.
std::optional<std::string_view> text_in_row(Statement const& row, int column);

// TEXT holding valid UTF-8.
std::optional<std::string> read_text(Statement const& row, int column);

// INTEGER as it is; a finite REAL rounded (halves away from zero) and held at
// the signed 64-bit limits.
std::optional<int64_t> read_integer(Statement const& row, int column);

} // namespace zelvo
