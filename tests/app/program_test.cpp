// The program as a user gets it: installed into a prefix, and run in a real window on an X
// server or a Wayland compositor of its own. Installed and moved, it shows Welcome and its page
// channel answers no other process; every way its page cannot start or stay up ends in one line
// and exit 1.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/webkit/channel_address.h"
#include "tests/app/program_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace programtest;

// Kills the program's first process whose command line has the name, as soon as one runs.
bool killAsSoonAsItRuns(testsupport::Child& program, const std::string& name)
{
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
        for (const pid_t pid : testsupport::descendants(program.pid())) {
            std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
            const std::string command((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (command.find(name) != std::string::npos)
                return kill(pid, SIGKILL) == 0;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// What the program said besides GTK's complaint of a compositor without a seat, as headless
// weston is (a desktop has one), which each of its processes makes as GTK starts.
std::string withoutSeatComplaints(const std::string& errors)
{
    std::istringstream lines(errors);
    std::vector<std::string> kept;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed") == std::string::npos) {
            kept.push_back(line);
            continue;
        }
        if (!kept.empty() && kept.back().empty())
            kept.pop_back();  // GLib's blank line before it
    }
    std::string text;
    for (const std::string& line : kept)
        text += line + "\n";
    return text;
}

// The abstract names of the listening Unix sockets the process holds, as any process of the
// machine reads them from /proc/net/unix.
std::set<std::string> listeningNames(pid_t pid)
{
    std::set<std::string> inodes;
    std::error_code gone;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", gone)) {
        const std::string target = fs::read_symlink(fd.path(), gone).string();
        if (target.starts_with("socket:["))
            inodes.insert(target.substr(8, target.size() - 9));
    }
    std::set<std::string> names;
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, refs, protocol, flags, type, state, inode, path;
        fields >> slot >> refs >> protocol >> flags >> type >> state >> inode >> path;
        if (state == "01" && inodes.contains(inode) && path.starts_with("@"))
            names.insert(path.substr(1));
    }
    return names;
}

