#include "win32/registry_format.h"

#include <cwchar>
#include <cwctype>

#include "win32/registry.h"
#include "win32/utf.h"

namespace win32::reg {

namespace {

bool isSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDFFF; }

bool hexDigit(wchar_t c, unsigned& v)
{
    if (c >= L'0' && c <= L'9')
        v = static_cast<unsigned>(c - L'0');
    else if (c >= L'a' && c <= L'f')
        v = static_cast<unsigned>(c - L'a' + 10);
    else if (c >= L'A' && c <= L'F')
        v = static_cast<unsigned>(c - L'A' + 10);
    else
        return false;
    return true;
}

std::wstring_view trim(std::wstring_view s)
{
    while (!s.empty() && (s.front() == L' ' || s.front() == L'\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == L' ' || s.back() == L'\t' || s.back() == L'\r'))
        s.remove_suffix(1);
    return s;
}

// Reads a quoted string starting at s[pos] == '"'; pos ends after the closing quote.
std::optional<std::wstring> parseQuoted(std::wstring_view s, std::size_t& pos)
{
    std::wstring out;
    for (++pos; pos < s.size(); ++pos) {
        const wchar_t c = s[pos];
        if (c == L'"') {
            ++pos;
            return out;
        }
        if (c != L'\\') {
            out.push_back(c);
            continue;
        }
        if (++pos == s.size())
            return std::nullopt;
        switch (s[pos]) {
        case L'\\': out.push_back(L'\\'); break;
        case L'"': out.push_back(L'"'); break;
        case L'n': out.push_back(L'\n'); break;
        case L'r': out.push_back(L'\r'); break;
        case L't': out.push_back(L'\t'); break;
        case L'u': {
            if (++pos == s.size() || s[pos] != L'{')
                return std::nullopt;
            std::uint32_t code = 0;
            int digits = 0;
            unsigned v = 0;
            for (++pos; pos < s.size() && hexDigit(s[pos], v); ++pos, ++digits)
                code = code * 16 + v;
            if (pos == s.size() || s[pos] != L'}' || digits == 0 || digits > 6 || code > 0x10FFFF)
                return std::nullopt;
            out.push_back(static_cast<wchar_t>(code));
            break;
        }
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> parseBytes(std::wstring_view s)
{
    std::vector<std::uint8_t> bytes;
    if (trim(s).empty())
        return bytes;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = s.find(L',', start);
        const std::wstring_view item = trim(s.substr(start, comma == std::wstring_view::npos ? s.npos : comma - start));
        unsigned hi = 0, lo = 0;
        if (item.size() == 1 && hexDigit(item[0], lo))
            bytes.push_back(static_cast<std::uint8_t>(lo));
        else if (item.size() == 2 && hexDigit(item[0], hi) && hexDigit(item[1], lo))
            bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        else
            return std::nullopt;
        if (comma == std::wstring_view::npos)
            return bytes;
        start = comma + 1;
    }
}

std::optional<Value> parseValue(std::wstring_view line)
{
    Value value;
    std::size_t pos = 0;
    if (line[0] == L'@') {
        pos = 1;
    } else {
        auto name = parseQuoted(line, pos);
        if (!name)
            return std::nullopt;
        value.name = std::move(*name);
    }
    std::wstring_view rest = trim(line.substr(pos));
    if (rest.empty() || rest[0] != L'=')
        return std::nullopt;
    rest = trim(rest.substr(1));

    if (!rest.empty() && rest[0] == L'"') {
        std::size_t p = 0;
        auto text = parseQuoted(rest, p);
        if (!text || p != rest.size())
            return std::nullopt;
        value.type = REG_SZ;
        value.data = utf16Bytes(*text);
        value.data.insert(value.data.end(), {0, 0});
        return value;
    }
    if (rest.starts_with(L"dword:")) {
        const std::wstring_view digits = rest.substr(6);
        if (digits.empty() || digits.size() > 8)
            return std::nullopt;
        std::uint32_t number = 0;
        unsigned v = 0;
        for (wchar_t c : digits) {
            if (!hexDigit(c, v))
                return std::nullopt;
            number = number * 16 + v;
        }
        value.type = REG_DWORD;
        for (int i = 0; i < 4; ++i)
            value.data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
        return value;
    }
    if (rest.starts_with(L"hex:")) {
        value.type = REG_BINARY;
        rest.remove_prefix(4);
    } else if (rest.starts_with(L"hex(")) {
        const std::size_t close = rest.find(L"):");
        if (close == std::wstring_view::npos || close == 4 || close > 12)
            return std::nullopt;
        std::uint64_t type = 0;
        unsigned v = 0;
        for (wchar_t c : rest.substr(4, close - 4)) {
            if (!hexDigit(c, v))
                return std::nullopt;
            type = type * 16 + v;
        }
        if (type > 0xFFFFFFFF)
            return std::nullopt;
        value.type = static_cast<DWORD>(type);
        rest.remove_prefix(close + 2);
    } else {
        return std::nullopt;
    }
    auto bytes = parseBytes(rest);
    if (!bytes)
        return std::nullopt;
    value.data = std::move(*bytes);
    return value;
}

void appendQuoted(std::wstring& out, std::wstring_view text)
{
    static const wchar_t* const hex = L"0123456789ABCDEF";
    out.push_back(L'"');
    for (wchar_t c : text) {
        switch (c) {
        case L'\\': out += L"\\\\"; break;
        case L'"': out += L"\\\""; break;
        case L'\n': out += L"\\n"; break;
        case L'\r': out += L"\\r"; break;
        case L'\t': out += L"\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F || isSurrogate(c) || static_cast<std::uint32_t>(c) > 0x10FFFF) {
                out += L"\\u{";
                std::wstring digits;
                for (auto n = static_cast<std::uint32_t>(c); n != 0 || digits.empty(); n /= 16)
                    digits.insert(digits.begin(), hex[n % 16]);
                out += digits + L"}";
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back(L'"');
}

void appendBytes(std::wstring& out, const std::vector<std::uint8_t>& data)
{
    static const wchar_t* const hex = L"0123456789abcdef";
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i)
            out.push_back(L',');
        out.push_back(hex[data[i] >> 4]);
        out.push_back(hex[data[i] & 15]);
    }
}

// A REG_SZ shows as text when it is exactly one text with its terminator.
bool plainText(const Value& v)
{
    if (v.type != REG_SZ || v.data.size() < 2 || v.data.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i < v.data.size(); i += 2) {
        const bool zero = v.data[i] == 0 && v.data[i + 1] == 0;
        if (zero != (i + 2 == v.data.size()))
            return false;
    }
    return true;
}

void appendValue(std::wstring& out, const Value& v)
{
    if (v.name.empty())
        out.push_back(L'@');
    else
        appendQuoted(out, v.name);
    out.push_back(L'=');
    if (plainText(v)) {
        appendQuoted(out, fromUtf16Bytes(v.data.data(), v.data.size() - 2));
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        wchar_t digits[16];
        const std::uint32_t n = v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<std::uint32_t>(v.data[3]) << 24;
        std::swprintf(digits, 16, L"dword:%08x", n);
        out += digits;
    } else {
        if (v.type == REG_BINARY) {
            out += L"hex:";
        } else {
            wchar_t prefix[24];
            std::swprintf(prefix, 24, L"hex(%x):", v.type);
            out += prefix;
        }
        appendBytes(out, v.data);
    }
    out.push_back(L'\n');
}

}  // namespace

bool sameName(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && std::towupper(static_cast<wint_t>(a[i])) != std::towupper(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

Key* findKey(Hive& hive, std::wstring_view path)
{
    for (Key& k : hive.keys)
        if (sameName(k.path, path))
            return &k;
    return nullptr;
}

const Key* findKey(const Hive& hive, std::wstring_view path)
{
    return findKey(const_cast<Hive&>(hive), path);
}

bool keyExists(const Hive& hive, std::wstring_view path)
{
    if (path.empty())
        return true;
    for (const Key& k : hive.keys) {
        const std::wstring_view p = k.path;
        if (sameName(p, path))
            return true;
        if (p.size() > path.size() && p[path.size()] == L'\\' && sameName(p.substr(0, path.size()), path))
            return true;
    }
    return false;
}

Key& ensureKey(Hive& hive, std::wstring_view path)
{
    if (Key* k = findKey(hive, path))
        return *k;
    hive.keys.push_back(Key{std::wstring(path), {}});
    return hive.keys.back();
}

const Value* findValue(const Key& key, std::wstring_view name)
{
    for (const Value& v : key.values)
        if (sameName(v.name, name))
            return &v;
    return nullptr;
}

void setValue(Key& key, Value value)
{
    for (Value& v : key.values) {
        if (sameName(v.name, value.name)) {
            v.type = value.type;
            v.data = std::move(value.data);
            return;
        }
    }
    key.values.push_back(std::move(value));
}

std::optional<Hive> parse(std::string_view text)
{
    const auto wide = toWide(text);
    if (!wide || wide->find(L'\0') != std::wstring::npos)
        return std::nullopt;
    Hive hive;
    Key* current = nullptr;
    std::wstring_view rest = *wide;
    while (!rest.empty()) {
        const std::size_t end = rest.find(L'\n');
        const std::wstring_view line = trim(rest.substr(0, end));
        rest = end == std::wstring_view::npos ? std::wstring_view{} : rest.substr(end + 1);
        if (line.empty() || line[0] == L';' || line[0] == L'#')
            continue;
        if (line[0] == L'[') {
            if (line.back() != L']')
                return std::nullopt;
            const std::wstring_view path = line.substr(1, line.size() - 2);
            if (!path.empty() && (path.front() == L'\\' || path.back() == L'\\' || path.find(L"\\\\") != path.npos))
                return std::nullopt;
            current = &ensureKey(hive, path);
            continue;
        }
        auto value = parseValue(line);
        if (!current || !value)
            return std::nullopt;
        setValue(*current, std::move(*value));
    }
    return hive;
}

std::string format(const Hive& hive, std::string_view title)
{
    std::wstring out = L"; " + toWide(title).value_or(L"") + L"\n";
    out += L"; Plain text, one [key] per section; the value forms are in the README (The registry files).\n";
    for (const Key& k : hive.keys) {
        out += L"\n[" + k.path + L"]\n";
        for (const Value& v : k.values)
            appendValue(out, v);
    }
    // Every character is printable or escaped by now, so the text is always UTF-8.
    return toNarrow(out).value_or(std::string{});
}

std::vector<std::uint8_t> utf16Bytes(std::wstring_view text)
{
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 2);
    auto unit = [&](std::uint32_t u) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    for (wchar_t c : text) {
        const auto code = static_cast<std::uint32_t>(c);
        if (code > 0xFFFF && code <= 0x10FFFF) {
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            unit(code > 0x10FFFF ? 0xFFFD : code);
        }
    }
    return out;
}

std::wstring fromUtf16Bytes(const std::uint8_t* data, std::size_t size)
{
    std::wstring out;
    out.reserve(size / 2 + 1);
    for (std::size_t i = 0; i < size; i += 2) {
        std::uint32_t u = data[i];
        if (i + 1 < size)
            u |= static_cast<std::uint32_t>(data[i + 1]) << 8;
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < size) {
            const std::uint32_t next = data[i + 2] | static_cast<std::uint32_t>(data[i + 3]) << 8;
            if (next >= 0xDC00 && next <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00);
                i += 2;
            }
        }
        out.push_back(static_cast<wchar_t>(u));
    }
    return out;
}

}  // namespace win32::reg
