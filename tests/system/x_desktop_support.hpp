#pragma once

// An X desktop for the full-screen tests: Xvfb with one screen shown as two
// RandR monitors side by side, "left" 0,0 and "right" 1280,0, each 1280x800,
// managed by openbox, and windows put on it. X's own headers stay out of the
// tests, whose names they would clash with.

#include "support/session_services.hpp"

#include <expected>
#include <optional>
#include <string>
#include <sys/types.h>

namespace zelvo::testing {

using XWindow = unsigned long;

class XDesktop {
public:
    [[nodiscard]] static std::expected<std::unique_ptr<XDesktop>, std::string> start();
    ~XDesktop();

    std::string const& display_name() const { return m_server.display(); }

    // A managed application window asking for this place and size; back once
    // the window manager has taken it.
    XWindow client_window(int x, int y, int width = 300, int height = 200);
    // An unmanaged window that an application names (a game's), belonging to
    // process `pid` when given.
    XWindow unmanaged_window(int x, int y, int width, int height, std::optional<pid_t> pid = std::nullopt);
    // Asks the window manager to make the window full screen, or not.
    void ask_fullscreen(XWindow window, bool on);
    void unmap(XWindow window);
    void destroy(XWindow window);

private:
    XDesktop() = default;
    [[nodiscard]] std::expected<void, std::string> set_two_monitors();

    XServer m_server;
    WindowManager m_manager;
    void* m_display { nullptr };
};

} // namespace zelvo::testing
