#pragma once
// A Beast File over a HANDLE from CreateFileW, so a body can be written into a file that was
// opened (and locked) the Windows way: body().file().native_handle(h).
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/file_base.hpp>
#include <cstdint>

#include "win32/handle.h"

namespace win32 {

class file_win32 {
public:
    using native_handle_type = HANDLE;

    file_win32() = default;
    ~file_win32();
    file_win32(file_win32&& other) noexcept;
    file_win32& operator=(file_win32&& other) noexcept;
    file_win32(const file_win32&) = delete;
    file_win32& operator=(const file_win32&) = delete;

    native_handle_type native_handle() const { return h_; }
    // Takes ownership; a handle held before is closed.
    void native_handle(native_handle_type h);
    bool is_open() const { return h_ != INVALID_HANDLE_VALUE; }

    void close(boost::beast::error_code& ec);
    // The path is UTF-8; read modes share the file for reading, write modes hold it alone.
    void open(char const* path, boost::beast::file_mode mode, boost::beast::error_code& ec);
    std::uint64_t size(boost::beast::error_code& ec) const;
    std::uint64_t pos(boost::beast::error_code& ec) const;
    void seek(std::uint64_t offset, boost::beast::error_code& ec);
    std::size_t read(void* buffer, std::size_t n, boost::beast::error_code& ec) const;
    std::size_t write(void const* buffer, std::size_t n, boost::beast::error_code& ec);

private:
    int fd(boost::beast::error_code& ec) const;

    HANDLE h_ = INVALID_HANDLE_VALUE;
};

}  // namespace win32