// What a process of the same user gets back for well-formed requests of pages 1 to 3, asking
// to open an address: the bytes of the answer, or nothing once the program has closed on it.
std::string askAsAStranger(const std::string& name)
{
    sockaddr_un address;
    const socklen_t length = engine::webkit::channelAddress(name, address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
        return "cannot connect";
    const std::string request = R"({"op":"env","what":"launch","address":"https://127.0.0.1:9/"})";
    std::string frames;
    for (std::uint64_t page = 1; page <= 3; ++page) {
        const auto length = static_cast<std::uint32_t>(request.size());
        frames.append(reinterpret_cast<const char*>(&page), sizeof page);
        frames.append(reinterpret_cast<const char*>(&length), sizeof length);
        frames += request;
    }
    ::send(fd, frames.data(), frames.size(), MSG_NOSIGNAL);
    timeval limit{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    char buffer[256];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
}

TEST_F(Program, InstalledThenMovedToFoldersWithBlanksShowsWelcomeAndAnswersNoOtherProcess)
{
    install(dir / "first place" / "the prefix");
    const fs::path prefix = dir / "moved here" / "another prefix";
    fs::create_directories(prefix.parent_path());
    fs::rename(dir / "first place" / "the prefix", prefix);
    EXPECT_TRUE(fs::is_regular_file(prefix / extensionIn / "tavrena_webkit_extension.so"));

    testsupport::Xvfb x;
    testsupport::Child program(prefix / programIn, userEnv(x, "run"), dir / "stderr");
    ASSERT_TRUE(welcomeShown(x, program)) << program.errors();

    const std::set<std::string> names = listeningNames(program.pid());
    ASSERT_FALSE(names.empty()) << "the page channel is not listed";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(askAsAStranger(name), "");
    }
    EXPECT_FALSE(program.wait(0ms)) << "the program must go on: " << program.errors();
}

TEST_F(Program, EveryWayThePageCannotStartOrStayUpEndsInOneLine)
{
    install(dir / "prefix");
    const fs::path installed = dir / "prefix" / programIn;

    // Users run the program under the name it was downloaded as; its line keeps its own name.
    const fs::path renamed = installed.parent_path() / "TavrenaSetup_partner";
    fs::copy_file(installed, renamed);

    // Only the program, without the folder of its extension.
    const fs::path bare = dir / "bare";
    fs::create_directories((bare / programIn).parent_path());
    fs::copy_file(installed, bare / programIn);

    // The deployment's build, whose time base can be shortened, beside an extension that
    // never reaches it.
    const fs::path silent = dir / "silent";
    fs::create_directories((silent / programIn).parent_path());
    fs::create_directories(silent / extensionIn);
    fs::copy_file(TAVRENA_DEMO_PROGRAM, silent / programIn);
    fs::copy_file(SILENT_EXTENSION, silent / extensionIn / "tavrena_webkit_extension.so");

    // A web process and the network process die as they start; their launcher says the same.
    const auto killAtOnce = [](const char* name) {
        return [name](testsupport::Child& program, testsupport::Xvfb&) {
            EXPECT_TRUE(killAsSoonAsItRuns(program, name)) << "no " << name << " started";
        };
    };
    const auto killWebProcessOnceShown = [](testsupport::Child& program, testsupport::Xvfb& x) {
        ASSERT_TRUE(welcomeShown(x, program)) << program.errors();
        EXPECT_TRUE(killAsSoonAsItRuns(program, "WebKitWebProcess"));
    };
    const auto endTheDisplay = [](testsupport::Child& program, testsupport::Xvfb& x) {
        ASSERT_TRUE(welcomeShown(x, program)) << program.errors();
        x.end();
    };

    struct Case {
        const char* name;
        fs::path program;
        std::map<std::string, std::string> env;
        std::function<void(testsupport::Child&, testsupport::Xvfb&)> action;
        std::string line;
    };
    const Case cases[] = {
        {"no page extension", bare / programIn, {}, {},
         "tavrena-installer: cannot find the page extension tavrena_webkit_extension.so in " +
             (bare / extensionIn).string()},
        {"an extension that cannot reach the program", silent / programIn,
         {{"TAVRENA_E2E_PORT", "9"}, {"TAVRENA_TIME_SCALE", "0.01"}}, {},
         "tavrena-installer: the page never reached the program"},
        {"the web process killed at once", installed, {}, killAtOnce("WebKitWebProcess"),
         "tavrena-installer: a process of the web engine did not start"},
        {"the network process killed at once", installed, {}, killAtOnce("WebKitNetworkProcess"),
         "tavrena-installer: a process of the web engine did not start"},
        {"the web process killed once Welcome shows", installed, {}, killWebProcessOnceShown,
         "tavrena-installer: the page's web process ended"},
        {"the X server ended under a renamed copy", renamed, {}, endTheDisplay,
         "tavrena-installer: the display closed"},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::Xvfb x;
        auto env = userEnv(x, "run" + std::to_string(++run));
        env.insert(c.env.begin(), c.env.end());
        testsupport::Child program(c.program, env, dir / ("stderr" + std::to_string(run)));
        if (c.action)
            c.action(program, x);
        EXPECT_EQ(program.wait(60s), 1) << program.errors();
        EXPECT_EQ(program.errors(), c.line + "\n");
    }
}

// Wayland, the default desktop of Debian: the program draws there natively. A window cannot
// place itself there (the compositor places it, and the page's placing is ignored), and a
// second start cannot bring the first window forward; neither is a failure.
TEST_F(Program, OnWaylandShowsWelcomeAndASecondStartEndsWithOneLeavingTheFirstAsItIs)
{
    install(dir / "prefix");
    const fs::path installed = dir / "prefix" / programIn;
    testsupport::Weston compositor(dir / "session");
    testsupport::Child first(installed, userEnv(compositor, "run"), dir / "first");
    ASSERT_TRUE(welcomeShown(compositor, first)) << first.errors();

    testsupport::Child second(installed, userEnv(compositor, "run"), dir / "second");
    EXPECT_EQ(second.wait(60s), 1) << second.errors();
    EXPECT_EQ(withoutSeatComplaints(second.errors()), "");
    EXPECT_FALSE(first.wait(0ms)) << "the first must go on: " << first.errors();
    EXPECT_TRUE(compositor.shows(primaryBlue));
}

TEST_F(Program, OnWaylandTheCompositorOrTheWebProcessEndingEndsInOneLine)
{
    install(dir / "prefix");
    const fs::path installed = dir / "prefix" / programIn;
    struct Case {
        const char* name;
        std::function<void(testsupport::Child&, testsupport::Weston&)> action;
        std::string line;
    };
    const Case cases[] = {
        {"the compositor ended under the program", [](testsupport::Child&, testsupport::Weston& c) { c.end(); },
         "tavrena-installer: the display closed"},
        // The display is there: its check must not take the web process's end for its own.
        {"the web process killed", [](testsupport::Child& program, testsupport::Weston&) {
             EXPECT_TRUE(killAsSoonAsItRuns(program, "WebKitWebProcess"));
         },
         "tavrena-installer: the page's web process ended"},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::Weston compositor(dir / ("session" + std::to_string(++run)));
        testsupport::Child program(installed, userEnv(compositor, "run" + std::to_string(run)),
                                   dir / ("stderr" + std::to_string(run)));
        ASSERT_TRUE(welcomeShown(compositor, program)) << program.errors();
        c.action(program, compositor);
        EXPECT_EQ(program.wait(60s), 1) << program.errors();
        EXPECT_EQ(withoutSeatComplaints(program.errors()), c.line + "\n") << program.errors();
    }
}

}  // namespace
