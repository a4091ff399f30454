// Window.this of a page: its state, its place on the screen, the work area, and close().
#include <cmath>

#include "engine/core.h"
#include "engine/webkit/views.h"

namespace json = boost::json;

namespace {

// The page's Window.WINDOW_* values.
enum PageWindowState : int { WINDOW_SHOWN = 1, WINDOW_MINIMIZED = 2, WINDOW_MAXIMIZED = 3, WINDOW_HIDDEN = 4 };

std::string text(const json::object& request, std::string_view key)
{
    const json::value* v = request.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

double number(const json::object& request, std::string_view key)
{
    const json::value* v = request.if_contains(key);
    return v && v->is_number() ? v->to_number<double>() : 0.0;
}

bool flag(const json::object& request, std::string_view key)
{
    const json::value* v = request.if_contains(key);
    return v && v->is_bool() && v->get_bool();
}

int state(const engine::webkit::View& view)
{
    if (!IsWindowVisible(view.hwnd))
        return WINDOW_HIDDEN;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(view.window));
    const GdkWindowState s = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    if (s & GDK_WINDOW_STATE_ICONIFIED)
        return WINDOW_MINIMIZED;
    if (s & GDK_WINDOW_STATE_MAXIMIZED)
        return WINDOW_MAXIMIZED;
    return WINDOW_SHOWN;
}

// Shown and hidden go through the window's messages, as ShowWindow would.
void setState(engine::webkit::View& view, int wanted)
{
    switch (wanted) {
    case WINDOW_HIDDEN: ShowWindow(view.hwnd, SW_HIDE); break;
    case WINDOW_SHOWN:
        ShowWindow(view.hwnd, SW_SHOW);
        gtk_window_deiconify(view.window);
        gtk_window_unmaximize(view.window);
        break;
    case WINDOW_MINIMIZED:
        if (view.minimizable)
            gtk_window_iconify(view.window);
        break;
    case WINDOW_MAXIMIZED:
        ShowWindow(view.hwnd, SW_SHOW);
        gtk_window_maximize(view.window);
        break;
    default: break;
    }
}

GdkMonitor* monitorOf(const engine::webkit::View& view)
{
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(view.window));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(view.window));
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
    if (!monitor)
        monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    return monitor;
}

// screenBox("workarea" | "screen", "rect" | "xywh" | "position" | "dimension").
json::value screenBox(const engine::webkit::View& view, const std::string& area, const std::string& part)
{
    GdkMonitor* monitor = monitorOf(view);
    if (!monitor)
        return nullptr;
    GdkRectangle box{};
    if (area == "workarea")
        gdk_monitor_get_workarea(monitor, &box);
    else if (area == "screen")
        gdk_monitor_get_geometry(monitor, &box);
    else
        return nullptr;
    if (part == "rect")
        return json::array{box.x, box.y, box.x + box.width, box.y + box.height};
    if (part == "xywh")
        return json::array{box.x, box.y, box.width, box.height};
    if (part == "position")
        return json::array{box.x, box.y};
    if (part == "dimension")
        return json::array{box.width, box.height};
    return nullptr;
}

}  // namespace

// With static gravity a GTK window's position is that of its client area, so the page's
// client coordinates go to GTK as they are.
json::value engine::webkit::windowRequest(View& view, const json::object& request)
{
    const std::string what = text(request, "what");
    const bool setting = request.contains("value");
    if (what == "state") {
        if (setting)
            setState(view, static_cast<int>(number(request, "value")));
        return state(view);
    }
    if (what == "isMinimizable") {
        if (setting)
            view.minimizable = flag(request, "value");
        return view.minimizable;
    }
    if (what == "isTopmost") {
        if (setting) {
            view.topmost = flag(request, "value");
            gtk_window_set_keep_above(view.window, view.topmost);
        }
        return view.topmost;
    }
    if (what == "screenBox")
        return screenBox(view, text(request, "area"), text(request, "part"));
    if (what == "move") {
        const int x = static_cast<int>(std::lround(number(request, "x")));
        const int y = static_cast<int>(std::lround(number(request, "y")));
        const int w = static_cast<int>(std::lround(number(request, "w")));
        const int h = static_cast<int>(std::lround(number(request, "h")));
        gtk_window_move(view.window, x, y);
        if (w > 0 && h > 0)
            setClientSize(view, w, h);
        return nullptr;
    }
    if (what == "close") {
        // After the answer: the page is still inside its call.
        const HWINDOW hwnd = view.hwnd;
        engine::core::postToUi([hwnd] { DestroyWindow(hwnd); });
        return nullptr;
    }
    return nullptr;
}
