#pragma once
// The program's end of the pages' synchronous calls: a Unix socket in a folder only this user
// can enter, served on the UI thread's loop. Each web process connects once and sends frames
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

    // Throws std::runtime_error when the folder or the socket cannot be made.
    explicit Channel(Answer answer);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    const std::string& path() const { return path_; }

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
    std::string folder_;
    std::string path_;
    int listener_ = -1;
    unsigned watch_ = 0;
    std::map<int, Peer> peers_;
};

}  // namespace engine::webkit
