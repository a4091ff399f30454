#include "engine/window.h"

#include <utility>

namespace sciter {

window::window(UINT creationFlags, RECT frame)
{
    const bool noFrame = frame.left == 0 && frame.top == 0 && frame.right == 0 && frame.bottom == 0;
    _hwnd = SciterCreateWindow(creationFlags, noFrame ? nullptr : &frame, &window::msg_delegate, this, nullptr);
    asset_add_ref();  // the event handler's
    asset_add_ref();  // the engine window's
}

// Reached with a live handle only when the object dies before its window (a constructor that
// threw): the engine must not call into the object afterwards.
window::~window()
{
    if (_hwnd)
        engine::abandonWindow(std::exchange(_hwnd, nullptr));
}

bool window::load(LPCWSTR16 url)
{
    if (!_bound)
        bind();
    return load_file(url);
}

void window::bind()
{
    if (_bound)
        return;
    _bound = true;
    setup_callback(_hwnd);
    SciterWindowAttachEventHandler(_hwnd, &event_handler_raw::element_proc, static_cast<event_handler_raw*>(this),
                                   HANDLE_ALL);
}

LRESULT window::msg_delegate(HWINDOW hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LPVOID pParam, SBOOL* pHandled)
{
    return static_cast<window*>(pParam)->on_message(hwnd, msg, wParam, lParam, *pHandled);
}

}  // namespace sciter
