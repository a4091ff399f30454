// The loop, the frame window's messages and the window object's life.
#include <algorithm>
#include <future>
#include <stdexcept>

#include "core_test_support.h"

using namespace coretest;

namespace {

bool saw(UINT msg) { return std::ranges::count(log().hooked, msg) > 0; }

}  // namespace

TEST_F(EngineCore, ClosingTheMainWindowDestroysItAndEndsTheLoop)
{
    auto* w = new TestWindow();
    HWINDOW hwnd = w->get_hwnd();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(w->asset_refcount(), 2);

    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(SciterExec(SCITER_APP_RUN, 0, 0), 0);

    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(log().destroyed, 1);
    EXPECT_EQ(log().destroyedOn, ui);
    EXPECT_TRUE(saw(WM_CLOSE));
    EXPECT_FALSE(saw(WM_DESTROY));
}

TEST_F(EngineCore, PostedDestroyEndsTheLoopButKeepsTheWindowWithoutItsHook)
{
    auto* w = new TestWindow();
    HWINDOW hwnd = w->get_hwnd();

    PostMessageW(hwnd, WM_DESTROY, 0, 0);
    EXPECT_EQ(SciterExec(SCITER_APP_RUN, 0, 0), 0);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(log().destroyed, 0);

    // The hook was dropped with the first WM_DESTROY.
    EXPECT_EQ(SendMessageW(hwnd, WM_HANDLED_42, 0, 0), 0);
    EXPECT_FALSE(saw(WM_DESTROY));
    EXPECT_FALSE(saw(WM_HANDLED_42));

    DestroyWindow(hwnd);
    EXPECT_EQ(log().destroyed, 1);
}

TEST_F(EngineCore, OnlyTheMainWindowEndsTheLoop)
{
    auto* tool = new TestWindow(SW_TITLEBAR);
    HWINDOW toolHwnd = tool->get_hwnd();
    auto* main = new TestWindow();
    HWINDOW mainHwnd = main->get_hwnd();

    PostMessageW(toolHwnd, WM_CLOSE, 0, 0);
    PostMessageW(nullptr, WM_USER + 9, 0, 0);  // a thread message: no window gets it
    PostQuitMessage(7);
    // Had the tool window's destruction posted a quit, the loop would end with 0.
    EXPECT_EQ(SciterExec(SCITER_APP_RUN, 0, 0), 7);
    EXPECT_FALSE(IsWindow(toolHwnd));
    EXPECT_TRUE(IsWindow(mainHwnd));
    EXPECT_EQ(log().destroyed, 1);
    close(mainHwnd);
}

