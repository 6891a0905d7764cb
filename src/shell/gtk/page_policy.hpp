#pragma once

// The Content-Security-Policy that a response from the application's scheme
// carries in its headers: a page's own policy from its <meta http-equiv>
// element, so that the header and the page agree, and a strict policy for
// everything else (and for a page that names none), which allows scripts from
// the application only.

#include <string>
#include <string_view>

namespace zelvo::shell::gtk {

inline constexpr std::string_view fallback_page_policy
    = "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self'; "
      "base-uri 'none'; form-action 'none'";

// The content of the first <meta http-equiv="Content-Security-Policy"> element
// before the body starts, or the fallback policy when there is none.
std::string page_policy(std::string_view html);

// The policy header for one response: the page's own policy for HTML, the
// fallback for any other type.
std::string response_policy(std::string_view mime, std::string_view body);

} // namespace zelvo::shell::gtk
