// The Deliverables table reader on 400,000-byte mails: an ordinary table and
// crafted ones whose spans would make a dense grid of hundreds of millions of
// positions. Each reports `bare_commits` per call and `peak_x_input`, the most
// heap one call holds at once as a multiple of the mail's size (aim: at most
// 32, every shape; a dense grid of the worst shape would be thousands).

#include "bare_commit.hpp"
#include "mail/deliverables_tables.hpp"
#include "peak_heap.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <fmt/format.h>
#include <string>

namespace zelvo {
namespace {

constexpr std::size_t mail_size = 400'000;

std::string repeated(std::string head, std::string_view piece)
{
    while (head.size() + piece.size() < mail_size)
        head += piece;
    return head;
}

std::string deliverables_html(int kind)
{
    switch (kind) {
    case 1: // one row of wide, tall cells, then rows they carry far to the right
        return repeated(
            repeated("<table><tr>", "<td colspan=50 rowspan=50>w</td>").substr(0, 200'000) + "</tr>",
            "<tr><td colspan=50 rowspan=50>x</td></tr>");
    case 2: // the smallest cells with the largest spans
        return repeated("<table>", "<tr><td colspan=50 rowspan=50>x");
    case 3: // empty cells only
        return repeated("<table><tr>", "<td>");
    case 4: // the smallest cells with text
        return repeated("<table><tr>", "<td>x");
    default: // an ordinary weekly table: names across, a few lines per cell
        return repeated("<table><tr><th>Dana</th><th>Robin</th><th>Lee</th></tr>",
            "<tr><td>Report<br>draft</td><td>Slides for the review<br>with numbers</td><td>Budget</td></tr>");
    }
}

void BM_DeliverablesTable(benchmark::State& state)
{
    std::string const html = deliverables_html(static_cast<int>(state.range(0)));
    auto read = [&] { return find_column(extract_tables(html), "Robin").has_value(); };
    std::size_t const peak = bench::peak_heap_of([&] { benchmark::DoNotOptimize(read()); });
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(read());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    bench::report_bare_commits(state, seconds);
    state.counters["peak_x_input"] = static_cast<double>(peak) / static_cast<double>(html.size());
}

BENCHMARK(BM_DeliverablesTable)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zelvo
