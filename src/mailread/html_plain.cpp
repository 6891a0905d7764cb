/*
 * Turns an HTML body into readable text and gathers web links from HTML and plain bodies. The text
 * path is one forward scan that copies characters, decodes references and drops markup, leaving
 * rough line breaks and blanks that tidy_lines cleans up at the end. The link path does not use
 * that scan: it runs regular expressions over the raw HTML for href values, then over the plain
 * body for bare addresses, and both feed add_link, which trims, drops duplicates and keeps to the
 * limit.
 */
#include "mailread/html_plain.hpp"

#include "mailread/mail_text.hpp"
#include "text/plain_text.hpp"
#include "text/regex.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

namespace zelvo::mailread {

namespace {

// Names stand in lower case because html_plain_text lowers a tag's name before it looks here; an
// entry with capitals would not match.
constexpr std::array<std::string_view, 4> skipped_elements = { "script", "style", "head", "title" };
constexpr std::array<std::string_view, 17> line_elements = { "br", "p", "div", "li", "tr", "table",
    "blockquote", "hr", "ul", "ol", "h1", "h2", "h3", "h4", "h5", "h6", "pre" };

char lower_ascii_letter(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_ascii_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where `needle` (lower case) next stands in `text` at or after `from`, in any ASCII case.
std::size_t find_ascii_case_blind(std::string_view text, std::string_view needle, std::size_t from)
{
    // Clamping the start keeps substr from throwing when `from` lies past the end.
    auto found = std::ranges::search(text.substr(std::min(from, text.size())), needle,
        [](char a, char b) { return lower_ascii_letter(a) == b; });
    return found.empty() ? std::string_view::npos : static_cast<std::size_t>(found.begin() - text.begin());
}

// A character reference at `pos` ("&..."), decoded, with its length; none for a lone "&".
std::optional<std::pair<char32_t, std::size_t>> reference_at(std::string_view html, std::size_t pos)
{
    auto const end = html.find(';', pos);
    // The limit keeps a lone "&" from pairing with a far-off ";". The longest decimal code point,
    // "&#1114111;", has its ";" at distance 9 and still fits.
    if (end == std::string_view::npos || end - pos > 10)
        return std::nullopt;
    std::string_view const body = html.substr(pos + 1, end - pos - 1);
    std::size_t const length = end - pos + 1;
    if (body.size() > 1 && body[0] == '#') {
        bool const hex = body[1] == 'x' || body[1] == 'X';
        std::string_view const digits = body.substr(hex ? 2 : 1);
        uint32_t value = 0;
        auto [last, error]
            = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
        // The digits must fill the rest of the body, so "&#x;" and "&#12a;" are no references and
        // stay in the text as written.
        if (digits.empty() || error != std::errc {} || last != digits.data() + digits.size())
            return std::nullopt;
        // Zero, surrogates and values past the last code point still consume the reference, and
        // one replacement character stands in for them.
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            value = replacement_character;
        return std::pair { static_cast<char32_t>(value), length };
    }
    constexpr std::array<std::pair<std::string_view, char32_t>, 6> named = { { { "amp", U'&' },
        { "lt", U'<' }, { "gt", U'>' }, { "quot", U'"' }, { "apos", U'\'' }, { "nbsp", U' ' } } };
    for (auto const& [name, character] : named) {
        if (body == name)
            return std::pair { character, length };
    }
    return std::nullopt;
}

// Decoded output is not read again, so "&amp;lt;" becomes "&lt;" and not "<".
std::string decode_references(std::string_view text)
{
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        if (text[pos] == '&') {
            if (auto reference = reference_at(text, pos)) {
                append_utf8(out, reference->first);
                pos += reference->second;
                continue;
            }
        }
        out += text[pos++];
    }
    return out;
}

// Blanks folded in each line, blank lines at most one in a row, none at either end.
std::string tidy_lines(std::string_view text)
{
    std::string out;
    bool gap = false;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        auto const end = std::min(text.find('\n', pos), text.size());
        std::string const line = fold_white_space(text.substr(pos, end - pos));
        if (line.empty()) {
            // The gap is noted here but written before the next line that has text, so blank lines
            // at the end vanish, and those at the start do not count. "\na\n\n\nb\n" gives
            // "a\n\nb".
            gap = !out.empty();
        } else {
            if (!out.empty())
                out += gap ? "\n\n" : "\n";
            out += line;
            gap = false;
        }
        pos = end + 1;
    }
    return out;
}

void add_link(std::vector<std::string>& links, std::string link, std::size_t most)
{
    // Trimming comes before the duplicate check, so an address met once with a full stop after it
    // and once without is kept once.
    while (!link.empty() && std::string_view(".,;:!?)]}'\"").find(link.back()) != std::string_view::npos)
        link.pop_back();
    if (links.size() < most && std::ranges::find(links, link) == links.end())
        links.push_back(std::move(link));
}

} // namespace

