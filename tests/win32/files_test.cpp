/*
 * Tests the win32 layer's Windows file functions on POSIX. GetTempPathW reads TMPDIR, and
 * GetTempFileNameW names and creates files. GetModuleFileNameW reports the program path, or a path
 * set for the test, and cuts it as Windows does. CreateFileW share mode 0 keeps other opens out,
 * and file_win32 serves as the file behind a Beast file body. Each test that touches files works
 * in its own scratch folder.
 */
#include "win32/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/beast/http/basic_file_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/scratch.h"
#include "win32/file_win32.h"

namespace {

std::string readText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(GetTempPath, IsTmpdirWithItsSeparator)
{
    struct Case {
        const char* tmpdir;  // nullptr: unset
        DWORD room;
        DWORD result;
        std::wstring text;  // what the buffer holds afterwards
    };
    // The result counts UTF-16 units without the terminator. When there is too little room, it is
    // the size needed with the terminator and nothing is written. "/var/tmp/" is 9 units, so room
    // 9 returns 10. The emoji takes two units, so "/t/" plus it plus "/" is 6.
    const Case cases[] = {
        {nullptr, MAX_PATH, 5, L"/tmp/"},
        {"", MAX_PATH, 5, L"/tmp/"},
        {"/var/tmp", MAX_PATH, 9, L"/var/tmp/"},
        {"/var/tmp/", MAX_PATH, 9, L"/var/tmp/"},
        {"/var/tmp", 10, 9, L"/var/tmp/"},
        {"/var/tmp", 9, 10, L""},  // too small: the size needed, nothing written
        {"/t/\xf0\x9f\x98\x80", 7, 6, L"/t/\U0001F600/"},  // counted in UTF-16 units
        {"/t/\xf0\x9f\x98\x80", 6, 7, L""},
    };
    for (const Case& c : cases) {
        std::optional<testsupport::ScopedEnv> env;
        const char* old = std::getenv("TMPDIR");
        // Copied at once because a later setenv or unsetenv may invalidate the pointer getenv
        // returned.
        const std::string saved = old ? old : "";
        // ScopedEnv puts TMPDIR back when it goes. The unset case restores the saved value by hand
        // below.
        if (c.tmpdir)
            env.emplace("TMPDIR", c.tmpdir);
        else
            unsetenv("TMPDIR");
        // One unit larger than MAX_PATH and zeroed, so wstring(buffer) always stops at a
        // terminator, even when nothing was written.
        wchar_t buffer[MAX_PATH + 1] = {};
        EXPECT_EQ(GetTempPathW(c.room, buffer), c.result) << (c.tmpdir ? c.tmpdir : "(unset)");
        EXPECT_EQ(std::wstring(buffer), c.text) << (c.tmpdir ? c.tmpdir : "(unset)");
        if (!c.tmpdir && old)
            setenv("TMPDIR", saved.c_str(), 1);
    }
}

TEST(GetTempFileName, CreatesDistinctEmptyOwnerOnlyFiles)
{
    testsupport::ScratchDir scratch;
    const std::wstring folder = scratch.path().wstring();
    std::set<std::wstring> names;
    for (int i = 0; i < 2; ++i) {
        wchar_t name[MAX_PATH] = {};
        // Only the first three characters of the prefix are used. Number 0 makes the function
        // choose the number and create the file.
        const UINT number = GetTempFileNameW(folder.c_str(), L"tquxyz", 0, name);
        ASSERT_NE(number, 0u);
        const std::wstring text = name;
        EXPECT_TRUE(std::regex_match(std::string(text.begin(), text.end()), std::regex(".*/tqu[0-9A-F]{1,4}\\.tmp")))
            << std::string(text.begin(), text.end());
        wchar_t digits[8];
        std::swprintf(digits, 8, L"%X", number);
        EXPECT_EQ(text, folder + L"/tqu" + digits + L".tmp");
        struct stat st{};
        ASSERT_EQ(stat(std::filesystem::path(text).c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        names.insert(text);
    }
    EXPECT_EQ(names.size(), 2u);

    // A chosen number only names the file.
    wchar_t name[MAX_PATH] = {};
    // A nonzero number keeps only its low 16 bits, so 0x1ABCD becomes 0xABCD. No file is made, and
    // the folder's trailing slash is not doubled.
    EXPECT_EQ(GetTempFileNameW((folder + L"/").c_str(), L"ab", 0x1ABCD, name), 0xABCDu);
    EXPECT_EQ(std::wstring(name), folder + L"/abABCD.tmp");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(name)));
}

TEST(GetTempFileName, Failures)
{
    testsupport::ScratchDir scratch;
    struct Case {
        std::wstring folder;
        DWORD error;
    };
    // A missing folder gives ERROR_DIRECTORY, and a folder of MAX_PATH - 14 units is already
    // refused with ERROR_BUFFER_OVERFLOW.
    const Case cases[] = {
        {(scratch.path() / "missing").wstring(), ERROR_DIRECTORY},
        {L"/" + std::wstring(MAX_PATH - 15, L'd'), ERROR_BUFFER_OVERFLOW},
    };
    for (const Case& c : cases) {
        wchar_t name[MAX_PATH] = {};
        EXPECT_EQ(GetTempFileNameW(c.folder.c_str(), L"tqu", 0, name), 0u);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(GetModuleFileName, ReportsTheProgramAndCutsAsWindowsDoes)
{
    // Only the null name, meaning the program itself, yields a handle.
    ASSERT_NE(GetModuleHandleW(nullptr), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"other.dll"), nullptr);

    wchar_t buffer[4096] = {};
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 4095);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(std::filesystem::path(buffer), std::filesystem::read_symlink("/proc/self/exe"));
    EXPECT_EQ(GetModuleFileNameW(GetModuleHandleW(nullptr), buffer, 4095), length);

    struct Case {
        std::wstring path;
        DWORD size;
        DWORD result;
        std::wstring text;
        DWORD error;
    };
    // size counts units with the terminator. When the path does not fit, the text is cut to size -
    // 1 units, the result is size, and the error is ERROR_INSUFFICIENT_BUFFER. The cut never
    // splits a surrogate pair: "/" plus the emoji is 3 units, so size 3 leaves just "/" yet
    // returns 3.
    const Case cases[] = {
        {L"/a/bc", 6, 5, L"/a/bc", ERROR_SUCCESS},
        {L"/a/bc", 5, 5, L"/a/b", ERROR_INSUFFICIENT_BUFFER},
        {L"/\U0001F600", 4, 3, L"/\U0001F600", ERROR_SUCCESS},
        {L"/\U0001F600", 3, 3, L"/", ERROR_INSUFFICIENT_BUFFER},
        {L"/" + std::wstring(4093, L'p'), 4095, 4094, L"/" + std::wstring(4093, L'p'), ERROR_SUCCESS},
        {L"/" + std::wstring(4094, L'p'), 4095, 4095, L"/" + std::wstring(4093, L'p'), ERROR_INSUFFICIENT_BUFFER},
    };
    for (const Case& c : cases) {
        win32::testing::setModuleFileName(c.path);
        // Filled with '#' so the wstring shows whether a terminator was written.
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, c.size), c.result) << c.path.size();
        EXPECT_EQ(std::wstring(buffer), c.text) << c.path.size();
        EXPECT_EQ(GetLastError(), c.error) << c.path.size();
    }
    // nullopt returns to the real path for later tests.
    win32::testing::setModuleFileName(std::nullopt);
}

