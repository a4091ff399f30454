#include "platform/process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/scratch.h"

namespace {

std::string readText(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class RunProcessTest : public testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(dir_); }

    std::filesystem::path script(const std::string& name, const std::string& text)
    {
        const auto file = dir_ / name;
        std::ofstream(file) << text;
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        return file;
    }

    testsupport::ScratchDir scratch_;
    std::filesystem::path dir_ = scratch_ / "Program Files" / "Tavrena Browser";
};

TEST_F(RunProcessTest, PathWithBlanksAndArgumentsAsGiven)
{
    const auto out = scratch_ / "argv.txt";
    testsupport::ScopedEnv record("RECORD", out.string());
    const auto installer = script("fake installer", "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '[%s]' \"$a\"; done > \"$RECORD\"\n");

    struct Case {
        std::wstring args;
        std::string recorded;
    };
    const Case cases[] = {
        {L"", ""},
        {L"--install", "[--install]"},
        {L"--system-level --do-not-launch-chrome --enable-autorun",
         "[--system-level][--do-not-launch-chrome][--enable-autorun]"},
        {L"--x=\"a b\"", "[--x=a b]"},
    };
    for (const Case& c : cases) {
        DWORD exitCode = 99;
        ASSERT_TRUE(runProcess(installer.wstring(), c.args, exitCode));
        EXPECT_EQ(exitCode, 0u);
        EXPECT_EQ(readText(out), "[" + installer.string() + "]" + c.recorded);
    }
}

TEST_F(RunProcessTest, ExitCodeOrFailureToStart)
{
    struct Case {
        std::wstring path;
        bool started;
        DWORD exitCode;  // 77 is the value before the call
    };
    const Case cases[] = {
        {script("exit three", "#!/bin/sh\nexit 3\n").wstring(), true, 3},
        {script("plain script", "exit 5\n").wstring(), true, 5},  // no #!: runs through /bin/sh
        {(dir_ / "missing program").wstring(), false, 77},
        {dir_.wstring(), false, 77},
        {(dir_ / "quote\" in name").wstring(), false, 77},
    };
    script("quote\" in name", "#!/bin/sh\nexit 0\n");
    for (const Case& c : cases) {
        DWORD exitCode = 77;
        EXPECT_EQ(runProcess(c.path, L"", exitCode), c.started) << testing::PrintToString(c.path);
        EXPECT_EQ(exitCode, c.exitCode) << testing::PrintToString(c.path);
    }
}

}  // namespace
