#include "shell/access.hpp"

#include <algorithm>
#include <cctype>

namespace zelvo::shell {

namespace {

bool same_letters(std::string_view a, std::string_view b)
{
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

} // namespace

bool is_app_origin(std::string_view url)
{
    // Web views hand over canonical URLs; anything with blanks or controls is
    // not one of ours.
    if (std::ranges::any_of(url, [](unsigned char c) { return c <= 0x20 || c == 0x7f; }))
        return false;
    auto colon = url.find(':');
    if (colon == std::string_view::npos || !same_letters(url.substr(0, colon), app_scheme))
        return false;
    auto rest = url.substr(colon + 1);
    if (!rest.starts_with("//"))
        return false;
    rest.remove_prefix(2);
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (auto port = authority.find(':'); port != std::string_view::npos)
        authority = authority.substr(0, port);
    return authority == app_host;
}

std::string app_url(std::string_view page)
{
    while (page.starts_with('/'))
        page.remove_prefix(1);
    std::string url;
    url.append(app_scheme).append("://").append(app_host).append("/").append(page);
    return url;
}

AccessList zelvo_access_list()
{
    AccessList list;
    for (std::string_view window : { "avatar", "bubble", "panel" }) {
        list.push_back({ std::string(window), std::string(window) });
        list.push_back({ std::string(listen_command), std::string(window) });
        list.push_back({ std::string(unlisten_command), std::string(window) });
    }
    return list;
}

bool access_allowed(
    AccessList const& list, std::string_view window, std::string_view url, std::string_view command)
{
    if (!is_app_origin(url))
        return false;
    return std::ranges::any_of(
        list, [&](AccessRule const& rule) { return rule.command == command && rule.window == window; });
}

} // namespace zelvo::shell
