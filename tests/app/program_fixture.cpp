#include "tests/app/program_fixture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <X11/Xlib.h>  // last: its macros clash with the headers above

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace programtest {

void Program::install(const fs::path& prefix)
{
    const std::string command = "\"" CMAKE_COMMAND "\" --install \"" TAVRENA_BUILD_DIR "\" --prefix \"" +
                                prefix.string() + "\" >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::map<std::string, std::string> Program::userEnv(const std::string& run)
{
    const fs::path home = dir / run;
    for (const char* sub : {"config", "runtime", "tmp"}) {
        fs::create_directories(home / sub);
        fs::permissions(home / sub, fs::perms::owner_all);
    }
    return {{"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""},
            {"ENGINE_BACKEND", ""},
            {"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_RUNTIME_DIR", (home / "runtime").string()},
            {"TMPDIR", (home / "tmp").string()}};
}

std::map<std::string, std::string> Program::userEnv(const testsupport::Xvfb& x, const std::string& run)
{
    auto env = userEnv(run);
    env["DISPLAY"] = x.display();
    return env;
}

std::map<std::string, std::string> Program::userEnv(const testsupport::Weston& compositor, const std::string& run)
{
    auto env = userEnv(run);
    for (const auto& [name, value] : compositor.clientEnv())
        env[name] = value;
    env["GDK_BACKEND"] = "wayland";
    return env;
}

bool Program::welcomeShown(testsupport::Child& program, const std::function<bool()>& shows)
{
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < deadline && !program.wait(0ms); std::this_thread::sleep_for(20ms))
        if (shows())
            return true;
    return false;
}

bool Program::welcomeShown(const testsupport::Xvfb& x, testsupport::Child& program)
{
    Display* display = XOpenDisplay(x.display().c_str());
    if (!display)
        return false;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows come and go
    const bool shown = welcomeShown(program, [display] {
        XSync(display, False);
        return testsupport::windowShows(display, "H-SMILE-FRAME", primaryBlue);
    });
    XCloseDisplay(display);
    return shown;
}

bool Program::welcomeShown(const testsupport::Weston& compositor, testsupport::Child& program)
{
    return welcomeShown(program, [&compositor] { return compositor.shows(primaryBlue); });
}

}  // namespace programtest
