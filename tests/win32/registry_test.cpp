#include "win32/registry.h"

#include <sys/stat.h>

#include <thread>

#include "tests/win32/registry_fixture.h"

namespace {

const wchar_t* const kKey = L"Software\\Example Vendor";

LSTATUS setText(HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& text,
                REGSAM view = KEY_WOW64_32KEY)
{
    HKEY h = nullptr;
    LSTATUS s = RegCreateKeyExW(root, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | view, nullptr, &h,
                                nullptr);
    if (s != ERROR_SUCCESS)
        return s;
    std::size_t units = 0;
    for (wchar_t c : text)
        units += c > 0xFFFF ? 2 : 1;
    s = RegSetKeyValueW(h, nullptr, name, REG_SZ, text.c_str(), static_cast<DWORD>((units + 1) * 2));
    RegCloseKey(h);
    return s;
}

struct Query {
    LSTATUS status = ERROR_SUCCESS;
    DWORD type = 0;
    DWORD size = 0;
    std::wstring text;
};

Query query(HKEY root, const wchar_t* key, const wchar_t* name, DWORD room = 16382, REGSAM view = KEY_WOW64_32KEY)
{
    Query q;
    HKEY h = nullptr;
    q.status = RegOpenKeyExW(root, key, 0, KEY_READ | view, &h);
    if (q.status != ERROR_SUCCESS)
        return q;
    std::vector<wchar_t> buffer(room / 2 + 1, L'\0');
    q.size = room;
    q.status = RegQueryValueExW(h, name, nullptr, &q.type, reinterpret_cast<LPBYTE>(buffer.data()), &q.size);
    RegCloseKey(h);
    if (q.status == ERROR_SUCCESS)
        q.text = buffer.data();
    return q;
}

TEST_F(RegistryTest, TextsRoundTripThroughTheFile)
{
    const std::wstring texts[] = {
        L"stable",
        L"{\"app_id\":\"x.y.win64\",\"device_id\":\"d\"}",
        L"back\\slash and \"quotes\"",
        L"line one\nline two\r\n\ttabbed",
        L"control \x01\x1f\x7f end",
        L"accents é ü ñ, Cyrillic привет",
        L"above the plane: \U0001F600 \U00010348",
        L"lone surrogates \xD800 and \xDC00",
        L"[not a key]",
        L"; not a comment",
        L"=",
    };
    for (const auto& text : texts) {
        ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, L"value", text), ERROR_SUCCESS);
        const Query q = query(HKEY_CURRENT_USER, kKey, L"value");
        EXPECT_EQ(q.status, ERROR_SUCCESS);
        EXPECT_EQ(q.type, REG_SZ);
        EXPECT_EQ(q.text, text) << testing::PrintToString(text);
    }
}

