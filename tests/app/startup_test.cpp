// Start-up and its exit codes: the start routine in this process, a second instance as a process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "engine/archive_holder.h"
#include "tests/support/app_fixture.h"
#include "tests/support/child.h"
#include "tools/archive_writer.h"

namespace {

class StartupTest : public testsupport::AppWindowFixture {};

TEST_F(StartupTest, NormalRunLoadsTheStartPageAndExitsWithZero)
{
    bool ran = false;
    const int result = uimain([&] {
        ran = true;
        HWND main = FindWindowW(L"H-SMILE-FRAME", nullptr);
        EXPECT_NE(main, nullptr);
        EXPECT_EQ(engine::headless::windowState(main).pageUrl, u"this://app/index.htm");
        EXPECT_FALSE(IsWindowVisible(main));  // the page shows it
        engine::callScript(main, "AppWindow", "quit");
        return static_cast<int>(SciterExec(SCITER_APP_RUN, 0, 0));
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(result, 0);
    hwnd = FindWindowW(L"H-SMILE-FRAME", nullptr);
}

TEST_F(StartupTest, ConstructorThatThrowsEndsStartUpWithoutALoop)
{
    testsupport::writeFile(dir / "empty.pem", "");
    testsupport::ScopedEnv noRoots("SSL_CERT_FILE", (dir / "empty.pem").string());
    bool ran = false;
    EXPECT_EQ(uimain([&] {
                  ran = true;
                  return 0;
              }),
              1);
    EXPECT_FALSE(ran);
}

TEST_F(StartupTest, StartPageThatDoesNotLoadClosesTheWindow)
{
    // An archive without the start page.
    std::vector<tools::ArchiveEntry> items = {{u"global.css", {'b', 'o', 'd', 'y'}}};
    const std::vector<std::uint8_t> bytes = tools::writeArchive(items);
    ASSERT_TRUE(sciter::archive::instance().open(bytes.data(), static_cast<UINT>(bytes.size())));
    createWindow();
    EXPECT_EQ(window->openUi(), 1);
    SciterExec(SCITER_APP_RUN, 0, 0);  // ends when the posted WM_CLOSE has destroyed the window
    EXPECT_FALSE(IsWindow(hwnd));
    hwnd = nullptr;
}

TEST_F(StartupTest, SecondInstanceExitsWithOneWhileTheFirstRuns)
{
    testsupport::Child first(TAVRENA_PROGRAM, {}, dir / "first.stderr");
    // The first instance holds its mutex once its lock file exists and is locked.
    bool firstUp = false;
    for (int i = 0; i < 200 && !firstUp; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "runtime"))
            firstUp = firstUp || entry.is_regular_file();
    }
    ASSERT_TRUE(firstUp);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    testsupport::Child second(TAVRENA_PROGRAM, {}, dir / "second.stderr");
    EXPECT_EQ(second.wait(std::chrono::seconds(20)), 1);
    EXPECT_FALSE(first.wait(std::chrono::milliseconds(0))) << "the first instance must still run";
}

TEST_F(StartupTest, StartWithoutADisplayEndsAtOnceWithOneLineSayingSo)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
    };
    const Case cases[] = {
        {"no display named", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}},
        {"an X display nobody serves", {{"DISPLAY", ":4093"}, {"WAYLAND_DISPLAY", ""}}},
        {"a Wayland display nobody serves", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "tavrena-nowhere"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto env = c.env;
        env["ENGINE_BACKEND"] = "";
        testsupport::Child program(TAVRENA_PROGRAM, env, dir / "stderr");
        EXPECT_EQ(program.wait(std::chrono::seconds(20)), 1) << "ended with 1 rather than hang";
        EXPECT_EQ(program.errors(), "tavrena-installer: cannot open the display\n");
    }
}

}  // namespace
