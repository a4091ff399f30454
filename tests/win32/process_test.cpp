#include "win32/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/scratch.h"

namespace {

struct Outcome {
    BOOL created = FALSE;
    DWORD error = 0;
    DWORD exitCode = 12345;
};

Outcome run(const std::wstring& line)
{
    Outcome r;
    std::vector<wchar_t> buffer(line.begin(), line.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    r.created = CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
    if (!r.created) {
        r.error = GetLastError();
        return r;
    }
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &r.exitCode));
    EXPECT_TRUE(CloseHandle(info.hProcess));
    EXPECT_TRUE(CloseHandle(info.hThread));
    return r;
}

std::string readText(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeScript(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file) << text;
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

std::wstring wide(const std::filesystem::path& p) { return p.wstring(); }

class ProcessTest : public testing::Test {
protected:
    testsupport::ScratchDir scratch_;
    std::filesystem::path dir_ = scratch_ / "with blank";
    void SetUp() override { std::filesystem::create_directories(dir_); }
};

TEST_F(ProcessTest, ArgumentsReachTheProgramAsTheCRuntimeSplitsThem)
{
    const auto script = dir_ / "record args";
    const auto out = dir_ / "argv.txt";
    writeScript(script, "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '[%s]' \"$a\"; done > \"$RECORD\"\n");
    testsupport::ScopedEnv record("RECORD", out.string());

    struct Case {
        std::wstring args;
        std::string recorded;
    };
    const Case cases[] = {
        {L"", ""},
        {L"--install", "[--install]"},
        {L"a  b\tc", "[a][b][c]"},
        {L"\"x y\" \"\" z", "[x y][][z]"},
        {L"--dir=\"C:\\Program Files\\\\\" q\\\"uote", "[--dir=C:\\Program Files\\][q\"uote]"},
        {L"$HOME `id` ;|&", "[$HOME][`id`][;|&]"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(out);
        const Outcome r = run(L"\"" + wide(script) + L"\" " + c.args);
        ASSERT_TRUE(r.created) << r.error;
        EXPECT_EQ(r.exitCode, 0u);
        EXPECT_EQ(readText(out), "[" + script.string() + "]" + c.recorded) << testing::PrintToString(c.args);
    }
}

TEST_F(ProcessTest, ExitCodesAndFailuresToStart)
{
    writeScript(dir_ / "exit3", "#!/bin/sh\nexit 3\n");
    writeScript(dir_ / "no shebang", "echo ran > \"$(dirname \"$0\")/ran.txt\"\nexit 4\n");
    writeScript(dir_ / "killed", "#!/bin/sh\nkill -9 $$\n");
    std::ofstream(dir_ / "not executable") << "#!/bin/sh\nexit 0\n";

    struct Case {
        std::wstring line;
        BOOL created;
        DWORD exitCode;  // or the last error when not created
    };
    const Case cases[] = {
        {L"\"" + wide(dir_ / "exit3") + L"\" ", TRUE, 3},
        {L"\"" + wide(dir_ / "no shebang") + L"\" ", TRUE, 4},
        {L"\"" + wide(dir_ / "killed") + L"\" ", TRUE, 128 + 9},
        {L"\"/bin/sh\" -c \"exit 255\"", TRUE, 255},
        {L"\"true\" ", TRUE, 0},  // found on the PATH
        {L"\"" + wide(dir_ / "missing") + L"\" ", FALSE, ERROR_FILE_NOT_FOUND},
        {L"\"" + wide(dir_ / "not executable") + L"\" ", FALSE, ERROR_ACCESS_DENIED},
        {L"\"" + wide(dir_) + L"\" ", FALSE, ERROR_ACCESS_DENIED},
        {L"\"\" x", FALSE, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.line);
        EXPECT_EQ(r.created, c.created) << testing::PrintToString(c.line);
        EXPECT_EQ(r.created ? r.exitCode : r.error, c.exitCode) << testing::PrintToString(c.line);
    }
    EXPECT_EQ(readText(dir_ / "ran.txt"), "ran\n");
}

TEST_F(ProcessTest, OnlyStandardDescriptorsReachTheChild)
{
    const int leaked = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC: would be inherited by plain exec
    ASSERT_GE(leaked, 3);
    const std::wstring probe = L"\"test\" -e /proc/self/fd/";
    EXPECT_EQ(run(probe + std::to_wstring(leaked)).exitCode, 1u);
    EXPECT_EQ(run(probe + L"2").exitCode, 0u);
    ::close(leaked);
}

TEST_F(ProcessTest, WaitWithTimeoutAndExitCodeWhileRunning)
{
    wchar_t line[] = L"\"sleep\" 0.3";
    STARTUPINFOW startup{};
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    DWORD code = 0;
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 10), WAIT_TIMEOUT);
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
}

TEST(Wow64, AnswersTrueOnA64BitSystem)
{
    utsname name{};
    ASSERT_EQ(uname(&name), 0);
    const bool system64 = std::string_view(name.machine).ends_with("64") || std::string_view(name.machine) == "s390x";
    BOOL wow64 = 7;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_EQ(wow64, system64 ? TRUE : FALSE);
    EXPECT_FALSE(IsWow64Process(GetCurrentProcess(), nullptr));
    EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
}

}  // namespace
