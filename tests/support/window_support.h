#pragma once
// For tests and benchmarks that run the real program in a real window: a private X server and
// what can be seen of the program's windows from outside.
#include <sys/types.h>

#include <string>

typedef struct _XDisplay Display;

namespace testsupport {

// An X server of its own (Xvfb), so that a test may end it under a running program; ended
// with the object.
class Xvfb {
public:
    explicit Xvfb(int width = 1280, int height = 1024);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":<number>", for DISPLAY.
    const std::string& display() const { return display_; }
    // Ends the server now.
    void end();

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Whether a viewable top-level window of the class shows the colour (0xRRGGBB) anywhere.
bool windowShows(Display* x, const char* windowClass, unsigned long rgb);

}  // namespace testsupport
