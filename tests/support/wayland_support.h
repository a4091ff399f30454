#pragma once
// For tests that run the real program on Wayland: a private compositor and what its screen shows.
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "tests/support/child.h"

namespace testsupport {

// A compositor of its own (weston, headless, drawing in memory) whose socket sits in a runtime
// folder of its own, so that a test may end it under a running program; ended with the object.
// Throws when weston cannot start: the tests declare it as a dependency.
class Weston {
public:
    explicit Weston(const std::filesystem::path& runtimeDir, int width = 1280, int height = 1024);
    ~Weston();
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    // A client's XDG_RUNTIME_DIR and WAYLAND_DISPLAY, and no X display.
    std::map<std::string, std::string> clientEnv() const;
    // Whether the screen shows the colour (0xRRGGBB) anywhere, in a picture taken now.
    bool shows(unsigned long rgb) const;
    // Ends the compositor now.
    void end();

private:
    std::filesystem::path runtimeDir_;
    std::string socket_ = "wayland-test";
    std::unique_ptr<Child> server_;
};

}  // namespace testsupport
