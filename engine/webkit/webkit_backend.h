#pragma once
// The real-window backend: each engine window is a GTK window holding a WebKit view, whose
// page gets the engine's script API. Tests and benchmarks reach the GTK side through here.
#include <memory>

#include "engine/backend.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace engine::webkit {

// Throws std::runtime_error saying what failed: no display to draw on, no page channel.
std::unique_ptr<Backend> makeBackend();

// The GTK window and the view of an engine window; null when it has none (any more).
GtkWindow* gtkWindow(HWINDOW hwnd);
WebKitWebView* webView(HWINDOW hwnd);

// Another process's frame window of the class (an X11 window id); 0 when there is none.
unsigned long findForeignFrame(const char* windowClass);
// Asks the owner of that frame to show it; false when the request could not be sent.
bool showForeignFrame(unsigned long frame);

}  // namespace engine::webkit
