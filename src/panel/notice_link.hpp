#pragma once

// Which notice links open: only https links to the installation's notice
// domain or a subdomain of it, on the default port.

#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// The link as the browser gets it, or none. An empty domain opens nothing.
std::optional<std::string> notice_link_to_open(std::string_view link, std::string_view domain);

} // namespace zelvo
