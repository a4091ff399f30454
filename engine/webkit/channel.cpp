#include "engine/webkit/channel.h"

#include <glib-unix.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "engine/webkit/channel_address.h"

namespace {

constexpr std::size_t headerSize = sizeof(std::uint64_t) + sizeof(std::uint32_t);

// A web process writes the secret right after it connects, so it is normally there before the
// peer is taken; the limit only covers a web process held up between those two calls on a busy
// machine. A silent peer keeps a descriptor until then.
constexpr std::chrono::milliseconds proofTime{1000};

// Unproven peers held at once: enough for web processes starting together, few descriptors.
constexpr std::size_t unprovenCap = 8;

// With every unproven slot taken, the oldest unproven peer gives its slot to a newcomer once it
// has had this long to speak: a web process is not pushed out between its connect and its write,
// and a flood is taken at no more than unprovenCap per graceTime. Newcomers wait in the backlog.
constexpr std::chrono::milliseconds graceTime{100};

// accept4 found no descriptor or memory: the waiting peer keeps the listener readable, so it rests
// rather than wake the loop at once again. A page's call waits at most this much longer.
constexpr std::chrono::milliseconds exhaustedRest{100};

// Hex digits of random bytes: unguessable, so no other process can take the name first or
// find the secret by trying.
std::string randomHex(std::size_t bytes)
{
    std::string random(bytes, '\0');
    if (getrandom(random.data(), bytes, 0) != static_cast<ssize_t>(bytes))
        throw std::runtime_error("cannot open the page channel");
    std::string hex;
    for (const unsigned char b : random) {
        hex += "0123456789abcdef"[b >> 4];
        hex += "0123456789abcdef"[b & 15];
    }
    return hex;
}

struct ProofLimit {
    engine::webkit::Channel* channel;
    int fd;
};

bool sameUser(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

bool sendAll(int fd, const void* data, std::size_t size)
{
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

engine::webkit::Channel::Channel(Answer answer)
    : answer_(std::move(answer)), name_("engine-" + randomHex(16)), secret_(randomHex(32))
{
    sockaddr_un address;
    const socklen_t length = channelAddress(name_, address);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0)
        throw std::runtime_error("cannot open the page channel");
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 16) != 0) {
        ::close(listener_);
        throw std::runtime_error("cannot open the page channel");
    }
    listen();
}

engine::webkit::Channel::~Channel()
{
    while (!peers_.empty())
        drop(peers_.begin()->first);
    if (watch_)
        g_source_remove(watch_);
    if (resume_)
        g_source_remove(resume_);
    ::close(listener_);
}

void engine::webkit::Channel::listen()
{
    watch_ = g_unix_fd_add(listener_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&Channel::onConnect), this);
}

// Called from the listener's watch, which then ends by returning G_SOURCE_REMOVE.
void engine::webkit::Channel::rest(std::chrono::milliseconds time)
{
    watch_ = 0;
    resume_ = g_timeout_add(
        static_cast<guint>(time.count()),
        [](gpointer self) -> gboolean {
            auto* channel = static_cast<Channel*>(self);
            channel->resume_ = 0;  // this source ends by returning
            channel->listen();
            return G_SOURCE_REMOVE;
        },
        this);
}

// Zero when another unproven peer may be taken now, else how long until one may.
std::chrono::milliseconds engine::webkit::Channel::makeRoom()
{
    std::size_t unproven = 0;
    const Peer* oldest = nullptr;
    for (const auto& [fd, peer] : peers_) {
        if (peer.proven)
            continue;
        ++unproven;
        if (!oldest || peer.arrived < oldest->arrived)
            oldest = &peer;
    }
    if (unproven < unprovenCap)
        return {};
    const auto age = std::chrono::steady_clock::now() - oldest->arrived;
    if (age < graceTime)
        return std::chrono::ceil<std::chrono::milliseconds>(graceTime - age);
    drop(oldest->fd);
    return {};
}

