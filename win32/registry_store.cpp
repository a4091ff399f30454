#include "win32/registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "win32/errno_map.h"

namespace win32::reg {

namespace fs = std::filesystem;

namespace {

fs::path userConfigHome()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return xdg;
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".config";
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return fs::path(pw->pw_dir) / ".config";
    return "/tmp";
}

fs::path machineConfigDir()
{
    if (const char* dirs = std::getenv("XDG_CONFIG_DIRS"); dirs && *dirs) {
        const std::string first(dirs, std::strchr(dirs, ':') ? std::strchr(dirs, ':') : dirs + std::strlen(dirs));
        if (!first.empty() && first[0] == '/')
            return first;
    }
    return "/etc/xdg";
}

struct ReadResult {
    std::optional<Hive> hive;  // nothing: damaged
    int error = 0;             // the file exists but cannot be read
};

ReadResult readFile(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ReadResult{Hive{}, 0} : ReadResult{Hive{}, errno};
    std::string text;
    // On the heap: callers may sit on a small coroutine stack with a large buffer of their own.
    std::vector<char> chunk(16384);
    int error = 0;
    while (true) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (error)
        return {Hive{}, error};
    return {parse(text), 0};
}

// Keeps a damaged file for its owner to look at: HKEY_....reg.damaged-20240101T120000Z.
int moveAside(const fs::path& file)
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    fs::path target = file.string() + ".damaged-" + stamp;
    for (int n = 1; fs::exists(target); ++n)
        target = file.string() + ".damaged-" + stamp + "-" + std::to_string(n);
    return ::rename(file.c_str(), target.c_str()) == 0 ? 0 : errno;
}

int writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int replaceFile(const fs::path& file, const std::string& text, mode_t mode)
{
    std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = writeAll(fd, text);
    if (!error && ::fchmod(fd, mode) != 0)
        error = errno;
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(temp.c_str(), file.c_str()) != 0)
        error = errno;
    if (error) {
        ::unlink(temp.c_str());
        return error;
    }
    // The rename itself must reach the disk too.
    if (const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

class FileLock {
public:
    explicit FileLock(const fs::path& file)
    {
        fd_ = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = errno;
                return;
            }
        }
    }
    ~FileLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

const char* rootName(Root root)
{
    return root == Root::currentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

}  // namespace

fs::path hiveFile(Root root)
{
    const fs::path base = root == Root::currentUser ? userConfigHome() : machineConfigDir();
    return base / "win32-registry" / (std::string(rootName(root)) + ".reg");
}

Hive load(Root root)
{
    auto result = readFile(hiveFile(root));
    return result.hive ? std::move(*result.hive) : Hive{};
}

DWORD update(Root root, const std::function<void(Hive&)>& change)
{
    const fs::path file = hiveFile(root);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec)
        return fromErrno(ec.value());

    FileLock lock(file);
    if (lock.error())
        return fromErrno(lock.error());

    ReadResult current = readFile(file);
    // A file we cannot read is not ours to replace.
    if (current.error)
        return fromErrno(current.error);
    if (!current.hive) {
        if (const int error = moveAside(file))
            return fromErrno(error);
        current.hive = Hive{};
    }
    change(*current.hive);
    // The user's values may hold what identifies them; the machine's are for every user to read.
    const mode_t mode = root == Root::currentUser ? 0600 : 0644;
    return fromErrno(replaceFile(file, format(*current.hive, std::string("Registry of ") + rootName(root)), mode));
}

}  // namespace win32::reg
