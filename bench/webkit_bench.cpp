// The real window's costs, under an X server:
// - from starting the program to its Welcome screen drawn, against a bare WebKitGTK window
//   that loads the same page from the same archive (pure-script stand-ins for the engine);
// - the peak memory (VmHWM) of the window's process and of its page (web) process at that point,
//   beside the bare window's;
// - the round trip of one synchronous page call into a window's script object.
// "Drawn" is seen from outside, as the user sees it: the window holds the primary button's blue.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/runs.h"
#include "tests/support/scratch.h"
#include "tests/support/child.h"
#include "tests/support/window_support.h"
#include "engine/archive.h"
#include "engine/archive_holder.h"
#include "engine/headless.h"
#include "engine/webkit/webkit_backend.h"
#include "engine/window.h"
#include "tools/archive_writer.h"

#include <X11/Xutil.h>  // last: its macros clash with the headers above

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned long primaryBlue = 0x4285f4;
constexpr char bareClass[] = "bare-frame";

// The bare window's stand-ins for the engine's page API: no native side at all.
constexpr char bareApi[] = R"js(
const map = document.createElement("script");
map.type = "importmap";
map.textContent = JSON.stringify({ imports: { "@env": "this://engine/env.js", "@sys": "this://engine/none.js",
  "@sciter": "this://engine/none.js", "@debug": "this://engine/none.js" } });
document.documentElement.appendChild(map);
const events = new EventTarget();
Object.assign(Window, { WINDOW_SHOWN: 1, WINDOW_HIDDEN: 4 });
Window.this = { state: 1, isMinimizable: true, isTopmost: true, screenBox: () => [0, 0, 1920, 1040],
  move() {}, close() {}, on: (n, h) => events.addEventListener(n, h), dispatchEvent: (e) => events.dispatchEvent(e),
  AppWindow: { getSearchEngines: () => ["Tavrena"], getAutorun: () => true, getAutoUpdate: () => true,
    getRunAfterInstall: () => true } };
document.on = (name, selector, handler) => document.addEventListener(name.replace("^", ""), (e) => {
  const el = e.target.closest?.(selector); if (el) handler(e, el); }, true);
)js";

std::vector<BYTE> readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void serveBare(WebKitURISchemeRequest* request, gpointer archive)
{
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    GBytes* bytes = nullptr;
    if (uri == "this://engine/env.js") {
        static constexpr char env[] = "export const language = () => \"en\"; export const launch = () => true;";
        bytes = g_bytes_new_static(env, sizeof env - 1);
    } else if (uri.starts_with("this://engine/")) {
        bytes = g_bytes_new_static("export {};", 10);
    } else if (uri.starts_with("this://app/")) {
        const BYTE* data = nullptr;
        UINT length = 0;
        const std::u16string name = engine::utf8ToUtf16(uri.substr(11));
        if (SciterGetArchiveItem(static_cast<HSARCHIVE>(archive), name.c_str(), &data, &length))
            bytes = g_bytes_new_static(data, length);
    }
    if (!bytes) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const char* type = uri.ends_with(".js") ? "text/javascript"
                       : uri.ends_with(".css") ? "text/css"
                       : uri.ends_with(".png") ? "image/png"
                       : uri.ends_with(".gif") ? "image/gif"
                                               : "text/html";
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
    webkit_uri_scheme_response_set_content_type(response, type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The baseline: a plain WebKitGTK window on the same archive, shown at once.
int runBare(const char* archivePath)
{
    gtk_init(nullptr, nullptr);
    static const std::vector<BYTE> bytes = readFile(archivePath);
    HSARCHIVE archive = SciterOpenArchive(bytes.data(), static_cast<UINT>(bytes.size()));
    if (!archive)
        return 1;
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, "this", serveBare, archive, nullptr);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context), "this");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_add_script(
        content, webkit_user_script_new(bareApi, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(GTK_WINDOW(window), bareClass, bareClass);
    G_GNUC_END_IGNORE_DEPRECATIONS
    // Placed as the program places its own: the middle of the work area.
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    GdkRectangle work{0, 0, 700, 480};
    if (monitor || (monitor = gdk_display_get_monitor(display, 0)))
        gdk_monitor_get_workarea(monitor, &work);
    gtk_window_set_default_size(GTK_WINDOW(window), 700, 480);
    gtk_window_move(GTK_WINDOW(window), work.x + (work.width - 700) / 2, work.y + (work.height - 480) / 2);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(view, "this://app/index.htm");
    gtk_main();
    return 0;
}

// A process's peak resident memory in KiB, from /proc/<pid>/status; 0 when it is gone.
long peakKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return 0;
}

// The page process among the window process's descendants (its name is cut to 15 characters).
pid_t pageProcess(pid_t window)
{
    for (pid_t pid : testsupport::descendants(window)) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name.starts_with("WebKitWebProces"))
            return pid;
    }
    return 0;
}

struct Start {
    double ms = -1;         // from starting the command to its window drawn; negative when it never was
    long windowKiB = 0;     // peak memory of the window's process once drawn
    long pageKiB = 0;       // and of its page process
};

