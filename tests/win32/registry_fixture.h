#pragma once
// A registry of its own for each test: both roots' files live in a scratch folder.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/scratch.h"

class RegistryTest : public testing::Test {
protected:
    std::filesystem::path userFile() const { return scratch_ / "user/win32-registry/HKEY_CURRENT_USER.reg"; }
    std::filesystem::path machineFile() const
    {
        return scratch_ / "machine/win32-registry/HKEY_LOCAL_MACHINE.reg";
    }

    static void writeText(const std::filesystem::path& file, const std::string& text)
    {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string readText(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    testsupport::ScratchDir scratch_;
    testsupport::ScopedEnv user_{"XDG_CONFIG_HOME", (scratch_ / "user").string()};
    testsupport::ScopedEnv machine_{"XDG_CONFIG_DIRS", (scratch_ / "machine").string() + ":/etc/xdg"};
};
