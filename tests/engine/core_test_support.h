#pragma once
// A test window and a fixture that runs the engine headless on the test's thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "engine/api.h"
#include "engine/headless.h"
#include "engine/window.h"
#include "platform/timebase.h"

namespace coretest {

// What outlives the window objects: the tests look at it after they are gone.
struct Log {
    std::vector<UINT> hooked;                 // messages the hook saw
    std::vector<SBOOL> handledOnEntry;        // the flag as the hook found it
    std::thread::id hookedOn;
    int destroyed = 0;
    std::thread::id destroyedOn;
};

inline Log& log()
{
    static Log l;
    return l;
}

constexpr UINT WM_HANDLED_42 = WM_USER + 1;  // the hook answers 42 and sets handled
constexpr UINT WM_VETO_CLOSE = WM_USER + 2;  // from now on the hook keeps WM_CLOSE to itself

// Script methods of the "Probe" object: echo takes two parameters and answers the number of
// arguments it got and the types of the two; fail reports failure.
inline SBOOL echo(som_asset_t*, UINT argc, const VALUE* argv, VALUE* result)
{
    sciter::value out = sciter::value::make_array();
    out.set_item(0, sciter::value(static_cast<int>(argc)));
    for (UINT i = 0; i < argc; ++i)
        out.set_item(static_cast<int>(i + 1), sciter::value(static_cast<int>(argv[i].t)));
    ValueCopy(result, &out);
    return TRUE;
}

inline SBOOL fail(som_asset_t*, UINT, const VALUE*, VALUE*) { return FALSE; }

class TestWindow : public sciter::window {
public:
    explicit TestWindow(UINT flags = SW_TITLEBAR | SW_CONTROLS | SW_MAIN, bool bindNow = true) : window(flags)
    {
        if (bindNow)
            bind();
    }
    ~TestWindow() override
    {
        ++log().destroyed;
        log().destroyedOn = std::this_thread::get_id();
    }

    LRESULT on_message(HWINDOW, UINT msg, WPARAM, LPARAM, SBOOL& handled) override
    {
        log().hooked.push_back(msg);
        log().hookedOn = std::this_thread::get_id();
        log().handledOnEntry.push_back(handled);
        if (msg == WM_HANDLED_42) {
            handled = TRUE;
            return 42;
        }
        if (msg == WM_VETO_CLOSE)
            vetoClose = true;
        if (msg == WM_CLOSE && vetoClose)
            handled = TRUE;
        return 0;
    }

    som_passport_t* asset_get_passport() override
    {
        static const som_method_def_t methods[] = {
            {nullptr, SciterAtomValue("echo"), 2, &echo},
            {nullptr, SciterAtomValue("fail"), 0, &fail},
        };
        static som_passport_t passport{};
        passport.name = SciterAtomValue("Probe");
        passport.methods = methods;
        passport.n_methods = 2;
        return &passport;
    }

    bool vetoClose = false;
};

class EngineCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("ENGINE_BACKEND", "headless", 1);
        log() = Log{};
        timebase::setScale(1.0);
        SciterExec(SCITER_APP_INIT, 0, 0);
        ui = std::this_thread::get_id();
    }
    void TearDown() override
    {
        timebase::setScale(1.0);
        SciterExec(SCITER_APP_SHUTDOWN, 0, 0);
    }

    // Destroys a window the test left alive, so that the next test starts clean.
    static void close(HWINDOW hwnd)
    {
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
    }

    std::thread::id ui;
};

}  // namespace coretest
