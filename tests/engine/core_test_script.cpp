// What a page does: load, find Window.this.<class>, call its methods, and be called back.
#include <atomic>
#include <fstream>
#include <future>
#include <string>

#include "core_test_support.h"
#include "tests/support/scratch.h"

using namespace coretest;

namespace {

const std::string pageBytes = "<html>start</html>";

// Serves "this://app/" like the program: the known page by SciterDataReady, an empty item
// discarded, a direct answer through outData; anything else left to the engine.
class HostWindow : public TestWindow {
public:
    HostWindow() : TestWindow(SW_TITLEBAR | SW_MAIN, false) {}

    UINT on_load_data(LPSCN_LOAD_DATA pnm) override
    {
        const std::u16string uri(pnm->uri);
        if (uri == u"this://app/index.htm") {
            SciterDataReady(pnm->hwnd, pnm->uri, reinterpret_cast<LPCBYTE>(pageBytes.data()), UINT(pageBytes.size()));
            return LOAD_OK;
        }
        if (uri == u"this://app/empty.htm")
            return LOAD_DISCARD;
        if (uri == u"this://app/direct.htm") {
            pnm->outData = reinterpret_cast<LPCBYTE>(pageBytes.data());
            pnm->outDataSize = UINT(pageBytes.size());
            return LOAD_OK;
        }
        if (uri == u"this://app/myself.htm")
            return LOAD_MYSELF;  // claims to answer but never does
        return LOAD_OK;
    }
};

std::string text(const std::vector<BYTE>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

TEST_F(EngineCore, LoadFileSucceedsOnlyWhenThePageArrives)
{
    testsupport::ScratchDir dir;
    std::ofstream(dir / "page.htm") << pageBytes;
    const std::u16string fileUrl = u"file://" + engine::utf8ToUtf16((dir / "page.htm").string());

    struct Case {
        std::u16string url;
        bool loads;
    };
    const Case cases[] = {
        {u"this://app/index.htm", true},
        {u"this://app/direct.htm", true},
        {u"this://app/empty.htm", false},
        {u"this://app/missing.htm", false},
        {u"this://app/myself.htm", false},
        {fileUrl, true},
        {u"file:///no/such/file.htm", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(engine::utf16ToUtf8(c.url));
        auto* w = new HostWindow();
        HWINDOW hwnd = w->get_hwnd();
        EXPECT_EQ(w->load(c.url.c_str()), c.loads);
        EXPECT_TRUE(w->is_bound());
        const auto state = engine::headless::windowState(hwnd);
        EXPECT_EQ(state.pageUrl, c.loads ? c.url : u"");
        EXPECT_EQ(text(state.page), c.loads ? pageBytes : "");
        close(hwnd);
    }
}

TEST_F(EngineCore, DataReadyOutsideALoadIsRefused)
{
    auto* w = new HostWindow();
    HWINDOW hwnd = w->get_hwnd();
    EXPECT_FALSE(SciterDataReady(hwnd, u"this://app/index.htm", reinterpret_cast<LPCBYTE>("x"), 1));
    EXPECT_FALSE(SciterLoadFile(nullptr, u"this://app/index.htm"));
    close(hwnd);
}

TEST_F(EngineCore, PageFindsTheObjectByItsPassportsClassName)
{
    auto* bound = new TestWindow();
    auto* unbound = new TestWindow(SW_TITLEBAR, false);

    som_asset_t* found = engine::findScriptObject(bound->get_hwnd(), "Probe");
    EXPECT_EQ(found, static_cast<som_asset_t*>(bound));
    EXPECT_EQ(bound->asset_refcount(), 2);  // handed out without a reference
    EXPECT_EQ(engine::findScriptObject(bound->get_hwnd(), "AppWindow"), nullptr);
    EXPECT_EQ(engine::findScriptObject(unbound->get_hwnd(), "Probe"), nullptr);

    EXPECT_TRUE(engine::hasMethod(found, "echo"));
    EXPECT_TRUE(engine::hasMethod(found, "fail"));
    EXPECT_FALSE(engine::hasMethod(found, "constructor"));

    close(bound->get_hwnd());
    close(unbound->get_hwnd());
    delete unbound;  // never bound: the engine had no way to give its references back
}

TEST_F(EngineCore, MethodsGetExactlyTheirDeclaredParameters)
{
    auto* w = new TestWindow();
    HWINDOW hwnd = w->get_hwnd();
    struct Case {
        const char* name;
        std::vector<sciter::value> args;
        std::vector<int> types;  // of the two parameters as the method saw them
    };
    const Case cases[] = {
        {"none given", {}, {T_UNDEFINED, T_UNDEFINED}},
        {"one given", {sciter::value(true)}, {T_BOOL, T_UNDEFINED}},
        {"exact", {sciter::value(1), sciter::value(u"x")}, {T_INT, T_STRING}},
        {"extra dropped", {sciter::value(1), sciter::value(2), sciter::value(u"dropped")}, {T_INT, T_INT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sciter::value got = engine::callScript(hwnd, "Probe", "echo", c.args);
        ASSERT_TRUE(got.is_array());
        EXPECT_EQ(got.get_item(0).get<int>(), 2);
        EXPECT_EQ(got.get_item(1).get<int>(), c.types[0]);
        EXPECT_EQ(got.get_item(2).get<int>(), c.types[1]);
    }

    som_asset_t* probe = engine::findScriptObject(hwnd, "Probe");
    sciter::value result;
    EXPECT_FALSE(engine::callMethod(probe, "fail", 0, nullptr, &result));
    EXPECT_FALSE(engine::callMethod(probe, "nothing", 0, nullptr, &result));
    EXPECT_TRUE(engine::callScript(hwnd, "Nobody", "echo").is_undefined());
    close(hwnd);
}

TEST_F(EngineCore, PageFunctionOnTheUiThreadRunsAtOnce)
{
    int calls = 0;
    sciter::value f = engine::makeFunction([&](std::span<const sciter::value> args) {
        ++calls;
        return sciter::value(static_cast<int>(args.size()) * 10);
    });
    EXPECT_TRUE(f.is_function());
    sciter::value self;
    sciter::value args[] = {sciter::value(1), sciter::value(2)};
    sciter::value result;
    EXPECT_EQ(ValueInvoke(&f, &self, 2, args, &result, nullptr), UINT(HV_OK));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result.get<int>(), 20);
}

TEST_F(EngineCore, PageFunctionFromAWorkerRunsOnTheUiThreadWhileTheWorkerWaits)
{
    std::thread::id ranOn;
    sciter::value f = engine::makeFunction([&](std::span<const sciter::value> args) {
        ranOn = std::this_thread::get_id();
        return sciter::value(args[0].get<int>() + 1);
    });
    std::atomic<bool> returned = false;
    auto worker = std::async(std::launch::async, [&] {
        sciter::value r = f.call({sciter::value(41)});
        returned = true;
        return r.get<int>();
    });
    EXPECT_TRUE(engine::runUntil([&] { return returned.load(); }));
    EXPECT_EQ(worker.get(), 42);
    EXPECT_EQ(ranOn, ui);
}

TEST_F(EngineCore, WorkerGivesUpWhenTheUiThreadDoesNotRunTheCall)
{
    timebase::setScale(0.001);  // the 20 seconds become the one-second floor
    int calls = 0;
    sciter::value f = engine::makeFunction([&](std::span<const sciter::value>) {
        ++calls;
        return sciter::value(1);
    });
    const auto start = std::chrono::steady_clock::now();
    // The UI thread (this one) is busy joining the worker: it never runs the call.
    auto [code, undefined] = std::async(std::launch::async, [&] {
        sciter::value self, result;
        const UINT rc = ValueInvoke(&f, &self, 0, nullptr, &result, nullptr);
        return std::pair{rc, result.is_undefined()};
    }).get();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(code, UINT(HV_OK));
    EXPECT_TRUE(undefined);
    // A call given up on is dropped, not run late.
    engine::pump();
    EXPECT_EQ(calls, 0);
}

TEST_F(EngineCore, ValueWithoutAFunctionFailsAndCallsNothing)
{
    struct NotAFunction : engine::ScriptObject {
        bool isFunction() const override { return false; }
        bool call(const VALUE*, UINT, const VALUE*, VALUE*) override
        {
            ADD_FAILURE() << "called";
            return true;
        }
    };
    sciter::value object;
    engine::ValueObjectSet(&object, new NotAFunction(), UT_OBJECT_OBJECT);
    const sciter::value values[] = {sciter::value(), sciter::value::null(), sciter::value(5), sciter::value(u"f"),
                                    sciter::value::make_map(), object};
    for (const sciter::value& v : values) {
        SCOPED_TRACE(v.type());
        for (bool fromWorker : {false, true}) {
            auto invoke = [&] {
                sciter::value self, result(7);
                const UINT rc = ValueInvoke(&v, &self, 0, nullptr, &result, nullptr);
                return std::pair{rc, result.is_undefined()};
            };
            auto [rc, undefined] = fromWorker ? std::async(std::launch::async, invoke).get() : invoke();
            EXPECT_NE(rc, UINT(HV_OK));
            EXPECT_TRUE(undefined);
        }
    }
}
