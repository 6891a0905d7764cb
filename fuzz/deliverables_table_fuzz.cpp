// The Deliverables mail's tables: any HTML gives grids whose cells lie inside
// their rows, in column order, never more cells than the HTML could hold;
// the column below a header is lines that are valid UTF-8 and never repeat.

#include "fuzz_check.hpp"
#include "mail/deliverables_tables.hpp"
#include "text/utf8.hpp"

#include <cstdint>
#include <set>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view const html = zelvo::fuzz::as_text(data, size);
    auto const grids = zelvo::extract_tables(html);
    std::size_t cells = 0;
    for (auto const& grid : grids) {
        for (auto const& row : grid) {
            std::size_t next = 0;
            for (auto const& cell : row.cells) {
                FUZZ_CHECK(cell.column >= next && cell.column < row.width);
                FUZZ_CHECK(!cell.text.empty());
                next = cell.column + 1;
                ++cells;
            }
        }
    }
    // A cell needs an opening tag of at least four bytes.
    FUZZ_CHECK(cells <= html.size() / 4 + 1);
    for (std::string_view header : { "Robin", "a" }) {
        auto column = zelvo::find_column(grids, header);
        if (!column)
            continue;
        std::set<std::vector<std::string>> seen;
        for (auto const& lines : *column) {
            FUZZ_CHECK(!lines.empty());
            FUZZ_CHECK(seen.insert(lines).second);
            for (auto const& line : lines)
                FUZZ_CHECK(zelvo::is_valid_utf8(line));
        }
    }
    return 0;
}
