#pragma once
// Where engine windows become something: the headless backend keeps them as records, a real
// backend draws them and runs their pages. The core (windows, messages, notifications, script
// objects, the loop) is the same for both; it runs every backend call on the UI thread.
//
// A backend calls into the page through script functions: it hands the program page functions
// as engine::ScriptObject values, whose call() it implements (the core decides the thread).
// The page calls into the program through the core services below.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api.h"
#include "engine/failure.h"
#include "engine/som.h"

namespace engine {

class Backend {
public:
    virtual ~Backend() = default;

    virtual void createWindow(HWINDOW hwnd, UINT creationFlags, const RECT* frame, HWINDOW parent) = 0;
    virtual void showWindow(HWINDOW hwnd, bool visible) = 0;
    virtual void moveWindow(HWINDOW hwnd, const RECT& frame) = 0;
    // Images of the icon: win32::iconImages(icon).
    virtual void setIcon(HWINDOW hwnd, HICON icon, bool big) = 0;
    // The page arrived (SciterLoadFile): the backend shows and runs it; the resources it needs
    // it asks of requestResource. False when the backend cannot take the page.
    virtual bool loadPage(HWINDOW hwnd, std::u16string_view url, std::span<const BYTE> data) = 0;
    // The window is gone; the backend drops what it holds of it.
    virtual void destroyWindow(HWINDOW hwnd) = 0;
};

// Chosen by the first window: headless when ENGINE_BACKEND is "headless", otherwise the
// real-window backend. Throws std::runtime_error saying what failed when that cannot start;
// the next call tries again.
Backend& backend();
// Tests and the real-window backend install theirs before the first window is made.
void setBackend(std::unique_ptr<Backend> b);
bool isHeadless();

// Core services for backends (and tests), on the UI thread.

// The bytes of a resource the page needs, asked of the host (SC_LOAD_DATA) and then of the
// engine's own loader; nothing when it fails to load.
std::optional<std::vector<BYTE>> requestResource(HWINDOW hwnd, std::u16string_view uri);

// Window.this.<className>: the object of the window's event handlers whose passport has that
// class name (first attached first); null when none has.
som_asset_t* findScriptObject(HWINDOW hwnd, std::string_view className);

// The windows can no longer be shown (their web process is gone): the running loop ends and
// SciterExec(SCITER_APP_RUN) throws std::runtime_error(reason).
void failRun(std::string reason);

// Whether the object's passport has the method ("name" in object).
bool hasMethod(som_asset_t* object, std::string_view name);

// Calls the method through its thunk with exactly its declared number of arguments: extra ones
// dropped, missing ones undefined. False when there is no such method or the thunk fails.
bool callMethod(som_asset_t* object, std::string_view name, UINT argc, const VALUE* argv, VALUE* result);

}  // namespace engine
