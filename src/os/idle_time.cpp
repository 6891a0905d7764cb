/*
 * Asks the X server how long the user has been idle, over a connection opened and closed within
 * the one call. Each step that can fail answers none, and the handles free what was acquired up to
 * there.
 */
#include "os/idle_time.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <memory>

namespace zelvo {

namespace {

struct DisplayClose {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

struct XFreeDeleter {
    void operator()(void* data) const { XFree(data); }
};

} // namespace

std::optional<std::uint64_t> idle_ms()
{
    std::unique_ptr<Display, DisplayClose> display(XOpenDisplay(nullptr));
    if (!display)
        return std::nullopt;
    // Asking a server without the extension would end in Xlib's fatal error handler.
    int event_base = 0, error_base = 0;
    if (!XScreenSaverQueryExtension(display.get(), &event_base, &error_base))
        return std::nullopt;
    // Declared after `display`, so it is freed before the connection closes.
    std::unique_ptr<XScreenSaverInfo, XFreeDeleter> info(XScreenSaverAllocInfo());
    if (!info || !XScreenSaverQueryInfo(display.get(), DefaultRootWindow(display.get()), info.get()))
        return std::nullopt;
    return static_cast<std::uint64_t>(info->idle);
}

} // namespace zelvo
