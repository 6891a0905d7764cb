#include "text/slack_permalink.hpp"

#include "text/domain.hpp"
#include "text/https_url.hpp"

namespace zelvo {

std::optional<std::string> is_slack_permalink(std::string_view text)
{
    auto url = parse_https_url(text);
    if (!url)
        return std::nullopt;
    std::string_view rest(*url);
    constexpr std::string_view scheme = "https://";
    if (!rest.starts_with(scheme))
        return std::nullopt;
    rest.remove_prefix(scheme.size());
    // The parser answers no user name or password, so the host runs to the port,
    // path, query or fragment.
    auto host = rest.substr(0, rest.find_first_of(":/?#"));
    if (is_domain_or_subdomain(host, "slack.com"))
        return url;
    return std::nullopt;
}

} // namespace zelvo
