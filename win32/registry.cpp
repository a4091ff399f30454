#include "win32/registry.h"

#include <optional>

#include "win32/registry_store.h"
#include "win32/utf.h"

namespace reg = win32::reg;

// An open key: its root and its path in the file, with the view already applied.
struct HKEY__ {
    reg::Root root;
    std::wstring path;
    REGSAM access;
};

namespace {

std::optional<reg::Root> rootOf(HKEY h)
{
    if (h == HKEY_CURRENT_USER)
        return reg::Root::currentUser;
    if (h == HKEY_LOCAL_MACHINE)
        return reg::Root::localMachine;
    return std::nullopt;
}

bool printable(std::wstring_view name)
{
    for (wchar_t c : name)
        if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF) || static_cast<std::uint32_t>(c) > 0x10FFFF)
            return false;
    return true;
}

struct Target {
    reg::Root root;
    std::wstring path;
};

// The key that hKey and lpSubKey name. The program is a 32-bit one, so unless it asks for
// the 64-bit view the machine's "Software" is its WOW6432Node, as on 64-bit Windows.
LSTATUS resolve(HKEY hKey, LPCWSTR lpSubKey, REGSAM sam, Target& target)
{
    std::vector<std::wstring> parts;
    bool fromRoot = false;
    if (auto root = rootOf(hKey)) {
        target.root = *root;
        fromRoot = true;
    } else if (hKey) {
        target.root = hKey->root;
        if (!hKey->path.empty())
            parts.push_back(hKey->path);
    } else {
        return ERROR_INVALID_HANDLE;
    }
    std::wstring_view sub = lpSubKey ? lpSubKey : L"";
    if (!printable(sub))
        return ERROR_INVALID_PARAMETER;
    std::vector<std::wstring> added;
    while (!sub.empty()) {
        const std::size_t sep = sub.find(L'\\');
        const std::wstring_view part = sub.substr(0, sep);
        if (!part.empty())
            added.emplace_back(part);
        sub = sep == std::wstring_view::npos ? std::wstring_view{} : sub.substr(sep + 1);
    }
    if (fromRoot && target.root == reg::Root::localMachine && !(sam & KEY_WOW64_64KEY) && !added.empty()
        && reg::sameName(added[0], L"Software") && (added.size() == 1 || !reg::sameName(added[1], L"WOW6432Node")))
        added.insert(added.begin() + 1, L"WOW6432Node");
    parts.insert(parts.end(), added.begin(), added.end());
    target.path.clear();
    for (const auto& p : parts)
        target.path += (target.path.empty() ? L"" : L"\\") + p;
    return ERROR_SUCCESS;
}

HKEY newHandle(const Target& t, REGSAM access)
{
    return new HKEY__{t.root, t.path, access};
}

bool stringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    Target t;
    if (LSTATUS s = resolve(hKey, lpSubKey, samDesired, t))
        return s;
    if (!reg::keyExists(reg::load(t.root), t.path))
        return ERROR_FILE_NOT_FOUND;
    *phkResult = newHandle(t, samDesired);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                        const SECURITY_ATTRIBUTES*, PHKEY phkResult, LPDWORD lpdwDisposition)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    Target t;
    if (LSTATUS s = resolve(hKey, lpSubKey, samDesired, t))
        return s;
    bool created = false;
    if (!reg::keyExists(reg::load(t.root), t.path)) {
        const DWORD s = reg::update(t.root, [&](reg::Hive& hive) {
            created = !reg::keyExists(hive, t.path);
            reg::ensureKey(hive, t.path);
        });
        if (s != ERROR_SUCCESS)
            return static_cast<LSTATUS>(s);
    }
    if (lpdwDisposition)
        *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *phkResult = newHandle(t, samDesired);
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData)
{
    if (lpReserved || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    Target t;
    if (LSTATUS s = resolve(hKey, nullptr, 0, t))
        return s;
    if (!rootOf(hKey) && !(hKey->access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    const reg::Hive hive = reg::load(t.root);
    const reg::Key* key = reg::findKey(hive, t.path);
    const reg::Value* value = key ? reg::findValue(*key, lpValueName ? lpValueName : L"") : nullptr;
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    if (lpType)
        *lpType = value->type;
    const auto size = static_cast<DWORD>(value->data.size());
    if (lpData) {
        if (size > *lpcbData) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        // Characters never outnumber UTF-16 units, so the text fits the wchar_t buffer.
        const std::wstring text = reg::fromUtf16Bytes(value->data.data(), value->data.size());
        auto* out = reinterpret_cast<wchar_t*>(lpData);
        const std::size_t room = *lpcbData / 2;
        for (std::size_t i = 0; i < text.size() && i < room; ++i)
            out[i] = text[i];
    }
    if (lpcbData)
        *lpcbData = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetKeyValueW(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpValueName, DWORD dwType, const void* lpData,
                        DWORD cbData)
{
    if (!lpData && cbData)
        return ERROR_INVALID_PARAMETER;
    Target t;
    if (LSTATUS s = resolve(hKey, lpSubKey, 0, t))
        return s;
    if (!rootOf(hKey) && !(hKey->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    reg::Value value{lpValueName ? lpValueName : L"", dwType, {}};
    if (stringType(dwType)) {
        // cbData counts UTF-16 bytes: take characters until they fill that many units.
        const auto* text = static_cast<const wchar_t*>(lpData);
        const std::size_t units = cbData / 2;
        std::size_t count = 0;
        for (std::size_t taken = 0; taken < units; ++count)
            taken += win32::utf16Length(std::wstring_view(text + count, 1));
        value.data = reg::utf16Bytes(std::wstring_view(text, count));
        value.data.resize(units * 2);
    } else {
        const auto* bytes = static_cast<const std::uint8_t*>(lpData);
        value.data.assign(bytes, bytes + cbData);
    }
    return static_cast<LSTATUS>(reg::update(t.root, [&](reg::Hive& hive) {
        reg::setValue(reg::ensureKey(hive, t.path), std::move(value));
    }));
}

LSTATUS RegCloseKey(HKEY hKey)
{
    if (rootOf(hKey))
        return ERROR_SUCCESS;
    if (!hKey)
        return ERROR_INVALID_HANDLE;
    delete hKey;
    return ERROR_SUCCESS;
}
