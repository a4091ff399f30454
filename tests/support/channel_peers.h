#pragma once
// The page channel as others see it, for tests and benchmarks: the channel alone in a process of
// its own, a web process's call, and a flood of silent peers. Processes are killed with their
// objects, and with the process that started them.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The channel probe (a program that runs only a page channel, answering "<page>:<request>") with
// its descriptor limit lowered to `limit`.
class ChannelProcess {
public:
    // Throws std::runtime_error when it does not start.
    ChannelProcess(const std::string& probe, unsigned limit);
    ~ChannelProcess();
    ChannelProcess(const ChannelProcess&) = delete;
    ChannelProcess& operator=(const ChannelProcess&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& name() const { return name_; }
    const std::string& secret() const { return secret_; }
    bool running() const;
    // How many descriptors it has open now.
    std::size_t descriptors() const;
    // The processor time it has used so far, its own and the system's for it.
    std::chrono::milliseconds processorTime() const;
    // Lowers its descriptor limit to its lowest free descriptor, so no new one fits (as when its
    // table is full; its open ones stay), or gives it back the limit it started with.
    bool fillDescriptorTable(bool full) const;

private:
    pid_t pid_ = -1;
    mutable bool ended_ = false;  // reaped: its pid may be another's now
    unsigned limit_ = 0;
    std::string name_;
    std::string secret_;
};

// What a call got, also a forked child's exit code.
enum Outcome { answered = 0, refused = 2, dropped = 3, garbled = 4 };

// Page 7's call as a web process makes it: the proof's pieces, each sent once the channel has
// read the one before, then the request; answered when the answer is "7:" and the request. Each
// step waits at most seconds. System calls only, so a forked child may make it.
Outcome askChannel(std::string_view name, const std::vector<std::string>& proof, const std::string& request);

// Another process of this user that opens `count` connections to the channel one after another
// and keeps them without a word.
class Flood {
public:
    Flood(std::string_view name, unsigned count);
    ~Flood();
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

    // Whether every connection has got in (connect returned).
    bool landed();

private:
    pid_t pid_ = -1;
    int done_ = -1;
    bool landed_ = false;
};

}  // namespace testsupport
