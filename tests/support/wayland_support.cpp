/*
 * Starts a headless weston as a child process whose socket sits in a private runtime folder, and
 * polls until that socket accepts connections. The compositor is stopped with SIGTERM on end() or
 * on destruction. Clients get an environment that points at the folder and socket. shows() runs
 * weston-screenshooter in a freshly emptied folder under the runtime folder and scans each PNG it
 * wrote for a pixel of the colour.
 */
#include "tests/support/wayland_support.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace testsupport {

namespace {

// True only when a connect to the socket path succeeds. The socket is closed straight away, and
// this serves as the readiness test. At most sun_path size minus one bytes are copied, and the
// zeroed address keeps the path terminated.
bool accepts(const fs::path& socketPath)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return connected;
}

bool pictureShows(const fs::path& png, unsigned long rgb)
{
    // Cairo reports a PNG that fails to load through the surface status, so the destroy below runs
    // on both paths and a bad file just gives false.
    cairo_surface_t* picture = cairo_image_surface_create_from_png(png.c_str());
    bool found = false;
    if (cairo_surface_status(picture) == CAIRO_STATUS_SUCCESS) {
        const unsigned char* data = cairo_image_surface_get_data(picture);
        const int stride = cairo_image_surface_get_stride(picture);
        const int width = cairo_image_surface_get_width(picture);
        const int height = cairo_image_surface_get_height(picture);
        for (int y = 0; y < height && !found; ++y) {
            // Rows start stride bytes apart, which may exceed width * 4, so each row is addressed
            // on its own. A 32-bit pixel holds RGB in its low 24 bits: 0xff336699 masks to
            // 0x336699.
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
            for (int x = 0; x < width && !found; ++x)
                found = (row[x] & 0xffffff) == rgb;
        }
    }
    cairo_surface_destroy(picture);
    return found;
}

}  // namespace

Weston::Weston(const fs::path& runtimeDir, int width, int height) : runtimeDir_(runtimeDir)
{
    fs::create_directories(runtimeDir_);
    // owner_all alone gives the runtime folder mode 0700.
    fs::permissions(runtimeDir_, fs::perms::owner_all);
    // Pixman draws the screen in memory, and --debug lets the screenshooter take pictures of it.
    const std::vector<std::string> arguments = {
        "--backend=headless-backend.so", "--use-pixman", "--debug", "--no-config", "--idle-time=0",
        "--socket=" + socket_, "--width=" + std::to_string(width), "--height=" + std::to_string(height)};
    try {
        auto env = clientEnv();
        env["WAYLAND_DISPLAY"] = "";  // its own socket is the one given, nested in no other
        // A runtime_error from Child is rethrown with a hint about installing weston.
        server_ = std::make_unique<Child>("weston", env, runtimeDir_ / "weston.log", arguments);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string(e.what()) + ": the tests need weston (scripts/install-deps.sh)");
    }
    // Polls every 10 ms for up to 20 s. A true result from wait(0ms), or the deadline passing,
    // throws with weston's error output.
    for (const auto deadline = std::chrono::steady_clock::now() + 20s; !accepts(runtimeDir_ / socket_);) {
        if (server_->wait(0ms) || std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("weston did not start:\n" + server_->errors());
        std::this_thread::sleep_for(10ms);
    }
}

Weston::~Weston() { end(); }

void Weston::end()
{
    // After the first call server_ is null, so later calls and the destructor do nothing.
    if (!server_)
        return;
    kill(server_->pid(), SIGTERM);
    server_->wait(10s);
    server_.reset();  // killed outright if it did not end by then
}

std::map<std::string, std::string> Weston::clientEnv() const
{
    return {{"XDG_RUNTIME_DIR", runtimeDir_.string()}, {"WAYLAND_DISPLAY", socket_}, {"DISPLAY", ""}};
}

bool Weston::shows(unsigned long rgb) const
{
    // The screenshooter writes its picture into the folder it runs in.
    const fs::path shots = runtimeDir_ / "shots";
    // Pictures from earlier calls are removed first, so only this call's picture is scanned.
    fs::remove_all(shots);
    fs::create_directories(shots);
    Child shooter("weston-screenshooter", clientEnv(), runtimeDir_ / "screenshooter.log", {}, shots);
    // A screenshooter that fails or reports nonzero within 20 s gives false.
    if (shooter.wait(20s) != 0)
        return false;
    bool found = false;
    // Any PNG in the folder that holds the colour counts.
    for (const auto& entry : fs::directory_iterator(shots))
        found = found || (entry.path().extension() == ".png" && pictureShows(entry.path(), rgb));
    return found;
}

}  // namespace testsupport
