/*
 * Passes a link to the opener service only once parse_https_url accepts it; the opener gets the
 * parsed result, and its own outcome is returned unchanged.
 */
#include "shell/app_core.hpp"
#include "text/https_url.hpp"

namespace zelvo::shell {

std::expected<void, std::string> App::open_link(std::string_view url) const
{
    auto link = parse_https_url(url);
    if (!link)
        return std::unexpected(std::string("Only https links can be opened"));
    if (!m_core->services.open_link)
        return std::unexpected(std::string("The link opener is not available"));
    return m_core->services.open_link(*link);
}

} // namespace zelvo::shell
