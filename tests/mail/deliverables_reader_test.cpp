// The weekly Deliverables mail: its tables laid out as grids, the user's
// column found, and the preview, notes and error the reading gives.

#include "mail/deliverables_reader.hpp"
#include "mail/deliverables_tables.hpp"
#include "mail_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <random>

namespace zelvo::testing {
namespace {

using nlohmann::json;
using Lines = std::vector<std::vector<std::string>>;

// The grid as dense rows, for comparing small tables.
std::vector<std::vector<std::string>> dense(Grid const& grid)
{
    // The grid stores cells sparsely, so the loop runs to the row's width and not over its cells;
    // a position without a cell comes out as an empty string. Rows keep their own widths.
    std::vector<std::vector<std::string>> rows;
    for (auto const& row : grid) {
        std::vector<std::string> out;
        for (std::size_t column = 0; column < row.width; ++column)
            out.emplace_back(row.at(column));
        rows.push_back(out);
    }
    return rows;
}

// Nullopt means that no table has the header, while an empty list means that the header was found
// with nothing below it.
std::optional<Lines> column_of(std::string const& html, std::string const& header = "Robin")
{
    return find_column(extract_tables(html), header);
}

TEST(DeliverablesTables, SpansLeaveEmptyPositionsAndShortRowsStayShort)
{
    // "a" holds column 0 for two rows and "b" takes columns 1 and 2. In the second row column 0 is
    // therefore empty and "c" lands in column 1. The third row has one cell and is not padded to
    // the width of the others.
    auto grids = extract_tables("<table><tr><td rowspan=2>a</td><td colspan=2>b</td></tr>"
                                "<tr><td>c</td></tr><tr><td>d</td></tr></table>");
    ASSERT_EQ(grids.size(), 1u);
    EXPECT_EQ(
        dense(grids[0]), (std::vector<std::vector<std::string>> { { "a", "b", "" }, { "", "c" }, { "d" } }));
}

TEST(DeliverablesTables, NestedTablesFollowTheOrderOfTheirOpeningTags)
{
    // The outer table opens first and so comes first, although the inner one closes before it. The
    // inner text does not leak into the outer cell, the stray cell outside a table is dropped, and
    // the table cut off by the end of the input is still returned.
    auto grids = extract_tables(
        "<p>out</p><table><tr><td>outer<table><tr><td>inner</td></tr></table> after</td></tr></table>"
        "<td>stray</td><table><tr><td>unclosed");
    ASSERT_EQ(grids.size(), 3u);
    EXPECT_EQ(dense(grids[0]), (std::vector<std::vector<std::string>> { { "outer after" } }));
    EXPECT_EQ(dense(grids[1]), (std::vector<std::vector<std::string>> { { "inner" } }));
    EXPECT_EQ(dense(grids[2]), (std::vector<std::vector<std::string>> { { "unclosed" } }));
}

// `colspan` is the value expected back, not the one written in the attributes.
struct SpanCase {
    char const* name;
    char const* attributes;
    uint32_t colspan;
};

class SpanValue : public ::testing::TestWithParam<SpanCase> { };

TEST_P(SpanValue, IsOneToFifty)
{
    EXPECT_EQ(span_attribute(GetParam().attributes, "colspan"), GetParam().colspan);
}

// Missing, zero and non-numeric values become 1, and large ones stop at 50. The name is also
// matched at the end of a longer one, so data-colspan=4 gives 4.
INSTANTIATE_TEST_SUITE_P(DeliverablesTables, SpanValue,
    ::testing::Values(SpanCase { "Absent", " class=x", 1 }, SpanCase { "Zero", " colspan=0", 1 },
        SpanCase { "Three", " colspan=\"3\"", 3 }, SpanCase { "AboveFifty", " colspan=99", 50 },
        SpanCase { "SpacedSingleQuoted", " COLSPAN = '7'", 7 },
        SpanCase { "FourDigits", " colspan=1234", 50 }, SpanCase { "InsideLongerName", " data-colspan=4", 4 },
        SpanCase { "NotDigits", " colspan=x2", 1 }),
    [](auto const& info) { return std::string(info.param.name); });

struct ColumnCase {
    char const* name;
    std::string html;
    std::optional<Lines> found;
};

// Leaves its table open so that a case can append rows; "Robin" is in column 1. It must stay
// defined above column_cases, which is built from it during static initialisation, in order of
// definition.
std::string const header_row = "<table><tr><th>Dana</th><th>Robin</th></tr>";

// A header must match the whole cell, case included, once white space is trimmed, and the first
// table that has it wins. In RowspanKeepsColumns "Tall" still holds column 1 in the second row,
// which pushes "right" to column 2 and out of the result. In RepeatedLinesOnce the second "a b" is
// dropped but "a<br>b" stays, since two lines differ from one; empty cells and rows too short for
// the column add nothing.
std::vector<ColumnCase> const column_cases {
    { "BoldWithSpaces", "<table><tr><td> <b>Robin</b> </td></tr><tr><td>Plan</td></tr></table>",
        Lines { { "Plan" } } },
    { "NoBreakSpaceReference", "<table><tr><td>Robin&nbsp;</td></tr><tr><td>Plan</td></tr></table>",
        Lines { { "Plan" } } },
    { "FurtherWord", "<table><tr><td>Robin Smith</td></tr><tr><td>Plan</td></tr></table>", std::nullopt },
    { "OtherCase", "<table><tr><td>ROBIN</td></tr><tr><td>Plan</td></tr></table>", std::nullopt },
    { "TwoLines", "<table><tr><td>Robin<br>x</td></tr><tr><td>Plan</td></tr></table>", std::nullopt },
    { "NoTable", "<p>Robin</p>", std::nullopt },
    { "Empty", "", std::nullopt },
    { "FirstTableOnly",
        header_row + "<tr><td>x</td><td>One</td></tr></table>" + header_row
            + "<tr><td>x</td><td>Two</td></tr></table>",
        Lines { { "One" } } },
    { "NestedHeader",
        "<table><tr><td>" + header_row + "<tr><td>x</td><td>Inner</td></tr></table></td></tr></table>",
        Lines { { "Inner" } } },
    { "RowspanKeepsColumns",
        header_row + "<tr><td>x</td><td rowspan=2>Tall</td></tr><tr><td>y</td><td>right</td></tr></table>",
        Lines { { "Tall" } } },
    { "RepeatedLinesOnce",
        header_row
            + "<tr><td></td><td>a b</td></tr><tr><td></td><td>a b</td></tr><tr><td></td><td>a<br>b</td></tr>"
            + "<tr><td></td><td></td></tr><tr><td>short</td></tr></table>",
        Lines { { "a b" }, { "a", "b" } } },
    { "TitleAndSubLine", header_row + "<tr><td></td><td>Slides<br>for the review</td></tr></table>",
        Lines { { "Slides", "for the review" } } },
};

class UserColumn : public ::testing::TestWithParam<ColumnCase> { };

TEST_P(UserColumn, IsFoundBelowItsHeader)
{
    EXPECT_EQ(column_of(GetParam().html), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(DeliverablesTables, UserColumn, ::testing::ValuesIn(column_cases),
    [](auto const& info) { return std::string(info.param.name); });

TEST(DeliverablesTables, OnlyTheFirst400000BytesAreRead)
{
    std::string html = header_row;
    // Numbering makes each row's text different, so none is dropped as a repeat and the count can
    // be compared exactly.
    int rows = 0;
    while (html.size() < 399'900)
        html += fmt::format("<tr><td></td><td>Row {}</td></tr>", rows++);
    // A two-byte character across the cut: the cut moves before it.
    html.resize(399'999, ' ');
    // The character takes bytes 399'999 and 400'000 counted from zero, so only its first half lies
    // within the limit. The row after it must not appear in the result.
    html += "\xC3\xA9<tr><td></td><td>After the cut</td></tr></table>";
    auto found = column_of(html);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), static_cast<std::size_t>(rows));
    EXPECT_EQ(found->back(), std::vector<std::string> { fmt::format("Row {}", rows - 1) });
}

// A crafted mail of 400 KB whose spans would make a dense grid of hundreds of
// millions of positions: it is read at once, with the Part's result.
TEST(DeliverablesTables, HugeSpansCostNothingInTheGrid)
{
    std::string html = "<table><tr>";
    // 7'000 cells of 50 columns cover 350'000 columns, so the header cell that follows sits in
    // column 350'000 and the row is 350'001 wide.
    for (int i = 0; i < 7'000; ++i)
        html += "<td colspan=50 rowspan=50>w</td>";
    html += "<td>Robin</td></tr>";
    while (html.size() < 399'900)
        html += "<tr><td colspan=50 rowspan=50>x</td></tr>";
    html += "</table>";
    auto grids = extract_tables(html);
    ASSERT_EQ(grids.size(), 1u);
    std::size_t cells = 0;
    for (auto const& row : grids[0])
        cells += row.cells.size();
    // The limit is about 20'000 cells for the whole input, whereas one stored cell per position
    // would already need 350'001 for the first row.
    EXPECT_LT(cells, html.size() / 20);
    EXPECT_EQ(grids[0][0].width, 350'001u);
    // The first row's spans carry the next row's cell to the header's column.
    EXPECT_EQ(find_column(grids, "Robin"), Lines { { "x" } });
}

// The layout as the rule reads, one position at a time, to check the sparse one against.
std::vector<std::vector<std::string>> dense_layout(std::vector<std::vector<TableCell>> const& rows)
{
    std::vector<std::vector<std::string>> grid;
    // For each column, the number of further rows that a rowspan from above still covers.
    std::vector<uint32_t> carry;
    for (auto const& row : rows) {
        std::vector<std::string> out;
        std::size_t column = 0;
        auto put = [&](std::size_t at, std::string const& text) {
            // The row grows only as far as the position written, so it ends at its last cell or
            // covered column.
            if (out.size() <= at)
                out.resize(at + 1);
            out[at] = text;
        };
        for (auto const& cell : row) {
            // A cell starts at the first column not covered from above. Each covered column passed
            // gets an empty position and uses up one row of its span.
            while (column < carry.size() && carry[column] > 0) {
                --carry[column];
                put(column++, "");
            }
            // Only the cell's start is checked against the spans from above; its further columns
            // may run over covered ones. The text goes into the first position and the rest stay
            // empty.
            for (uint32_t i = 0; i < cell.colspan; ++i) {
                put(column + i, i == 0 ? cell.text : "");
                if (cell.rowspan > 1) {
                    if (carry.size() <= column + i)
                        carry.resize(column + i + 1);
                    // This row is already served, so rowspan=3 leaves 2 rows to cover.
                    carry[column + i] = cell.rowspan - 1;
                }
            }
            column += cell.colspan;
        }
        // Spans to the right of the last cell still cover this row, so it can be wider than its
        // own cells. Without this step their counts would not go down and they would reach too
        // far.
        for (; column < carry.size(); ++column) {
            if (carry[column] > 0) {
                --carry[column];
                put(column, "");
            }
        }
        grid.push_back(out);
    }
    return grid;
}

TEST(DeliverablesTables, TheSparseLayoutMatchesTheRuleOnRandomTables)
{
    // The fixed seed gives the same 300 tables on each run, so a failure can be repeated.
    std::mt19937 random(24);
    for (int table = 0; table < 300; ++table) {
        std::vector<std::vector<TableCell>> rows(1 + random() % 12);
        std::string html = "<table>";
        for (auto& row : rows) {
            html += "<tr>";
            row.resize(1 + random() % 6);
            for (auto& cell : row) {
                cell.colspan = 1 + random() % 4;
                cell.rowspan = 1 + random() % 4;
                // About a quarter of the cells are empty, which must still take up their positions
                // just as filled ones do.
                cell.text = random() % 4 == 0 ? "" : "c" + std::to_string(random() % 1000);
                html += fmt::format(
                    "<td colspan={} rowspan={}>{}</td>", cell.colspan, cell.rowspan, cell.text);
            }
            html += "</tr>";
        }
        auto grids = extract_tables(html + "</table>");
        ASSERT_EQ(grids.size(), 1u);
        ASSERT_EQ(dense(grids[0]), dense_layout(rows)) << html;
    }
}

class DeliverablesMail : public ::testing::Test {
protected:
    std::expected<FetchOutcome, std::string> read(json answer)
    {
        return read_deliverables_mail(*f.pipeline, answer);
    }

    json answer_with(json mail) { return { { "ok", true }, { "deliverables", std::move(mail) } }; }

    MailFixture f;
};

TEST_F(DeliverablesMail, NoMailIsANote)
{
    // A missing key, a null and an answer that is not even an object all give the note and no
    // error.
    for (json answer : { json { { "ok", true } }, json { { "deliverables", nullptr } }, json::array() }) {
        auto outcome = read(answer);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->note, "No Deliverables email in the last 10 days");
        EXPECT_FALSE(outcome->deliverables);
    }
}

TEST_F(DeliverablesMail, TheTableBecomesThePreview)
{
    ::setenv("TZ", "UTC", 1);
    // The time has a space instead of "T" and a fraction of a second. With TZ set to UTC, the day
    // in the note does not depend on the machine.
    auto outcome = read(answer_with({ { "id", "<d1>" }, { "subject", "Deliverables week 10" },
        { "from", "pmo@acme.example" }, { "receivedAt", "2024-03-04 09:30:00.250Z" },
        { "html",
            header_row
                + "<tr><td>x</td><td>Report<br>draft<br>final</td></tr><tr><td>y</td><td>Slides</td></tr></"
                  "table>" } }));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->note, "Latest: 4 Mar, 2 items");
    ASSERT_TRUE(outcome->deliverables);
    // 09:30:00.250 UTC becomes 1'709'544'600'250 ms. The first line of a cell is the item and its
    // further lines go to the second list at the same index, so "Slides" has an empty entry there.
    DeliverablesReading const expected { "<d1>", "Deliverables week 10", "pmo@acme.example",
        1'709'544'600'250, { "Report", "Slides" }, { { "draft", "final" }, {} } };
    EXPECT_EQ(*outcome->deliverables, expected);
    EXPECT_TRUE(outcome->items.empty());
}

TEST_F(DeliverablesMail, ASeenMailIsNotReadAgain)
{
    ::setenv("TZ", "UTC", 1);
    f.seen_deliverables = { "<d1>" };
    // The mail has no html at all, yet there is no column error: a seen id is settled before the
    // table is looked at.
    auto outcome = read(answer_with({ { "id", "<d1>" }, { "receivedAt", "2024-03-04T09:30:00Z" } }));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->note, "Latest: 4 Mar, already reviewed");
    EXPECT_FALSE(outcome->deliverables);
}

TEST_F(DeliverablesMail, AMissingTimeIsTheTimeOfReadingAndAnEmptyColumnCountsNone)
{
    ::setenv("TZ", "UTC", 1);
    // The header is there but no rows follow, which is a valid reading with 0 items. The missing
    // time is replaced by the fixture's clock.
    auto outcome = read(answer_with({ { "id", "<d2>" }, { "html", header_row + "</table>" } }));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->note, "Latest: 7 Mar, 0 items");
    ASSERT_TRUE(outcome->deliverables);
    EXPECT_EQ(outcome->deliverables->received_at, MailFixture::start_ms);
    EXPECT_TRUE(outcome->deliverables->items.empty());
}

TEST_F(DeliverablesMail, NoHeaderCellIsTheColumnError)
{
    // Without a header cell the reading fails, unlike the empty column above, which succeeds.
    EXPECT_EQ(read(answer_with({ { "id", "<d3>" }, { "html", "" } })),
        std::unexpected(std::string("No \"Robin\" column in the newest Deliverables email")));
}

} // namespace
} // namespace zelvo::testing
