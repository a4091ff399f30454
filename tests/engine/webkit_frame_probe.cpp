// Another instance, for the real-window tests: shows its main frame, hides it again, and exits 0
// once something shows it anew, 1 when nothing does within 20 seconds.
#include <glib.h>

#include "engine/window.h"

namespace {

class Frame : public sciter::window {
public:
    Frame() : window(SW_TITLEBAR | SW_CONTROLS | SW_MAIN) { bind(); }
    LRESULT on_message(HWINDOW, UINT msg, WPARAM wParam, LPARAM, SBOOL&) override
    {
        if (msg == WM_SHOWWINDOW && wParam && ++shown == 2)
            SciterExec(SCITER_APP_STOP, 0, 0);
        return 0;
    }
    int shown = 0;
};

}  // namespace

int main()
{
    SciterExec(SCITER_APP_INIT, 0, 0);
    auto* frame = new Frame();  // the engine's references own it
    ShowWindow(frame->get_hwnd(), SW_SHOW);
    ShowWindow(frame->get_hwnd(), SW_HIDE);
    g_timeout_add_seconds(20, [](gpointer) -> gboolean {
        SciterExec(SCITER_APP_STOP, 1, 0);
        return G_SOURCE_REMOVE;
    }, nullptr);
    return static_cast<int>(SciterExec(SCITER_APP_RUN, 0, 0));
}
