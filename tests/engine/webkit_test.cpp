// The real window under an X server: a page from an archive made here calls a script object
// of its window synchronously, gets callbacks from a worker thread, places and closes its window.
// The runtime and temporary folders have long paths, as in a deep home folder: the page channel
// must not depend on them.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/archive_holder.h"
#include "engine/headless.h"
#include "engine/webkit/webkit_backend.h"
#include "engine/window.h"
#include "tests/support/scratch.h"
#include "tests/support/suite_setup.h"
#include "tools/archive_writer.h"

// Last: X11's macros would break the headers above.
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace {

using namespace std::chrono_literals;

// The page's side: what it reports back depends on the page it was loaded as.
constexpr char testScript[] = R"js(
const probe = Window.this.Probe;
const report = (key, value) => probe.report(key, String(value));
const page = location.pathname.split("/").pop();

if (page === "api.htm") {
  report("add", probe.add(2, 40));
  report("in", ["add", "twice", "fail", "later", "report", "target"].every((m) => m in probe) && !("nope" in probe));
  const twice = probe.twice(2n ** 40n);
  report("twice", `${typeof twice}:${twice}`);
  try {
    probe.fail();
    report("fail", "returned");
  } catch (error) {
    report("fail", `${error.constructor.name}:${error.message}`);
  }
  const Env = await import("@env");
  report("language", Env.language());
  probe.later((big, text) => report("callback", `${typeof big}:${big}:${text}`));
} else if (page === "place.htm") {
  Window.this.state = Window.WINDOW_HIDDEN;
  report("box", Window.this.screenBox("workarea", "rect").join(","));
  const [x, y] = probe.target();
  Window.this.move(x, y, 700, 480, "client");
  Window.this.isTopmost = true;
  Window.this.state = Window.WINDOW_SHOWN;
  report("placed", Window.this.state === Window.WINDOW_SHOWN);
} else if (page === "close.htm") {
  report("ready", true);
  if (probe.target()[0] === 1) Window.this.close();
}
)js";

// The three pages share one HTML file that loads test.js, and the script branches on the page's
// file name, so each page runs a different part of the same script.
std::vector<std::uint8_t> pageArchive()
{
    auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    const std::string page = "<!DOCTYPE html><html><head><script type=\"module\" src=\"test.js\"></script></head>"
                             "<body>probe</body></html>";
    return tools::writeArchive({{u"api.htm", bytes(page)},
                                {u"place.htm", bytes(page)},
                                {u"close.htm", bytes(page)},
                                {u"test.js", bytes(testScript)}});
}

// Counts Probe destructors across all tests. The closing test compares it before and after the
// loop ends, to see that the engine let go of exactly one window.
int destroyedProbes = 0;

// A window whose script object the page reaches as Window.this.Probe. Reports from the page land
// in the reports map, target holds the coordinates the page asks for, and worker holds the thread
// that later() starts.
class Probe : public sciter::window {
public:
    explicit Probe(UINT flags = SW_TITLEBAR | SW_CONTROLS) : window(flags) { bind(); }
    ~Probe() override { ++destroyedProbes; }

    std::map<std::string, std::string> reports;
    std::vector<double> target{0, 0};
    std::thread worker;

    // The method table and the passport are static so the returned pointer stays valid after the
    // call. The page's "in" check expects exactly these six names to be visible and no other, such
    // as "nope".
    som_passport_t* asset_get_passport() override
    {
        static const som_method_def_t methods[] = {
            {nullptr, SciterAtomValue("add"), 2, &add},       {nullptr, SciterAtomValue("twice"), 1, &twice},
            {nullptr, SciterAtomValue("fail"), 0, &fail},     {nullptr, SciterAtomValue("later"), 1, &later},
            {nullptr, SciterAtomValue("report"), 2, &report}, {nullptr, SciterAtomValue("target"), 0, &where},
        };
        static som_passport_t passport{};
        passport.name = SciterAtomValue("Probe");
        passport.methods = methods;
        passport.n_methods = std::size(methods);
        return &passport;
    }

private:
    // Casts through sciter::event_handler to get back to the Probe. This holds only because this
    // passport is handed out by Probe alone.
    static Probe* self(som_asset_t* thing) { return static_cast<Probe*>(static_cast<sciter::event_handler*>(thing)); }

