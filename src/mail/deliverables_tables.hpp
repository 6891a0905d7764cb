#pragma once

// The tables of an HTML mail laid out as grids, and the cells below one
// header: how the weekly Deliverables mail's table is read.
//
// A grid is kept sparse: a row holds only the cells with text that start in
// it, at their columns, and its width; every other position of the row (a
// spanned column, an empty cell) reads as the empty text. Spans reach 50 columns and 50
// rows, so a dense grid of a crafted 400 KB mail would take gigabytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

struct TableCell {
    std::string text; // as collected, with a line feed where a line-break tag stood
    uint32_t colspan { 1 }; // 1 to 50
    uint32_t rowspan { 1 }; // 1 to 50
};

// One table while it is built. Only rows with a cell are kept.
struct HtmlTable {
    std::vector<std::vector<TableCell>> rows;
    std::optional<std::vector<TableCell>> open_row;
    std::optional<TableCell> open_cell;
};

struct GridCell {
    std::size_t column { 0 };
    std::string text;
};

struct GridRow {
    std::size_t width { 0 }; // positions at and beyond it are not in the row
    std::vector<GridCell> cells; // by column, ascending

    // The text at a column: the cell's there, else empty (also beyond the width).
    std::string_view at(std::size_t column) const;
};

using Grid = std::vector<GridRow>;

// One grid per table, in the order of the tables' opening tags (an enclosing
// table before those nested in it), from the first 400000 bytes of `html`
// (cut at a character boundary).
std::vector<Grid> extract_tables(std::string_view html);

// Closes the table's open cell into its open row, and the open row into the table.
void push_table_cell(HtmlTable& table);

// The span named `name` ("colspan", "rowspan") in a tag's attribute text:
// 1 to 50; 1 when absent, unreadable or 0.
uint32_t span_attribute(std::string_view attributes, std::string_view name);

// Below the first cell whose text is exactly the one line `header`: each later
// row's cell at that column as its lines, rows without lines and repeated line
// lists skipped. None when no cell holds the header.
std::optional<std::vector<std::vector<std::string>>> find_column(
    std::vector<Grid> const& grids, std::string_view header);

} // namespace zelvo
