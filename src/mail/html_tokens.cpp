#include "mail/html_tokens.hpp"

#include "text/regex.hpp"

#include <algorithm>
#include <array>

namespace zelvo {

namespace {

// No white space between "<" and the name: "a < b and c > d" is a comparison
// in running text, not a tag named b.
Regex const& tag_start()
{
    static Regex const expression(R"(^<(/\s*)?([a-zA-Z][a-zA-Z0-9:]{0,30}))");
    return expression;
}

constexpr std::size_t tag_window = 40;

constexpr std::array<std::string_view, 5> skipped_elements = { "head", "style", "title", "script", "xml" };

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](char c) { return ascii_lower(c); });
    return out;
}

// At most `window` bytes from `at`, shortened so that no character is cut.
std::string_view window_at(std::string_view html, std::size_t at, std::size_t window)
{
    std::size_t end = std::min(html.size(), at + window);
    for (int step = 0; step < 3 && end > at && end < html.size()
         && (static_cast<unsigned char>(html[end]) & 0xC0) == 0x80;
         ++step)
        --end;
    return html.substr(at, end - at);
}

} // namespace

std::vector<HtmlToken> tokenize_html(std::string_view html)
{
    std::vector<HtmlToken> tokens;
    std::string lowered;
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
        auto match = tag_start().find(window_at(html, open, tag_window));
        if (!match) {
            add_text(open, open + 1);
            pos = open + 1;
            continue;
        }
        std::size_t const close = html.find('>', open);
        if (close == std::string_view::npos)
            break;
        std::string name = ascii_lower(match->group(2));
        bool const closing = match->has(1);
        if (!closing && std::ranges::find(skipped_elements, name) != skipped_elements.end()) {
            // The lower-case copy is made once, on the first skipped element.
            if (lowered.empty())
                lowered = ascii_lower(html);
            std::size_t const end_tag = lowered.find("</" + name, close);
            if (end_tag == std::string::npos)
                break;
            std::size_t const end_close = html.find('>', end_tag);
            if (end_close == std::string_view::npos)
                break;
            pos = end_close + 1;
            continue;
        }
        std::size_t const attributes_begin = open + match->end();
        tokens.push_back(HtmlToken { .kind = HtmlToken::Kind::tag,
            .text = {},
            .name = std::move(name),
            .attributes = html.substr(attributes_begin, close - attributes_begin),
            .closing = closing });
        pos = close + 1;
    }
    return tokens;
}

} // namespace zelvo
