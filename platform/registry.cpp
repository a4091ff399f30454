#include "platform/registry.h"

#include <stdexcept>
#include <vector>

#include "platform/text.h"

std::wstring readRegString(HKEY root, const wchar_t* subkey, const wchar_t* valueName, bool view64)
{
    // On the heap: it would take half a coroutine's stack.
    std::vector<wchar_t> buffer(8192, L'\0');
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subkey, 0, KEY_READ | (view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY), &key)
        == ERROR_SUCCESS) {
        DWORD type = 0;
        // One unit less than the buffer: its last unit stays zero, so the text always ends inside it.
        DWORD size = (8192 - 1) * 2;
        if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &size)
            != ERROR_SUCCESS)
            buffer[0] = L'\0';
        RegCloseKey(key);
    }
    if (buffer[0] == L'\0')
        throw std::runtime_error("cant read registry");
    return buffer.data();
}

bool writeRegString(HKEY root, const wchar_t* subkey, const wchar_t* valueName, const std::wstring& value,
                    bool view64)
{
    const REGSAM view = view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subkey, 0, KEY_WRITE | view, &key) != ERROR_SUCCESS
        && RegCreateKeyExW(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | view, nullptr, &key,
                           nullptr)
               != ERROR_SUCCESS)
        return false;
    const auto size = static_cast<DWORD>((utf16Length(value) + 1) * sizeof(char16_t));
    const LSTATUS status = RegSetKeyValueW(key, nullptr, valueName, REG_SZ, value.c_str(), size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

std::wstring updaterPath()
{
    return readRegString(HKEY_LOCAL_MACHINE, L"Software\\Tavrena Browser", L"updater_path", false);
}