int engine::webkit::Channel::onConnect(int fd, unsigned, void* self)
{
    auto* channel = static_cast<Channel*>(self);
    if (const auto wait = channel->makeRoom(); wait.count() > 0) {
        channel->rest(wait);
        return G_SOURCE_REMOVE;
    }
    const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) {
        if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM)
            return G_SOURCE_CONTINUE;
        channel->rest(exhaustedRest);
        return G_SOURCE_REMOVE;
    }
    if (!sameUser(peer)) {
        ::close(peer);
        return G_SOURCE_CONTINUE;
    }
    Peer& p = channel->peers_[peer];
    p.fd = peer;
    p.arrived = std::chrono::steady_clock::now();
    p.watch = g_unix_fd_add(peer, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                            reinterpret_cast<GUnixFDSourceFunc>(&Channel::onReadable), self);
    p.proofLimit = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(proofTime.count()),
        [](gpointer data) -> gboolean {
            auto* limit = static_cast<ProofLimit*>(data);
            auto it = limit->channel->peers_.find(limit->fd);
            if (it != limit->channel->peers_.end()) {
                it->second.proofLimit = 0;  // this source ends by returning
                limit->channel->drop(limit->fd);
            }
            return G_SOURCE_REMOVE;
        },
        new ProofLimit{channel, peer}, [](gpointer data) { delete static_cast<ProofLimit*>(data); });
    return G_SOURCE_CONTINUE;
}

// The peer's first bytes against the secret, compared in constant time once all have arrived.
bool engine::webkit::Channel::prove(Peer& peer)
{
    if (peer.proven || peer.pending.size() < secret_.size())
        return true;
    if (CRYPTO_memcmp(peer.pending.data(), secret_.data(), secret_.size()) != 0)
        return false;
    peer.pending.erase(0, secret_.size());
    peer.proven = true;
    reached_ = true;
    g_source_remove(std::exchange(peer.proofLimit, 0u));
    return true;
}

int engine::webkit::Channel::onReadable(int fd, unsigned, void* self)
{
    auto* channel = static_cast<Channel*>(self);
    auto it = channel->peers_.find(fd);
    if (it == channel->peers_.end())
        return G_SOURCE_REMOVE;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            it->second.pending.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        channel->drop(fd);  // the web process went away
        return G_SOURCE_REMOVE;
    }

    if (!channel->prove(it->second)) {
        channel->drop(fd);  // not one of ours: it hears nothing
        return G_SOURCE_REMOVE;
    }
    // Whole frames only; the rest waits for more bytes.
    for (;;) {
        it = channel->peers_.find(fd);  // an answer may run the loop, which may drop peers
        if (it == channel->peers_.end())
            return G_SOURCE_REMOVE;
        std::string& pending = it->second.pending;
        if (!it->second.proven)
            break;
        if (pending.size() < headerSize)
            break;
        std::uint64_t pageId = 0;
        std::uint32_t length = 0;
        std::memcpy(&pageId, pending.data(), sizeof pageId);
        std::memcpy(&length, pending.data() + sizeof pageId, sizeof length);
        if (pending.size() < headerSize + length)
            break;
        const std::string request = pending.substr(headerSize, length);
        pending.erase(0, headerSize + length);
        const std::string answer = channel->answer_(pageId, request);
        // The answer may have closed windows, never this channel: the peer is still ours.
        const auto size = static_cast<std::uint32_t>(answer.size());
        if (!sendAll(fd, &size, sizeof size) || !sendAll(fd, answer.data(), answer.size())) {
            channel->drop(fd);
            return G_SOURCE_REMOVE;
        }
    }
    return G_SOURCE_CONTINUE;
}

void engine::webkit::Channel::drop(int fd)
{
    auto it = peers_.find(fd);
    if (it == peers_.end())
        return;
    // Called from the peer's own watch, which then ends by returning G_SOURCE_REMOVE.
    GSource* source = g_main_context_find_source_by_id(nullptr, it->second.watch);
    if (source && !g_source_is_destroyed(source) && g_main_current_source() != source)
        g_source_remove(it->second.watch);
    if (it->second.proofLimit)
        g_source_remove(it->second.proofLimit);
    ::close(fd);
    peers_.erase(it);
}
