#include "tools/archive_writer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <lzf.h>

namespace tools {
namespace {

constexpr std::uint16_t kNone = 0xFFFF;

struct Node {
    char16_t ch;
    std::uint16_t lo = kNone, eq = kNone, hi = kNone;
};

// Builds the tree over names sorted by code unit, the root first: each node is numbered
// before its children, and each set of sibling characters is split at its middle.
class TreeBuilder {
public:
    explicit TreeBuilder(const std::vector<ArchiveEntry>& sorted) : sorted_(sorted) {}

    std::vector<Node> build() {
        if (!sorted_.empty()) subtree(0, sorted_.size(), 0);
        return std::move(nodes_);
    }

private:
    struct Group {
        char16_t ch;
        std::size_t first, last;   // the names with ch at this depth
    };

    char16_t charAt(std::size_t name, std::size_t depth) const {
        const std::u16string& s = sorted_[name].name;
        return depth < s.size() ? s[depth] : u'\0';
    }

    // The names [first, last) share their first `depth` characters.
    std::uint16_t subtree(std::size_t first, std::size_t last, std::size_t depth) {
        std::vector<Group> groups;
        for (std::size_t i = first; i < last; ++i) {
            const char16_t c = charAt(i, depth);
            if (groups.empty() || groups.back().ch != c)
                groups.push_back({c, i, i + 1});
            else
                groups.back().last = i + 1;
        }
        return siblings(groups, 0, groups.size(), depth);
    }

    std::uint16_t siblings(const std::vector<Group>& groups, std::size_t from, std::size_t to, std::size_t depth) {
        if (from == to) return kNone;
        const std::size_t mid = from + (to - from) / 2;
        const Group& g = groups[mid];
        if (nodes_.size() >= kNone) throw std::length_error("archive: too many names for the tree");
        const auto index = static_cast<std::uint16_t>(nodes_.size());
        nodes_.push_back({g.ch});

        const std::uint16_t lo = siblings(groups, from, mid, depth);
        // An end node's middle field holds the item's number; only one name can end here.
        const std::uint16_t eq =
            g.ch == 0 ? static_cast<std::uint16_t>(g.first + 1) : subtree(g.first, g.last, depth + 1);
        const std::uint16_t hi = siblings(groups, mid + 1, to, depth);
        nodes_[index].lo = lo;
        nodes_[index].eq = eq;
        nodes_[index].hi = hi;
        return index;
    }

    const std::vector<ArchiveEntry>& sorted_;
    std::vector<Node> nodes_;
};

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint64_t v) {
    if (v > 0xFFFFFFFFu) throw std::length_error("archive: larger than 4 GiB");
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

struct Stored {
    std::vector<std::uint8_t> bytes;
    std::uint32_t unpackedSize;   // 0: stored as is
};

Stored store(std::vector<std::uint8_t> data) {
    if (data.size() > 1 && data.size() <= 0xFFFFFFFFu) {
        // Room for one byte less than the input: lzf_compress fails unless it saves something.
        std::vector<std::uint8_t> packed(data.size() - 1);
        const auto size = static_cast<unsigned int>(data.size());
        const unsigned int got = lzf_compress(data.data(), size, packed.data(), size - 1);
        if (got != 0) {
            packed.resize(got);
            return {std::move(packed), size};
        }
    }
    return {std::move(data), 0};
}

}  // namespace

std::vector<std::uint8_t> writeArchive(std::vector<ArchiveEntry> entries) {
    for (const ArchiveEntry& e : entries) {
        if (e.name.empty()) throw std::invalid_argument("archive: empty item name");
        if (e.name.find(u'\0') != std::u16string::npos) throw std::invalid_argument("archive: zero in an item name");
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    auto same = [](const auto& a, const auto& b) { return a.name == b.name; };
    if (std::adjacent_find(entries.begin(), entries.end(), same) != entries.end())
        throw std::invalid_argument("archive: item name given twice");
    if (entries.size() >= kNone) throw std::length_error("archive: too many items");

    const std::vector<Node> nodes = TreeBuilder(entries).build();

    std::vector<Stored> items;
    items.reserve(entries.size());
    for (ArchiveEntry& e : entries) items.push_back(store(std::move(e.data)));

    std::vector<std::uint8_t> out{'S', 'A', 'r', 0};
    put32(out, nodes.size());
    for (const Node& n : nodes) {
        put16(out, n.ch);
        put16(out, n.lo);
        put16(out, n.eq);
        put16(out, n.hi);
    }
    put32(out, items.size());
    std::uint64_t offset = out.size() + 12 * items.size();
    for (const Stored& s : items) {
        put32(out, offset);
        put32(out, s.bytes.size());
        put32(out, s.unpackedSize);
        offset += s.bytes.size();
    }
    if (offset > 0xFFFFFFFFu) throw std::length_error("archive: larger than 4 GiB");
    out.reserve(offset);
    for (const Stored& s : items) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    return out;
}

}  // namespace tools
