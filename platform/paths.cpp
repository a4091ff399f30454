#include "platform/paths.h"

#include <stdexcept>
#include <vector>

#include "win32/files.h"

std::wstring modulePath()
{
    // On the heap: it would take a quarter of a coroutine's stack.
    std::vector<wchar_t> buffer(4096, L'\0');
    const DWORD size = 4096 - 1;
    const DWORD result = GetModuleFileNameW(nullptr, buffer.data(), size);
    // A result equal to the size means the path was cut.
    if (result == 0 || result == size)
        throw std::runtime_error("GetModuleFileName failed");
    return buffer.data();
}

std::wstring newTempFilePath()
{
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t name[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    // A folder too long for the buffer is reported by its needed length, with nothing filled in.
    if (length == 0 || length > MAX_PATH)
        throw std::runtime_error("cant GetTempPath");
    if (GetTempFileNameW(folder, L"tqu", 0, name) == 0)
        throw std::runtime_error("cant GetTempFileName");
    return name;
}
