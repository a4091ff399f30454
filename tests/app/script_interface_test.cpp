// The script object as a page uses it: method names, argument conversions, the strand's order.
#include <gtest/gtest.h>

#include "tests/support/app_fixture.h"

namespace {

using sciter::value;

class ScriptInterfaceTest : public testsupport::AppWindowFixture {
protected:
    void SetUp() override
    {
        AppWindowFixture::SetUp();
        createWindow();
    }

    // getAutoUpdate runs behind every task posted before it, so afterwards the strand is idle.
    void settle() { call("getAutoUpdate"); }

    std::string clientText(const char* key)
    {
        return engine::utf16ToUtf8(probe().clientInfo().get_item(key).to_string(CVT_SIMPLE));
    }
};

TEST_F(ScriptInterfaceTest, PageSeesTheThirteenMethods)
{
    som_asset_t* object = engine::findScriptObject(hwnd, "AppWindow");
    ASSERT_NE(object, nullptr);
    for (const char* name : {"isUpdate", "setAutorun", "setAutoUpdate", "setSearch", "setRunAfterInstall",
                             "getAutorun", "getAutoUpdate", "getSearchEngines", "getRunAfterInstall",
                             "startCheck", "startDownload", "startInstall", "quit"})
        EXPECT_TRUE(engine::hasMethod(object, name)) << name;
    EXPECT_FALSE(engine::hasMethod(object, "checkUpdate"));
}

TEST_F(ScriptInterfaceTest, FixedAnswers)
{
    call("setAutorun", {value(false)});
    call("setRunAfterInstall", {value(false)});
    EXPECT_TRUE(call("getAutorun").get<bool>());
    EXPECT_TRUE(call("getRunAfterInstall").get<bool>());
    EXPECT_TRUE(call("isUpdate").is_bool());
    EXPECT_FALSE(call("isUpdate").get<bool>(true));

    value engines = call("getSearchEngines");
    ASSERT_TRUE(engines.is_array());
    EXPECT_EQ(engine::utf16ToUtf8(engines.to_string()),
              "[\"Tavrena\",\"Bing\",\"Yahoo\",\"Google\",\"DuckDuckGo\",\"Yandex\"]");
    engines.set_item(0, value(u"Changed"));
    EXPECT_EQ(engine::utf16ToUtf8(call("getSearchEngines").get_item(0).get_chars()), "Tavrena");
}

TEST_F(ScriptInterfaceTest, SetAutorunReadsItsArgumentAsTheEngineReadsIntegers)
{
    struct Case {
        const char* what;
        std::vector<value> args;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"no argument", {}, false},
        {"true", {value(true)}, true},
        {"the number 1", {value(1)}, true},
        {"the number 0.5", {value::from_string(u"0.5")}, false},
        {"the number 2.9", {value::from_string(u"2.9")}, true},
        {"a big integer with zero low bits", {value::big_int(INT64(1) << 32)}, false},
        {"the text true", {value(u"true")}, false},
        {"null", {value::null()}, false},
        {"an array", {value::from_string(u"[1]")}, false},
        {"true and extra arguments", {value(true), value(false), value(false)}, true},
    };
    for (const Case& c : cases) {
        call("setAutorun", c.args);
        settle();
        EXPECT_EQ(probe().autorun(), c.expected) << c.what;
        EXPECT_EQ(clientText("is_auto_run"), c.expected ? "true" : "false") << c.what;
    }
}

TEST_F(ScriptInterfaceTest, SetSearchTakesTheSimpleTextOfAnyValue)
{
    const std::vector<std::pair<std::vector<value>, std::string>> cases = {
        {{}, ""},
        {{value(u"Bing")}, "Bing"},
        {{value(5)}, "5"},
        {{value(true)}, "true"},
    };
    for (const auto& [args, expected] : cases) {
        call("setSearch", args);
        settle();
        const value search = probe().clientInfo().get_item("search");
        EXPECT_TRUE(search.is_string());
        EXPECT_EQ(engine::utf16ToUtf8(search.get_chars()), expected);
    }
}

