#pragma once
// Writes the engine's resource archive: a ternary search tree of UTF-16 item names,
// one record per item, then the items' bytes (LZF-compressed where that makes them smaller).
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct ArchiveEntry {
    std::u16string name;   // e.g. u"build/bundle.js"
    std::vector<std::uint8_t> data;
};

// The archive's bytes. Items are numbered from 1 in the code-unit order of their names.
// Throws std::invalid_argument for an empty name, a name holding a zero code unit or a name
// given twice, and std::length_error when the names or the bytes exceed the format's limits.
std::vector<std::uint8_t> writeArchive(std::vector<ArchiveEntry> entries);

}  // namespace tools
