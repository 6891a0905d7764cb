#include "mail/html_tokens.hpp"

#include "text/utf8.hpp"
#include "text/white_space.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace zelvo {

namespace {

constexpr std::size_t tag_window = 40;
constexpr std::size_t max_name_length = 31;

constexpr std::array<std::string_view, 5> skipped_elements = { "head", "style", "title", "script", "xml" };

bool is_ascii_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_name_character(char c)
{
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == ':';
}

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// At most `window` bytes from `at`, shortened so that no character is cut.
std::string_view window_at(std::string_view html, std::size_t at, std::size_t window)
{
    std::size_t end = std::min(html.size(), at + window);
    for (int step = 0;
         step < 3 && end > at && end < html.size() && (static_cast<unsigned char>(html[end]) & 0xC0) == 0x80;
         ++step)
        --end;
    return html.substr(at, end - at);
}

struct TagStart {
    bool closing = false;
    std::string name;
    // Bytes from the "<" to the end of the name.
    std::size_t length = 0;
};

// The fixed shape "<", optionally "/" and white space, then a letter and up to
// 30 letters, digits or colons, read directly rather than by an expression:
// it is tried at every "<" of a mail, which made it the tokenizer's main cost.
// No white space may follow the "<" itself: "a < b and c > d" is a comparison
// in running text, not a tag named b.
std::optional<TagStart> read_tag_start(std::string_view window)
{
    TagStart tag;
    std::size_t pos = 1;
    if (pos < window.size() && window[pos] == '/') {
        tag.closing = true;
        ++pos;
        while (pos < window.size()) {
            std::size_t next = pos;
            if (!is_white_space(next_code_point(window, next)))
                break;
            pos = next;
        }
    }
    if (pos >= window.size() || !is_ascii_letter(window[pos]))
        return std::nullopt;
    std::size_t const name_start = pos;
    while (pos < window.size() && pos - name_start < max_name_length && is_name_character(window[pos]))
        tag.name += ascii_lower(window[pos++]);
    tag.length = pos;
    return tag;
}

// The first "</name" at or after `from`, the name in any letter case.
std::size_t find_end_tag(std::string_view html, std::string_view name, std::size_t from)
{
    for (std::size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 1)) {
        if (html.size() - at - 2 < name.size())
            return std::string_view::npos;
        bool same = true;
        for (std::size_t i = 0; same && i < name.size(); ++i)
            same = ascii_lower(html[at + 2 + i]) == name[i];
        if (same)
            return at;
    }
    return std::string_view::npos;
}

} // namespace

std::vector<HtmlToken> tokenize_html(std::string_view html)
{
    std::vector<HtmlToken> tokens;
    // Each "<" gives at most a text run before it and one token of its own;
    // reserving once spares the copies of a growing list, most of the work.
    tokens.reserve(2 * static_cast<std::size_t>(std::ranges::count(html, '<')) + 1);
    auto add_text = [&](std::size_t begin, std::size_t end) {
        if (end > begin)
            tokens.push_back(HtmlToken { .kind = HtmlToken::Kind::text,
                .text = html.substr(begin, end - begin),
                .name = {},
                .attributes = {},
                .closing = false });
    };
    std::size_t pos = 0;
    while (pos < html.size()) {
        std::size_t const open = html.find('<', pos);
        if (open == std::string_view::npos) {
            add_text(pos, html.size());
            break;
        }
        add_text(pos, open);
        std::string_view const rest = html.substr(open);
        if (rest.starts_with("<!--")) {
            std::size_t const close = html.find("-->", open + 4);
            if (close == std::string_view::npos)
                break;
            pos = close + 3;
            continue;
        }
        if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?')) {
            std::size_t const close = html.find('>', open);
            if (close == std::string_view::npos)
                break;
            pos = close + 1;
            continue;
        }
        auto tag = read_tag_start(window_at(html, open, tag_window));
        if (!tag) {
            add_text(open, open + 1);
            pos = open + 1;
            continue;
        }
        std::size_t const close = html.find('>', open);
        if (close == std::string_view::npos)
            break;
        if (!tag->closing && std::ranges::find(skipped_elements, tag->name) != skipped_elements.end()) {
            std::size_t const end_tag = find_end_tag(html, tag->name, close);
            if (end_tag == std::string_view::npos)
                break;
            std::size_t const end_close = html.find('>', end_tag);
            if (end_close == std::string_view::npos)
                break;
            pos = end_close + 1;
            continue;
        }
        std::size_t const attributes_begin = open + tag->length;
        tokens.push_back(HtmlToken { .kind = HtmlToken::Kind::tag,
            .text = {},
            .name = std::move(tag->name),
            .attributes = html.substr(attributes_begin, close - attributes_begin),
            .closing = tag->closing });
        pos = close + 1;
    }
    return tokens;
}

} // namespace zelvo