TEST(CreateFile, ShareModeZeroHoldsTheFileAlone)
{
    testsupport::ScratchDir scratch;
    const std::wstring file = (scratch.path() / "download.tmp").wstring();
    std::ofstream(scratch.path() / "download.tmp") << "old";

    // A missing file and a missing folder give different errors.
    HANDLE missing = CreateFileW((scratch.path() / "nope").wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(missing, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(CreateFileW((scratch.path() / "no/dir").wstring().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    HANDLE first = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // While first is open with share mode 0, every further open fails, whatever share mode it asks
    // for.
    for (DWORD share : {DWORD{0}, FILE_SHARE_READ | FILE_SHARE_WRITE}) {
        EXPECT_EQ(CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    // A refused truncating open leaves the held file whole.
    EXPECT_EQ(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(readText(scratch.path() / "download.tmp"), "old");
    EXPECT_TRUE(CloseHandle(first));

    HANDLE again = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST(FileWin32, ReceivesAResponseBodyThroughItsHandle)
{
    namespace http = boost::beast::http;
    testsupport::ScratchDir scratch;
    const auto path = scratch.path() / "body.tmp";
    std::ofstream(path) << "";
    HANDLE h = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);

    http::response_parser<http::basic_file_body<win32::file_win32>> parser;
    // The parser writes the body through this handle.
    parser.get().body().file().native_handle(h);
    EXPECT_EQ(parser.get().body().file().native_handle(), h);
    const std::string wire = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world";
    boost::beast::error_code ec;
    // put returns the bytes it used; feeding stops on error, at the end of the wire, or when the
    // message is done.
    for (std::size_t used = 0; !ec && used < wire.size() && !parser.is_done();)
        used += parser.put(boost::asio::buffer(wire.data() + used, wire.size() - used), ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(parser.is_done());
    http::response<http::basic_file_body<win32::file_win32>> response = parser.release();
    EXPECT_EQ(response.body().file().size(ec), 11u);
    EXPECT_EQ(response.body().file().pos(ec), 11u);
    // Closing the body closes the handle.
    response.body().close();
    EXPECT_EQ(readText(path), "hello world");
    // The handle went with the file: the file is free again.
    HANDLE again = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST(FileWin32, OpenSeekReadWriteByMode)
{
    using boost::beast::file_mode;
    testsupport::ScratchDir scratch;
    const std::string path = (scratch.path() / "f.bin").string();
    boost::beast::error_code ec;

    win32::file_win32 f;
    // write_existing on a missing file fails and leaves the object closed.
    f.open(path.c_str(), file_mode::write_existing, ec);
    EXPECT_TRUE(ec);
    EXPECT_FALSE(f.is_open());
    f.open(path.c_str(), file_mode::write_new, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(f.write("abcdef", 6, ec), 6u);
    // Overwrites "cd" in place: the file becomes "abXYef" with the position at 4.
    f.seek(2, ec);
    EXPECT_EQ(f.write("XY", 2, ec), 2u);
    EXPECT_EQ(f.pos(ec), 4u);
    f.close(ec);

    f.open(path.c_str(), file_mode::append, ec);
    // Append writes at the end, giving "abXYef!", 7 bytes.
    EXPECT_EQ(f.write("!", 1, ec), 1u);
    win32::file_win32 moved = std::move(f);
    EXPECT_FALSE(f.is_open());
    moved.close(ec);

    win32::file_win32 r;
    r.open(path.c_str(), file_mode::read, ec);
    ASSERT_FALSE(ec);
    char buffer[16] = {};
    // Asking for 16 bytes and getting 7 at the end of the file is no error.
    EXPECT_EQ(r.read(buffer, sizeof buffer, ec), 7u);
    EXPECT_FALSE(ec);
    EXPECT_EQ(std::string(buffer), "abXYef!");
    EXPECT_EQ(r.size(ec), 7u);

    win32::file_win32 closed;
    // A file never opened reports size 0 and bad_file_descriptor.
    EXPECT_EQ(closed.size(ec), 0u);
    EXPECT_EQ(ec, boost::system::errc::bad_file_descriptor);
}

}  // namespace
