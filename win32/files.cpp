/*
 * Implements Windows file calls over POSIX: the temporary folder and temporary names, the
 * program's own path and module handle, and CreateFileW. CreateFileW opens a descriptor, takes a
 * flock matching the share mode and wraps the descriptor in a FileObject that CloseHandle later
 * deletes. Wide text becomes UTF-8 paths through toNarrow and toWide. Lengths reported to callers
 * count UTF-16 units through utf16Length. The only shared state is the test override of the module
 * path, which GetModuleFileNameW reads under its mutex.
 */
#include "win32/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>

#include "win32/errno_map.h"
#include "win32/utf.h"

extern "C" char __executable_start;  // the linker's first byte of the program image

namespace {

std::mutex moduleNameMutex;
// Set by the testing hook; while empty, the real path from /proc/self/exe is used.
std::optional<std::wstring> moduleNameOverride;

// Copies text and its terminator when it fits in size units.
bool copyOut(const std::wstring& text, LPWSTR buffer, DWORD size)
{
    // The size counts the terminator too, so text of 5 units needs a size of 6 or more.
    if (win32::utf16Length(text) + 1 > size)
        return false;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = L'\0';
    return true;
}

std::optional<std::wstring> realModulePath()
{
    std::string target(4096, '\0');
    while (true) {
        // readlink neither terminates its result nor reports truncation, so a result that fills
        // the whole buffer is treated as possibly cut and retried at double the size: 4096 bytes
        // read leads to a retry with 8192.
        const ssize_t n = ::readlink("/proc/self/exe", target.data(), target.size());
        if (n < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return win32::toWide(target);
        }
        target.resize(target.size() * 2);
    }
}

}  // namespace

namespace win32::testing {

void setModuleFileName(std::optional<std::wstring> path)
{
    std::lock_guard lock(moduleNameMutex);
    moduleNameOverride = std::move(path);
}

}  // namespace win32::testing

DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer)
{
    const char* tmpdir = std::getenv("TMPDIR");
    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::absolute(tmpdir && *tmpdir ? std::filesystem::path(tmpdir) : "/tmp", ec);
    auto wide = win32::toWide(folder.string());
    if (ec || !wide) {
        SetLastError(ec ? win32::fromErrno(ec.value()) : ERROR_INVALID_DATA);
        return 0;
    }
    // Example: /tmp becomes /tmp/ with length 5; a buffer of 5 has no room for the terminator, so
    // 6 is returned and nothing is written.
    if (wide->back() != L'/')
        wide->push_back(L'/');
    const auto length = static_cast<DWORD>(win32::utf16Length(*wide));
    if (!lpBuffer || !copyOut(*wide, lpBuffer, nBufferLength))
        return length + 1;
    return length;
}

UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName)
{
    if (!lpPathName || !lpTempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring folder = lpPathName;
    // A separator is added when missing, so /x and /x/ give the same names.
    if (folder.empty() || folder.back() != L'/')
        folder.push_back(L'/');
    // Room is kept for the longest name, as Windows does.
    if (win32::utf16Length(folder) > MAX_PATH - 14) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    // Only the first three prefix characters are used: prefix abcdef with number 0x1A2B gives
    // <folder>abc1A2B.tmp.
    const std::wstring prefix = std::wstring(lpPrefixString ? lpPrefixString : L"").substr(0, 3);
    auto nameFor = [&](UINT number) {
        wchar_t digits[8];
        std::swprintf(digits, 8, L"%X", number);
        return folder + prefix + digits + L".tmp";
    };

    // A nonzero uUnique only forms the name from its low 16 bits; no file is created or checked.
    if (uUnique != 0) {
        const UINT number = uUnique & 0xFFFF;
        copyOut(nameFor(number), lpTempFileName, MAX_PATH);
        return number;
    }
    std::random_device random;
    UINT number = std::uniform_int_distribution<UINT>(1, 0xFFFF)(random);
    // Starts at a random number in 1..0xFFFF and steps through the others, wrapping 0xFFFF to 1,
    // so each number is tried at most once; a name that exists moves on to the next.
    for (UINT attempt = 0; attempt < 0xFFFF; ++attempt, number = number % 0xFFFF + 1) {
        const std::wstring name = nameFor(number);
        const auto narrow = win32::toNarrow(name);
        if (!narrow) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // Owner-only, execute included: the file may be a downloaded program to run.
        const int fd = ::open(narrow->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            // A missing folder, or a path part that is not a folder, is reported as
            // ERROR_DIRECTORY; other failures are mapped from errno.
            SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_DIRECTORY : win32::fromErrno(errno));
            return 0;
        }
        ::fchmod(fd, 0700);  // whatever the umask took away
        ::close(fd);
        copyOut(name, lpTempFileName, MAX_PATH);
        return number;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

HMODULE GetModuleHandleW(LPCWSTR lpModuleName)
{
    if (lpModuleName) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // The address of the image's first byte serves as this module's handle, so GetModuleFileNameW
    // can recognise it by comparison.
    return reinterpret_cast<HMODULE>(&__executable_start);
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize)
{
    // Only null or this program's own handle is accepted.
    if (hModule && hModule != GetModuleHandleW(nullptr)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::optional<std::wstring> path;
    {
        std::lock_guard lock(moduleNameMutex);
        // The override is copied under the lock, so a concurrent setModuleFileName cannot change
        // it while it is read.
        path = moduleNameOverride;
    }
    if (!path)
        path = realModulePath();
    if (!path) {
        SetLastError(ERROR_INVALID_DATA);  // no path, or one that is not text
        return 0;
    }
    // The buffer is checked only after the path is found, so a path that cannot be read reports
    // ERROR_INVALID_DATA even when there is no buffer.
    if (nSize == 0 || !lpFilename) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (copyOut(*path, lpFilename, nSize))
        return static_cast<DWORD>(win32::utf16Length(*path));
    // Cut to what fits in nSize - 1 units, terminated.
    std::size_t count = 0;
    // Counts whole characters while their UTF-16 units fit in nSize - 1, so a character needing
    // two units is never split. Example: nSize 5 and path /a/b/c keep /a/b, place the terminator
    // at index 4 and return 5.
    for (std::size_t units = 0; count < path->size(); ++count) {
        units += win32::utf16Length(std::wstring_view(path->data() + count, 1));
        if (units > nSize - 1)
            break;
    }
    std::copy_n(path->begin(), count, lpFilename);
    lpFilename[count] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
}

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD, HANDLE)
{
    // A null name and text that cannot be converted both give ERROR_INVALID_PARAMETER; an empty
    // name gives ERROR_PATH_NOT_FOUND.
    const auto name = lpFileName ? win32::toNarrow(lpFileName) : std::nullopt;
    if (!name || name->empty()) {
        SetLastError(name ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    int flags = O_CLOEXEC;
    const bool read = dwDesiredAccess & GENERIC_READ;
    const bool write = dwDesiredAccess & GENERIC_WRITE;
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    bool truncate = false;
    switch (dwCreationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT; truncate = true; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: truncate = true; break;
    // Any other disposition is refused before the file is touched.
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    // Truncation needs write access, so CREATE_ALWAYS or TRUNCATE_EXISTING with read access alone
    // fails.
    if (truncate && !write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Checked before open because afterwards a file just made by O_CREAT would look as if it had
    // existed; the result only decides whether ERROR_ALREADY_EXISTS is reported.
    const bool existed = ::access(name->c_str(), F_OK) == 0;
    const int fd = ::open(name->c_str(), flags, 0666);
    if (fd < 0) {
        const int error = errno;
        // ENOENT means a missing folder only when the parent path does not exist; otherwise the
        // file itself is missing, which fromErrno reports as ERROR_FILE_NOT_FOUND.
        const bool noFolder = error == ENOENT && !std::filesystem::exists(std::filesystem::path(*name).parent_path());
        SetLastError(noFolder ? ERROR_PATH_NOT_FOUND : win32::fromErrno(error));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st{};
    // A read-only open of a directory succeeds, so directories are caught here and refused with
    // ERROR_ACCESS_DENIED.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // The lock comes before any truncation, so a file held by another handle stays whole.
    if (::flock(fd, (dwShareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        // With LOCK_NB a conflicting lock fails at once with EWOULDBLOCK, which fromErrno turns
        // into ERROR_SHARING_VIOLATION.
        const int error = errno;
        ::close(fd);
        SetLastError(win32::fromErrno(error));
        return INVALID_HANDLE_VALUE;
    }
    if (truncate && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        SetLastError(win32::fromErrno(error));
        return INVALID_HANDLE_VALUE;
    }
    // Success still sets a last error: ERROR_ALREADY_EXISTS when CREATE_ALWAYS or OPEN_ALWAYS met
    // an existing file, otherwise ERROR_SUCCESS.
    const bool reportExisting = existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
    SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    // The FileObject owns fd and closes it when CloseHandle deletes the object.
    return new win32::FileObject(fd);
}
