// The named mutex across processes, and icons compiled into the program.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core_test_support.h"
#include "tests/support/scratch.h"
#include "win32/mutex.h"
#include "win32/resources.h"

extern char** environ;

using namespace coretest;

namespace {

// A second process that creates the mutex, writes what GetLastError said, and holds its handle
// until its input closes.
class Probe {
public:
    explicit Probe(const std::string& name)
    {
        int out[2], in[2];
        EXPECT_EQ(::pipe(out), 0);
        EXPECT_EQ(::pipe(in), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string path = MUTEX_PROBE;
        char* argv[] = {path.data(), const_cast<char*>(name.c_str()), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~Probe()
    {
        ::close(input_);
        ::close(output_);
        kill();
    }

    DWORD lastError()
    {
        std::string line;
        char c;
        while (::read(output_, &c, 1) == 1 && c != '\n')
            line += c;
        return line.empty() ? DWORD(-1) : DWORD(std::stoul(line));
    }

    void kill()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

struct NamedMutex : ::testing::Test {
    testsupport::ScratchDir dir;
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().string()};
    void SetUp() override { ::chmod(dir.path().c_str(), 0700); }
};

}  // namespace

TEST_F(NamedMutex, SecondHolderInAnyProcessSeesThatItExists)
{
    const wchar_t* name = L"Tavrena Browser Updater";
    Probe first("Tavrena Browser Updater");
    EXPECT_EQ(first.lastError(), ERROR_SUCCESS);

    HANDLE mine = CreateMutexW(nullptr, TRUE, name);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    Probe second("Tavrena Browser Updater");
    EXPECT_EQ(second.lastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(mine);

    // The holder's end releases it: the next one is a first instance again.
    first.kill();
    HANDLE next = CreateMutexW(nullptr, TRUE, name);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    Probe third("Tavrena Browser Updater");
    EXPECT_EQ(third.lastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(next);
}

TEST_F(NamedMutex, NamesStayApartAndLiveInTheSessionFolder)
{
    HANDLE a = CreateMutexW(nullptr, TRUE, L"one/../two");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE b = CreateMutexW(nullptr, TRUE, L"one");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE c = CreateMutexW(nullptr, TRUE, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++files;
        struct stat st {};
        ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
    }
    EXPECT_EQ(files, 2);
    for (HANDLE h : {a, b, c})
        CloseHandle(h);
}

TEST_F(NamedMutex, SharedRuntimeFolderIsNotUsed)
{
    // A folder others can write to could hold someone else's lock file.
    ::chmod(dir.path().c_str(), 0777);
    testsupport::ScratchDir tmp;
    testsupport::ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};
    HANDLE h = CreateMutexW(nullptr, TRUE, L"fallback");
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_TRUE(std::filesystem::exists(tmp / ("tavrena-session-" + std::to_string(::getuid())) / "mutex-fallback.lock"));
    CloseHandle(h);
}

namespace {
const BYTE png16[] = {0x89, 'P', 'N', 'G', 16};
const BYTE png256[] = {0x89, 'P', 'N', 'G', 0};
win32::IconGroupRegistrar icon{101, {{16, png16, sizeof png16}, {256, png256, sizeof png256}}};
}  // namespace

TEST_F(EngineCore, IconsComeFromTheProgramsResources)
{
    HICON hicon = LoadIconW(nullptr, MAKEINTRESOURCEW(101));
    ASSERT_NE(hicon, nullptr);
    const auto images = win32::iconImages(hicon);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].size, 16);
    EXPECT_EQ(images[1].png, png256);

    SetLastError(0);
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(102)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(LoadIconW(nullptr, L"named"), nullptr);

    auto* w = new TestWindow();
    HWINDOW hwnd = w->get_hwnd();
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hicon));
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(hicon));
    const auto state = engine::headless::windowState(hwnd);
    EXPECT_EQ(state.bigIcon, hicon);
    EXPECT_EQ(state.smallIcon, hicon);
    close(hwnd);
}
