/*
 * Opens a private X connection and keeps one plain window on it until destruction.
 */
#include "lv2/X11HostWindow.h"

#include <X11/Xlib.h>

namespace orva::test
{
X11HostWindow::X11HostWindow()
{
    auto* d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return;
    display = d;
    window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 400, 300, 0, 0, 0);
    XMapWindow(d, window);
    // Waits until the server has handled the requests, so another connection can already use the
    // window id.
    XSync(d, False);
}

X11HostWindow::~X11HostWindow()
{
    if (auto* d = static_cast<Display*>(display))
    {
        XDestroyWindow(d, window);
        XCloseDisplay(d);
    }
}

void* X11HostWindow::handle() const noexcept
{
    return display != nullptr ? reinterpret_cast<void*>(window) : nullptr;
}
} // namespace orva::test
