#include "store/columns.hpp"

#include "store/numbers.hpp"
#include "store/utf8.hpp"

#include <cmath>

namespace zelvo {

std::optional<std::string> read_text(Statement const& row, int column)
{
    if (column < 0 || row.column_type(column) != ColumnType::Text)
        return std::nullopt;
    auto text = row.column_text(column);
    if (!is_valid_utf8(text))
        return std::nullopt;
    return std::string(text);
}

std::optional<int64_t> read_integer(Statement const& row, int column)
{
    if (column < 0)
        return std::nullopt;
    switch (row.column_type(column)) {
    case ColumnType::Integer:
        return row.column_int64(column);
    case ColumnType::Float: {
        double value = row.column_double(column);
        if (!std::isfinite(value))
            return std::nullopt;
        return saturating_int64(std::round(value));
    }
    default:
        return std::nullopt;
    }
}

} // namespace zelvo