TEST_F(RegistryTest, FileIsReadableTextWithEveryValueKept)
{
    ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, L"channel", L"beta"), ERROR_SUCCESS);
    ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, L"install_info", L"{\"a\":1}"), ERROR_SUCCESS);
    ASSERT_EQ(setText(HKEY_CURRENT_USER, L"Software\\Other", L"x", L"y"), ERROR_SUCCESS);
    ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, L"CHANNEL", L"stable"), ERROR_SUCCESS);

    const std::string text = readText(userFile());
    EXPECT_NE(text.find("[Software\\Example Vendor]\n\"channel\"=\"stable\"\n\"install_info\"=\"{\\\"a\\\":1}\"\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(query(HKEY_CURRENT_USER, L"Software\\Other", L"x").text, L"y");
    EXPECT_EQ(query(HKEY_CURRENT_USER, L"software\\example vendor", L"Channel").text, L"stable");

    // Replaced atomically: no temporary file is left, and the user's file is the user's alone.
    for (const auto& entry : std::filesystem::directory_iterator(userFile().parent_path()))
        EXPECT_TRUE(entry.path() == userFile() || entry.path().extension() == ".lock") << entry.path();
    struct stat st{};
    ASSERT_EQ(stat(userFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, SizesCountUtf16BytesWithTheTerminator)
{
    struct Case {
        std::wstring text;
        DWORD room;
        LSTATUS status;
        DWORD size;
    };
    const Case cases[] = {
        {L"", 16382, ERROR_SUCCESS, 2},
        {L"abc", 16382, ERROR_SUCCESS, 8},
        {L"\U0001F600", 16382, ERROR_SUCCESS, 6},
        {std::wstring(8190, L'x'), 16382, ERROR_SUCCESS, 16382},
        {std::wstring(8191, L'x'), 16382, ERROR_MORE_DATA, 16384},
        {std::wstring(4095, L'\U0001F600'), 16382, ERROR_SUCCESS, 16382},
        {std::wstring(4095, L'\U0001F600') + L"x", 16382, ERROR_MORE_DATA, 16384},
        {L"abc", 8, ERROR_SUCCESS, 8},
        {L"abc", 7, ERROR_MORE_DATA, 8},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, L"v", c.text), ERROR_SUCCESS);
        const Query q = query(HKEY_CURRENT_USER, kKey, L"v", c.room);
        EXPECT_EQ(q.status, c.status) << c.text.size();
        EXPECT_EQ(q.size, c.size) << c.text.size();
        if (c.status == ERROR_SUCCESS) {
            EXPECT_EQ(q.text, c.text);
        }
    }
}

TEST_F(RegistryTest, MissingKeysAndValuesAndAccessRights)
{
    EXPECT_EQ(query(HKEY_CURRENT_USER, kKey, L"v").status, ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, L"v", L"x"), ERROR_SUCCESS);
    EXPECT_EQ(query(HKEY_CURRENT_USER, kKey, L"w").status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(query(HKEY_CURRENT_USER, L"Software\\Example", L"v").status, ERROR_FILE_NOT_FOUND);

    // A parent key exists through its child.
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &h), ERROR_SUCCESS);
    RegCloseKey(h);

    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &h), ERROR_SUCCESS);
    EXPECT_EQ(RegSetKeyValueW(h, nullptr, L"v", REG_SZ, L"y", 4), ERROR_ACCESS_DENIED);
    RegCloseKey(h);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_WRITE, &h), ERROR_SUCCESS);
    DWORD size = 100;
    wchar_t buffer[50];
    EXPECT_EQ(RegQueryValueExW(h, L"v", nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size),
              ERROR_ACCESS_DENIED);
    RegCloseKey(h);
}

TEST_F(RegistryTest, CreateReportsWhetherTheKeyIsNew)
{
    DWORD disposition = 0;
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\A\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(h);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\A\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // A subkey relative to an open key.
    EXPECT_EQ(RegSetKeyValueW(h, L"C", L"n", REG_SZ, L"deep", 10), ERROR_SUCCESS);
    RegCloseKey(h);
    EXPECT_EQ(query(HKEY_CURRENT_USER, L"Software\\A\\B\\C", L"n").text, L"deep");
}

TEST_F(RegistryTest, MachineViewsFollowWow64Redirection)
{
    ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, kKey, L"path", L"/32", KEY_WOW64_32KEY), ERROR_SUCCESS);
    ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, kKey, L"path", L"/64", KEY_WOW64_64KEY), ERROR_SUCCESS);
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, kKey, L"path", 16382, KEY_WOW64_32KEY).text, L"/32");
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, kKey, L"path", 16382, 0).text, L"/32");
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, kKey, L"path", 16382, KEY_WOW64_64KEY).text, L"/64");
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node\\Example Vendor", L"path", 16382, KEY_WOW64_64KEY)
                  .text,
              L"/32");
    EXPECT_NE(readText(machineFile()).find("[Software\\WOW6432Node\\Example Vendor]"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(userFile()));

    // The user's keys are shared by both views.
    ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, L"v", L"u", KEY_WOW64_64KEY), ERROR_SUCCESS);
    EXPECT_EQ(query(HKEY_CURRENT_USER, kKey, L"v", 16382, KEY_WOW64_32KEY).text, L"u");
}