    static SBOOL add(som_asset_t*, UINT, const VALUE* argv, VALUE* result)
    {
        // The page calls add(2, 40) and reports "42".
        sciter::value sum(sciter::value(argv[0]).get<int>() + sciter::value(argv[1]).get<int>());
        ValueCopy(result, &sum);
        return TRUE;
    }
    static SBOOL twice(som_asset_t*, UINT, const VALUE* argv, VALUE* result)
    {
        // Reads the argument as a 64-bit integer and answers with a big int. For example, 2n **
        // 40n = 1099511627776 doubles to 2199023255552, which the page reports as
        // "bigint:2199023255552".
        sciter::value r = sciter::value::big_int(sciter::value(argv[0]).get<INT64>() * 2);
        ValueCopy(result, &r);
        return TRUE;
    }
    static SBOOL fail(som_asset_t*, UINT, const VALUE*, VALUE* result)
    {
        // Returns an error value while still reporting success. The page then sees it thrown, and
        // the test expects "TypeError:broken on purpose".
        sciter::value error = sciter::value::make_error(u"broken on purpose");
        ValueCopy(result, &error);
        return TRUE;
    }
    // Calls the page back from another thread, as the program's workers do.
    static SBOOL later(som_asset_t* thing, UINT, const VALUE* argv, VALUE*)
    {
        // Copies the callback into a value the thread can own, so it outlives this call's argv.
        sciter::value callback(argv[0]);
        // Assigning to a std::thread that is still joinable terminates the process. The page calls
        // later() once per Probe, and the test joins worker before anything else.
        self(thing)->worker = std::thread([callback] {
            // 5'000'000'000 does not fit in 32 bits, so the callback must arrive as
            // "bigint:5000000000" for this check to pass.
            callback.call({sciter::value::big_int(5'000'000'000), sciter::value(u"from worker")});
        });
        return TRUE;
    }
    static SBOOL report(som_asset_t* thing, UINT, const VALUE* argv, VALUE*)
    {
        // Keys and values come from UTF-16 and are stored as UTF-8. A repeated key overwrites the
        // earlier value, and open() polls this map for its key.
        self(thing)->reports[engine::utf16ToUtf8(sciter::value(argv[0]).get_chars())] =
            engine::utf16ToUtf8(sciter::value(argv[1]).get_chars());
        return TRUE;
    }
    // Exposed to the page as "target". It returns [x, y] as floats, so a fractional target such as
    // 100.6 reaches the page unrounded. close.htm reads target()[0] === 1 as its cue to close
    // itself.
    static SBOOL where(som_asset_t* thing, UINT, const VALUE*, VALUE* result)
    {
        sciter::value xy = sciter::value::make_array();
        for (int i = 0; i < 2; ++i) {
            sciter::value n;
            ValueFloatDataSet(&n, self(thing)->target[i], T_FLOAT, 0);
            xy.set_item(i, n);
        }
        ValueCopy(result, &xy);
        return TRUE;
    }
};

class WebKitWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without an X server the suite setup does nothing, and SetUp then skips every test.
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            return;
        suite.run([] {
            static const testsupport::ScratchDir scratch;
            const std::string base = scratch.path().string();
            // Pads the folder name so the whole path reaches at least 120 characters. For example,
            // a 20-character base gives 99 'd's, and 20 + 1 + 99 = 120. A base of 119 characters
            // or more gets 8 'd's instead.
            const auto deep = scratch.path() / std::string(base.size() < 119 ? 119 - base.size() : 8, 'd');
            std::filesystem::create_directory(deep);
            // Gives the runtime folder owner-only permissions.
            std::filesystem::permissions(deep, std::filesystem::perms::owner_all);
            testsupport::require(deep.string().size() >= 120u, "the runtime folder's path is short");
            // Static, so both variables stay set for the rest of the process rather than ending
            // with this lambda.
            static const testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", deep.string());
            static const testsupport::ScopedEnv tmp("TMPDIR", deep.string());

            // Static, so the archive's bytes outlive this lambda after being handed over as a raw
            // pointer.
            static const std::vector<std::uint8_t> archive = pageArchive();
            testsupport::require(sciter::archive::instance().open(archive.data(), static_cast<UINT>(archive.size())),
                                 "the pages' archive does not open");
            // The engine is initialised before the backend is made and installed.
            SciterExec(SCITER_APP_INIT, 0, 0);
            auto backend = engine::webkit::makeBackend();  // throws the program's line
            testsupport::require(backend != nullptr, "no WebKit backend");
            engine::setBackend(std::move(backend));
        });
    }

    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "no X server";
        // Fails each test with the suite setup's error, if the setup had one.
        suite.check();
    }

