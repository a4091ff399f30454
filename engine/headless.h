#pragma once
// Doing in tests what a page does: find the window's script object, call its methods, hand it
// functions to call back, and drive the UI thread's loop.
#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api.h"
#include "engine/backend.h"
#include "engine/som.h"
#include "engine/value.h"

namespace engine {

// A script function whose call runs body; ValueInvoke runs it on the UI thread.
sciter::value makeFunction(std::function<sciter::value(std::span<const sciter::value> args)> body);

// Calls a method of Window.this.<className> by name, as the page would. Undefined when the
// window has no such object or method (hasMethod tells these apart).
sciter::value callScript(HWINDOW hwnd, std::string_view className, std::string_view method,
                         std::vector<sciter::value> args = {});

// Runs the UI thread's pending work (messages, queued calls) without waiting for more.
void pump();
// Runs the loop on this (the UI) thread until done() holds or the time is up; whether it held.
// The time is real (not scaled): it bounds a test, not the program.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace engine

namespace engine::headless {

// What the headless backend keeps of a window.
struct WindowState {
    bool exists = false;
    bool visible = false;
    UINT flags = 0;
    RECT frame{};
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    std::u16string pageUrl;
    std::vector<BYTE> page;
};

WindowState windowState(HWINDOW hwnd);

}  // namespace engine::headless
