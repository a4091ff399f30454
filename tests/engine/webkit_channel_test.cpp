// The page channel as a web process sees it: a peer of this user gets its answer, a peer of
// another user is dropped before it is heard. Each peer is a child process (root can make one
// of another user), so what it got comes back as its exit code.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/headless.h"
#include "engine/webkit/channel.h"
#include "engine/webkit/channel_address.h"

namespace {

enum Outcome { answered = 0, refused = 2, dropped = 3, garbled = 4 };

// Page 7 asks "ping". Runs in a forked child: system calls only.
int ask(const sockaddr_un& address, socklen_t length)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0)
        return refused;
    const std::uint64_t page = 7;
    const std::uint32_t size = 4;
    char frame[sizeof page + sizeof size + 4];
    std::memcpy(frame, &page, sizeof page);
    std::memcpy(frame + sizeof page, &size, sizeof size);
    std::memcpy(frame + sizeof page + sizeof size, "ping", 4);
    if (::send(fd, frame, sizeof frame, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof frame))
        return dropped;
    char answer[4 + 6];
    std::size_t got = 0;
    while (got < sizeof answer) {
        const ssize_t n = ::recv(fd, answer + got, sizeof answer - got, 0);
        if (n <= 0)
            return got == 0 ? dropped : garbled;
        got += static_cast<std::size_t>(n);
    }
    std::uint32_t answerSize = 0;
    std::memcpy(&answerSize, answer, sizeof answerSize);
    return answerSize == 6 && std::memcmp(answer + 4, "7:ping", 6) == 0 ? answered : garbled;
}

TEST(PageChannel, AnswersPeersOfThisUserAndDropsOthers)
{
    engine::webkit::Channel channel([](std::uint64_t pageId, std::string_view request) {
        return std::to_string(pageId) + ":" + std::string(request);
    });
    sockaddr_un address;
    const socklen_t length = engine::webkit::channelAddress(channel.name(), address);
    ASSERT_GT(length, 0u);

    struct Case {
        const char* peer;
        uid_t uid;
        int want;
    };
    for (const Case c : {Case{"this user", ::geteuid(), answered}, Case{"another user", 65534, dropped}}) {
        SCOPED_TRACE(c.peer);
        if (c.uid != ::geteuid() && ::geteuid() != 0)
            GTEST_SKIP() << "only root can be another user";
        const pid_t child = fork();
        if (child == 0) {
            if (c.uid != ::geteuid() && (::setgroups(0, nullptr) != 0 || ::setresgid(c.uid, c.uid, c.uid) != 0 ||
                                         ::setresuid(c.uid, c.uid, c.uid) != 0))
                _exit(127);
            _exit(ask(address, length));
        }
        ASSERT_GT(child, 0);
        int status = -1;
        EXPECT_TRUE(engine::runUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.want);
    }
}

}  // namespace