    // Loads the page into a new probe window and waits for the report named key.
    Probe* open(const char16_t* page, const std::string& key, UINT flags = SW_TITLEBAR | SW_CONTROLS,
                std::vector<double> target = {0, 0})
    {
        // Never deleted here. TearDown or the test destroys the window through hwnd.
        auto* probe = new Probe(flags);  // the engine's references own it
        probe->target = std::move(target);
        // Only the latest window is remembered, and TearDown destroys that one.
        hwnd = probe->get_hwnd();
        EXPECT_TRUE(probe->load(page));
        EXPECT_TRUE(engine::runUntil([&] { return probe->reports.contains(key); }, 30s)) << "no report " << key;
        return probe;
    }

    // Runs the loop. One that never ends would hang the test: it is stopped after a while with 99.
    static INT_PTR runLoop()
    {
        // Stops the loop with 99 after 20 seconds, so a loop that never ends shows up as a wrong
        // code instead of a hang.
        GSource* guard = g_timeout_source_new_seconds(20);
        g_source_set_callback(guard, [](gpointer) -> gboolean {
            SciterExec(SCITER_APP_STOP, 99, 0);
            return G_SOURCE_REMOVE;
        }, nullptr, nullptr);
        g_source_attach(guard, nullptr);
        // Removes the guard on every way out, including the exception the web-process test
        // expects. That way a stale timer cannot stop a later test's loop. The unref drops the
        // reference from g_timeout_source_new_seconds, since attaching took its own.
        const std::unique_ptr<GSource, void (*)(GSource*)> remove(guard, [](GSource* source) {
            g_source_destroy(source);
            g_source_unref(source);
        });
        return SciterExec(SCITER_APP_RUN, 0, 0);
    }

    void TearDown() override
    {
        // Some tests have already destroyed the window, hence the IsWindow check. The pump then
        // lets the engine finish the destruction before the next test.
        if (hwnd && IsWindow(hwnd))
            DestroyWindow(hwnd);
        engine::pump();
    }

    HWINDOW hwnd = nullptr;
    static inline testsupport::SuiteSetUp suite;
};

TEST_F(WebKitWindow, PageCallsItsWindowsObjectSynchronouslyAndIsCalledBackFromWorkers)
{
    // With "de_AT:fr", the page's Env.language() is expected to give "de", the first entry's
    // language alone.
    testsupport::ScopedEnv language("LANGUAGE", "de_AT:fr");
    Probe* probe = open(u"this://app/api.htm", "callback");
    // "callback" is the last report the page makes, so waiting for it means all the others are in.
    // The join ensures the worker has ended before the map is compared and the Probe goes away.
    probe->worker.join();

    const std::map<std::string, std::string> expected = {
        {"add", "42"},
        {"in", "true"},
        {"twice", "bigint:2199023255552"},
        {"fail", "TypeError:broken on purpose"},
        {"language", "de"},
        {"callback", "bigint:5000000000:from worker"},
    };
    EXPECT_EQ(probe->reports, expected);
}

TEST_F(WebKitWindow, PagePlacesTheClientAreaExactlyAndShowsTheFrameClass)
{
    struct Case {
        double x, y;
        int wantX, wantY;
    };
    // The last case expects 100.6,20.2 to land at 101,20, so coordinates are rounded to the
    // nearest pixel.
    for (const Case c : {Case{610, 280, 610, 280}, Case{50, 0, 50, 0}, Case{100.6, 20.2, 101, 20}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        Probe* probe = open(u"this://app/place.htm", "placed", SW_TITLEBAR | SW_CONTROLS, {c.x, c.y});
        EXPECT_EQ(probe->reports["placed"], "true");
        GtkWindow* window = engine::webkit::gtkWindow(hwnd);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
        EXPECT_TRUE(IsWindowVisible(hwnd));

        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
        ASSERT_NE(gdk, nullptr);
        GdkRectangle work{};
        // The page's screenBox("workarea", "rect") must match GDK's work area of the window's
        // monitor, given as left, top, right, bottom.
        gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk), &work);
        EXPECT_EQ(probe->reports["box"], std::to_string(work.x) + "," + std::to_string(work.y) + "," +
                                             std::to_string(work.x + work.width) + "," +
                                             std::to_string(work.y + work.height));

        // The X server's own view of the client area, once the window has settled there.
        const Window xid = gdk_x11_window_get_xid(gdk);
        Display* x = gdk_x11_display_get_xdisplay(gdk_window_get_display(gdk));
        // Asks the X server directly for the client area's root position and its size, bypassing
        // GTK.
        auto geometry = [&] {
            Window child;
            int rootX = 0, rootY = 0;
            XTranslateCoordinates(x, xid, DefaultRootWindow(x), 0, 0, &rootX, &rootY, &child);
            XWindowAttributes a{};
            XGetWindowAttributes(x, xid, &a);
            return std::vector<int>{rootX, rootY, a.width, a.height};
        };
        const std::vector<int> want{c.wantX, c.wantY, 700, 480};
        // The window manager may take a moment to place the window. The wait's result is ignored
        // because the EXPECT below reports any mismatch.
        engine::runUntil([&] { return geometry() == want; }, 5s);
        EXPECT_EQ(geometry(), want);

        XClassHint hint{};
        ASSERT_TRUE(XGetClassHint(x, xid, &hint));
        // This class name is what findForeignFrame searches for in the cross-process test.
        EXPECT_STREQ(hint.res_name, "H-SMILE-FRAME");
        EXPECT_STREQ(hint.res_class, "H-SMILE-FRAME");
        XFree(hint.res_name);
        XFree(hint.res_class);
        // Each case destroys its own window, so the next open() starts fresh and TearDown finds no
        // live window.
        DestroyWindow(hwnd);
        engine::pump();
    }
}