Start startToDrawn(Display* x, std::vector<std::string> command, const char* windowClass)
{
    Start result;
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (auto& a : command)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    while (Clock::now() - start < std::chrono::seconds(30)) {
        XSync(x, False);
        if (testsupport::windowShows(x, windowClass, primaryBlue)) {
            result.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (result.ms >= 0) {
        // The page settles after its first frame; its peak is read a moment later.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        result.windowKiB = peakKiB(child);
        result.pageKiB = peakKiB(pageProcess(child));
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return result;
}

double mib(long kib) { return static_cast<double>(kib) / 1024; }

// A window whose page calls noop() as fast as it can; the thunk stamps each arrival.
std::vector<Clock::time_point> stamps;
bool callsDone = false;

class Target : public sciter::window {
public:
    Target() : window(SW_TITLEBAR | SW_CONTROLS) { bind(); }
    som_passport_t* asset_get_passport() override
    {
        static const som_method_def_t methods[] = {
            {nullptr, SciterAtomValue("noop"), 1, [](som_asset_t*, UINT, const VALUE*, VALUE*) -> SBOOL {
                 stamps.push_back(Clock::now());
                 return TRUE;
             }},
            {nullptr, SciterAtomValue("done"), 0, [](som_asset_t*, UINT, const VALUE*, VALUE*) -> SBOOL {
                 callsDone = true;
                 return TRUE;
             }},
        };
        static som_passport_t passport{};
        passport.name = SciterAtomValue("Target");
        passport.methods = methods;
        passport.n_methods = 2;
        return &passport;
    }
};

void benchCalls(int calls)
{
    const std::string page = "<script type=\"module\">const t = Window.this.Target; for (let i = 0; i < " +
                             std::to_string(calls) + "; ++i) t.noop(i); t.done();</script>";
    static const auto archive = tools::writeArchive({{u"calls.htm", std::vector<std::uint8_t>(page.begin(), page.end())}});
    sciter::archive::instance().open(archive.data(), static_cast<UINT>(archive.size()));
    SciterExec(SCITER_APP_INIT, 0, 0);
    engine::setBackend(engine::webkit::makeBackend());
    auto* target = new Target();
    target->load(u"this://app/calls.htm");
    engine::runUntil([] { return callsDone; }, std::chrono::seconds(60));
    std::vector<double> gaps;
    for (std::size_t i = 1; i < stamps.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::micro>(stamps[i] - stamps[i - 1]).count());
    std::sort(gaps.begin(), gaps.end());
    if (gaps.empty()) {
        std::printf("sync page call: no calls arrived\n");
        return;
    }
    std::printf("sync page call into a script object (%zu calls): median %.1f us, p99 %.1f us\n", gaps.size() + 1,
                gaps[gaps.size() / 2], gaps[gaps.size() * 99 / 100]);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--bare") == 0)
        return runBare(argv[2]);
    Display* x = XOpenDisplay(nullptr);
    if (!x) {
        std::printf("no X server: run under xvfb-run\n");
        return 1;
    }
    // Windows come and go while we look at them.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const std::string self = "/proc/self/exe";
    char program[4096] = {};
    if (readlink(self.c_str(), program, sizeof program - 1) <= 0)
        return 1;

    // The program keeps its records under the configuration folder and its lock under the
    // runtime folder: fresh ones.
    const testsupport::ScratchDir scratch;
    setenv("HOME", scratch.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", scratch.path().c_str(), 1);

    constexpr int runs = 5;
    std::vector<double> installer, bare;
    std::vector<long> installerWindow, installerPage, bareWindow, barePage;
    for (int i = 0; i < runs; ++i) {
        const Start a = startToDrawn(x, {TAVRENA_INSTALLER}, "H-SMILE-FRAME");
        const Start b = startToDrawn(x, {program, "--bare", TAVRENA_PAGE_ARCHIVE}, bareClass);
        installer.push_back(a.ms);
        bare.push_back(b.ms);
        installerWindow.push_back(a.windowKiB);
        installerPage.push_back(a.pageKiB);
        bareWindow.push_back(b.windowKiB);
        barePage.push_back(b.pageKiB);
    }
    // A side that never drew has no time to compare: say so rather than print a ratio.
    bool allDrawn = true;
    for (int i = 0; i < runs; ++i) {
        if (installer[i] < 0)
            std::printf("run %d: the program's window was never drawn\n", i + 1);
        if (bare[i] < 0)
            std::printf("run %d: the bare WebKitGTK window was never drawn\n", i + 1);
        allDrawn = allDrawn && installer[i] >= 0 && bare[i] >= 0;
    }
    if (!allDrawn) {
        XCloseDisplay(x);
        return 1;
    }
    const double a = median(installer), b = median(bare);
    std::printf("start to Welcome drawn (median of %d): program %.0f ms, bare WebKitGTK window %.0f ms, ratio %.2f\n",
                runs, a, b, a / b);
    std::printf("peak memory (VmHWM, median of %d), window process / page process: program %.1f / %.1f MiB, "
                "bare window %.1f / %.1f MiB\n",
                runs, mib(median(installerWindow)), mib(median(installerPage)), mib(median(bareWindow)),
                mib(median(barePage)));
    XCloseDisplay(x);

    benchCalls(5000);
    return 0;
}
