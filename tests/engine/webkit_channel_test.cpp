// The page channel as a web process sees it: a peer of this user that first sends the secret
// gets its answer; one that knows the name but not the secret, and a peer of another user, are
// dropped before they are heard. Each peer is a child process (root can make one of another
// user), so what it got comes back as its exit code.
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

// After the proof, page 7 asks "ping", padded to the secret's length so that a peer without the
// secret has sent enough to be judged. Runs in a forked child: system calls only.
int ask(const sockaddr_un& address, socklen_t length, const std::string& proof)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0)
        return refused;
    const std::string request = "ping" + std::string(64, ' ');
    const std::uint64_t page = 7;
    const std::uint32_t size = static_cast<std::uint32_t>(request.size());
    std::string frame = proof;
    frame.append(reinterpret_cast<const char*>(&page), sizeof page);
    frame.append(reinterpret_cast<const char*>(&size), sizeof size);
    frame += request;
    if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
        return dropped;
    char answer[4 + 6 + 64];
    std::size_t got = 0;
    while (got < sizeof answer) {
        const ssize_t n = ::recv(fd, answer + got, sizeof answer - got, 0);
        if (n <= 0)
            return got == 0 ? dropped : garbled;
        got += static_cast<std::size_t>(n);
    }
    std::uint32_t answerSize = 0;
    std::memcpy(&answerSize, answer, sizeof answerSize);
    return answerSize == 6 + 64 && std::memcmp(answer + 4, "7:ping", 6) == 0 ? answered : garbled;
}

TEST(PageChannel, AnswersOnlyPeersOfThisUserThatProveTheSecret)
{
    engine::webkit::Channel channel([](std::uint64_t pageId, std::string_view request) {
        return std::to_string(pageId) + ":" + std::string(request);
    });
    sockaddr_un address;
    const socklen_t length = engine::webkit::channelAddress(channel.name(), address);
    ASSERT_GT(length, 0u);

    const std::string secret = channel.secret();
    ASSERT_EQ(secret.size(), 64u);  // 256 bits in hex
    std::string wrong = secret;
    wrong.back() = wrong.back() == '0' ? '1' : '0';

    struct Case {
        const char* peer;
        uid_t uid;
        std::string proof;
        int want;
    };
    const Case cases[] = {
        {"this user, knowing only the name", ::geteuid(), "", dropped},
        {"this user, one digit of the secret wrong", ::geteuid(), wrong, dropped},
        {"this user, with the secret", ::geteuid(), secret, answered},
        {"another user, with the secret", 65534, secret, dropped},
    };
    bool proven = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peer);
        if (c.uid != ::geteuid() && ::geteuid() != 0)
            GTEST_SKIP() << "only root can be another user";
        const pid_t child = fork();
        if (child == 0) {
            if (c.uid != ::geteuid() && (::setgroups(0, nullptr) != 0 || ::setresgid(c.uid, c.uid, c.uid) != 0 ||
                                         ::setresuid(c.uid, c.uid, c.uid) != 0))
                _exit(127);
            _exit(ask(address, length, c.proof));
        }
        ASSERT_GT(child, 0);
        int status = -1;
        EXPECT_TRUE(engine::runUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.want);
        proven = proven || c.want == answered;
        EXPECT_EQ(channel.reached(), proven) << "only a proven peer counts as a page that reached the program";
    }
}

}  // namespace
