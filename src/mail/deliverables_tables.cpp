#include "mail/deliverables_tables.hpp"

#include "mail/html_text.hpp"
#include "mail/html_tokens.hpp"
#include "text/regex.hpp"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>
#include <map>
#include <set>

namespace zelvo {

namespace {

constexpr std::size_t html_limit = 400'000;
constexpr uint32_t span_limit = 50;

Regex const& white_space_runs()
{
    static Regex const compiled { R"(\s+)" };
    return compiled;
}

// The first `limit` bytes, moved back to the start of a character they would split.
std::string_view cut_html(std::string_view html)
{
    if (html.size() <= html_limit)
        return html;
    std::size_t end = html_limit;
    while (end > 0 && (static_cast<unsigned char>(html[end]) & 0xC0) == 0x80)
        --end;
    return html.substr(0, end);
}

// The rows still covered by a rowspan from above, per column, kept as runs of
// columns [start, end) with one count: a row's walk then costs one step per
// run rather than per column, and a wide span costs one entry.
class Carry {
public:
    // The next run at or after `column`, split so that it starts there when `column` is inside it.
    std::map<std::size_t, std::pair<std::size_t, uint32_t>>::iterator from(std::size_t column)
    {
        split_at(column);
        return m_runs.lower_bound(column);
    }

    // Step a: walks the carried columns that follow on from `column`,
    // lowering each by one; answers the first column not carried.
    std::size_t pass(std::size_t column, std::size_t& width)
    {
        auto run = from(column);
        while (run != m_runs.end() && run->first == column) {
            auto const end = run->second.first;
            width = std::max(width, end);
            column = end;
            if (--run->second.second == 0)
                run = m_runs.erase(run);
            else
                ++run;
        }
        return column;
    }

    // A cell spanning more than one row covers [column, end) for count more rows.
    void cover(std::size_t column, std::size_t end, uint32_t count)
    {
        split_at(column);
        split_at(end);
        m_runs.erase(m_runs.lower_bound(column), m_runs.lower_bound(end));
        m_runs.emplace(column, std::pair { end, count });
    }

    // After a row's last cell: every carried column from `column` on is lowered
    // by one and belongs to the row.
    void finish_row(std::size_t column, std::size_t& width)
    {
        for (auto run = from(column); run != m_runs.end();) {
            width = std::max(width, run->second.first);
            if (--run->second.second == 0)
                run = m_runs.erase(run);
            else
                ++run;
        }
    }

private:
    void split_at(std::size_t column)
    {
        auto after = m_runs.upper_bound(column);
        if (after == m_runs.begin())
            return;
        auto run = std::prev(after);
        auto const [end, count] = run->second;
        if (run->first < column && column < end) {
            run->second.first = column;
            m_runs.emplace(column, std::pair { end, count });
        }
    }

