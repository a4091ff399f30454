// The page channel's costs when others crowd it, the channel alone in a process (the channel
// probe) at the usual descriptor limit of 1,024:
// - a flood of 1,500 silent connections from another process of this user, held open: the
//   channel's processor time over at least 15 s, the most descriptors it had open, how long the
//   flood took to get in, and how long the page's call made a second into the flood took;
// - its descriptor table full for 5 s while the page's call waits: the processor time meanwhile,
//   and how long the call still took once descriptors were back.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/channel_peers.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned limit = 1024;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

const char* said(testsupport::Outcome outcome)
{
    switch (outcome) {
    case testsupport::answered:
        return "answered";
    case testsupport::refused:
        return "refused";
    case testsupport::dropped:
        return "dropped";
    case testsupport::garbled:
        return "garbled";
    }
    return "?";
}

// The page's call on a thread of its own, started after a delay.
struct Call {
    testsupport::Outcome outcome = testsupport::refused;
    Clock::time_point start, end;
    std::thread thread;

    Call(const testsupport::ChannelProcess& channel, Clock::duration delay)
        : thread([this, &channel, delay] {
              std::this_thread::sleep_for(delay);
              start = Clock::now();
              outcome = testsupport::askChannel(channel.name(), {channel.secret()}, "ping");
              end = Clock::now();
          })
    {
    }
};

void flood()
{
    constexpr unsigned peers = 1500;
    const testsupport::ChannelProcess channel(CHANNEL_PROBE, limit);
    const auto before = channel.processorTime();
    const auto start = Clock::now();
    testsupport::Flood flood(channel.name(), peers);
    Call call(channel, 1s);
    std::size_t most = 0;
    Clock::time_point landed{};
    while (Clock::now() - start < 15s || (landed == Clock::time_point{} && Clock::now() - start < 60s)) {
        most = std::max(most, channel.descriptors());
        if (landed == Clock::time_point{} && flood.landed())
            landed = Clock::now();
        std::this_thread::sleep_for(10ms);
    }
    call.thread.join();
    const double processor = seconds(channel.processorTime() - before);
    std::printf("flood of %u silent peers, limit %u descriptors:\n", peers, limit);
    if (landed == Clock::time_point{})
        std::printf("  the flood had not all got in after %.1f s\n", seconds(Clock::now() - start));
    else
        std::printf("  all connected after %.1f s\n", seconds(landed - start));
    std::printf("  channel processor time %.3f s over %.1f s; most descriptors open %zu; %s\n", processor,
                seconds(Clock::now() - start), most, channel.running() ? "still running" : "GONE");
    std::printf("  the page's call a second in: %s after %.0f ms\n", said(call.outcome),
                seconds(call.end - call.start) * 1000);
}

void fullTable()
{
    const testsupport::ChannelProcess channel(CHANNEL_PROBE, limit);
    if (!channel.fillDescriptorTable(true)) {
        std::printf("full descriptor table: cannot set the channel's limit\n");
        return;
    }
    const auto before = channel.processorTime();
    Call call(channel, 0s);
    std::this_thread::sleep_for(5s);
    const double processor = seconds(channel.processorTime() - before);
    const auto back = Clock::now();
    channel.fillDescriptorTable(false);
    call.thread.join();
    std::printf("full descriptor table for 5 s, the page's call waiting:\n");
    std::printf("  channel processor time %.3f s; the call %s %.0f ms after descriptors came back; %s\n",
                processor, said(call.outcome), seconds(call.end - back) * 1000,
                channel.running() ? "still running" : "GONE");
}

}  // namespace

int main()
{
    flood();
    fullTable();
    return 0;
}
