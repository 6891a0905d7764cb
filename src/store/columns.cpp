/*
 * Checks the index and the storage type before taking a column's value, so a mismatched or
 * malformed one comes back as nullopt instead of being converted.
 */
#include "store/columns.hpp"

#include "store/numbers.hpp"
#include "text/utf8.hpp"

#include <cmath>

namespace zelvo {

std::optional<std::string_view> text_in_row(Statement const& row, int column)
{
    if (column < 0)
        return std::nullopt;
    auto value = row.column(column);
    if (value.type() != ColumnType::Text)
        return std::nullopt;
    auto text = value.text();
    if (!is_valid_utf8(text))
        return std::nullopt;
    return text;
}

std::optional<std::string> read_text(Statement const& row, int column)
{
    // The copy lets the result outlive the row, unlike the view it is made from.
    if (auto text = text_in_row(row, column))
        return std::string(*text);
    return std::nullopt;
}

std::optional<int64_t> read_integer(Statement const& row, int column)
{
    if (column < 0)
        return std::nullopt;
    auto value = row.column(column);
    switch (value.type()) {
    case ColumnType::Integer:
        return value.int64();
    case ColumnType::Float: {
        double number = value.real();
        // NaN and the infinities have no integer to round to; 2.5 becomes 3 and -2.5 becomes -3.
        if (!std::isfinite(number))
            return std::nullopt;
        return saturating_int64(std::round(number));
    }
    default:
        return std::nullopt;
    }
}

} // namespace zelvo
