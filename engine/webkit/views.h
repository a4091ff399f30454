#pragma once
// What the backend's files share: the live views, looked up on the UI thread by window, by
// the web page's id (requests from the web process) or by the WebKit view.
#include <webkit2/webkit2.h>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/api.h"

namespace engine::webkit {

struct View {
    HWINDOW hwnd = nullptr;
    UINT flags = 0;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::uint64_t pageId = 0;
    bool minimizable = true;
    bool topmost = false;
    // The page the engine already loaded, served once to the view's first request for it.
    std::string pendingUrl;
    std::vector<BYTE> pendingPage;
    // A main window's start limit (a GLib source), until its page shows it.
    unsigned startLimit = 0;
};

View* viewOf(HWINDOW hwnd);
View* viewOfPage(std::uint64_t pageId);
View* viewOf(WebKitWebView* view);

// Sizes the client area, shown or hidden (backend.cpp).
void setClientSize(View& view, int width, int height);

// The view's window shows itself when another process asks (x11_frames.cpp).
void answerShowRequests(View& view);

// Answers the scheme "this" for the views (scheme.cpp).
void registerScheme(WebKitWebContext* context);

// One request of a page (bridge.cpp): JSON text in, JSON text out.
std::string answerPage(std::uint64_t pageId, std::string_view request);

// Window.this of a page (window_ops.cpp): the request's "what" with its arguments; the answer.
boost::json::value windowRequest(View& view, const boost::json::object& request);

}  // namespace engine::webkit
