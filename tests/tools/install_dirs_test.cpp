// The install folders that a configure takes: the program and its extension must move with the
// prefix, so a folder that leaves it stops the configure with a line that names it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/scratch.h"

TEST(InstallDirs, AFolderThatLeavesThePrefixStopsTheConfigure)
{
    testsupport::ScratchDir dir;
    const auto script = dir / "check.cmake";
    std::ofstream(script) << "include(\"" INSTALL_DIRS_MODULE "\")\n"
                          << "tavrena_require_within_prefix(CMAKE_INSTALL_LIBDIR)\n";
    struct Case {
        const char* dir;
        bool taken;
    };
    const Case cases[] = {
        {"lib", true},
        {"lib/x86_64-linux-gnu", true},
        {"lib/../lib64", true},
        {"..lib", true},  // a name that starts with dots, not a step up
        {"", true},       // the prefix itself
        {"../lib", false},
        {"..", false},
        {"lib/../../lib", false},
        {"./../lib", false},
        {"/usr/lib", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        const std::string command = "\"" CMAKE_COMMAND "\" \"-DCMAKE_INSTALL_LIBDIR=" + std::string(c.dir) +
                                    "\" -P \"" + script.string() + "\" 2>\"" + (dir / "errors").string() + "\"";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        // CMake wraps its messages: read them as one line.
        std::string errors, word;
        for (std::ifstream in(dir / "errors"); in >> word;)
            errors += word + " ";
        EXPECT_EQ(WEXITSTATUS(status) == 0, c.taken) << errors;
        if (!c.taken) {
            EXPECT_NE(errors.find("CMAKE_INSTALL_LIBDIR must be a folder within the prefix, not " + std::string(c.dir) +
                                  ":"),
                      std::string::npos)
                << errors;
        }
    }
}
