#include "mail/html_tokens.hpp"

#include "text/utf8.hpp"
#include "text/white_space.hpp"

#include <algorithm>
#include <array>
#include <limits>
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
    // Bytes from the "<" to the name, and of the name.
    std::size_t name_begin = 0;
    std::size_t name_size = 0;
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
    tag.name_begin = pos;
    while (pos < window.size() && pos - tag.name_begin < max_name_length && is_name_character(window[pos]))
        ++pos;
    tag.name_size = pos - tag.name_begin;
    return tag;
}

bool is_skipped_element(std::string_view name)
{
    return std::ranges::any_of(skipped_elements, [name](std::string_view skipped) {
        return name.size() == skipped.size()
            && std::ranges::equal(name, skipped, [](char a, char b) { return ascii_lower(a) == b; });
    });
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

static_assert(sizeof(HtmlToken) == 16);

std::string HtmlToken::name() const
{
    std::string lowered;
    if (kind != Kind::tag)
        return lowered;
    lowered.reserve(name_size);
    for (char c : std::string_view(begin - name_size, name_size))
        lowered += ascii_lower(c);
    return lowered;
}

namespace {

// Calls `add` with each token in document order.
template<typename Add> void scan(std::string_view html, Add&& add)
{
    auto add_text = [&](std::size_t begin, std::size_t end) {
        if (end > begin)
            add(HtmlToken { .begin = html.data() + begin,
                .size = static_cast<std::uint32_t>(end - begin),
                .kind = HtmlToken::Kind::text,
                .closing = false,
                .name_size = 0 });
    };
    // Text stands together across a "<" that starts no tag: one run, not three.
    std::size_t text_begin = 0;
    std::size_t pos = 0;
    while (pos < html.size()) {
        std::size_t const open = html.find('<', pos);
        if (open == std::string_view::npos) {
            pos = html.size();
            break;
        }
        std::string_view const rest = html.substr(open);
        std::optional<TagStart> tag;
        if (!rest.starts_with("<!--") && !(rest.size() > 1 && (rest[1] == '!' || rest[1] == '?'))) {
            tag = read_tag_start(window_at(html, open, tag_window));
            if (!tag) {
                pos = open + 1;
                continue;
            }
        }
        add_text(text_begin, open);
        if (!tag) {
            std::size_t const close
                = rest.starts_with("<!--") ? html.find("-->", open + 4) : html.find('>', open);
            if (close == std::string_view::npos)
                return;
            pos = text_begin = close + (rest.starts_with("<!--") ? 3 : 1);
            continue;
        }
        std::size_t const close = html.find('>', open);
        if (close == std::string_view::npos)
            return;
        std::string_view const name = html.substr(open + tag->name_begin, tag->name_size);
        if (!tag->closing && is_skipped_element(name)) {
            std::string lowered(name);
            for (char& c : lowered)
                c = ascii_lower(c);
            std::size_t const end_tag = find_end_tag(html, lowered, close);
            if (end_tag == std::string_view::npos)
                return;
            std::size_t const end_close = html.find('>', end_tag);
            if (end_close == std::string_view::npos)
                return;
            pos = text_begin = end_close + 1;
            continue;
        }
        std::size_t const attributes_begin = open + tag->name_begin + tag->name_size;
        add(HtmlToken { .begin = html.data() + attributes_begin,
            .size = static_cast<std::uint32_t>(close - attributes_begin),
            .kind = HtmlToken::Kind::tag,
            .closing = tag->closing,
            .name_size = static_cast<std::uint8_t>(tag->name_size) });
        pos = text_begin = close + 1;
    }
    add_text(text_begin, pos);
}

} // namespace

std::vector<HtmlToken> tokenize_html(std::string_view input)
{
    std::string_view const html = input.substr(0, std::numeric_limits<std::uint32_t>::max());
    // Counted first, then made: the list takes exactly what it needs, where a
    // growing one would hold up to three times that while it moves.
    std::size_t count = 0;
    scan(html, [&count](HtmlToken const&) { ++count; });
    std::vector<HtmlToken> tokens;
    tokens.reserve(count);
    scan(html, [&tokens](HtmlToken const& token) { tokens.push_back(token); });
    return tokens;
}

} // namespace zelvo
