// Frame windows of other processes, found by their X11 class. A window that GTK hid cannot be
// mapped from outside, so showing one asks its owner, which shows it itself.
#include <unistd.h>

#include <cstring>

#include "engine/webkit/views.h"
#include "engine/webkit/webkit_backend.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>  // last: X11's macros would break the headers above

namespace {

constexpr char showRequest[] = "_ENGINE_FRAME_SHOW";

Display* xDisplay()
{
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

long ownerPid(Display* x, Window w)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(x, w, XInternAtom(x, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success && data && count == 1 && format == 32)
        pid = *reinterpret_cast<long*>(data);
    if (data)
        XFree(data);
    return pid;
}

GdkFilterReturn onShowRequest(GdkXEvent* native, GdkEvent*, gpointer hwnd)
{
    auto* event = static_cast<XEvent*>(native);
    Display* x = xDisplay();
    if (!x || event->type != ClientMessage || event->xclient.message_type != XInternAtom(x, showRequest, False))
        return GDK_FILTER_CONTINUE;
    ShowWindow(static_cast<HWINDOW>(hwnd), SW_SHOWNORMAL);
    return GDK_FILTER_REMOVE;
}

void onRealize(GtkWidget* window, gpointer hwnd)
{
    gdk_window_add_filter(gtk_widget_get_window(window), onShowRequest, hwnd);
}

}  // namespace

// From its first showing on, the window has an X window that others find, hidden or not.
void engine::webkit::answerShowRequests(View& view)
{
    if (xDisplay())
        g_signal_connect(view.window, "realize", G_CALLBACK(onRealize), view.hwnd);
}

unsigned long engine::webkit::findForeignFrame(const char* windowClass)
{
    Display* x = xDisplay();
    if (!x || !windowClass)
        return 0;
    gdk_x11_display_error_trap_push(gdk_display_get_default());  // windows may go while we look
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
    unsigned count = 0;
    unsigned long found = 0;
    if (XQueryTree(x, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            XClassHint hint{};
            if (!XGetClassHint(x, children[i], &hint))
                continue;
            if (std::strcmp(hint.res_class, windowClass) == 0 && ownerPid(x, children[i]) != getpid())
                found = children[i];
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        XFree(children);
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    return found;
}

bool engine::webkit::showForeignFrame(unsigned long frame)
{
    Display* x = xDisplay();
    if (!x || !frame)
        return false;
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = frame;
    event.xclient.message_type = XInternAtom(x, showRequest, False);
    event.xclient.format = 32;
    // No event mask: the event goes to the client that made the window, its owner.
    const Status sent = XSendEvent(x, frame, False, NoEventMask, &event);
    XSync(x, False);
    return gdk_x11_display_error_trap_pop(gdk_display_get_default()) == 0 && sent != 0;
}