TEST_F(EngineCore, HookRunsAfterTheEngineAndDecidesWithTheHandledFlag)
{
    struct Case {
        const char* name;
        UINT msg;
        LRESULT result;
        bool aliveAfter;
    };
    const Case cases[] = {
        {"handled by the hook", WM_HANDLED_42, 42, true},
        {"left to the engine", WM_USER + 3, 0, true},
        {"close left to the engine", WM_CLOSE, 0, false},
        {"close kept by the hook", WM_CLOSE, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log() = Log{};
        auto* w = new TestWindow();
        HWINDOW hwnd = w->get_hwnd();
        if (c.aliveAfter && c.msg == WM_CLOSE)
            SendMessageW(hwnd, WM_VETO_CLOSE, 0, 0);
        // Sent on the window's own thread: the procedure runs before SendMessageW returns.
        EXPECT_EQ(SendMessageW(hwnd, c.msg, 0, 0), c.result);
        EXPECT_TRUE(saw(c.msg));
        EXPECT_TRUE(std::ranges::all_of(log().handledOnEntry, [](SBOOL h) { return h == FALSE; }));
        EXPECT_EQ(IsWindow(hwnd) != FALSE, c.aliveAfter);
        close(hwnd);
        EXPECT_EQ(log().destroyed, 1);
    }
}

TEST_F(EngineCore, SendFromAnotherThreadRunsOnTheWindowsThreadAndWaits)
{
    auto* w = new TestWindow();
    HWINDOW hwnd = w->get_hwnd();
    auto sent = std::async(std::launch::async, [&] { return SendMessageW(hwnd, WM_HANDLED_42, 0, 0); });
    EXPECT_TRUE(engine::runUntil([&] { return saw(WM_HANDLED_42); }));
    EXPECT_EQ(sent.get(), 42);
    EXPECT_EQ(log().hookedOn, ui);
    close(hwnd);
}

TEST_F(EngineCore, ObjectLivesUntilBothReferencesComeBack)
{
    auto* w = new TestWindow();
    HWINDOW hwnd = w->get_hwnd();
    w->asset_add_ref();  // the program holds one more

    DestroyWindow(hwnd);
    EXPECT_EQ(log().destroyed, 0);
    EXPECT_EQ(w->get_hwnd(), nullptr);  // on_engine_destroyed cleared it
    EXPECT_EQ(w->asset_refcount(), 1);

    std::thread([&] { w->asset_add_ref(); }).join();
    EXPECT_EQ(w->asset_release(), 1);
    EXPECT_EQ(w->asset_release(), 0);
    EXPECT_EQ(log().destroyed, 1);
}

TEST_F(EngineCore, UnboundWindowKeepsTheEnginesReferences)
{
    // Nobody attached the handler or the host: the engine has nothing to give back through.
    auto* w = new TestWindow(SW_TITLEBAR, false);
    HWINDOW hwnd = w->get_hwnd();
    DestroyWindow(hwnd);
    EXPECT_EQ(log().destroyed, 0);
    EXPECT_EQ(w->asset_refcount(), 2);
    EXPECT_EQ(w->get_hwnd(), hwnd);
    // Freed by the program now: the window is already gone, so nothing is abandoned twice.
    delete w;
    EXPECT_EQ(log().destroyed, 1);
}

TEST_F(EngineCore, ConstructorThatThrowsLeavesNoWindowBehind)
{
    static HWINDOW made = nullptr;
    struct Failing : TestWindow {
        Failing()
        {
            made = get_hwnd();
            throw std::runtime_error("context");
        }
    };
    EXPECT_THROW(new Failing(), std::runtime_error);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(IsWindow(made));
    EXPECT_EQ(FindWindowW(L"H-SMILE-FRAME", nullptr), nullptr);
    // No quit message was left behind by the dropped main window.
    PostQuitMessage(3);
    EXPECT_EQ(SciterExec(SCITER_APP_RUN, 0, 0), 3);
}

TEST_F(EngineCore, ShowWindowReportsThePreviousStateAndReachesTheBackend)
{
    auto* w = new TestWindow();
    HWINDOW hwnd = w->get_hwnd();
    struct Step {
        int cmd;
        BOOL wasVisible;
        bool visible;
    };
    const Step steps[] = {
        {SW_HIDE, FALSE, false}, {SW_SHOWNORMAL, FALSE, true}, {SW_SHOW, TRUE, true}, {SW_HIDE, TRUE, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.cmd);
        EXPECT_EQ(ShowWindow(hwnd, s.cmd), s.wasVisible);
        EXPECT_EQ(engine::headless::windowState(hwnd).visible, s.visible);
    }
    EXPECT_EQ(std::ranges::count(log().hooked, WM_SHOWWINDOW), 2);
    close(hwnd);
}

TEST_F(EngineCore, FindWindowFindsLiveFramesByClass)
{
    EXPECT_EQ(FindWindowW(L"H-SMILE-FRAME", nullptr), nullptr);
    auto* first = new TestWindow();
    auto* second = new TestWindow(SW_TITLEBAR);
    HWINDOW a = first->get_hwnd();
    HWINDOW b = second->get_hwnd();
    EXPECT_EQ(FindWindowW(L"H-SMILE-FRAME", nullptr), a);
    EXPECT_EQ(FindWindowW(L"OtherClass", nullptr), nullptr);
    EXPECT_EQ(FindWindowW(L"H-SMILE-FRAME", L"some title"), nullptr);
    close(a);
    EXPECT_EQ(FindWindowW(L"H-SMILE-FRAME", nullptr), b);
    close(b);
    EXPECT_EQ(FindWindowW(L"H-SMILE-FRAME", nullptr), nullptr);
}

TEST_F(EngineCore, MessagesToAGoneWindowFail)
{
    auto* w = new TestWindow();
    HWINDOW hwnd = w->get_hwnd();
    close(hwnd);
    SetLastError(0);
    EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(SendMessageW(hwnd, WM_HANDLED_42, 0, 0), 0);
    EXPECT_FALSE(DestroyWindow(hwnd));
}

TEST_F(EngineCore, ScriptFeaturesAreTheOnlyOptionTaken)
{
    auto* w = new TestWindow();
    HWINDOW hwnd = w->get_hwnd();
    const UINT_PTR all = ALLOW_FILE_IO | ALLOW_SOCKET_IO | ALLOW_EVAL | ALLOW_SYSINFO;
    EXPECT_EQ(all, 15u);
    EXPECT_TRUE(SciterSetOption(hwnd, SCITER_SET_SCRIPT_RUNTIME_FEATURES, all));
    EXPECT_FALSE(SciterSetOption(hwnd, 99, 1));
    close(hwnd);
    EXPECT_FALSE(SciterSetOption(hwnd, SCITER_SET_SCRIPT_RUNTIME_FEATURES, all));
}
