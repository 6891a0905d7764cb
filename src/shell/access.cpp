/*
 * Decides whether a page may make a call: its URL must be on the application's own origin, and
 * then a single rule must match both the command and the window label. The same origin test guards
 * the reading of a page's path.
 */
#include "shell/access.hpp"

#include "text/url_parts.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace zelvo::shell {

namespace {

bool same_letters(std::string_view a, std::string_view b)
{
    // The parameters are unsigned char because tolower is undefined for negative values other than
    // EOF.
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

} // namespace

bool is_app_origin(std::string_view url)
{
    auto parts = split_url(url);
    return parts && same_letters(parts->scheme, app_scheme) && parts->host == app_host;
}

std::optional<std::string_view> app_page_path(std::string_view url)
{
    if (!is_app_origin(url))
        return std::nullopt;
    return split_url(url)->path;
}

std::string app_url(std::string_view page)
{
    // Every leading slash goes, so "//panel.html" also ends up with one slash after the host.
    while (page.starts_with('/'))
        page.remove_prefix(1);
    std::string url;
    url.append(app_scheme).append("://").append(app_host).append("/").append(page);
    return url;
}

bool access_allowed(
    AccessList const& list, std::string_view window, std::string_view url, std::string_view command)
{
    if (!is_app_origin(url))
        return false;
    // Both names are compared exactly, letter case included, and an empty list refuses everything.
    return std::ranges::any_of(
        list, [&](AccessRule const& rule) { return rule.command == command && rule.window == window; });
}

} // namespace zelvo::shell
