#include "win32/mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "win32/utf.h"

namespace {

struct MutexObject : HANDLE__ {
    explicit MutexObject(int descriptor) : fd(descriptor) {}
    ~MutexObject() override
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

// A folder only this user can reach: a lock file in a shared folder could be taken by others.
bool privateFolder(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 0077) == 0;
}

// The user's log-on session: $XDG_RUNTIME_DIR, else a private folder of the user's own.
std::optional<std::string> sessionFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/' && privateFolder(runtime))
        return std::string(runtime);
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/tavrena-session-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    if (!privateFolder(folder))
        return std::nullopt;
    return folder;
}

// Any name becomes one file name: bytes outside a safe set are written as %XX.
std::string lockFileName(const std::string& utf8)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : utf8) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return "mutex-" + out + ".lock";
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR lpName)
{
    if (!lpName) {
        SetLastError(ERROR_SUCCESS);
        return new MutexObject(-1);
    }
    const auto name = win32::toNarrow(lpName);
    const auto folder = sessionFolder();
    if (!name || name->empty() || !folder) {
        SetLastError(!folder ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string path = *folder + "/" + lockFileName(*name);
    if (path.size() > 4000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Not inherited: a program that we start must not keep the mutex alive after us.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        SetLastError(ERROR_SUCCESS);
        return new MutexObject(fd);
    }
    if (errno != EWOULDBLOCK) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    SetLastError(ERROR_ALREADY_EXISTS);
    return new MutexObject(fd);
}
