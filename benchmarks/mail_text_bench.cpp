// The mail text filters on their largest inputs (a 400,000-byte HTML mail, a
// 20,000-character text) and at 1, 4 and 16 times a size, ordinary and
// adversarial, so that the growth can be read off: linear means the time per
// byte stays flat. Each reports `bare_commits` per call; the HTML ones also
// `per_100KB`, bare commits per 100 KB of input, and `peak_x_input`, the most
// heap one call holds at once as a multiple of the input's size (aim: 8 at the
// most, for every shape).

#include "bare_commit.hpp"
#include "mail/html_text.hpp"
#include "mail/html_tokens.hpp"
#include "mail/rule_parser.hpp"
#include "peak_heap.hpp"
#include "text/body_cleaner.hpp"
#include "text/machine_mail.hpp"
#include "text/secret_redactor.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <string>

namespace zelvo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t html_unit = 25'000;
constexpr int64_t text_unit = 1'250;

// Repeats `piece` until the text has `size` bytes.
std::string filled(std::string_view piece, int64_t size)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(size) + piece.size());
    while (static_cast<int64_t>(out.size()) < size)
        out += piece;
    out.resize(static_cast<std::size_t>(size));
    return out;
}

// The weekly Deliverables mail as a mail client writes it: head and styles,
// conditional comments, a wide table with entities and inline markup.
std::string deliverables_html(int64_t size)
{
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Deliverables</title>"
                       "<style>td { font-family: Calibri; } .x { color: #333 }</style></head><body>"
                       "<!--[if mso]><table><tr><td><![endif]--><p>Hi all,</p><table class=\"MsoTable\">";
    std::string const row
        = "<tr style=\"height:15pt\"><td width=\"120\" valign=\"top\"><p class=\"MsoNormal\">"
          "<span lang=\"EN-GB\">Q3&nbsp;report &amp; budget</span></p></td>"
          "<td><p>Anna Berg<br/>Finance&nbsp;&ndash;&nbsp;Berlin</p></td>"
          "<td><div>Due Fri&#44; 12 July<o:p></o:p></div></td><td>&#x2714; on track</td></tr>\n";
    while (static_cast<int64_t>(html.size()) + 30 < size)
        html += row;
    html += "</table></body></html>";
    html.resize(static_cast<std::size_t>(size), ' ');
    return html;
}

// Shapes of HTML by kind: 0 the ordinary mail; 1 to 3 slow shapes; 4 to 7 the
// shapes that give the most tokens for their bytes.
constexpr int html_kinds = 8;

std::string const& html_input(int kind, int64_t size)
{
    static std::string text;
    switch (kind) {
    case 0:
        text = deliverables_html(size);
        break;
    case 1: // a "<" that starts no tag, thousands of times
        text = filled("a <1 b < c < ", size);
        break;
    case 2: // one character throughout
        text = std::string(static_cast<std::size_t>(size), 'x');
        break;
    case 3: // tags that open and never close: the list ends at the first
        text = filled("<td class=", size);
        break;
    case 4: // every byte a "<"
        text = std::string(static_cast<std::size_t>(size), '<');
        break;
    case 5: // the shortest tag, over and over
        text = filled("<p>", size);
        break;
    case 6: { // deep nesting: elements opened inside one another, then closed
        std::size_t const depth = static_cast<std::size_t>(size) / 11;
        text = filled("<div>", static_cast<int64_t>(depth * 5)) + "x"
            + filled("</div>", static_cast<int64_t>(depth * 6));
        text.resize(static_cast<std::size_t>(size), ' ');
        break;
    }
    default: // text and the shortest tag by turns: two tokens for every four bytes
        text = filled("x<b>", size);
        break;
    }
    return text;
}

template<typename Operation> void time_calls(benchmark::State& state, Operation&& operation)
{
    double seconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(operation());
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    bench::report_bare_commits(state, seconds);
}

