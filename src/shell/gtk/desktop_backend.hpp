#pragma once

// The desktop implementation of the shell on GTK 3 and WebKitGTK, X11 only:
// Wayland allows no positioning, keep-above or global grabs (XWayland works).
//
// Use, on the thread that will run the loop:
//   claim the instance (single_instance.hpp) before anything touches data;
//   auto backend = make_desktop_backend(std::move(listener));
//   auto app = builder.services(desktop_services()).build(*backend);
//   (*app)->run();

#include "shell/backend.hpp"
#include "shell/gtk/single_instance.hpp"

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace zelvo::shell::gtk {

// Opens the X display (GDK's X11 backend forced) and the web context; the
// calling thread becomes the UI thread. With a listener, second starts are
// reported to the application.
[[nodiscard]] std::expected<std::shared_ptr<Backend>, std::string> make_desktop_backend(
    std::optional<InstanceListener> instance = std::nullopt);

} // namespace zelvo::shell::gtk
