/*
 * Reduces a mail body to its newest part in a fixed order: line ends are unified, everything from
 * the first line that starts quoted history is dropped, then everything from a closing or
 * signature near the end, and last the spacing is folded and the length cut. The lines are views
 * into one local string, which must stay unchanged until they are joined again.
 */
#include "text/body_cleaner.hpp"

#include "text/plain_text.hpp"
#include "text/regex.hpp"
#include "text/utf8.hpp"

#include <vector>

namespace zelvo {

namespace {

struct CleanerExpressions {
    Regex original_message { R"((?i)^-{2,}\s*original message\s*-{2,}$)" };
    Regex underscores { R"(^_{10,}$)" };
    Regex attribution { R"((?i)^on\s.{0,200}\swrote:$)" };
    Regex from_header { R"((?i)^from:\s)" };
    Regex sent_header { R"((?i)^(sent|date):\s)" };
    Regex sign_off {
        R"((?i)^((best|kind|warm|many)\s+regards|regards|best|cheers|br|sincerely|yours sincerely)[,.!]?$)"
    };
    Regex signature_start {
        R"((?i)^(--\s*|sent from my \w+.*|get outlook for \w+.*|this (e-?mail|message) (and any|is confidential|may contain|contains).*|confidentiality notice.*|disclaimer.*)$)"
    };
    Regex blanks { R"([ \t]+)" };
    Regex blank_lines { R"(\n{3,})" };
};

CleanerExpressions const& cleaner_expressions()
{
    // Compiled once, on the first call, and shared by later ones.
    static CleanerExpressions const compiled;
    return compiled;
}

constexpr std::size_t header_lookahead = 4;
constexpr std::size_t sign_off_window = 8;
constexpr std::size_t signature_window = 15;

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t const end = text.find('\n', start);
        if (end == std::string_view::npos) {
            // Text that ends in a line feed yields an empty last line, and empty text yields one
            // empty line.
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// A marker test the expression engine cannot finish counts as a marker: the
// cleaner keeps only the lines it could check.
bool marks(Regex const& marker, std::string_view line)
{
    return marker.search(line).value_or(true);
}

bool starts_history(std::vector<std::string_view> const& lines, std::size_t index)
{
    auto const& e = cleaner_expressions();
    std::string_view const line = trim_white_space(lines[index]);
    if (marks(e.original_message, line) || marks(e.underscores, line) || line.starts_with('>')
        || marks(e.attribution, line))
        return true;
    // "From:" may also open an ordinary sentence, so it counts only with a sent or date header
    // within the next four lines.
    if (!marks(e.from_header, line))
        return false;
    for (std::size_t next = index + 1; next < lines.size() && next <= index + header_lookahead; ++next) {
        if (marks(e.sent_header, trim_white_space(lines[next])))
            return true;
    }
    return false;
}

std::size_t character_count(std::string_view text)
{
    std::size_t count = 0;
    for_each_code_point(text, [&](char32_t) {
        ++count;
        return true;
    });
    return count;
}

} // namespace

std::string clean_mail_body(std::string_view body, std::size_t limit)
{
    auto const& e = cleaner_expressions();
    std::string text;
    {
        // The cut comes first, so it bounds the work of all the expressions below.
        std::string const cut = first_characters(body, cleaner_input_limit);
        text.reserve(cut.size());
        for (std::size_t i = 0; i < cut.size(); ++i) {
            if (cut[i] != '\r') {
                text += cut[i];
                continue;
            }
            // A lone carriage return and a pair both become one line feed: "a\r\nb\rc" gives
            // "a\nb\nc".
            text += '\n';
            if (i + 1 < cut.size() && cut[i + 1] == '\n')
                ++i;
        }
    }

    std::vector<std::string_view> lines = split_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (starts_history(lines, i)) {
            lines.resize(i);
            break;
        }
    }
    std::size_t const kept = lines.size();
    // Starts at 1, so a body whose first line looks like a closing is not emptied.
    for (std::size_t i = 1; i < kept; ++i) {
        std::string_view const line = trim_white_space(lines[i]);
        // With 20 lines kept, sign-offs are tested from index 12 and signatures from index 5.
        // Adding to the index avoids an unsigned subtraction that would wrap on short mails.
        if ((i + sign_off_window >= kept && marks(e.sign_off, line))
            || (i + signature_window >= kept && marks(e.signature_start, line))) {
            lines.resize(i);
            break;
        }
    }

    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            joined += '\n';
        // Spacing the engine could not finish tidying stays as written.
        joined += trim_white_space(rest_as_written(e.blanks.replace_all_with(lines[i], " "), lines[i]));
    }
    // Runs after the lines are trimmed, since lines of blanks have become empty by then and join
    // the run of line feeds.
    std::string const folded = rest_as_written(e.blank_lines.replace_all_with(joined, "\n\n"), joined);
    std::string result(trim_white_space(folded));

    if (character_count(result) <= limit)
        return result;
    // The start holds no white space already, so this trims only the end.
    std::string shortened(trim_white_space(first_characters(result, limit)));
    shortened += " ...";
    return shortened;
}

} // namespace zelvo
