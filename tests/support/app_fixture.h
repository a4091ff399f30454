#pragma once
// An AppWindow on the headless engine, driven as a page drives it: through the script object.
// Registry, temporary files, runtime folder and trusted roots all live in a scratch folder.
#include <gtest/gtest.h>

#include <future>
#include <span>
#include <thread>

#include <boost/asio/post.hpp>

#include "app/app_window.h"
#include "engine/headless.h"
#include "net/endpoints.h"
#include "platform/timebase.h"
#include "tests/support/scratch.h"
#include "tests/support/test_pki.h"
#include "win32/windowing.h"

namespace sciter {

// Reads what the pages cannot see. Call it only while the strand is idle.
struct AppWindowProbe {
    AppWindow& w;
    value& clientInfo() { return w.clientInfo; }
    bool autorun() const { return w.autorun; }
    bool runAfterInstall() const { return w.runAfterInstall; }
    std::wstring& installerPath() { return w.installerPath; }
    std::wstring& installerArgs() { return w.installerArgs; }
    std::wstring& newVersion() { return w.newVersion; }
    Url& downloadUrl() { return w.downloadUrl; }

    // Runs fn on the window's strand and waits for it: also a fence for earlier strand work.
    template <class F>
    void onStrand(F&& fn)
    {
        std::promise<void> ran;
        boost::asio::post(w.strand, [&] {
            fn();
            ran.set_value();
        });
        ran.get_future().get();
    }
    template <class F>
    void postToStrand(F&& fn)
    {
        boost::asio::post(w.strand, std::forward<F>(fn));
    }
};

}  // namespace sciter

namespace testsupport {

// What a page function received, and on which thread.
struct PageCall {
    std::vector<sciter::value> args;
    std::thread::id thread;
};

class AppWindowFixture : public ::testing::Test {
protected:
    // A 30-second limit lasts 1.5 s and a 5-second wait 250 ms: short, yet long enough for a
    // handshake on a loaded machine.
    static constexpr double kTimeScale = 0.05;

    ScratchDir dir;
    ScopedEnv backend{"ENGINE_BACKEND", "headless"};
    ScopedEnv home{"XDG_CONFIG_HOME", (dir / "user").string()};
    ScopedEnv machine{"XDG_CONFIG_DIRS", (dir / "machine").string()};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", makeDir("runtime")};
    ScopedEnv tmp{"TMPDIR", makeDir("tmp")};
    TestPki pki{makeDir("pki")};
    ScopedEnv roots{"SSL_CERT_FILE", pki.caBundle.string()};
    sciter::AppWindow* window = nullptr;
    HWINDOW hwnd = nullptr;
    std::thread::id uiThread = std::this_thread::get_id();

    std::string makeDir(const std::string& name)
    {
        std::filesystem::create_directories(dir / name);
        std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
        return (dir / name).string();
    }

    void SetUp() override
    {
        timebase::setScale(kTimeScale);
        SciterExec(SCITER_APP_INIT, 0, 0);
    }

    void createWindow()
    {
        window = new sciter::AppWindow();
        hwnd = window->get_hwnd();
    }

    void TearDown() override
    {
        if (hwnd && IsWindow(hwnd))
            DestroyWindow(hwnd);
        engine::pump();
        SciterExec(SCITER_APP_SHUTDOWN, 0, 0);
        setUpdateEndpointsForTest({});
        timebase::setScale(1.0);
    }

    sciter::AppWindowProbe probe() { return sciter::AppWindowProbe{*window}; }

    sciter::value call(std::string_view method, std::vector<sciter::value> args = {})
    {
        return engine::callScript(hwnd, "AppWindow", method, std::move(args));
    }

    // A page function that records its calls.
    sciter::value recorder(std::vector<PageCall>& calls)
    {
        return engine::makeFunction([&calls](std::span<const sciter::value> args) {
            calls.push_back({std::vector<sciter::value>(args.begin(), args.end()), std::this_thread::get_id()});
            return sciter::value();
        });
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        return engine::runUntil(done, limit);
    }
};

}  // namespace testsupport
