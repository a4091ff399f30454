// The program's one line when it cannot go on: however many threads fail at once, and however
// late, stderr gets one whole line with the name the program gave, and the process ends with 1.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "engine/failure.h"

namespace {

// Runs in a forked child: two threads end the process while the main thread says its own
// failure, all let go at the same moment.
[[noreturn]] void failThreeWays(int errorFd)
{
    ::dup2(errorFd, STDERR_FILENO);
    engine::setProgramName("tavrena-installer");
    std::atomic<bool> go = false;
    std::thread first([&] { while (!go) {} engine::failNow("the display closed"); });
    std::thread second([&] { while (!go) {} engine::failNow("the page's web process ended"); });
    go = true;
    engine::sayFailure("the page did not show its window");
    first.join();  // never returns: the threads end the process
    _exit(2);
}

struct Ended {
    int code = -1;
    std::string said;  // on stderr
};

// What a forked child that runs `body` says and how it ends.
Ended inChild(const std::function<void(int errorFd)>& body)
{
    Ended ended;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return ended;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        body(pipeFds[1]);
        _exit(2);
    }
    ::close(pipeFds[1]);
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        ended.said.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        ended.code = WEXITSTATUS(status);
    return ended;
}

TEST(FailureLine, OneLineWhenThreadsFailAtOnce)
{
    const std::regex oneLine("tavrena-installer: (the display closed|the page's web process ended|"
                             "the page did not show its window)\n");
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        const Ended ended = inChild(failThreeWays);
        EXPECT_EQ(ended.code, 1);
        EXPECT_TRUE(std::regex_match(ended.said, oneLine)) << ended.said;
    }
}

// A failure said while exit() destroys the process's objects, as a thread of the web engine may
// meet one: this object is made before the library's own, so it is destroyed after them.
struct LateFailure {
    bool armed = false;
    ~LateFailure()
    {
        if (armed)
            engine::failNow("the web engine failed");
    }
} lateFailure;

TEST(FailureLine, SaidWholeAfterTheProgramBeganToExit)
{
    const std::string name = "tavrena-installer, a copy with a name too long to keep inline";
    const Ended ended = inChild([&](int errorFd) {
        ::dup2(errorFd, STDERR_FILENO);
        engine::setProgramName(name);
        lateFailure.armed = true;
        std::exit(0);
    });
    EXPECT_EQ(ended.code, 1);
    EXPECT_EQ(ended.said, name + ": the web engine failed\n");
}

}  // namespace
