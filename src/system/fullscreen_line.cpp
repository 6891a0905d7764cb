/*
 * Turns the helper's raw output into full-screen reports. FullscreenLineReader::feed collects
 * bytes across reads, checks the whole lines and parses the newest; parse_fullscreen_line splits
 * it into words and reads the edges, and report_changed tells whether a report says anything new.
 * An unfinished line waits in m_pending for the next feed. Once a feed has returned false, the
 * later ones do too.
 */
#include "system/fullscreen_line.hpp"

#include "text/utf8.hpp"
#include "text/white_space.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zelvo {

namespace {

// The words are views into `line` and must not outlive its bytes. next_code_point moves `pos` on,
// while `at` keeps where the code point began, which is where a word starts or ends.
std::vector<std::string_view> words_of(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t word_start = std::string_view::npos;
    for (std::size_t pos = 0; pos < line.size();) {
        std::size_t at = pos;
        bool blank = is_white_space(next_code_point(line, pos));
        if (blank && word_start != std::string_view::npos) {
            words.push_back(line.substr(word_start, at - word_start));
            word_start = std::string_view::npos;
        } else if (!blank && word_start == std::string_view::npos) {
            word_start = at;
        }
    }
    if (word_start != std::string_view::npos)
        words.push_back(line.substr(word_start));
    return words;
}

// An optional "+" or "-" and decimal digits only, within 32 bits.
std::optional<int32_t> edge(std::string_view word)
{
    bool negative = !word.empty() && word.front() == '-';
    if (!word.empty() && (word.front() == '+' || word.front() == '-'))
        word.remove_prefix(1);
    if (word.empty() || !std::ranges::all_of(word, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int64_t magnitude = 0;
    for (char c : word) {
        magnitude = magnitude * 10 + (c - '0');
        // Checked at each digit, so a long run of digits cannot overflow. One past INT32_MAX is
        // let through for "-2147483648"; a plain "2147483648" is turned away below.
        if (magnitude > int64_t { INT32_MAX } + 1)
            return std::nullopt;
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

} // namespace

FullscreenReport parse_fullscreen_line(std::string_view line)
{
    auto words = words_of(line);
    if (words.empty() || words.front() != "fullscreen")
        return { .kind = 0 };
    // "all" wins even when four edges follow it.
    if (words.size() >= 2 && words[1] == "all")
        return { .kind = 1 };
    std::vector<int32_t> edges;
    for (auto word : std::span(words).subspan(1))
        if (auto number = edge(word))
            edges.push_back(*number);
    if (edges.size() != 4)
        return { .kind = 1 };
    return { .kind = 2, .left = edges[0], .top = edges[1], .right = edges[2], .bottom = edges[3] };
}

bool FullscreenLineReader::feed(std::string_view bytes)
{
    m_newest.reset();
    if (m_unreadable)
        return false;
    m_pending.append(bytes);
    auto last_end = m_pending.rfind('\n');
    if (last_end != std::string::npos) {
        std::string_view lines(m_pending.data(), last_end);
        std::string_view newest;
        // The `<=` lets an empty last line through: when the read ends in two line feeds, the
        // newest line is the empty one, which reports no window.
        for (std::size_t start = 0; start <= lines.size();) {
            auto end = std::min(lines.find('\n', start), lines.size());
            auto line = lines.substr(start, end - start);
            // Only whole lines are checked for UTF-8, since a read can end in the middle of a code
            // point.
            if (line.size() > fullscreen_line_limit || !is_valid_utf8(line)) {
                m_unreadable = true;
                return false;
            }
            newest = line;
            start = end + 1;
        }
        if (newest.ends_with('\r'))
            newest.remove_suffix(1);
        // Parsed before the erase below, which would invalidate the view.
        m_newest = parse_fullscreen_line(newest);
        m_printed = true;
        m_pending.erase(0, last_end + 1);
    }
    // What is left is a line without its end. A report set above stays available even when this
    // returns false.
    if (m_pending.size() > fullscreen_line_limit) {
        m_unreadable = true;
        return false;
    }
    return true;
}

bool report_changed(FullscreenReport const& last, FullscreenReport const& next)
{
    if (last.kind != next.kind)
        return true;
    return next.kind == 2
        && (last.left != next.left || last.top != next.top || last.right != next.right
            || last.bottom != next.bottom);
}

} // namespace zelvo