TEST_F(ScriptInterfaceTest, GetAutoUpdateAnswersAfterEarlierSetters)
{
    EXPECT_TRUE(call("getAutoUpdate").get<bool>());
    call("setAutoUpdate", {value(false)});
    EXPECT_FALSE(call("getAutoUpdate").get<bool>(true));

    const std::vector<std::pair<std::u16string, bool>> stored = {
        {u"null", true}, {u"\"no\"", true}, {u"false", false}, {u"0", false}, {u"7", true}};
    for (const auto& [json, expected] : stored) {
        const std::u16string& text = json;  // clang 14 lambdas cannot capture structured bindings
        probe().onStrand([&] { probe().clientInfo().set_item("auto_update", value::from_string(text)); });
        EXPECT_EQ(call("getAutoUpdate").get<bool>(!expected), expected) << engine::utf16ToUtf8(json);
    }
}

TEST_F(ScriptInterfaceTest, SettersKeepThePagesOrderOnTheStrand)
{
    call("setSearch", {value(u"Yahoo")});
    call("setAutorun", {value(true)});
    call("setAutoUpdate", {value(false)});
    call("setRunAfterInstall", {value(false)});
    settle();
    const std::string json = engine::utf16ToUtf8(probe().clientInfo().to_string());
    EXPECT_LT(json.find("\"auto_update\""), json.find("\"search\""));
    EXPECT_LT(json.find("\"search\""), json.find("\"is_auto_run\""));
    EXPECT_TRUE(probe().autorun());
    EXPECT_FALSE(probe().runAfterInstall());
}

TEST_F(ScriptInterfaceTest, QuitEndsTheLoopAndLeavesTheWindow)
{
    call("quit");
    SciterExec(SCITER_APP_RUN, 0, 0);
    EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(ScriptInterfaceTest, ProgressMessageCallsThePageOnlyWhenItGaveAFunction)
{
    EXPECT_EQ(SendMessageW(hwnd, 2025, 200, 50), 0);  // no function yet: nothing to call

    // The download stores the page's function first; a failed download leaves it in place.
    setUpdateEndpointsForTest({{"127.0.0.1", "/api/v1/install", "1", "/api/v1/event"}});
    std::vector<testsupport::PageCall> progress;
    std::vector<testsupport::PageCall> done;
    call("startDownload", {recorder(progress), recorder(done)});
    ASSERT_TRUE(waitFor([&] { return !done.empty(); }));
    EXPECT_FALSE(done[0].args[0].get<bool>(true));
    EXPECT_TRUE(progress.empty());

    // Sizes beyond 2 GiB reach the page whole.
    EXPECT_EQ(SendMessageW(hwnd, 2025, 3'000'000'000u, 2'500'000'000), 0);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_TRUE(progress[0].args[0].is_big_int());
    EXPECT_EQ(progress[0].args[0].get<INT64>(), 3'000'000'000);
    EXPECT_EQ(progress[0].args[1].get<INT64>(), 2'500'000'000);
    EXPECT_EQ(progress[0].thread, uiThread);

    SBOOL handled = FALSE;
    EXPECT_EQ(window->on_message(hwnd, 2025, 1, 1, handled), 0);
    EXPECT_TRUE(handled);
    handled = FALSE;
    window->on_message(hwnd, WM_USER + 7, 0, 0, handled);
    EXPECT_FALSE(handled);
}

TEST_F(ScriptInterfaceTest, StartInstallCallsThePageBackOnTheUiThread)
{
    setUpdateEndpointsForTest({{"127.0.0.1", "/api/v1/install", "1", "/api/v1/event"}});
    std::vector<testsupport::PageCall> done;
    call("startInstall", {recorder(done), value(1)});
    ASSERT_TRUE(waitFor([&] { return !done.empty(); }));
    ASSERT_EQ(done[0].args.size(), 1u);
    EXPECT_FALSE(done[0].args[0].get<bool>(true));  // nothing downloaded: the installer cannot start
    EXPECT_EQ(done[0].thread, uiThread);
}

TEST_F(ScriptInterfaceTest, ClosingDropsWorkNotYetStarted)
{
    auto ran = std::make_shared<std::atomic<bool>>(false);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    probe().postToStrand([released] { released.wait(); });
    probe().postToStrand([ran] { *ran = true; });
    std::thread unblock([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release.set_value();
    });
    DestroyWindow(hwnd);  // the destructor waits for the running task, then drops the rest
    unblock.join();
    EXPECT_FALSE(*ran);
    hwnd = nullptr;
}

}  // namespace