TEST_F(RegistryTest, OtherTypesReadAsUtf16TextOfTheirBytes)
{
    writeText(userFile(),
              "; by hand\n"
              "\n"
              "[Software\\Example Vendor]\n"
              "  \"bin\" = hex:41,00,42,00,00,00,43,00\r\n"
              "\"dword\"=dword:00000041\n"
              "\"expand\"=hex(2):25,00,78,00,25,00,00,00\n"
              "\"odd\"=hex(1):41,00,42\n"
              "\"empty bin\"=hex:\n"
              "@=\"default\"\n"
              "# another comment\n"
              "\"esc\"=\"\\u{41}\\u{1F600}\\t\"\n");
    struct Case {
        const wchar_t* name;
        DWORD type;
        DWORD size;
        std::wstring text;
    };
    const Case cases[] = {
        {L"bin", REG_BINARY, 8, L"AB"},
        {L"dword", REG_DWORD, 4, L"A"},
        {L"expand", REG_EXPAND_SZ, 8, L"%x%"},
        {L"odd", REG_SZ, 3, L"AB"},
        {L"empty bin", REG_BINARY, 0, L""},
        {L"", REG_SZ, 16, L"default"},
        {nullptr, REG_SZ, 16, L"default"},
        {L"esc", REG_SZ, 10, L"A\U0001F600\t"},
    };
    for (const Case& c : cases) {
        const Query q = query(HKEY_CURRENT_USER, kKey, c.name);
        EXPECT_EQ(q.status, ERROR_SUCCESS) << (c.name ? c.name : L"(null)");
        EXPECT_EQ(q.type, c.type) << (c.name ? c.name : L"(null)");
        EXPECT_EQ(q.size, c.size) << (c.name ? c.name : L"(null)");
        EXPECT_EQ(q.text, c.text) << (c.name ? c.name : L"(null)");
    }

    // A write keeps the hand-made values and their types.
    ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, L"new", L"n"), ERROR_SUCCESS);
    const std::string text = readText(userFile());
    for (const char* line : {"\"bin\"=hex:41,00,42,00,00,00,43,00\n", "\"dword\"=dword:00000041\n",
                             "\"expand\"=hex(2):25,00,78,00,25,00,00,00\n", "\"odd\"=hex(1):41,00,42\n",
                             "@=\"default\"\n", "\"new\"=\"n\"\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST_F(RegistryTest, DamagedFileReadsAsMissingAndIsMovedAsideOnWrite)
{
    const std::string damaged[] = {
        "[Software\\Example Vendor]\n\"v\"=\"unterminated\n",
        "\"v\"=\"before any key\"\n[Software\\Example Vendor]\n",
        "[Software\\Example Vendor]\n\"v\"=\"ok\"\ngarbage line\n",
        "[Software\\Example Vendor]\n\"v\"=\"bad escape \\q\"\n",
        "[Software\\Example Vendor]\n\"v\"=\"ok\" trailing\n",
        "[Software\\Example Vendor]\n\"v\"=dword:123456789\n",
        "[Software\\Example Vendor]\n\"v\"=hex:4g\n",
        "[Software\\Example Vendor]\n\"v\"=hex(zz):41\n",
        "[Software\\Example Vendor\n\"v\"=\"ok\"\n",
        "[Software\\Example Vendor]\n\"v\"=\"\xff\xfe not utf-8\"\n",
        std::string("[Software\\Example Vendor]\n\"v\"=\"nul \0 inside\"\n", 44),
        "[Software\\Example Vendor]\n\"v\"=\"\\u{110000}\"\n",
    };
    for (const std::string& content : damaged) {
        std::filesystem::remove_all(userFile().parent_path());
        writeText(userFile(), content);
        EXPECT_EQ(query(HKEY_CURRENT_USER, kKey, L"v").status, ERROR_FILE_NOT_FOUND) << content;

        ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, L"w", L"new"), ERROR_SUCCESS) << content;
        EXPECT_EQ(query(HKEY_CURRENT_USER, kKey, L"w").text, L"new");
        int aside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(userFile().parent_path())) {
            if (entry.path().filename().string().starts_with("HKEY_CURRENT_USER.reg.damaged-")) {
                ++aside;
                EXPECT_EQ(readText(entry.path()), content);
            }
        }
        EXPECT_EQ(aside, 1) << content;
    }
}

TEST_F(RegistryTest, ConcurrentWritersKeepEachOthersValues)
{
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 5; ++i)
                setText(HKEY_CURRENT_USER, kKey, (L"v" + std::to_wstring(t) + L"_" + std::to_wstring(i)).c_str(),
                        std::to_wstring(t * 100 + i));
        });
    for (auto& w : writers)
        w.join();
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(query(HKEY_CURRENT_USER, kKey, (L"v" + std::to_wstring(t) + L"_" + std::to_wstring(i)).c_str()).text,
                      std::to_wstring(t * 100 + i));
}

TEST_F(RegistryTest, WriteFailsWhereNoFileCanBeMade)
{
    writeText(scratch_ / "blocker", "a file where a folder should be");
    testsupport::ScopedEnv machine("XDG_CONFIG_DIRS", (scratch_ / "blocker").string());
    HKEY h = nullptr;
    EXPECT_NE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    EXPECT_NE(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, L"v", REG_SZ, L"x", 4), ERROR_SUCCESS);
}

}  // namespace
