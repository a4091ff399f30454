#include "engine/archive.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include <lzf.h>

namespace {

constexpr std::uint16_t kNone = 0xFFFF;
constexpr std::uint64_t kHeaderSize = 8;   // magic, node count
constexpr std::uint64_t kNodeSize = 8;
constexpr std::uint64_t kRecordSize = 12;
// One LZF back reference of 3 bytes yields at most 264 bytes: no honest record claims more.
constexpr std::uint64_t kMaxLzfRatio = 88;

std::uint16_t read16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t read32(const BYTE* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct Node {
    char16_t ch;
    std::uint16_t lo, eq, hi;   // at an end node (ch 0) eq is the item number, from 1
};

struct Item {
    std::uint32_t offset;
    std::uint32_t storedSize;
    std::uint32_t unpackedSize;   // 0: stored as is
    bool unpacked = false;
    std::vector<BYTE> data;       // filled once, never resized after: pointers into it stay valid
};

bool validLink(std::uint16_t link, std::size_t nodeCount) { return link == kNone || link < nodeCount; }

}  // namespace

struct HSARCHIVE__ {
    const BYTE* bytes;
    std::vector<Node> nodes;
    std::vector<Item> items;
    std::mutex unpackLock;
};

namespace {

bool readNodes(HSARCHIVE__& arc, const BYTE* p, std::size_t count, std::size_t itemCount) {
    arc.nodes.reserve(count);
    for (std::size_t i = 0; i < count; ++i, p += kNodeSize)
        arc.nodes.push_back({static_cast<char16_t>(read16(p)), read16(p + 2), read16(p + 4), read16(p + 6)});

    // Every link in range and no node reached twice: the walk from the root then always ends.
    std::vector<BYTE> parents(count, 0);
    auto adopt = [&](std::uint16_t link) {
        if (link == kNone) return true;
        return link != 0 && ++parents[link] == 1;
    };
    for (const Node& n : arc.nodes) {
        if (!validLink(n.lo, count) || !validLink(n.hi, count)) return false;
        if (n.ch == 0) {
            if (n.eq == 0 || n.eq > itemCount) return false;
        } else if (!validLink(n.eq, count)) {
            return false;
        }
        if (!adopt(n.lo) || !adopt(n.hi) || (n.ch != 0 && !adopt(n.eq))) return false;
    }
    return true;
}

bool readItems(HSARCHIVE__& arc, const BYTE* p, std::size_t count, std::uint64_t dataStart, std::uint64_t length) {
    arc.items.resize(count);
    for (Item& item : arc.items) {
        item.offset = read32(p);
        item.storedSize = read32(p + 4);
        item.unpackedSize = read32(p + 8);
        p += kRecordSize;
        if (item.offset < dataStart || std::uint64_t{item.offset} + item.storedSize > length) return false;
        if (item.unpackedSize != 0 && std::uint64_t{item.unpackedSize} > kMaxLzfRatio * item.storedSize)
            return false;
    }
    return true;
}

// The item's number (from 1), or 0 when the name is not in the tree.
std::size_t findItem(const HSARCHIVE__& arc, LPCWSTR16 path) {
    if (arc.nodes.empty()) return 0;
    std::uint16_t at = 0;
    while (at != kNone) {
        const Node& n = arc.nodes[at];
        if (*path < n.ch) {
            at = n.lo;
        } else if (*path > n.ch) {
            at = n.hi;
        } else if (n.ch == 0) {
            return n.eq;
        } else {
            at = n.eq;
            ++path;
        }
    }
    return 0;
}

}  // namespace

HSARCHIVE SciterOpenArchive(const BYTE* archiveData, UINT archiveDataLength) {
    const std::uint64_t length = archiveDataLength;
    if (!archiveData || length < kHeaderSize + 4) return nullptr;
    if (archiveData[0] != 'S' || archiveData[1] != 'A' || archiveData[2] != 'r' || archiveData[3] != 0) return nullptr;

    // Nodes are addressed by 16 bits, 0xFFFF meaning none.
    const std::uint64_t nodeCount = read32(archiveData + 4);
    if (nodeCount > kNone) return nullptr;
    const std::uint64_t itemCountAt = kHeaderSize + kNodeSize * nodeCount;
    if (itemCountAt + 4 > length) return nullptr;
    const std::uint64_t itemCount = read32(archiveData + itemCountAt);
    const std::uint64_t recordsAt = itemCountAt + 4;
    const std::uint64_t dataStart = recordsAt + kRecordSize * itemCount;
    if (dataStart > length) return nullptr;

    auto* arc = new (std::nothrow) HSARCHIVE__{};
    if (!arc) return nullptr;
    arc->bytes = archiveData;
    try {
        if (readNodes(*arc, archiveData + kHeaderSize, nodeCount, itemCount) &&
            readItems(*arc, archiveData + recordsAt, itemCount, dataStart, length))
            return arc;
    } catch (const std::bad_alloc&) {
    }
    delete arc;
    return nullptr;
}

BOOL SciterGetArchiveItem(HSARCHIVE harc, LPCWSTR16 path, const BYTE** pdata, UINT* pdataLength) {
    if (!harc || !path || !pdata || !pdataLength) return FALSE;
    const std::size_t number = findItem(*harc, path);
    if (number == 0) return FALSE;
    Item& item = harc->items[number - 1];

    if (item.unpackedSize == 0) {
        *pdata = harc->bytes + item.offset;
        *pdataLength = item.storedSize;
        return TRUE;
    }

    std::lock_guard lock(harc->unpackLock);
    if (!item.unpacked) {
        try {
            item.data.resize(item.unpackedSize);
        } catch (const std::bad_alloc&) {
            return FALSE;
        }
        const unsigned int got =
            lzf_decompress(harc->bytes + item.offset, item.storedSize, item.data.data(), item.unpackedSize);
        if (got != item.unpackedSize) {
            item.data.clear();
            item.data.shrink_to_fit();
            return FALSE;
        }
        item.unpacked = true;
    }
    *pdata = item.data.data();
    *pdataLength = item.unpackedSize;
    return TRUE;
}

BOOL SciterCloseArchive(HSARCHIVE harc) {
    if (!harc) return FALSE;
    delete harc;
    return TRUE;
}
