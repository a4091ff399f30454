/*
 * Adapts a Beast File to a HANDLE. Opening goes through CreateFileW, so the Windows-style share
 * locks apply. Size, position, reading and writing work on the POSIX descriptor that
 * fileDescriptor finds behind the handle. The handle h_ is the only state and the object owns it,
 * so any path that replaces or drops it closes the old one first. Each I/O method resolves the
 * descriptor anew and reports bad_file_descriptor when the handle is not an open file.
 */
#include "win32/file_win32.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "win32/files.h"
#include "win32/utf.h"

namespace win32 {

using boost::beast::error_code;
using boost::beast::file_mode;

namespace {

// Wraps a raw errno value as a system-category code for the descriptor calls below.
error_code fromErrno(int error) { return error_code(error, boost::system::system_category()); }

// Error codes here are POSIX ones, so CreateFileW's reasons are told in those terms.
error_code fromWindows(DWORD error)
{
    using boost::system::errc::errc_t;
    // Any Windows code not listed below is reported as a generic I/O error.
    errc_t e = errc_t::io_error;
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: e = errc_t::no_such_file_or_directory; break;
    case ERROR_ACCESS_DENIED: e = errc_t::permission_denied; break;
    // A refused lock, as when another handle holds the file alone, becomes
    // device_or_resource_busy.
    case ERROR_SHARING_VIOLATION: e = errc_t::device_or_resource_busy; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: e = errc_t::file_exists; break;
    case ERROR_INVALID_PARAMETER: e = errc_t::invalid_argument; break;
    }
    return boost::system::errc::make_error_code(e);
}

}  // namespace

file_win32::~file_win32()
{
    if (is_open())
        CloseHandle(h_);
}

// The source is left holding INVALID_HANDLE_VALUE, so its destructor closes nothing.
file_win32::file_win32(file_win32&& other) noexcept : h_(std::exchange(other.h_, INVALID_HANDLE_VALUE)) {}

file_win32& file_win32::operator=(file_win32&& other) noexcept
{
    if (&other != this) {
        if (is_open())
            CloseHandle(h_);
        h_ = std::exchange(other.h_, INVALID_HANDLE_VALUE);
    }
    return *this;
}

void file_win32::native_handle(native_handle_type h)
{
    if (is_open())
        CloseHandle(h_);
    // A null handle is stored as INVALID_HANDLE_VALUE so that is_open stays false for it.
    h_ = h ? h : INVALID_HANDLE_VALUE;
}

void file_win32::close(error_code& ec)
{
    ec = {};
    if (is_open())
        CloseHandle(std::exchange(h_, INVALID_HANDLE_VALUE));
}

void file_win32::open(char const* path, file_mode mode, error_code& ec)
{
    // Any handle held before is closed first; this also clears ec, so a successful open reports no
    // error.
    close(ec);
    DWORD access = GENERIC_READ;
    DWORD share = FILE_SHARE_READ;
    DWORD disposition = OPEN_EXISTING;
    bool append = false;
    // Read and scan share the file for reading, which CreateFileW turns into a shared lock; every
    // write mode passes share 0 and so takes an exclusive lock. write creates or truncates,
    // write_new fails on an existing file, write_existing keeps the contents, and both append
    // modes open for writing only.
    switch (mode) {
    default:
    case file_mode::read:
    case file_mode::scan: break;
    case file_mode::write: access |= GENERIC_WRITE; share = 0; disposition = CREATE_ALWAYS; break;
    case file_mode::write_new: access |= GENERIC_WRITE; share = 0; disposition = CREATE_NEW; break;
    case file_mode::write_existing: access |= GENERIC_WRITE; share = 0; break;
    case file_mode::append: access = GENERIC_WRITE; share = 0; disposition = OPEN_ALWAYS; append = true; break;
    case file_mode::append_existing: access = GENERIC_WRITE; share = 0; append = true; break;
    }
    // A null path is passed on as empty text rather than dereferenced.
    const auto wide = toWide(path ? path : "");
    if (!wide) {
        ec = boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
        return;
    }
    HANDLE h = CreateFileW(wide->c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ec = fromWindows(GetLastError());
        return;
    }
    h_ = h;
    // Appending positions the descriptor at the end once. On failure errno is saved before close
    // can change it, and the half-opened handle is dropped.
    if (append && ::lseek(fileDescriptor(h_), 0, SEEK_END) < 0) {
        const int error = errno;
        close(ec);
        ec = fromErrno(error);
    }
}

int file_win32::fd(error_code& ec) const
{
    const int d = fileDescriptor(h_);
    if (d < 0)
        ec = boost::system::errc::make_error_code(boost::system::errc::bad_file_descriptor);
    else
        ec = {};
    return d;
}

std::uint64_t file_win32::size(error_code& ec) const
{
    const int d = fd(ec);
    if (d < 0)
        return 0;
    struct stat st{};
    if (::fstat(d, &st) != 0) {
        ec = fromErrno(errno);
        return 0;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

std::uint64_t file_win32::pos(error_code& ec) const
{
    const int d = fd(ec);
    if (d < 0)
        return 0;
    // The position belongs to the descriptor and is queried with a zero offset from the current
    // one.
    const off_t result = ::lseek(d, 0, SEEK_CUR);
    if (result < 0) {
        ec = fromErrno(errno);
        return 0;
    }
    return static_cast<std::uint64_t>(result);
}

void file_win32::seek(std::uint64_t offset, error_code& ec)
{
    const int d = fd(ec);
    if (d >= 0 && ::lseek(d, static_cast<off_t>(offset), SEEK_SET) < 0)
        ec = fromErrno(errno);
}

std::size_t file_win32::read(void* buffer, std::size_t n, error_code& ec) const
{
    const int d = fd(ec);
    if (d < 0)
        return 0;
    std::size_t done = 0;
    // Loops until n bytes arrive, retrying reads interrupted by a signal. End of file returns the
    // shorter count with ec clear, and a failure after some bytes returns those bytes with ec set.
    // Example: n 100 on a file with 40 bytes left returns 40 and no error.
    while (done < n) {
        const ssize_t r = ::read(d, static_cast<char*>(buffer) + done, n - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            ec = fromErrno(errno);
            break;
        }
        if (r == 0)
            break;  // end of file: a short read
        done += static_cast<std::size_t>(r);
    }
    return done;
}

std::size_t file_win32::write(void const* buffer, std::size_t n, error_code& ec)
{
    const int d = fd(ec);
    if (d < 0)
        return 0;
    std::size_t done = 0;
    // Keeps writing until all n bytes are out, since write may accept fewer; an error returns the
    // bytes already written with ec set.
    while (done < n) {
        const ssize_t r = ::write(d, static_cast<const char*>(buffer) + done, n - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            ec = fromErrno(errno);
            break;
        }
        done += static_cast<std::size_t>(r);
    }
    return done;
}

}  // namespace win32
