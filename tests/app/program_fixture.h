#pragma once
// The program as a user gets it: installed into a prefix, and run with a user's environment on
// an X server or a Wayland compositor of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "tests/support/child.h"
#include "tests/support/scratch.h"
#include "tests/support/wayland_support.h"
#include "tests/support/window_support.h"

namespace programtest {

// Where an installed prefix keeps the program and its page extension.
inline const std::filesystem::path programIn = std::filesystem::path(TAVRENA_INSTALL_BINDIR) / "tavrena-installer";
inline const std::filesystem::path extensionIn =
    std::filesystem::path(TAVRENA_INSTALL_LIBDIR) / "tavrena-installer";

inline constexpr unsigned long primaryBlue = 0x4285f4;  // the Welcome page's button

class Program : public ::testing::Test {
protected:
    testsupport::ScratchDir dir;

    // `cmake --install` of this build into the prefix.
    static void install(const std::filesystem::path& prefix);

    // A user's environment, with folders of its own for each run, on no display yet.
    std::map<std::string, std::string> userEnv(const std::string& run);
    std::map<std::string, std::string> userEnv(const testsupport::Xvfb& x, const std::string& run);
    // A Wayland session: its runtime folder is the compositor's.
    std::map<std::string, std::string> userEnv(const testsupport::Weston& compositor, const std::string& run);

    // Waits until the display shows the Welcome page, or the program ends.
    static bool welcomeShown(testsupport::Child& program, const std::function<bool()>& shows);
    static bool welcomeShown(const testsupport::Xvfb& x, testsupport::Child& program);
    static bool welcomeShown(const testsupport::Weston& compositor, testsupport::Child& program);
};

}  // namespace programtest
