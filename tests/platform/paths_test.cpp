#include "platform/paths.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/wow64.h"
#include "tests/support/scratch.h"
#include "win32/files.h"

namespace {

TEST(ModulePath, IsTheProgramsOwnFile)
{
    EXPECT_EQ(std::filesystem::path(modulePath()), std::filesystem::read_symlink("/proc/self/exe"));
}

TEST(ModulePath, LongestPathThatFitsAndBeyond)
{
    struct Case {
        std::wstring path;
        bool fits;
    };
    const Case cases[] = {
        {L"/" + std::wstring(4093, L'p'), true},  // 4094 characters
        {L"/" + std::wstring(4094, L'p'), false},
        {L"/" + std::wstring(4091, L'p') + L"\U0001F600", true},  // 4094 UTF-16 units
        {L"/" + std::wstring(4092, L'p') + L"\U0001F600", false},
        {L"", false},  // no path at all
    };
    for (const Case& c : cases) {
        win32::testing::setModuleFileName(c.path);
        if (c.fits) {
            EXPECT_EQ(modulePath(), c.path);
        } else {
            try {
                modulePath();
                ADD_FAILURE() << c.path.size();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "GetModuleFileName failed");
            }
        }
    }
    win32::testing::setModuleFileName(std::nullopt);
}

TEST(NewTempFilePath, TwoCallsGiveTwoEmptyFiles)
{
    testsupport::ScratchDir scratch;
    testsupport::ScopedEnv tmp("TMPDIR", scratch.path().string());
    const std::wstring first = newTempFilePath();
    const std::wstring second = newTempFilePath();
    EXPECT_NE(first, second);
    for (const auto& name : {first, second}) {
        const std::filesystem::path p(name);
        EXPECT_EQ(p.parent_path(), scratch.path());
        EXPECT_TRUE(p.filename().string().starts_with("tqu")) << p;
        EXPECT_EQ(p.extension(), ".tmp");
        EXPECT_TRUE(std::filesystem::is_regular_file(p));
        EXPECT_EQ(std::filesystem::file_size(p), 0u);
    }
}

TEST(NewTempFilePath, Failures)
{
    testsupport::ScratchDir scratch;
    struct Case {
        std::string tmpdir;
        const char* error;
    };
    const Case cases[] = {
        {"/" + std::string(MAX_PATH, 'd'), "cant GetTempPath"},  // does not fit the folder buffer
        {(scratch.path() / "missing").string(), "cant GetTempFileName"},
    };
    for (const Case& c : cases) {
        testsupport::ScopedEnv tmp("TMPDIR", c.tmpdir);
        try {
            newTempFilePath();
            ADD_FAILURE() << c.tmpdir;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(IsWow64, StableAnswerOfA64BitSystem)
{
    const bool first = isWow64();
    EXPECT_EQ(isWow64(), first);
#if defined(__x86_64__) || defined(__aarch64__)
    EXPECT_TRUE(first);
#endif
}

}  // namespace
