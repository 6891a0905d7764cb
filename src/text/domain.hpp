#pragma once

#include <string_view>

namespace zelvo {

// Whether `domain` is `parent` itself or any subdomain of it; a mere suffix
// ("notslack.com" against "slack.com") is not.
inline bool is_domain_or_subdomain(std::string_view domain, std::string_view parent)
{
    if (domain == parent)
        return true;
    return domain.size() > parent.size() && domain.ends_with(parent)
        && domain[domain.size() - parent.size() - 1] == '.';
}

} // namespace zelvo
