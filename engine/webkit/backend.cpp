// The real-window backend: a hidden GTK window with a WebKit view per engine window, all of
// one ephemeral WebKit context whose web processes load the page extension.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>

#include "engine/webkit/channel.h"
#include "engine/webkit/extension_folder.h"
#include "engine/webkit/fatal_log.h"
#include "engine/webkit/views.h"
#include "engine/webkit/webkit_backend.h"
#include "platform/timebase.h"
#include "win32/resources.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>  // last: X11's macros would break the headers above

extern "C" const unsigned char engine_page_api[];

namespace {

std::map<HWINDOW, std::unique_ptr<engine::webkit::View>> views;  // UI thread only

constexpr char frameClass[] = "H-SMILE-FRAME";

// A main window's page shows its window once it has started; one that has not by then never
// will. The floor keeps a shortened time base from cutting a slow but healthy start.
constexpr auto pageStartLimit = std::chrono::seconds(30);
constexpr auto pageStartFloor = std::chrono::seconds(10);

// Fatal errors of the web engine and a lost display end the program as any other loss of its
// page does, with one line. A web process's end comes as a signal, not as a message.
GLogWriterOutput writeLog(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data)
{
    switch (engine::webkit::logEnd(level, fields, count)) {
    case engine::webkit::LogEnd::displayClosed: engine::failNow("the display closed");
    case engine::webkit::LogEnd::processNotStarted: engine::failNow("a process of the web engine did not start");
    case engine::webkit::LogEnd::failed: engine::failNow("the web engine failed");
    case engine::webkit::LogEnd::none: break;
    }
    return g_log_writer_default(level, fields, count, data);
}

int onDisplayLost(Display*)
{
    engine::failNow("the display closed");
}

// Whether the display's connection is lost. On X11 a lost one never returns from the sync: the
// IO error handler ends the program; Wayland keeps the error for the asking.
bool displayConnectionLost()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return false;
    gdk_display_sync(display);
    return GDK_IS_WAYLAND_DISPLAY(display) && wl_display_get_error(gdk_wayland_display_get_wl_display(display)) != 0;
}

// Without its web process the window shows nothing and its page calls nothing: the program ends.
void onWebProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer)
{
    // A web process ends too when the display goes away; then that is the reason.
    if (displayConnectionLost())
        engine::failNow("the display closed");
    engine::failRun("the page's web process ended");
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer hwnd)
{
    // The user's close button is WM_CLOSE: the program may refuse it; else the frame destroys.
    SendMessageW(static_cast<HWINDOW>(hwnd), WM_CLOSE, 0, 0);
    return TRUE;
}

void onTitle(WebKitWebView* view, GParamSpec*, gpointer window)
{
    const char* title = webkit_web_view_get_title(view);
    gtk_window_set_title(GTK_WINDOW(window), title ? title : "");
}

// The window shows what its host serves and nothing else: links out go through Env.launch.
gboolean onPolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view address = uri ? uri : "";
    if (address.starts_with("this:") || address.starts_with("file:") || address.starts_with("about:"))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

class WebKitBackend : public engine::Backend {
public:
    explicit WebKitBackend(const std::string& extensions)
        : channel_([](std::uint64_t pageId, std::string_view request) {
              return engine::webkit::answerPage(pageId, request);
          })
    {
        context_ = webkit_web_context_new_ephemeral();
        webkit_web_context_set_web_extensions_directory(context_, extensions.c_str());
        // The secret goes to the web processes this way only: never where another process can read it.
        webkit_web_context_set_web_extensions_initialization_user_data(
            context_, g_variant_new("(ss)", channel_.name().c_str(), channel_.secret().c_str()));
        engine::webkit::registerScheme(context_);
        content_ = webkit_user_content_manager_new();
        WebKitUserScript* api = webkit_user_script_new(reinterpret_cast<const char*>(engine_page_api),
                                                       WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, api);
        webkit_user_script_unref(api);
    }

    // GTK and WebKit objects are left to the process's end; only the socket is cleaned up.

