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
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/webkit/channel_address.h"
#include "tests/support/child.h"
#include "tests/support/scratch.h"
#include "tests/support/wayland_support.h"
#include "tests/support/window_support.h"

#include <X11/Xlib.h>  // last: its macros clash with the headers above

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr unsigned long primaryBlue = 0x4285f4;  // the Welcome page's button

// Where an installed prefix keeps the program and its page extension.
const fs::path programIn = fs::path(TAVRENA_INSTALL_BINDIR) / "tavrena-installer";
const fs::path extensionIn = fs::path(TAVRENA_INSTALL_LIBDIR) / "tavrena-installer";

class Program : public ::testing::Test {
protected:
    testsupport::ScratchDir dir;

    // `cmake --install` of this build into the prefix.
    static void install(const fs::path& prefix)
    {
        const std::string command = "\"" CMAKE_COMMAND "\" --install \"" TAVRENA_BUILD_DIR "\" --prefix \"" +
                                    prefix.string() + "\" >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // A user's environment, with folders of its own for each run, on no display yet.
    std::map<std::string, std::string> userEnv(const std::string& run)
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

    std::map<std::string, std::string> userEnv(const testsupport::Xvfb& x, const std::string& run)
    {
        auto env = userEnv(run);
        env["DISPLAY"] = x.display();
        return env;
    }

    // A Wayland session: its runtime folder is the compositor's.
    std::map<std::string, std::string> userEnv(const testsupport::Weston& compositor, const std::string& run)
    {
        auto env = userEnv(run);
        for (const auto& [name, value] : compositor.clientEnv())
            env[name] = value;
        env["GDK_BACKEND"] = "wayland";
        return env;
    }

    // Waits until the display shows the Welcome page, or the program ends.
    static bool welcomeShown(testsupport::Child& program, const std::function<bool()>& shows)
    {
        for (auto deadline = std::chrono::steady_clock::now() + 60s;
             std::chrono::steady_clock::now() < deadline && !program.wait(0ms); std::this_thread::sleep_for(20ms))
            if (shows())
                return true;
        return false;
    }

    static bool welcomeShown(const testsupport::Xvfb& x, testsupport::Child& program)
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

    static bool welcomeShown(const testsupport::Weston& compositor, testsupport::Child& program)
    {
        return welcomeShown(program, [&compositor] { return compositor.shows(primaryBlue); });
    }
};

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

// WebKit loads every module of the extension's folder into the process that holds the page
// channel's secret, opening each by its path there and following its links afresh: the program
// takes the folder only where no other user could have put code or could repoint a link on the way.
TEST_F(Program, TakesItsExtensionOnlyWhereNoOtherUserCanPutCode)
{
    install(dir / "prefix");
    const uid_t nobody = 65534;
    const gid_t rootGroup = 0;        // holds no one but root
    const gid_t sharedGroup = 65534;  // nogroup: the primary group of nobody and other system users
    const gid_t emptyGroup = 42;      // shadow: no one's, which set-group programs write with
    struct Case {
        const char* name;
        fs::path prefix;
        std::function<void(const fs::path& prefix)> change;
        fs::path unsafe;  // what the program names, in the prefix unless absolute; empty: it runs
        const char* why = "";
        bool needsRoot = false;  // to give items to another user or group
    };
    const fs::path open = dir / "anyone may write";
    const fs::path sticky = dir / "anyone may write, sticky";
    const fs::path safe = dir / "only this user may write";
    const fs::path theirs = dir / "another user's folder";
    fs::create_directories(open);
    fs::permissions(open, fs::perms::all);
    fs::create_directories(sticky);
    fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
    fs::create_directories(safe);
    fs::create_directories(theirs);
    const std::string module = "tavrena_webkit_extension.so";
    const std::string sibling = "zz_other.so";
    // Moves what is at the path into the folder, and leaves a link to it in its place.
    const auto moveAway = [](const fs::path& path, const fs::path& folder) {
        fs::create_directories(folder);
        fs::rename(path, folder / path.filename());
        fs::create_symlink(folder / path.filename(), path);
    };
    const auto addSibling = [&](const fs::path& p, fs::perms mode) {
        fs::copy_file(INERT_MODULE, p / extensionIn / sibling);
        fs::permissions(p / extensionIn / sibling, mode);
    };
    const auto giveAway = [&](const fs::path& path) {
        ASSERT_EQ(::lchown(path.c_str(), nobody, nobody), 0) << path;
    };
    // A link at `hop` to the target, and an entry of the folder that is a link to `hop`.
    const auto linkThrough = [](const fs::path& entry, const fs::path& hop, const fs::path& target) {
        fs::create_symlink(target, hop);
        fs::create_symlink(hop, entry);
    };
    // Everything from the folder down, links aside, in the group and writable by it: what a user
    // with umask 002 makes.
    const auto groupWritable = [](const fs::path& folder, gid_t group) {
        const auto share = [group](const fs::path& item) {
            ASSERT_EQ(::lchown(item.c_str(), static_cast<uid_t>(-1), group), 0) << item;
            fs::permissions(item, fs::perms::group_write, fs::perm_options::add);
        };
        share(folder);
        for (const auto& item : fs::recursive_directory_iterator(folder))
            if (!item.is_symlink())
                share(item.path());
    };
    const auto readable = static_cast<fs::perms>(0644);
    const Case cases[] = {
        {"the module owned by another user", dir / "owned", [&](const fs::path& p) {
             giveAway(p / extensionIn / module);
         }, extensionIn / module, "is owned by another user", true},
        {"the module writable by a group that holds someone else", dir / "group", [&](const fs::path& p) {
             ASSERT_EQ(::chown((p / extensionIn / module).c_str(), static_cast<uid_t>(-1), sharedGroup), 0);
             fs::permissions(p / extensionIn / module, fs::perms::group_write, fs::perm_options::add);
         }, extensionIn / module, "is writable by other users", true},
        {"its folder writable by others", dir / "writable", [](const fs::path& p) {
             fs::permissions(p / extensionIn, fs::perms::others_write, fs::perm_options::add);
         }, extensionIn, "is writable by other users"},
        {"the module a link elsewhere, its folder writable by others", dir / "linked", [&](const fs::path& p) {
             moveAway(p / extensionIn / module, safe / "linked");
             fs::permissions(p / extensionIn, fs::perms::others_write, fs::perm_options::add);
         }, extensionIn, "is writable by other users"},
        {"the module a link into a folder anyone may write", dir / "module link", [&](const fs::path& p) {
             moveAway(p / extensionIn / module, open / "module");
         }, open, "is writable by other users"},
        {"the folder a link into a folder anyone may write", dir / "folder link", [&](const fs::path& p) {
             moveAway(p / extensionIn, open / "folder");
         }, open, "is writable by other users"},
        {"the folder a link into a safe folder", dir / "safe folder link", [&](const fs::path& p) {
             moveAway(p / extensionIn, safe / "folder");
         }, "", ""},
        {"a prefix in a folder anyone may write", open / "prefix", [&](const fs::path&) {},
         open, "is writable by other users"},
        {"a prefix in a sticky folder anyone may write", sticky / "prefix", [&](const fs::path&) {}, "", ""},
        // The web processes load every module of the folder.
        {"another module writable by others", dir / "open sibling", [&](const fs::path& p) {
             addSibling(p, static_cast<fs::perms>(0666));
         }, extensionIn / sibling, "is writable by other users"},
        {"another module owned by another user", dir / "foreign sibling", [&](const fs::path& p) {
             addSibling(p, readable);
             giveAway(p / extensionIn / sibling);
         }, extensionIn / sibling, "is owned by another user", true},
        {"another module a link into a folder anyone may write", dir / "sibling link", [&](const fs::path& p) {
             addSibling(p, readable);
             moveAway(p / extensionIn / sibling, open / "sibling");
         }, open, "is writable by other users"},
        {"another module, and a link to one in a safe folder", dir / "safe siblings", [&](const fs::path& p) {
             addSibling(p, readable);
             fs::copy_file(INERT_MODULE, safe / "inert.so");
             fs::create_symlink(safe / "inert.so", p / extensionIn / "zz_linked.so");
         }, "", ""},
        // Every link on the way: whoever owns one, or its folder, could repoint it later.
        {"a link entry owned by another user", dir / "foreign link", [&](const fs::path& p) {
             fs::copy_file(INERT_MODULE, safe / "inert for a foreign link.so");
             fs::create_symlink(safe / "inert for a foreign link.so", p / extensionIn / "zz_linked.so");
             giveAway(p / extensionIn / "zz_linked.so");
         }, extensionIn / "zz_linked.so", "is owned by another user", true},
        {"an entry through another user's link in a sticky folder", dir / "sticky hop", [&](const fs::path& p) {
             fs::copy_file(INERT_MODULE, safe / "inert past a sticky hop.so");
             linkThrough(p / extensionIn / "zz_hop.so", sticky / "hop", safe / "inert past a sticky hop.so");
             giveAway(sticky / "hop");
         }, sticky / "hop", "is owned by another user", true},
        {"an entry through a link in another user's folder", dir / "their hop", [&](const fs::path& p) {
             fs::copy_file(INERT_MODULE, safe / "inert past their hop.so");
             linkThrough(p / extensionIn / "zz_hop.so", theirs / "hop", safe / "inert past their hop.so");
             giveAway(theirs);
         }, theirs, "is owned by another user", true},
        {"an entry through another user's link to another entry", dir / "hop home", [&](const fs::path& p) {
             addSibling(p, readable);
             linkThrough(p / extensionIn / "zz_hop.so", sticky / "hop home", p / extensionIn / sibling);
             giveAway(sticky / "hop home");
         }, sticky / "hop home", "is owned by another user", true},
        {"the module through another user's link", dir / "module hop", [&](const fs::path& p) {
             fs::create_directories(safe / "module hop");
             fs::rename(p / extensionIn / module, safe / "module hop" / module);
             linkThrough(p / extensionIn / module, sticky / "module hop", safe / "module hop" / module);
             giveAway(sticky / "module hop");
         }, sticky / "module hop", "is owned by another user", true},
        {"a loop of links", dir / "loop", [&](const fs::path& p) {
             fs::create_symlink("zz_loop.so", p / extensionIn / "zz_loop.so");
         }, extensionIn / "zz_loop.so", "cannot be examined"},
        {"a chain of trusted links, relative and absolute", dir / "chain", [&](const fs::path& p) {
             fs::create_directories(safe / "chain");
             fs::copy_file(INERT_MODULE, safe / "inert at the chain's end.so");
             fs::create_symlink("../inert at the chain's end.so", safe / "chain" / "last");
             fs::create_symlink(safe / "chain" / "last", p / extensionIn.parent_path() / "middle");
             fs::create_symlink("../middle", p / extensionIn / "zz_chain.so");
         }, "", ""},
        // A user whose group is their own (umask 002) makes every item writable by it.
        {"a prefix writable by a group that holds only its owner", dir / "umask 002" / "prefix",
         [&](const fs::path& p) { groupWritable(p.parent_path(), rootGroup); }, "", "", true},
        {"a prefix writable by a group that holds someone else", dir / "shared group" / "prefix",
         [&](const fs::path& p) { groupWritable(p.parent_path(), sharedGroup); },
         dir / "shared group", "is writable by other users", true},
        {"a prefix writable by a group that holds no one", dir / "empty group" / "prefix",
         [&](const fs::path& p) { groupWritable(p.parent_path(), emptyGroup); },
         dir / "empty group", "is writable by other users", true},
        {"a prefix of a private group where an ACL lets another user write", dir / "acl" / "prefix",
         [&](const fs::path& p) {
             groupWritable(p.parent_path(), rootGroup);
             const std::string command = "setfacl -m u:nobody:rwx \"" + (p / extensionIn).string() + "\"";
             ASSERT_EQ(std::system(command.c_str()), 0) << command;
         }, extensionIn, "is writable by other users", true},
    };
    testsupport::Xvfb x;
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "skipped without root: " << c.name << "\n";
            continue;
        }
        fs::create_directories(c.prefix.parent_path());
        fs::copy(dir / "prefix", c.prefix, fs::copy_options::recursive);
        c.change(c.prefix);
        const std::string name = "trust" + std::to_string(++run);
        testsupport::Child program(c.prefix / programIn, userEnv(x, name), dir / (name + "-stderr"));
        if (c.unsafe.empty()) {
            EXPECT_TRUE(welcomeShown(x, program)) << program.errors();
            continue;
        }
        EXPECT_EQ(program.wait(60s), 1) << program.errors();
        EXPECT_EQ(program.errors(), "tavrena-installer: will not load the page extension from " +
                                        (c.prefix / extensionIn).string() + ": " + (c.prefix / c.unsafe).string() +
                                        " " + c.why + "\n");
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
