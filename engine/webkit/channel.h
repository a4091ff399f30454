#pragma once
// The program's end of the pages' synchronous calls: a Unix socket with a random abstract name,
// served on the UI thread's loop. Any local process can connect to such a name, so a peer of
// another user is dropped at once. Each web process connects once and sends frames
// of 8 bytes page id, 4 bytes length and the request; each gets its answer, 4 bytes length and
// the text, before it sends the next. The loop never waits for a web process to write.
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

private:
    struct Peer {
        int fd = -1;
        unsigned watch = 0;
        std::string pending;
    };

    static int onConnect(int fd, unsigned condition, void* self);
    static int onReadable(int fd, unsigned condition, void* self);
    void drop(int fd);

    Answer answer_;
    std::string name_;
    int listener_ = -1;
    unsigned watch_ = 0;
    std::map<int, Peer> peers_;
};

}  // namespace engine::webkit