    void createWindow(HWINDOW hwnd, UINT flags, const RECT* frame, HWINDOW) override
    {
        auto v = std::make_unique<engine::webkit::View>();
        v->hwnd = hwnd;
        v->flags = flags;
        v->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_window_set_wmclass(v->window, frameClass, frameClass);  // before it is realized
        G_GNUC_END_IGNORE_DEPRECATIONS
        gtk_window_set_gravity(v->window, GDK_GRAVITY_STATIC);
        gtk_window_set_resizable(v->window, (flags & SW_RESIZEABLE) != 0);
        gtk_window_set_decorated(v->window, (flags & SW_TITLEBAR) != 0);
        g_signal_connect(v->window, "delete-event", G_CALLBACK(onDelete), hwnd);

        v->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                               "user-content-manager", content_, nullptr));
        v->pageId = webkit_web_view_get_page_id(v->view);
        g_signal_connect(v->view, "notify::title", G_CALLBACK(onTitle), v->window);
        g_signal_connect(v->view, "decide-policy", G_CALLBACK(onPolicy), nullptr);
        g_signal_connect(v->view, "web-process-terminated", G_CALLBACK(onWebProcessGone), nullptr);
        gtk_container_add(GTK_CONTAINER(v->window), GTK_WIDGET(v->view));
        gtk_widget_show(GTK_WIDGET(v->view));

        const RECT r = frame ? *frame : RECT{0, 0, 800, 600};
        if (frame)
            gtk_window_move(v->window, r.left, r.top);
        engine::webkit::setClientSize(*v, r.right - r.left, r.bottom - r.top);
        engine::webkit::answerShowRequests(*v);
        views[hwnd] = std::move(v);
    }

    void showWindow(HWINDOW hwnd, bool visible) override
    {
        if (auto* v = engine::webkit::viewOf(hwnd)) {
            if (visible) {
                endStartLimit(*v);
                gtk_window_present(v->window);
            }
            else
                gtk_widget_hide(GTK_WIDGET(v->window));
        }
    }

    void moveWindow(HWINDOW hwnd, const RECT& frame) override
    {
        if (auto* v = engine::webkit::viewOf(hwnd)) {
            gtk_window_move(v->window, frame.left, frame.top);
            engine::webkit::setClientSize(*v, frame.right - frame.left, frame.bottom - frame.top);
        }
    }

    void setIcon(HWINDOW hwnd, HICON icon, bool) override
    {
        auto* v = engine::webkit::viewOf(hwnd);
        if (!v)
            return;
        GList* pixbufs = nullptr;
        for (const auto& image : win32::iconImages(icon)) {
            GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
            if (gdk_pixbuf_loader_write(loader, image.png, image.length, nullptr) &&
                gdk_pixbuf_loader_close(loader, nullptr)) {
                if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
                    pixbufs = g_list_append(pixbufs, g_object_ref(pixbuf));
            }
            g_object_unref(loader);
        }
        gtk_window_set_icon_list(v->window, pixbufs);
        g_list_free_full(pixbufs, g_object_unref);
    }

    bool loadPage(HWINDOW hwnd, std::u16string_view url, std::span<const BYTE> data) override
    {
        auto* v = engine::webkit::viewOf(hwnd);
        if (!v)
            return false;
        if ((v->flags & SW_MAIN) && !gtk_widget_get_visible(GTK_WIDGET(v->window)) && !v->startLimit) {
            const auto limit = std::max<std::chrono::nanoseconds>(timebase::scaled(pageStartLimit), pageStartFloor);
            v->startLimit = g_timeout_add(
                static_cast<guint>(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()),
                &WebKitBackend::onStartLimit, this);
        }
        const std::string address = engine::utf16ToUtf8(url);
        if (address.starts_with("this:")) {
            // The engine has the bytes already: the view's request for them gets these.
            v->pendingUrl = address;
            v->pendingPage.assign(data.begin(), data.end());
            webkit_web_view_load_uri(v->view, address.c_str());
            return true;
        }
        GBytes* bytes = g_bytes_new(data.data(), data.size());
        webkit_web_view_load_bytes(v->view, bytes, "text/html", "UTF-8", address.c_str());
        g_bytes_unref(bytes);
        return true;
    }

    void destroyWindow(HWINDOW hwnd) override
    {
        auto it = views.find(hwnd);
        if (it == views.end())
            return;
        auto v = std::move(it->second);
        views.erase(it);
        endStartLimit(*v);
        gtk_widget_destroy(GTK_WIDGET(v->window));
    }

private:
    static void endStartLimit(engine::webkit::View& v)
    {
        if (v.startLimit)
            g_source_remove(std::exchange(v.startLimit, 0u));
    }

    static gboolean onStartLimit(gpointer self)
    {
        const bool reached = static_cast<WebKitBackend*>(self)->channel_.reached();
        engine::failRun(reached ? "the page did not show its window" : "the page never reached the program");
        const guint source = g_source_get_id(g_main_current_source());
        for (auto& [hwnd, v] : views)
            if (v->startLimit == source)
                v->startLimit = 0;  // this source ends by returning
        return G_SOURCE_REMOVE;
    }

    engine::webkit::Channel channel_;
    WebKitWebContext* context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
};

}  // namespace

// A non-resizable GTK window takes its child's size request as its size.
void engine::webkit::setClientSize(View& v, int width, int height)
{
    if (!gtk_window_get_resizable(v.window))
        gtk_widget_set_size_request(GTK_WIDGET(v.view), width, height);
    gtk_window_resize(v.window, width, height);
}

engine::webkit::View* engine::webkit::viewOf(HWINDOW hwnd)
{
    auto it = views.find(hwnd);
    return it == views.end() ? nullptr : it->second.get();
}

engine::webkit::View* engine::webkit::viewOfPage(std::uint64_t pageId)
{
    for (auto& [hwnd, v] : views)
        if (v->pageId == pageId)
            return v.get();
    return nullptr;
}

engine::webkit::View* engine::webkit::viewOf(WebKitWebView* view)
{
    for (auto& [hwnd, v] : views)
        if (v->view == view)
            return v.get();
    return nullptr;
}

std::unique_ptr<engine::Backend> engine::webkit::makeBackend()
{
    const std::string extensions = extensionFolder();
    if (!gtk_init_check(nullptr, nullptr))
        throw std::runtime_error("cannot open the display");
    static std::once_flag logging;  // GLib takes one writer per process
    std::call_once(logging, [] { g_log_set_writer_func(writeLog, nullptr, nullptr); });
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default()))
        XSetIOErrorHandler(onDisplayLost);
    auto backend = std::make_unique<WebKitBackend>(extensions);
    win32::setForeignWindows({
        [](const std::wstring& className) { return findForeignFrame(engine::utf16ToUtf8(engine::toUtf16(className)).c_str()); },
        [](unsigned long frame) { return showForeignFrame(frame); },
    });
    return backend;
}

GtkWindow* engine::webkit::gtkWindow(HWINDOW hwnd)
{
    auto* v = viewOf(hwnd);
    return v ? v->window : nullptr;
}

WebKitWebView* engine::webkit::webView(HWINDOW hwnd)
{
    auto* v = viewOf(hwnd);
    return v ? v->view : nullptr;
}
