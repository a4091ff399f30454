/*
 * Xvfb is started through posix_spawn with -displayfd pointing at a pipe. The constructor reads
 * the display number the server writes there, and end() stops the server with SIGTERM and waitpid.
 * windowShows walks the direct children of the root window and picks the viewable ones whose class
 * hint matches. It grabs each one's image and samples every fourth pixel in both directions for
 * the colour.
 */
#include "tests/support/window_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "tests/support/spawn.h"

#include <X11/Xutil.h>  // last: its macros clash with the headers above

extern char** environ;

namespace testsupport {

Xvfb::Xvfb(int width, int height)
{
    // The server picks a free display and tells its number on the pipe.
    int ready[2];
    if (pipe(ready) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The child keeps only the write end, which Xvfb is told to use.
    posix_spawn_file_actions_addclose(&files, ready[0]);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    // The server's output and errors go to /dev/null.
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_ = spawnProgram({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", screen, "-nolisten", "tcp"},
                 environ, &files);
    posix_spawn_file_actions_destroy(&files);
    // After this the only writer is Xvfb. If it exits without writing, read sees end of file and
    // number stays empty.
    close(ready[1]);
    std::string number;
    char c = 0;
    // Reads one byte at a time up to the newline that ends the number.
    while (read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ready[0]);
    if (number.empty()) {
        // Kills and reaps the child that did start, before throwing.
        end();
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number;
}

Xvfb::~Xvfb() { end(); }

void Xvfb::end()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    // Reset so later calls and the destructor do nothing.
    pid_ = -1;
}

bool windowShows(Display* x, const char* windowClass, unsigned long rgb)
{
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
    unsigned count = 0;
    // Only the root's direct children are examined, not their descendants.
    if (!XQueryTree(x, root, &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        XClassHint hint{};
        if (!XGetClassHint(x, children[i], &hint))
            continue;
        const bool ours = std::strcmp(hint.res_class, windowClass) == 0;
        XFree(hint.res_name);
        XFree(hint.res_class);
        XWindowAttributes a{};
        if (!ours || !XGetWindowAttributes(x, children[i], &a) || a.map_state != IsViewable)
            continue;
        XImage* image = XGetImage(x, children[i], 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (!image)
            continue;
        // Every fourth pixel in each direction is sampled, so a patch of colour narrower than 4
        // pixels in either direction can be missed.
        for (int py = 0; py < a.height && !found; py += 4)
            for (int px = 0; px < a.width && !found; px += 4)
                found = (XGetPixel(image, px, py) & 0xffffff) == rgb;
        XDestroyImage(image);
    }
    XFree(children);
    return found;
}

}  // namespace testsupport
