// The program's one line when it cannot go on: however many threads fail at once, stderr gets
// one whole line with the name the program gave, and the process ends with 1.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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

TEST(FailureLine, OneLineWhenThreadsFailAtOnce)
{
    const std::regex oneLine("tavrena-installer: (the display closed|the page's web process ended|"
                             "the page did not show its window)\n");
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            failThreeWays(pipeFds[1]);
        }
        ::close(pipeFds[1]);
        std::string said;
        char buffer[256];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<std::size_t>(n));
        ::close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_TRUE(std::regex_match(said, oneLine)) << said;
    }
}

}  // namespace
