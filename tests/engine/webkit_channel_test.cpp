// The page channel as a web process sees it: a peer of this user that first sends the secret
// gets its answer; one that knows the name but not the secret, and a peer of another user, are
// dropped before they are heard. Each peer is a child process (root can make one of another
// user), so what it got comes back as its exit code.
//
// Under a flood of silent peers, at a lowered descriptor limit, the channel runs alone in a
// process of its own (the channel probe), as the program's would: the page must still be
// answered, and the flood must not take the descriptors.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/headless.h"
#include "engine/webkit/channel.h"
#include "tests/support/channel_peers.h"

namespace {

using testsupport::answered;
using testsupport::dropped;

TEST(PageChannel, AnswersOnlyPeersOfThisUserThatProveTheSecret)
{
    engine::webkit::Channel channel([](std::uint64_t pageId, std::string_view request) {
        return std::to_string(pageId) + ":" + std::string(request);
    });
    const std::string secret = channel.secret();
    ASSERT_EQ(secret.size(), 64u);  // 256 bits in hex
    std::string wrong = secret;
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    // Longer than the secret: a peer without it has sent enough to be judged.
    const std::string padded = "ping" + std::string(64, ' ');

    struct Case {
        const char* peer;
        uid_t uid;
        std::vector<std::string> proof;
        std::string request;
        int want;
    };
    const Case cases[] = {
        {"this user, knowing only the name", ::geteuid(), {}, padded, dropped},
        {"this user, a whole frame shorter than the secret", ::geteuid(), {}, "ping", dropped},
        {"this user, one digit of the secret wrong", ::geteuid(), {wrong}, padded, dropped},
        {"this user, with the secret", ::geteuid(), {secret}, padded, answered},
        {"this user, the secret in pieces", ::geteuid(),
         {secret.substr(0, 1), secret.substr(1, 30), secret.substr(31)}, "ping", answered},
        {"another user, with the secret", 65534, {secret}, padded, dropped},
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
            _exit(testsupport::askChannel(channel.name(), c.proof, c.request));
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

TEST(PageChannel, AnswersThePageThroughAFloodOfSilentPeers)
{
    constexpr unsigned limit = 64;
    testsupport::ChannelProcess channel(CHANNEL_PROBE, limit);
    testsupport::Flood flood(channel.name(), limit * 3 / 2);
    std::size_t most = 0;
    EXPECT_TRUE(engine::runUntil([&] {
        most = std::max(most, channel.descriptors());
        return flood.landed();
    })) << "the flood's connections never all got in";
    EXPECT_EQ(testsupport::askChannel(channel.name(), {channel.secret()}, "ping"), answered);
    most = std::max(most, channel.descriptors());
    EXPECT_LT(most, limit / 2) << "the flood took the channel's descriptors";
    EXPECT_TRUE(channel.running());
}

// accept4 fails while the table is full: the listener rests rather than spin on a connection
// that it cannot take, and the page's call, meanwhile waiting, is answered once descriptors are
// back.
TEST(PageChannel, RestsWhileItsDescriptorsAreGoneAndAnswersThePageOnceTheyAreBack)
{
    testsupport::ChannelProcess channel(CHANNEL_PROBE, 64);
    ASSERT_TRUE(channel.fillDescriptorTable(true));
    std::future<testsupport::Outcome> call = std::async(std::launch::async, [&] {
        return testsupport::askChannel(channel.name(), {channel.secret()}, "ping");
    });
    // A spinning listener takes most of a processor for the whole second, one that rests next to
    // nothing; a fifth of it leaves room for a busy machine.
    const auto before = channel.processorTime();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(channel.processorTime() - before, std::chrono::milliseconds(200));
    ASSERT_TRUE(channel.fillDescriptorTable(false));
    EXPECT_EQ(call.get(), answered);
    EXPECT_TRUE(channel.running());
}

}  // namespace
