#pragma once
// The program's end of the pages' synchronous calls: a Unix socket with a random abstract name,
// served on the UI thread's loop. Any local process of the network namespace can see and
// connect to such a name, so a peer is heard only once it proves it is one of the program's
// web processes: its first bytes are the channel's secret, which the program hands them in the
// extension's initialization data and nowhere else. A peer of another user is dropped at once;
// one that sends anything else, or nothing for a moment, is dropped unanswered.
//
// A flood of silent peers must not take the program's descriptors or its processor: only a few
// unproven peers are held at a time (newcomers wait in the listen backlog, or take the place of
// the oldest once it has had its moment), and the listener rests while the descriptor table is
// full rather than fail to accept over and over.
//
// After the secret each web process sends frames of 8 bytes page id, 4 bytes length and the
// request; each gets its answer, 4 bytes length and the text, before it sends the next. The
// loop never waits for a web process to write.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace engine::webkit {

class Channel {
public:
    using Answer = std::function<std::string(std::uint64_t pageId, std::string_view request)>;

    // Throws std::runtime_error when the socket cannot be made.
    explicit Channel(Answer answer);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // The abstract name (without its leading zero byte): see channel_address.h.
    const std::string& name() const { return name_; }
    // What a peer sends first: 64 hex digits of 256 random bits.
    const std::string& secret() const { return secret_; }
    // Whether any peer has proven itself: a page reached the program.
    bool reached() const { return reached_; }

private:
    struct Peer {
        int fd = -1;
        unsigned watch = 0;
        unsigned proofLimit = 0;  // pending until the peer has proven itself
        bool proven = false;
        std::chrono::steady_clock::time_point arrived;
        std::string pending;
    };

    static int onConnect(int fd, unsigned condition, void* self);
    static int onReadable(int fd, unsigned condition, void* self);
    std::chrono::milliseconds makeRoom();
    void rest(std::chrono::milliseconds time);
    void listen();
    bool prove(Peer& peer);
    void drop(int fd);

    Answer answer_;
    std::string name_;
    std::string secret_;
    bool reached_ = false;
    int listener_ = -1;
    unsigned watch_ = 0;   // while the listener takes peers
    unsigned resume_ = 0;  // while it rests
    std::map<int, Peer> peers_;
};

}  // namespace engine::webkit
