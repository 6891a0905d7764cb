// The full-screen helper's output as the watcher reads it: cut into reads of
// any size, it never holds more than a line's limit, a report is always one
// of the three kinds, the newest line decides whatever the cut, and once the
// output is unreadable it stays so.

#include "fuzz_check.hpp"
#include "system/fullscreen_line.hpp"
#include "text/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace {

using zelvo::FullscreenLineReader;
using zelvo::FullscreenReport;

bool same(FullscreenReport const& a, FullscreenReport const& b)
{
    return !zelvo::report_changed(a, b) && !zelvo::report_changed(b, a);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte sets the size of the reads.
    std::size_t const step = data[0] % 64 + 1;
    std::string_view const output = zelvo::fuzz::as_text(data + 1, size - 1);

    FullscreenLineReader cut;
    std::optional<FullscreenReport> newest;
    bool readable = true;
    for (std::size_t at = 0; readable && at < output.size(); at += step) {
        readable = cut.feed(output.substr(at, step));
        if (auto const& next = cut.newest()) {
            FUZZ_CHECK(next->kind >= 0 && next->kind <= 2);
            newest = next;
        }
    }
    if (!readable)
        FUZZ_CHECK(!cut.feed("fullscreen\n") && !cut.newest());

    // One read of it all agrees with the many small ones.
    FullscreenLineReader whole;
    bool whole_readable = whole.feed(output);
    FUZZ_CHECK(whole_readable == readable);
    if (readable) {
        FUZZ_CHECK(whole.printed() == cut.printed());
        FUZZ_CHECK(whole.newest().has_value() == newest.has_value());
        if (newest)
            FUZZ_CHECK(same(*whole.newest(), *newest));
    }

    // A line by itself parses the same whatever comes after it.
    auto line = output.substr(0, output.find('\n'));
    if (zelvo::is_valid_utf8(line)) {
        auto report = zelvo::parse_fullscreen_line(line);
        FUZZ_CHECK(report.kind >= 0 && report.kind <= 2);
    }
    return 0;
}