template<typename Operation>
void measure(benchmark::State& state, std::string const& input, Operation&& operation)
{
    time_calls(state, [&] { return operation(input); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
    state.counters["per_100KB"]
        = state.counters["bare_commits"] / (static_cast<double>(input.size()) / 100'000.0);
}

// Also the most heap one call holds at once, as a multiple of the input's size.
template<typename Operation>
void measure_with_peak(benchmark::State& state, std::string const& input, Operation&& operation)
{
    std::size_t const peak = bench::peak_heap_of([&] { benchmark::DoNotOptimize(operation(input)); });
    measure(state, input, operation);
    state.counters["peak_x_input"] = static_cast<double>(peak) / static_cast<double>(input.size());
}

// Every kind of input (the ordinary one first), each at 1, 4 and 16 units.
template<int64_t unit, int kinds> void each_kind(benchmark::internal::Benchmark* b)
{
    for (int kind = 0; kind < kinds; ++kind)
        for (int64_t times : { 1, 4, 16 })
            b->Args({ kind, unit * times });
}

void BM_TokenizeHtml(benchmark::State& state)
{
    measure_with_peak(state, html_input(static_cast<int>(state.range(0)), state.range(1)),
        [](std::string const& html) { return tokenize_html(html).size(); });
}
BENCHMARK(BM_TokenizeHtml)
    ->Apply(each_kind<html_unit, html_kinds>)
    ->ArgNames({ "kind", "bytes" })
    ->Unit(benchmark::kMicrosecond);

// The whole reading of an HTML mail as the table reader does it: the tokens,
// each cell's text gathered with a line break at br, li, div and p, and every
// cell turned into lines.
std::size_t read_html_mail(std::string const& html)
{
    std::size_t lines = 0;
    std::string cell;
    for (auto const& token : tokenize_html(html)) {
        if (token.kind == HtmlToken::Kind::text) {
            cell += token.text();
            continue;
        }
        std::string const name = token.name();
        if (name == "br" || name == "li" || name == "div" || name == "p") {
            cell += '\n';
        } else if (token.closing && (name == "td" || name == "th")) {
            lines += html_to_text(cell).size();
            cell.clear();
        }
    }
    return lines;
}

void BM_ReadHtmlMail(benchmark::State& state)
{
    measure_with_peak(state, html_input(static_cast<int>(state.range(0)), state.range(1)), read_html_mail);
}
BENCHMARK(BM_ReadHtmlMail)
    ->Apply(each_kind<html_unit, html_kinds>)
    ->ArgNames({ "kind", "bytes" })
    ->Unit(benchmark::kMicrosecond);

std::string const& cell_input(int kind, int64_t size)
{
    static std::string text;
    if (kind == 0)
        text = filled(
            "Q3&nbsp;report &amp; budget &ndash; due Fri&#44; 12&#x2F;07\n  Anna  Berg &hearts; ", size);
    else if (kind == 1) // ampersands and references that never end
        text = filled("&&#12345&#x1F&amp", size);
    else
        text = std::string(static_cast<std::size_t>(size), ' ');
    return text;
}

void BM_HtmlToText(benchmark::State& state)
{
    measure(state, cell_input(static_cast<int>(state.range(0)), state.range(1)),
        [](std::string const& text) { return html_to_text(text).size(); });
}
BENCHMARK(BM_HtmlToText)
    ->ArgsProduct({ { 0, 1, 2 }, { text_unit, 4 * text_unit, 16 * text_unit } })
    ->ArgNames({ "kind", "bytes" })
    ->Unit(benchmark::kMicrosecond);

std::string const mail_text
    = "Hi Anna,\n\nthe deploy for PROJ-1234 is on 2024-07-12 at 10:00. Login: "
      "https://deploy:S3cr3t@ci.example.com/job and the PIN 4821; total EUR 12,450.00.\n"
      "Token xoxb-2210583745-4457382910-aB3dE5fG7hJ9kL1mN3 and the code is 7781.\n"
      "Call +49 30 1234 5678 if the password-protected file fails.\n\n";

std::string const& text_input(int kind, int64_t size)
{
    static std::string text;
    switch (kind) {
    case 0:
        text = filled(mail_text, size);
        break;
    case 1: // one character throughout: one long run for the entropy test
        text = std::string(static_cast<std::size_t>(size), 'x');
        break;
    case 2: // credential words without values
        text = filled("password pin code is token secret bearer ", size);
        break;
    default: // replies quoted inside replies
        text = filled("> > > > > > > > On Mon, Tom wrote:\nFrom: Tom\nok\n", size);
        break;
    }
    return text;
}

void BM_RedactSecrets(benchmark::State& state)
{
    measure(state, text_input(static_cast<int>(state.range(0)), state.range(1)),
        [](std::string const& text) { return redact_secrets(text).size(); });
}
BENCHMARK(BM_RedactSecrets)
    ->Apply(each_kind<text_unit, 4>)
    ->ArgNames({ "kind", "chars" })
    ->Unit(benchmark::kMicrosecond);

void BM_CleanMailBody(benchmark::State& state)
{
    measure(state, text_input(static_cast<int>(state.range(0)), state.range(1)),
        [](std::string const& text) { return clean_mail_body(text, 1500).size(); });
}
BENCHMARK(BM_CleanMailBody)
    ->Apply(each_kind<text_unit, 4>)
    ->ArgNames({ "kind", "chars" })
    ->Unit(benchmark::kMicrosecond);

void BM_ClassifyMachineMail(benchmark::State& state)
{
    nlohmann::json const mail = { { "from", "anna.berg@example.com" }, { "messageClass", "IPM.Note" },
        { "autoSubmitted", "no" }, { "subject", "RE: Security review of the payment service code" } };
    time_calls(state, [&] { return classify_machine_mail(mail); });
}
BENCHMARK(BM_ClassifyMachineMail);

void BM_ParseRule(benchmark::State& state)
{
    // Cut to 200 characters after folding, so only the folding grows with the input.
    measure(state, filled("from a a is is top ", state.range(0)),
        [](std::string const& text) { return parse_rule(text)->kind.size(); });
}
BENCHMARK(BM_ParseRule)->Arg(text_unit)->Arg(4 * text_unit)->Arg(16 * text_unit);

} // namespace
} // namespace zelvo
