#include "platform/registry.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/scratch.h"

namespace {

const wchar_t* const kKey = L"Software\\Tavrena Browser";

class RegStringTest : public testing::Test {
protected:
    void writeUserFile(const std::string& text)
    {
        const auto file = scratch_ / "user/win32-registry/HKEY_CURRENT_USER.reg";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    testsupport::ScratchDir scratch_;
    testsupport::ScopedEnv user_{"XDG_CONFIG_HOME", (scratch_ / "user").string()};
    testsupport::ScopedEnv machine_{"XDG_CONFIG_DIRS", (scratch_ / "machine").string()};
};

void expectCantRead(HKEY root, const wchar_t* key, const wchar_t* name)
{
    try {
        readRegString(root, key, name, false);
        ADD_FAILURE() << "read succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cant read registry");
    }
}

TEST_F(RegStringTest, WrittenTextsReadBackUpToTheSizeLimit)
{
    struct Case {
        std::wstring text;
        bool readable;
    };
    const Case cases[] = {
        {L"stable", true},
        {L"{\"session_id\":\"x\",\"auto_update\":true}", true},
        {L"multi\nline \"quoted\" \\ text", true},
        {L"\U0001F600 wide", true},
        {std::wstring(8190, L'a'), true},
        {std::wstring(8191, L'a'), false},
        {std::wstring(4095, L'\U0001F600'), true},  // 8190 UTF-16 units
        {std::wstring(4095, L'\U0001F600') + L"a", false},
        {L"", false},  // stored, but an empty text reads as missing
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeRegString(HKEY_CURRENT_USER, kKey, L"value", c.text, false)) << c.text.size();
        if (c.readable)
            EXPECT_EQ(readRegString(HKEY_CURRENT_USER, kKey, L"value", false), c.text);
        else
            expectCantRead(HKEY_CURRENT_USER, kKey, L"value");
    }
}

TEST_F(RegStringTest, EmptyTextIsStoredAsOneZeroUnit)
{
    ASSERT_TRUE(writeRegString(HKEY_CURRENT_USER, kKey, L"referer", L"", false));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ | KEY_WOW64_32KEY, &key), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"referer", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 2u);
}

TEST_F(RegStringTest, MissingKeyValueOrFileThrows)
{
    expectCantRead(HKEY_CURRENT_USER, kKey, L"channel");
    ASSERT_TRUE(writeRegString(HKEY_CURRENT_USER, kKey, L"install_info", L"{}", false));
    expectCantRead(HKEY_CURRENT_USER, kKey, L"channel");
    expectCantRead(HKEY_CURRENT_USER, L"Software\\Elsewhere", L"install_info");
    // The 64-bit view of the user's keys is the same key.
    EXPECT_EQ(readRegString(HKEY_CURRENT_USER, kKey, L"install_info", true), L"{}");
}

TEST_F(RegStringTest, OtherTypesReadAsTextOfTheirBytes)
{
    writeUserFile("[Software\\Tavrena Browser]\n"
                  "\"bin\"=hex:73,00,74,00,00,00,78,00\n"
                  "\"dword\"=dword:00000062\n"
                  "\"zero\"=dword:00000000\n");
    EXPECT_EQ(readRegString(HKEY_CURRENT_USER, kKey, L"bin", false), L"st");
    EXPECT_EQ(readRegString(HKEY_CURRENT_USER, kKey, L"dword", false), L"b");
    expectCantRead(HKEY_CURRENT_USER, kKey, L"zero");
}

TEST_F(RegStringTest, DamagedFileReadsAsMissingAndAWriteStartsAfresh)
{
    writeUserFile("[Software\\Tavrena Browser]\n\"channel\"=\"beta\n");
    expectCantRead(HKEY_CURRENT_USER, kKey, L"channel");
    ASSERT_TRUE(writeRegString(HKEY_CURRENT_USER, kKey, L"install_info", L"{}", false));
    EXPECT_EQ(readRegString(HKEY_CURRENT_USER, kKey, L"install_info", false), L"{}");
}

TEST_F(RegStringTest, UpdaterPathComesFromTheMachinesThirtyTwoBitView)
{
    try {
        updaterPath();
        ADD_FAILURE() << "no updater_path, yet read";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cant read registry");
    }
    const auto file = scratch_ / "machine/win32-registry/HKEY_LOCAL_MACHINE.reg";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "[Software\\WOW6432Node\\Tavrena Browser]\n\"updater_path\"=\"/opt/tavrena/updater\"\n";
    EXPECT_EQ(updaterPath(), L"/opt/tavrena/updater");

    std::ofstream(file) << "[Software\\WOW6432Node\\Tavrena Browser]\n\"updater_path\"=\"\"\n";
    EXPECT_THROW(updaterPath(), std::runtime_error);
}

TEST_F(RegStringTest, WriteReportsFailure)
{
    std::ofstream(scratch_ / "blocker") << "a file where the machine folder should be";
    testsupport::ScopedEnv machine("XDG_CONFIG_DIRS", (scratch_ / "blocker").string());
    EXPECT_FALSE(writeRegString(HKEY_LOCAL_MACHINE, kKey, L"updater_path", L"/x", false));
}

}  // namespace
