// Kept apart: Xlib's macros (None, Status, ...) clash with GoogleTest.
#include "desktop_support.hpp"

#include <X11/Xlib.h>

namespace zelvo::test {

bool compositor_running(std::string const& display)
{
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection)
        return false;
    Atom selection = XInternAtom(connection, "_NET_WM_CM_S0", False);
    bool owned = XGetSelectionOwner(connection, selection) != None;
    XCloseDisplay(connection);
    return owned;
}

} // namespace zelvo::test
