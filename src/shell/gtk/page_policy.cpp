/*
 * Chooses the policy text for a response by a small scan of the HTML rather than a full parse.
 * response_policy decides by type whether to look into the body; page_policy then asks
 * meta_policy, which goes from one meta tag to the next and lets read_attributes take each apart.
 * Whatever yields no policy ends at the fallback. Names are compared without regard to case, and
 * views into the input become strings only when a name or value is kept.
 */
#include "shell/gtk/page_policy.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

namespace zelvo::shell::gtk {

namespace {

char lower(char c)
{
    // std::tolower is undefined for negative values, which a plain char above 0x7f can have, hence
    // the cast.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Returns an index into the whole text, not one counted from `from`. A start past the end is
// clamped, so it finds nothing instead of forming an invalid iterator.
std::size_t ifind(std::string_view text, std::string_view needle, std::size_t from)
{
    auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())),
        text.end(), needle.begin(), needle.end(), [](char x, char y) { return lower(x) == lower(y); });
    return found == text.end() ? std::string_view::npos : static_cast<std::size_t>(found - text.begin());
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The few character references a policy can hold; anything else stays as written.
std::string decode_references(std::string_view value)
{
    static constexpr std::pair<std::string_view, char> references[] = {
        { "&amp;", '&' },
        { "&quot;", '"' },
        { "&apos;", '\'' },
        { "&#39;", '\'' },
        { "&#x27;", '\'' },
        { "&lt;", '<' },
        { "&gt;", '>' },
    };
    // One pass from left to right that never reads its own output: "&amp;lt;" becomes "&lt;" and
    // is not decoded further to "<".
    std::string out;
    for (std::size_t i = 0; i < value.size();) {
        bool replaced = false;
        if (value[i] == '&') {
            for (auto const& [name, c] : references) {
                // Near the end substr gives fewer characters than the name has, and the comparison
                // then fails by size.
                if (iequals(value.substr(i, name.size()), name)) {
                    out += c;
                    i += name.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += value[i++];
    }
    return out;
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Reads the attributes of one tag from just after its name; `end` is set past the '>'.
Attributes read_attributes(std::string_view html, std::size_t pos, std::size_t& end)
{
    Attributes attributes;
    while (pos < html.size()) {
        // A slash between attributes counts as space, so "<meta ... />" ends like a tag without
        // it.
        while (pos < html.size() && (is_space(html[pos]) || html[pos] == '/'))
            ++pos;
        if (pos >= html.size() || html[pos] == '>')
            break;
        std::size_t name_start = pos;
        while (pos < html.size() && !is_space(html[pos]) && html[pos] != '=' && html[pos] != '>'
            && html[pos] != '/')
            ++pos;
        std::string name(html.substr(name_start, pos - name_start));
        while (pos < html.size() && is_space(html[pos]))
            ++pos;
        // Stays empty for an attribute without "=", which is still recorded under its name.
        std::string value;
        if (pos < html.size() && html[pos] == '=') {
            ++pos;
            while (pos < html.size() && is_space(html[pos]))
                ++pos;
            if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
                char quote = html[pos++];
                std::size_t close = html.find(quote, pos);
                // A quote that is never closed takes the rest of the text as its value.
                if (close == std::string_view::npos)
                    close = html.size();
                // Decoded only after the closing quote has been found, so a &quot; inside the
                // value does not end it.
                value = decode_references(html.substr(pos, close - pos));
                pos = std::min(close + 1, html.size());
            } else {
                std::size_t value_start = pos;
                // An unquoted value ends at space or '>' only; a slash belongs to it, as in
                // content=a/b.
                while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>')
                    ++pos;
                value = decode_references(html.substr(value_start, pos - value_start));
            }
        }
        // The name is empty when a stray "=" starts an attribute. Its value is read and dropped,
        // which still moves the position on, so the loop ends.
        if (!name.empty())
            attributes.emplace_back(std::move(name), std::move(value));
    }
    // Steps over the '>' but never past the text when the tag was cut off.
    end = std::min(pos + 1, html.size());
    return attributes;
}

std::optional<std::string> meta_policy(std::string_view html)
{
    std::size_t body = ifind(html, "<body", 0);
    std::size_t head_end = ifind(html, "</head", 0);
    // A search without a hit gives npos, the largest value, so the minimum ignores it; with
    // neither tag present the whole text is searched.
    std::size_t limit = std::min({ body, head_end, html.size() });
    for (std::size_t pos = ifind(html, "<meta", 0); pos < limit; pos = ifind(html, "<meta", pos)) {
        std::size_t after_name = pos + 5;
        // The character after "<meta", five long, must end the name; otherwise "<metadata" would
        // be taken for a meta element.
        if (after_name < html.size() && !is_space(html[after_name]) && html[after_name] != '/'
            && html[after_name] != '>') {
            pos = after_name;
            continue;
        }
        std::size_t end = after_name;
        Attributes attributes = read_attributes(html, after_name, end);
        std::optional<std::string> equiv;
        std::optional<std::string> content;
        for (auto const& [name, value] : attributes) {
            // The first of two attributes with the same name counts, as HTML has it.
            if (!equiv && iequals(name, "http-equiv"))
                equiv = value;
            else if (!content && iequals(name, "content"))
                content = value;
        }
        // Both attributes are needed, in either order; a meta element with only one of them is
        // passed over and the search goes on.
        if (equiv && content && iequals(*equiv, "content-security-policy"))
            return content;
        // `end` lies past the tag's name at least, so each round moves forward, and text inside
        // attribute values is not searched for tags.
        pos = end;
    }
    return std::nullopt;
}

} // namespace

std::string page_policy(std::string_view html)
{
    if (auto policy = meta_policy(html))
        return *policy;
    return std::string(fallback_page_policy);
}

std::string response_policy(std::string_view mime, std::string_view body)
{
    // Only the first nine characters are compared, so "text/html; charset=utf-8" counts as HTML
    // too. A shorter type is compared whole and does not match.
    std::string policy
        = iequals(mime.substr(0, 9), "text/html") ? page_policy(body) : std::string(fallback_page_policy);
    // A header value holds no line breaks or other controls.
    for (char& c : policy)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    // Each control became one space, so a policy written over several lines in the page keeps its
    // words apart in the header.
    return policy;
}

} // namespace zelvo::shell::gtk
