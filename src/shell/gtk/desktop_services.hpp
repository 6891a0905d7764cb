#pragma once

// The services of a desktop run: the data and resource folders of the OS
// layer, start at login as an XDG autostart entry for this program file, and
// links opened by the desktop's default handler (never through a shell).

#include "shell/app.hpp"

#include <expected>
#include <string>

namespace zelvo::shell::gtk {

Services desktop_services();

// Hands an https link to the desktop's default handler.
[[nodiscard]] std::expected<void, std::string> open_with_desktop(std::string const& url);

} // namespace zelvo::shell::gtk
