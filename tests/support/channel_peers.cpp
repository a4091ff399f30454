#include "tests/support/channel_peers.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>

#include "engine/webkit/channel_address.h"

namespace testsupport {
namespace {

// How long a peer waits for one step: connecting, being read, being answered.
constexpr timeval stepLimit{10, 0};

// A connected socket to the channel; -1 when it cannot connect.
int connectTo(std::string_view name)
{
    sockaddr_un address;
    const socklen_t length = engine::webkit::channelAddress(name, address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &stepLimit, sizeof stepLimit);  // bounds connect too
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &stepLimit, sizeof stepLimit);
    if (length == 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// How many of size bytes arrived before the end, an error or the step limit.
std::size_t receive(int fd, void* data, std::size_t size)
{
    auto* p = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::recv(fd, p + got, size - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Until the channel has read all that was sent: the next piece then arrives as a read of its own.
void awaitRead(int fd)
{
    for (int tries = 0; tries < 10000; ++tries) {
        int queued = 0;
        if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued == 0)
            return;
        ::usleep(1000);
    }
}

// The descriptors a process has open now; none once it has gone.
std::set<unsigned long> openDescriptors(pid_t pid)
{
    std::set<unsigned long> open;
    std::error_code gone;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", gone))
        open.insert(std::stoul(entry.path().filename().string()));
    return open;
}

Outcome exchange(int fd, const std::vector<std::string>& proof, const std::string& request)
{
    for (const std::string& piece : proof) {
        if (!sendAll(fd, piece))
            return dropped;
        awaitRead(fd);
    }
    const std::uint64_t page = 7;
    const auto size = static_cast<std::uint32_t>(request.size());
    std::string frame(reinterpret_cast<const char*>(&page), sizeof page);
    frame.append(reinterpret_cast<const char*>(&size), sizeof size);
    frame += request;
    if (!sendAll(fd, frame))
        return dropped;
    std::uint32_t answerSize = 0;
    const std::size_t got = receive(fd, &answerSize, sizeof answerSize);
    if (got == 0)
        return dropped;
    const std::string want = "7:" + request;
    if (got < sizeof answerSize || answerSize != want.size())
        return garbled;
    std::string answer(want.size(), '\0');
    return receive(fd, answer.data(), answer.size()) == answer.size() && answer == want ? answered : garbled;
}

}  // namespace

ChannelProcess::ChannelProcess(const std::string& probe, unsigned limit) : limit_(limit)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot start the channel probe");
    const std::string limitText = std::to_string(limit);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(out[1], STDOUT_FILENO);
        ::execl(probe.c_str(), probe.c_str(), limitText.c_str(), nullptr);
        _exit(127);
    }
    ::close(out[1]);
    // Its first lines: the name, then the secret.
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while (std::count(text.begin(), text.end(), '\n') < 2 && (n = ::read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    const std::size_t end = text.find('\n');
    if (end != std::string::npos) {
        name_ = text.substr(0, end);
        secret_ = text.substr(end + 1, text.find('\n', end + 1) - end - 1);
    }
    if (pid_ < 0 || name_.empty() || secret_.empty()) {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        throw std::runtime_error("the channel probe did not start");
    }
}

ChannelProcess::~ChannelProcess()
{
    if (!ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool ChannelProcess::running() const
{
    ended_ = ended_ || ::waitpid(pid_, nullptr, WNOHANG) != 0;
    return !ended_;
}

std::size_t ChannelProcess::descriptors() const { return openDescriptors(pid_).size(); }

std::chrono::milliseconds ChannelProcess::processorTime() const
{
    std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
    const std::string stat(std::istreambuf_iterator<char>(file), {});
    // After the name, which may hold anything but ends at the last ')': the state, then utime
    // and stime 11 fields on.
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(name + 1));
    std::string skip;
    for (int i = 0; i < 11; ++i)
        fields >> skip;
    unsigned long long user = 0, system = 0;
    fields >> user >> system;
    return std::chrono::milliseconds((user + system) * 1000 / ::sysconf(_SC_CLK_TCK));
}

bool ChannelProcess::fillDescriptorTable(bool full) const
{
    rlimit now{};
    if (::prlimit(pid_, RLIMIT_NOFILE, nullptr, &now) != 0)
        return false;
    now.rlim_cur = limit_;
    if (full) {
        // Not below the lowest free one: poll(2) refuses more descriptors than the limit.
        const std::set<unsigned long> open = openDescriptors(pid_);
        now.rlim_cur = 0;
        while (open.contains(now.rlim_cur))
            ++now.rlim_cur;
    }
    return ::prlimit(pid_, RLIMIT_NOFILE, &now, nullptr) == 0;
}

Outcome askChannel(std::string_view name, const std::vector<std::string>& proof, const std::string& request)
{
    const int fd = connectTo(name);
    if (fd < 0)
        return refused;
    const Outcome outcome = exchange(fd, proof, request);
    ::close(fd);
    return outcome;
}

Flood::Flood(std::string_view name, unsigned count)
{
    int done[2];
    if (::pipe2(done, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot start the flood");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;  // room for every connection
        ::setrlimit(RLIMIT_NOFILE, &limit);
        for (unsigned i = 0; i < count; ++i)
            if (connectTo(name) < 0)
                _exit(1);
        const char landed = 1;
        if (::write(done[1], &landed, 1) != 1)
            _exit(1);
        for (;;)
            ::pause();
    }
    ::close(done[1]);
    done_ = done[0];
    if (pid_ < 0) {
        ::close(done_);
        throw std::runtime_error("cannot start the flood");
    }
}

Flood::~Flood()
{
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(done_);
}

bool Flood::landed()
{
    pollfd ready{done_, POLLIN, 0};
    char byte = 0;
    if (!landed_ && ::poll(&ready, 1, 0) == 1 && ::read(done_, &byte, 1) == 1)
        landed_ = true;
    return landed_;
}

}  // namespace testsupport
