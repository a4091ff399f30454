#pragma once
// What the engine core's files share: the UI thread and its work queue, and the window records.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/api.h"

namespace engine::core {

// The UI thread is the one that ran SCITER_APP_INIT (or made the first window).
void ensureInit();
bool onUiThread();
bool uiThreadKnown();
// Runs the work on the UI thread inside its loop; callable from any thread.
void postToUi(std::function<void()> work);

struct Handler {
    LPELEMENT_EVENT_PROC proc;
    LPVOID tag;
    UINT subscription;
};

struct LoadRequest {
    std::u16string uri;
    std::optional<std::vector<BYTE>> data;
};

struct EngineWindow {
    UINT flags = 0;
    SciterWindowDelegate* delegate = nullptr;
    LPVOID delegateParam = nullptr;
    LPSciterHostCallback callback = nullptr;
    LPVOID callbackParam = nullptr;
    std::vector<Handler> handlers;
    std::map<UINT, UINT_PTR> options;
    std::vector<LoadRequest*> loading;  // innermost last; SciterDataReady answers it
    HICON icons[2] = {nullptr, nullptr};
    bool hookDropped = false;
    bool abandoned = false;
};

// Null for a handle that is no engine window (any more).
std::shared_ptr<EngineWindow> findWindow(HWINDOW hwnd);
// The element handle the window's handlers get; opaque.
HELEMENT rootElement(HWINDOW hwnd);

}  // namespace engine::core
