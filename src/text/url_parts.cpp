/*
 * Cuts a URL into scheme, host and path by searching for delimiters, without copying: the parts
 * are views into the caller's text and must not outlive it.
 */
#include "text/url_parts.hpp"

#include <algorithm>

namespace zelvo {

std::optional<UrlParts> split_url(std::string_view url)
{
    if (std::ranges::any_of(url, [](unsigned char c) { return c <= 0x20 || c == 0x7f; }))
        return std::nullopt;
    auto colon = url.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    UrlParts parts;
    parts.scheme = url.substr(0, colon);
    auto rest = url.substr(colon + 1);
    if (!rest.starts_with("//"))
        return std::nullopt;
    rest.remove_prefix(2);
    // Without a delimiter the search answers npos, which min turns into the length, so the
    // remove_prefix further down stays in range.
    auto authority_end = std::min(rest.find_first_of("/?#"), rest.size());
    auto authority = rest.substr(0, authority_end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (auto port = authority.find(':'); port != std::string_view::npos)
        authority = authority.substr(0, port);
    parts.host = authority;
    rest.remove_prefix(authority_end);
    if (rest.starts_with('/'))
        parts.path = rest.substr(0, rest.find_first_of("?#"));
    return parts;
}

} // namespace zelvo
