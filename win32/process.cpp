/*
 * Starts child processes with fork and execvp and tracks them through HANDLE objects.
 * CreateProcessW converts and splits the command line before fork, then learns through a
 * close-on-exec pipe whether exec succeeded. On success the child's pid is kept in a
 * ProcessObject. WaitForSingleObject and GetExitCodeProcess both go through ProcessObject::poll,
 * which reaps the child once under its mutex and caches whether it ended and with what code. The
 * two calls can therefore come in any order and more than once.
 */
#include "win32/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "win32/command_line.h"
#include "win32/errno_map.h"
#include "win32/utf.h"

namespace {

struct ProcessObject : HANDLE__ {
    explicit ProcessObject(pid_t p) : pid(p) {}
    ~ProcessObject() override
    {
        // Closing the handle does not end the child; someone still has to collect it.
        if (!ended)
            std::thread([pid = pid] { while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {} }).detach();
    }

    // True once the child has ended; blocks for it when asked to.
    bool poll(bool block)
    {
        // The mutex keeps two callers from both waiting on the pid; once one has reaped it, a
        // second waitpid would fail.
        std::lock_guard lock(mutex);
        if (ended)
            return true;
        int status = 0;
        pid_t r;
        do
            r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
        while (r < 0 && errno == EINTR);
        // Only a non-blocking wait returns 0, which means the child still runs.
        if (r == 0)
            return false;
        // Any other result marks the child ended, including waitpid failing because the child was
        // collected elsewhere; known stays false in that case.
        ended = true;
        if (r == pid && WIFEXITED(status)) {
            exitCode = static_cast<DWORD>(WEXITSTATUS(status));
            known = true;
        } else if (r == pid && WIFSIGNALED(status)) {
            // Death by a signal is folded into the exit code: signal 9 gives 137.
            exitCode = 128 + static_cast<DWORD>(WTERMSIG(status));
            known = true;
        }
        return true;
    }

    pid_t pid;
    std::mutex mutex;
    bool ended = false;
    bool known = false;  // false when someone else collected the child
    DWORD exitCode = 0;
};

// Holds nothing; it only fills hThread.
struct ThreadObject : HANDLE__ {};

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void startChild(const char* program, char* const* argv, const char* directory, int reportFd,
                             int highestFd)
{
    sigset_t none;
    sigemptyset(&none);
    // The signal mask and an ignored SIGPIPE carry over through fork and exec, so both are reset
    // for the new program.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // Descriptors from 3 up are marked close-on-exec rather than closed, so the report pipe stays
    // open until exec succeeds. Where close_range fails, each descriptor up to highestFd is marked
    // one by one.
    if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd <= highestFd; ++fd)
            fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // A failed chdir skips exec and reports its errno the same way a failed exec does.
    if (directory == nullptr || chdir(directory) == 0)
        execvp(program, argv);
    const int error = errno;
    [[maybe_unused]] auto ignored = write(reportFd, &error, sizeof error);
    // _exit skips the atexit handlers and stream flushes copied from the parent.
    _exit(127);
}

}  // namespace

BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW,
                    LPPROCESS_INFORMATION lpProcessInformation)
{
    // A custom environment block is refused, as is a call with neither a program nor a command
    // line.
    if ((!lpApplicationName && !lpCommandLine) || lpEnvironment || !lpProcessInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::wstring> wideArgs = win32::splitCommandLine(lpCommandLine ? lpCommandLine : L"");
    const std::wstring wideProgram = lpApplicationName ? std::wstring(lpApplicationName) : wideArgs[0];

    // Everything the child needs is made before fork.
    std::vector<std::string> args;
    for (const auto& a : wideArgs) {
        auto narrow = win32::toNarrow(a);
        if (!narrow) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        args.push_back(std::move(*narrow));
    }
    const auto program = win32::toNarrow(wideProgram);
    // Without a directory the child receives nullptr below and keeps the parent's current
    // directory; the empty text here only lets the conversion check pass.
    const auto directory = lpCurrentDirectory ? win32::toNarrow(lpCurrentDirectory) : std::optional<std::string>("");
    if (!program || !directory) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (program->empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // argv points into args, which lives through the fork, so the child needs no allocation.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    rlimit limit{};
    // Bounds the child's fallback marking loop by the descriptor limit, capped at 65536.
    const int highestFd = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? int(limit.rlim_cur) : 65536;

    // The child reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    // Created close-on-exec, so the child's write end disappears at a successful exec.
    if (pipe2(report, O_CLOEXEC) != 0) {
        SetLastError(win32::fromErrno(errno));
        return FALSE;
    }
    const pid_t pid = fork();
    if (pid == 0)
        startChild(program->c_str(), argv.data(), lpCurrentDirectory ? directory->c_str() : nullptr, report[1],
                   highestFd);
    ::close(report[1]);
    if (pid < 0) {
        const int error = errno;
        ::close(report[0]);
        SetLastError(win32::fromErrno(error));
        return FALSE;
    }
    // The parent's write end is closed already, so this read ends at end of file once the child
    // execs, or returns the child's errno when chdir or exec failed.
    int childError = 0;
    ssize_t got;
    do
        got = ::read(report[0], &childError, sizeof childError);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // A complete errno means the child exited with 127; it is reaped here so that no zombie
    // remains.
    if (got == sizeof childError) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        SetLastError(win32::fromErrno(childError));
        return FALSE;
    }

    // The thread id repeats the pid.
    lpProcessInformation->hProcess = new ProcessObject(pid);
    lpProcessInformation->hThread = new ThreadObject;
    lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
    lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    auto* process = dynamic_cast<ProcessObject*>(hHandle == INVALID_HANDLE_VALUE ? nullptr : hHandle);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // An infinite wait blocks in waitpid, while a finite one polls every millisecond until the
    // deadline. Example: a timeout of 0 polls once and returns WAIT_TIMEOUT if the child still
    // runs.
    if (dwMilliseconds == INFINITE)
        return process->poll(true) ? WAIT_OBJECT_0 : WAIT_FAILED;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
    while (!process->poll(false)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return WAIT_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WAIT_OBJECT_0;
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode)
{
    auto* process = dynamic_cast<ProcessObject*>(hProcess == INVALID_HANDLE_VALUE ? nullptr : hProcess);
    if (!process || !lpExitCode) {
        SetLastError(process ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!process->poll(false)) {
        *lpExitCode = STILL_ACTIVE;
        return TRUE;
    }
    // The child ended but its status was collected elsewhere, so no exit code can be given.
    if (!process->known) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpExitCode = process->exitCode;
    return TRUE;
}