TEST_F(WebKitWindow, ClosingTheMainWindowEndsTheLoop)
{
    struct Case {
        const char* name;
        double byPage;
    };
    // byPage 1 makes close.htm call Window.this.close(), while 0 makes the test close the window
    // through GTK.
    for (const Case c : {Case{"the page's close()", 1}, Case{"the user's close button", 0}}) {
        SCOPED_TRACE(c.name);
        const int destroyedBefore = destroyedProbes;
        open(u"this://app/close.htm", "ready", SW_TITLEBAR | SW_CONTROLS | SW_MAIN, {c.byPage, 0});
        if (!c.byPage) {
            ShowWindow(hwnd, SW_SHOW);  // the close button of a window on the screen
            gtk_window_close(engine::webkit::gtkWindow(hwnd));
        }
        // 0 means the main window's closing ended the loop, whereas 99 would mean the guard did.
        EXPECT_EQ(runLoop(), 0);
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_EQ(engine::webkit::gtkWindow(hwnd), nullptr);
        EXPECT_EQ(destroyedProbes, destroyedBefore + 1);
    }
}

TEST_F(WebKitWindow, AnotherProcesssHiddenFrameIsFoundByClassAndShownByItsOwner)
{
    const pid_t other = fork();
    if (other == 0) {
        ::unsetenv("ENGINE_BACKEND");
        execl(FRAME_PROBE, FRAME_PROBE, nullptr);
        _exit(127);
    }
    ASSERT_GT(other, 0);
    unsigned long frame = 0;
    // Polls for up to 20 seconds while the frame probe starts and creates its hidden frame.
    engine::runUntil([&] { return (frame = engine::webkit::findForeignFrame("H-SMILE-FRAME")) != 0; }, 20s);
    EXPECT_NE(frame, 0u);
    EXPECT_EQ(engine::webkit::findForeignFrame("NO-SUCH-CLASS"), 0u);
    EXPECT_TRUE(engine::webkit::showForeignFrame(frame));
    int status = -1;
    // Blocks until the probe exits: with 0 once the frame is shown again, or with 1 after its own
    // 20-second timeout.
    ASSERT_EQ(waitpid(other, &status, 0), other);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other process's frame was not shown";
}

// This process's web processes (WebKit names them; the kernel keeps 15 characters of it).
std::vector<pid_t> webProcesses()
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        pid_t parent = 0;
        // Reads pid, the parenthesised command name, state and parent pid from /proc/<pid>/stat.
        // Entries that are not processes fail to open, so the extraction fails and they are
        // skipped.
        if (stat >> pid >> comm >> state >> parent && parent == getpid() && comm == "(WebKitWebProces)")
            found.push_back(std::stoi(pid));
    }
    return found;
}

TEST_F(WebKitWindow, WebProcessThatDiesEndsTheLoopWithTheReason)
{
    open(u"this://app/close.htm", "ready", SW_TITLEBAR | SW_CONTROLS | SW_MAIN);
    const std::vector<pid_t> pids = webProcesses();
    ASSERT_FALSE(pids.empty());
    // Killing every web process of this test process makes the loop end through the backend's
    // failure path.
    for (const pid_t pid : pids)
        kill(pid, SIGKILL);

    try {
        // Reaching the next line means runLoop returned a code instead of throwing, which counts
        // as a failure.
        const INT_PTR code = runLoop();
        ADD_FAILURE() << "the loop ended with " << code << " instead of failing";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the page's web process ended");
    }
}

}  // namespace
