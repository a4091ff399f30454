// The engine's frame windows: their records, their window procedure, and the calls that set
// their delegate, host callback, event handlers and options.
#include <algorithm>
#include <mutex>
#include <utility>

#include "engine/backend.h"
#include "engine/core.h"

namespace {

std::mutex lock;
std::map<HWINDOW, std::shared_ptr<engine::core::EngineWindow>> records;
std::map<UINT, UINT_PTR> defaultOptions;

constexpr wchar_t frameClass[] = L"H-SMILE-FRAME";

void forget(HWINDOW hwnd)
{
    std::lock_guard guard(lock);
    records.erase(hwnd);
}

// The engine lets go of the window: handlers detached, backend told, host told last
// (its notification may delete the object behind the window).
void tearDown(HWINDOW hwnd, engine::core::EngineWindow& w)
{
    auto handlers = std::exchange(w.handlers, {});
    if (!w.abandoned) {
        for (auto& h : handlers) {
            INITIALIZATION_PARAMS params{BEHAVIOR_DETACH};
            h.proc(h.tag, engine::core::rootElement(hwnd), HANDLE_INITIALIZATION, &params);
        }
    }
    engine::backend().destroyWindow(hwnd);
    forget(hwnd);
    if (w.callback && !w.abandoned) {
        SCN_ENGINE_DESTROYED note{};
        note.code = SC_ENGINE_DESTROYED;
        note.hwnd = hwnd;
        w.callback(&note, w.callbackParam);
    }
}

LRESULT frameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto w = engine::core::findWindow(hwnd);
    if (!w)
        return 0;
    switch (msg) {
    case WM_DESTROY:
        // From here on the program's hook hears nothing more of this window.
        w->hookDropped = true;
        if ((w->flags & SW_MAIN) && !w->abandoned)
            PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        tearDown(hwnd, *w);
        return 0;
    default:
        break;
    }

    LRESULT result = 0;
    if (msg == WM_SETICON && wParam <= ICON_BIG) {
        result = reinterpret_cast<LRESULT>(std::exchange(w->icons[wParam], reinterpret_cast<HICON>(lParam)));
        engine::backend().setIcon(hwnd, reinterpret_cast<HICON>(lParam), wParam == ICON_BIG);
    } else if (msg == WM_SHOWWINDOW) {
        engine::backend().showWindow(hwnd, wParam != 0);
    } else if (msg == WM_ACTIVATE && wParam == WA_ACTIVE) {
        engine::backend().showWindow(hwnd, true);  // shown already: to the front
    }

    if (w->delegate && !w->hookDropped) {
        SBOOL handled = FALSE;
        const LRESULT hooked = w->delegate(hwnd, msg, wParam, lParam, w->delegateParam, &handled);
        if (handled)
            return hooked;
    }

    if (msg == WM_CLOSE) {
        DestroyWindow(hwnd);
        return 0;
    }
    return result;
}

}  // namespace

std::shared_ptr<engine::core::EngineWindow> engine::core::findWindow(HWINDOW hwnd)
{
    std::lock_guard guard(lock);
    auto it = records.find(hwnd);
    return it == records.end() ? nullptr : it->second;
}

HELEMENT engine::core::rootElement(HWINDOW hwnd) { return reinterpret_cast<HELEMENT>(hwnd); }

HWINDOW SciterCreateWindow(UINT creationFlags, const RECT* frame, SciterWindowDelegate* delegate,
                           LPVOID delegateParam, HWINDOW parent)
{
    engine::core::ensureInit();
    engine::Backend& backend = engine::backend();  // first: when it throws, nothing is left behind
    auto w = std::make_shared<engine::core::EngineWindow>();
    w->flags = creationFlags;
    w->delegate = delegate;
    w->delegateParam = delegateParam;
    HWINDOW hwnd = win32::createWindow(frameClass, frameProc);
    {
        std::lock_guard guard(lock);
        w->options = defaultOptions;
        records[hwnd] = w;
    }
    backend.createWindow(hwnd, creationFlags, frame, parent);
    return hwnd;
}

void SciterSetCallback(HWINDOW hwnd, LPSciterHostCallback cb, LPVOID cbParam)
{
    if (auto w = engine::core::findWindow(hwnd)) {
        w->callback = cb;
        w->callbackParam = cbParam;
    }
}

SCDOM_RESULT SciterWindowAttachEventHandler(HWINDOW hwndLayout, LPELEMENT_EVENT_PROC pep, LPVOID tag,
                                            UINT subscription)
{
    auto w = engine::core::findWindow(hwndLayout);
    if (!w)
        return SCDOM_INVALID_HWND;
    if (!pep)
        return SCDOM_INVALID_PARAMETER;
    for (auto& h : w->handlers)
        if (h.proc == pep && h.tag == tag)
            return SCDOM_OK;
    w->handlers.push_back({pep, tag, subscription});
    INITIALIZATION_PARAMS params{BEHAVIOR_ATTACH};
    pep(tag, engine::core::rootElement(hwndLayout), HANDLE_INITIALIZATION, &params);
    return SCDOM_OK;
}

SCDOM_RESULT SciterWindowDetachEventHandler(HWINDOW hwndLayout, LPELEMENT_EVENT_PROC pep, LPVOID tag)
{
    auto w = engine::core::findWindow(hwndLayout);
    if (!w)
        return SCDOM_INVALID_HWND;
    std::erase_if(w->handlers, [&](const engine::core::Handler& h) { return h.proc == pep && h.tag == tag; });
    return SCDOM_OK;
}

SBOOL SciterSetOption(HWINDOW hwnd, UINT option, UINT_PTR value)
{
    if (option != SCITER_SET_SCRIPT_RUNTIME_FEATURES)
        return FALSE;
    if (!hwnd) {
        std::lock_guard guard(lock);
        defaultOptions[option] = value;
        return TRUE;
    }
    auto w = engine::core::findWindow(hwnd);
    if (!w)
        return FALSE;
    w->options[option] = value;
    return TRUE;
}

void engine::abandonWindow(HWINDOW hwnd)
{
    auto w = engine::core::findWindow(hwnd);
    if (!w)
        return;
    w->abandoned = true;
    w->delegate = nullptr;
    w->callback = nullptr;
    w->handlers.clear();
    if (!DestroyWindow(hwnd)) {
        // Not the window's thread: drop the record now; the backend hears of it on the UI thread.
        forget(hwnd);
        engine::core::postToUi([hwnd] { engine::backend().destroyWindow(hwnd); });
    }
}
