/*
 * Parses and prints version numbers. The parser works from the back: it cuts off the build after
 * the first "+", then the pre-release after the first "-", and reads what is left as exactly three
 * numbers. A part that breaks the rules makes the whole result absent, so no half-filled version
 * is handed out. The printer joins the parts again with the same separators.
 */
#include "text/semantic_version.hpp"

#include <algorithm>
#include <charconv>

namespace zelvo {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool all_digits(std::string_view text)
{
    return std::ranges::all_of(text, is_digit);
}

std::optional<uint64_t> number(std::string_view text)
{
    // The empty check is needed because all_digits holds for an empty text. "0" passes, "01" does
    // not.
    if (text.empty() || !all_digits(text) || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits beyond 64 bits, such as 18446744073709551616, end here with an out-of-range error.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Dot-separated identifiers; a numeric one in a pre-release has no leading zero.
bool identifiers(std::string_view text, bool pre_release)
{
    if (text.empty())
        return false;
    for (;;) {
        auto dot = text.find('.');
        auto part = text.substr(0, dot);
        // The empty check catches "a..b" and also a trailing dot: "a." leaves an empty rest for
        // the next round.
        if (part.empty() || !std::ranges::all_of(part, [](char c) {
                return is_digit(c) || c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            }))
            return false;
        if (pre_release && all_digits(part) && part.size() > 1 && part.front() == '0')
            return false;
        if (dot == std::string_view::npos)
            return true;
        text.remove_prefix(dot + 1);
    }
}

} // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text)
{
    SemanticVersion version;
    // The "+" goes first because a build may hold "-": "1.0.0+a-b" has the build "a-b" and no
    // pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        if (!identifiers(text.substr(plus + 1), false))
            return std::nullopt;
        version.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        if (!identifiers(text.substr(dash + 1), true))
            return std::nullopt;
        version.pre_release = std::string(text.substr(dash + 1));
        text = text.substr(0, dash);
    }
    uint64_t* parts[] = { &version.major, &version.minor, &version.patch };
    for (std::size_t i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos))
            return std::nullopt;
        auto value = number(text.substr(0, dot));
        if (!value)
            return std::nullopt;
        *parts[i] = *value;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return version;
}

std::string version_text(SemanticVersion const& version)
{
    std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "."
        + std::to_string(version.patch);
    if (!version.pre_release.empty())
        text += "-" + version.pre_release;
    if (!version.build.empty())
        text += "+" + version.build;
    return text;
}

} // namespace zelvo