std::string html_plain_text(std::string_view html)
{
    std::string text;
    std::size_t pos = 0;
    while (pos < html.size()) {
        char const c = html[pos];
        if (c == '&') {
            if (auto reference = reference_at(html, pos)) {
                append_utf8(text, reference->first);
                pos += reference->second;
                continue;
            }
        }
        if (c != '<') {
            text += c;
            ++pos;
            continue;
        }
        if (html.substr(pos, 4) == "<!--") {
            auto const end = html.find("-->", pos + 4);
            pos = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        std::size_t name_start = pos + 1;
        bool const closing = name_start < html.size() && html[name_start] == '/';
        name_start += closing;
        // A "<" opens markup when a letter, "!" or "?" follows, with or without a "/" between; in
        // "a < b" or "<3" it is kept as text.
        bool const markup = name_start < html.size()
            && (is_ascii_letter(html[name_start]) || html[name_start] == '!' || html[name_start] == '?');
        if (!markup) {
            text += c;
            ++pos;
            continue;
        }
        auto const tag_end = html.find('>', name_start);
        // A tag cut off by the end of the input drops what is left; the text so far stands.
        if (tag_end == std::string_view::npos)
            break;
        // Letters, then digits, so "h1" is read whole and "br/" stops at "br". For "<!DOCTYPE" the
        // name is empty, matches no list, and the tag just disappears.
        std::size_t name_end = name_start;
        while (name_end < tag_end && is_ascii_letter(html[name_end]))
            ++name_end;
        while (name_end < tag_end && html[name_end] >= '0' && html[name_end] <= '9')
            ++name_end;
        std::string name;
        for (char n : html.substr(name_start, name_end - name_start))
            name += lower_ascii_letter(n);
        pos = tag_end + 1;
        // Jumping straight to the closing tag keeps a script's "a<b" from being read as a tag.
        // Without a closing tag the rest of the input is dropped.
        if (!closing && std::ranges::find(skipped_elements, name) != skipped_elements.end()) {
            auto const end = find_ascii_case_blind(html, "</" + name, pos);
            if (end == std::string_view::npos)
                break;
            auto const after = html.find('>', end);
            pos = after == std::string_view::npos ? html.size() : after + 1;
            continue;
        }
        // Opening and closing tags both add a break: "<p>a</p><p>b</p>" yields "\na\n\nb\n", which
        // is tidied to "a\n\nb", while "a<br>b" gives a single break.
        if (std::ranges::find(line_elements, name) != line_elements.end())
            text += '\n';
        else if (name == "td" || name == "th")
            text += ' ';
    }
    return tidy_lines(valid_utf8(text));
}

std::vector<std::string> mail_links(std::string_view html, std::string_view plain, std::size_t most)
{
    // Groups 1, 2 and 3 hold a double-quoted, a single-quoted and an unquoted value; one of them
    // takes part in a match.
    static Regex const href(R"re((?i)\bhref\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>"']+)))re");
    static Regex const bare(R"re((?i)\bhttps?://[^\s<>"']+)re");
    static Regex const web(R"re((?i)^\s*https?://)re");
    std::vector<std::string> links;
    std::string const html_text = valid_utf8(html);
    for (std::size_t from = 0; links.size() < most;) {
        auto found = href.find(html_text, from);
        // A search the engine cannot finish ends the list; the links so far stand.
        if (!found || !*found)
            break;
        auto const& match = *found;
        // A match holds at least "href=", so the start moves forward each round and the loop ends.
        from = match->end();
        std::string_view const value = match->has(1) ? match->group(1)
            : match->has(2)                          ? match->group(2)
                                                     : match->group(3);
        // An href is attribute text, so "a=1&amp;b=2" must become "a=1&b=2". The http test follows
        // decoding and trimming, and leaves out mailto, cid and in-page targets.
        std::string const decoded = decode_references(value);
        std::string link(trim_white_space(decoded));
        if (web.search(link).value_or(false))
            add_link(links, std::move(link), most);
    }
    std::string const plain_text = valid_utf8(plain);
    for (std::size_t from = 0; links.size() < most;) {
        auto found = bare.find(plain_text, from);
        if (!found || !*found)
            break;
        auto const& match = *found;
        from = match->end();
        add_link(links, std::string(match->whole()), most);
    }
    return links;
}

} // namespace zelvo::mailread
