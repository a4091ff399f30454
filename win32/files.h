#pragma once
// Files: the temporary folder, temporary file names, the program's own path, and opening
// files as handles. Lengths and sizes count UTF-16 units, as on Windows.
#include <optional>
#include <string>

#include "win32/handle.h"

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
constexpr DWORD ERROR_DIRECTORY = 267;

// $TMPDIR, else /tmp, with its trailing separator. Returns the length without the terminator,
// or, when the buffer is too small, the size needed with it (the buffer is then untouched).
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);

// Names <path>/<up to three characters of prefix><hex number>.tmp in a buffer of MAX_PATH.
// With uUnique 0 the number is chosen and the file created empty and exclusively, readable,
// writable and executable by its owner only (the file may become a program to run).
// Returns the number used, 0 on failure.
UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName);

// Only the program's own module is known: GetModuleHandleW(nullptr).
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);

// The program's own path. When it does not fit, the text is cut to nSize - 1 units and
// terminated, and the result is nSize with ERROR_INSUFFICIENT_BUFFER, as on Windows.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

// Share mode 0 takes an exclusive lock and any other mode a shared one, so opening a file
// that another handle holds in a conflicting way fails with ERROR_SHARING_VIOLATION.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

namespace win32::testing {

// Makes GetModuleFileNameW report this path instead of the real one; nothing restores it.
void setModuleFileName(std::optional<std::wstring> path);

}  // namespace win32::testing
