/*
 * Decides whether a notice's link may go to the browser by narrowing it step by step: it must
 * parse as https, its authority must be the bare host, and that host must match the wanted domain.
 * Hosts are compared without regard to ASCII case, and the result is the parser's form of the
 * link, not the raw input.
 */
#include "panel/notice_link.hpp"

#include "text/https_url.hpp"
#include "text/url_parts.hpp"

#include <algorithm>
#include <cctype>

namespace zelvo {

namespace {

std::string ascii_lower(std::string_view text)
{
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

} // namespace

std::optional<std::string> notice_link_to_open(std::string_view link, std::string_view domain)
{
    auto const wanted = ascii_lower(domain);
    if (wanted.empty())
        return std::nullopt;
    auto parsed = parse_https_url(link);
    if (!parsed)
        return std::nullopt;
    auto const parts = split_url(*parsed);
    if (!parts)
        return std::nullopt;
    // The parser drops the default port, so any port still written is another one.
    std::string_view authority = std::string_view(*parsed).substr(parts->scheme.size() + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (authority != parts->host)
        return std::nullopt;
    auto const host = ascii_lower(parts->host);
    // The dot keeps lookalikes out. For `example.com` (11 characters), `badexample.com` (14) has
    // 'd' at index 2 and fails, while `a.example.com` (13) has '.' at index 1 and passes. The size
    // test keeps the index from going below zero.
    bool const on_domain = host == wanted
        || (host.size() > wanted.size() && host.ends_with(wanted)
            && host[host.size() - wanted.size() - 1] == '.');
    if (!on_domain)
        return std::nullopt;
    return parsed;
}

} // namespace zelvo