    std::map<std::size_t, std::pair<std::size_t, uint32_t>> m_runs;
};

Grid lay_out(HtmlTable table)
{
    Grid grid;
    grid.reserve(table.rows.size());
    Carry carry;
    for (auto& row : table.rows) {
        GridRow out;
        out.cells.reserve(row.size());
        std::size_t column = 0;
        for (auto& cell : row) {
            column = carry.pass(column, out.width);
            std::size_t const end = column + cell.colspan;
            // An empty cell reads like a spanned position: only its width counts.
            if (!cell.text.empty())
                out.cells.push_back({ column, std::move(cell.text) });
            out.width = std::max(out.width, end);
            if (cell.rowspan > 1)
                carry.cover(column, end, cell.rowspan - 1);
            column = end;
        }
        carry.finish_row(column, out.width);
        std::vector<TableCell>().swap(row);
        grid.push_back(std::move(out));
    }
    return grid;
}

void close_open_cell(HtmlTable& table)
{
    if (!table.open_cell)
        return;
    if (!table.open_row)
        table.open_row.emplace();
    table.open_row->push_back(std::move(*table.open_cell));
    table.open_cell.reset();
}

} // namespace

std::string_view GridRow::at(std::size_t column) const
{
    auto found = std::lower_bound(cells.begin(), cells.end(), column,
        [](GridCell const& cell, std::size_t wanted) { return cell.column < wanted; });
    if (found == cells.end() || found->column != column)
        return {};
    return found->text;
}

void push_table_cell(HtmlTable& table)
{
    close_open_cell(table);
    if (table.open_row) {
        if (!table.open_row->empty())
            table.rows.push_back(std::move(*table.open_row));
        table.open_row.reset();
    }
}

uint32_t span_attribute(std::string_view attributes, std::string_view name)
{
    // The two names every cell asks for are compiled once: compiling for each
    // of a crafted mail's hundred thousand cells would take seconds.
    auto build = [](std::string_view name) {
        return Regex::compile(fmt::format(R"((?i){}\s*=\s*["']?(\d{{1,3}}))", name));
    };
    static auto const colspan = build("colspan");
    static auto const rowspan = build("rowspan");
    std::optional<std::expected<Regex, std::string>> other;
    auto const* expression = name == "colspan" ? &colspan
        : name == "rowspan"                    ? &rowspan
                                               : &other.emplace(build(name));
    if (!*expression)
        return 1;
    auto match = (*expression)->find(attributes);
    if (!match || !*match)
        return 1;
    auto digits = (*match)->group(1);
    uint32_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value == 0)
        return 1;
    return std::min(value, span_limit);
}

namespace {

// The tables in the order of their opening tags; the tokens go when it returns.
std::vector<HtmlTable> build_tables(std::string_view html)
{
    auto const tokens = tokenize_html(cut_html(html));
    std::vector<HtmlTable> tables;
    std::vector<std::size_t> open;
    for (auto const& token : tokens) {
        if (token.kind == HtmlToken::Kind::text) {
            if (!open.empty() && tables[open.back()].open_cell) {
                auto text = token.text();
                tables[open.back()].open_cell->text
                    += rest_as_written(white_space_runs().replace_all_with(text, " "), text);
            }
            continue;
        }
        std::string const name = token.name();
        if (name == "table") {
            if (!token.closing) {
                tables.emplace_back();
                open.push_back(tables.size() - 1);
            } else if (!open.empty()) {
                push_table_cell(tables[open.back()]);
                open.pop_back();
            }
            continue;
        }
        if (open.empty())
            continue;
        HtmlTable& table = tables[open.back()];
        if (name == "tr") {
            push_table_cell(table);
            if (!token.closing)
                table.open_row.emplace();
        } else if (name == "td" || name == "th") {
            close_open_cell(table);
            if (!token.closing) {
                auto const attributes = token.attributes();
                table.open_cell = TableCell { {}, span_attribute(attributes, "colspan"),
                    span_attribute(attributes, "rowspan") };
            }
        } else if (name == "br" || name == "li" || name == "div" || name == "p") {
            if (table.open_cell)
                table.open_cell->text += '\n';
        }
    }
    for (auto index = open.rbegin(); index != open.rend(); ++index)
        push_table_cell(tables[*index]);
    return tables;
}

} // namespace

std::vector<Grid> extract_tables(std::string_view html)
{
    auto tables = build_tables(html);
    std::vector<Grid> grids;
    grids.reserve(tables.size());
    for (auto& table : tables)
        grids.push_back(lay_out(std::move(table)));
    return grids;
}

std::optional<std::vector<std::vector<std::string>>> find_column(
    std::vector<Grid> const& grids, std::string_view header)
{
    for (auto const& grid : grids) {
        for (std::size_t row = 0; row < grid.size(); ++row) {
            for (auto const& cell : grid[row].cells) {
                auto lines = html_to_text(cell.text);
                if (lines.size() != 1 || lines.front() != header)
                    continue;
                std::vector<std::vector<std::string>> found;
                std::set<std::vector<std::string>> seen;
                for (std::size_t below = row + 1; below < grid.size(); ++below) {
                    if (grid[below].width <= cell.column)
                        continue;
                    auto cell_lines = html_to_text(grid[below].at(cell.column));
                    if (cell_lines.empty() || !seen.insert(cell_lines).second)
                        continue;
                    found.push_back(std::move(cell_lines));
                }
                return found;
            }
        }
    }
    return std::nullopt;
}

} // namespace zelvo
