#pragma once

// The full-screen helper's line protocol: each line it prints is its whole
// current report.
//
//   (no words, or a first word other than "fullscreen")   no full-screen window
//   fullscreen                                            one, wherever the bird is
//   fullscreen all                                        the same
//   fullscreen <left> <top> <right> <bottom>              one over that rectangle
//
// Words are runs between Unicode white space. After "fullscreen", words that
// are not signed 32-bit decimals are skipped; unless exactly four are, the
// report has no rectangle.

#include "bird/fullscreen_report.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// `line` is one line without its line end, valid UTF-8.
FullscreenReport parse_fullscreen_line(std::string_view line);

// Whether `next` changes what `last` said: another kind, or another rectangle.
bool report_changed(FullscreenReport const& last, FullscreenReport const& next);

// Longest line the helper may print; a longer one makes its output unreadable.
inline constexpr std::size_t fullscreen_line_limit = 8192;

// Cuts the helper's output, as it is read, into reports. Only the newest whole
// line of a read counts: the lines before it were already out of date.
class FullscreenLineReader {
public:
    // One read's bytes. False once the output is unreadable (a line that is not
    // UTF-8 or longer than the limit), which ends the helper's run; nothing
    // more is read then.
    bool feed(std::string_view bytes);
    // The report of the newest whole line that came with the last feed.
    std::optional<FullscreenReport> const& newest() const { return m_newest; }
    // Whether any whole line has been read.
    bool printed() const { return m_printed; }

private:
    std::string m_pending;
    std::optional<FullscreenReport> m_newest;
    bool m_printed { false };
    bool m_unreadable { false };
};

} // namespace zelvo
