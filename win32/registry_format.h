#pragma once
// The registry files' text: keys as [path] sections, values as "name"=data lines.
// The grammar is in README.md, "The registry files".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

namespace win32::reg {

struct Value {
    std::wstring name;  // empty: the key's default value
    DWORD type = 0;
    std::vector<std::uint8_t> data;  // as Windows holds it: strings are UTF-16LE with their terminator
};

struct Key {
    std::wstring path;  // backslash-separated, no leading or trailing separator; empty: the root
    std::vector<Value> values;
};

struct Hive {
    std::vector<Key> keys;  // in file order
};

// Names of keys and values compare without regard to case, as on Windows.
bool sameName(std::wstring_view a, std::wstring_view b);

Key* findKey(Hive& hive, std::wstring_view path);
const Key* findKey(const Hive& hive, std::wstring_view path);
// A key exists when it has a section of its own or a section below it.
bool keyExists(const Hive& hive, std::wstring_view path);
// Adds the key and every key on the way to it; returns the key.
Key& ensureKey(Hive& hive, std::wstring_view path);
const Value* findValue(const Key& key, std::wstring_view name);
void setValue(Key& key, Value value);

// Nothing when the text is damaged: not UTF-8, or a line that is no section, value, comment or blank.
std::optional<Hive> parse(std::string_view text);
std::string format(const Hive& hive, std::string_view title);

// UTF-16LE bytes of a wide text, each unit above U+FFFF as a surrogate pair.
std::vector<std::uint8_t> utf16Bytes(std::wstring_view text);
// The bytes read as UTF-16LE units, pairs joined; an odd last byte is a unit of its own.
std::wstring fromUtf16Bytes(const std::uint8_t* data, std::size_t size);

}  // namespace win32::reg
