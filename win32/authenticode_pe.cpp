#include "win32/authenticode_pe.h"

#include "win32/wintrust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace win32::authenticode {

namespace {

constexpr WORD kMagicPe32 = 0x10b;
constexpr WORD kMagicPe32Plus = 0x20b;
constexpr std::uint32_t kCertDirIndex = 4;
constexpr WORD kCertRevision = 0x0200;
constexpr WORD kCertTypePkcsSignedData = 0x0002;
constexpr std::uint32_t kSectionHeaderSize = 40;
// Far beyond any real signature; a bigger claim is not read into memory.
constexpr std::uint32_t kMaxCertTable = 16u << 20;

bool readAt(int fd, std::uint64_t offset, void* buffer, std::size_t size)
{
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = pread(fd, out, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        offset += static_cast<std::uint64_t>(got);
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t align8(std::uint64_t n) { return (n + 7) & ~std::uint64_t{7}; }

// The length of the DER element at the start of the bytes (header included), or 0.
// Only the definite forms: a signature is DER.
std::size_t derLength(const unsigned char* p, std::size_t size)
{
    if (size < 2 || p[0] != 0x30)
        return 0;
    std::size_t header = 2;
    std::size_t body = p[1];
    if (body & 0x80) {
        const std::size_t count = body & 0x7f;
        if (count == 0 || count > 4 || size < 2 + count)
            return 0;
        body = 0;
        for (std::size_t i = 0; i < count; ++i)
            body = body << 8 | p[2 + i];
        header += count;
    }
    return body <= size - header ? header + body : 0;
}

}  // namespace

LONG readPeLayout(int fd, PeLayout& layout)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return TRUST_E_SUBJECT_FORM_UNKNOWN;
    layout = PeLayout{};
    layout.fileSize = static_cast<std::uint64_t>(st.st_size);

    unsigned char dos[64];
    if (layout.fileSize < sizeof dos || !readAt(fd, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
        return TRUST_E_SUBJECT_FORM_UNKNOWN;
    const std::uint64_t peOffset = le32(dos + 0x3c);

    // Signature, file header, and the optional header up to its largest fixed part.
    unsigned char nt[4 + 20 + 112];
    if (peOffset + sizeof nt > layout.fileSize || !readAt(fd, peOffset, nt, sizeof nt) ||
        std::memcmp(nt, "PE\0\0", 4) != 0)
        return TRUST_E_SUBJECT_FORM_UNKNOWN;
    const unsigned char* file = nt + 4;
    const unsigned char* optional = nt + 24;
    const std::uint32_t sectionCount = le16(file + 2);
    const std::uint32_t optionalSize = le16(file + 16);
    const std::uint64_t optionalOffset = peOffset + 24;

    std::uint32_t rvaCountAt = 0, directoriesAt = 0;
    switch (le16(optional)) {
    case kMagicPe32: rvaCountAt = 92, directoriesAt = 96; break;
    case kMagicPe32Plus: rvaCountAt = 108, directoriesAt = 112; break;
    default: return TRUST_E_SUBJECT_FORM_UNKNOWN;
    }
    const std::uint32_t certDirAt = directoriesAt + kCertDirIndex * 8;
    if (le32(optional + rvaCountAt) <= kCertDirIndex || certDirAt + 8 > optionalSize)
        return TRUST_E_SUBJECT_FORM_UNKNOWN;
    layout.checksumOffset = optionalOffset + 64;
    layout.certDirOffset = optionalOffset + certDirAt;

    const std::uint64_t sectionsOffset = optionalOffset + optionalSize;
    const std::uint64_t headersEnd = sectionsOffset + std::uint64_t{sectionCount} * kSectionHeaderSize;
    if (headersEnd > layout.fileSize)
        return TRUST_E_SUBJECT_FORM_UNKNOWN;

    unsigned char dir[8];
    if (!readAt(fd, layout.certDirOffset, dir, sizeof dir))
        return TRUST_E_SUBJECT_FORM_UNKNOWN;
    const std::uint64_t tableOffset = le32(dir);
    const std::uint32_t tableSize = le32(dir + 4);
    if (tableOffset == 0 && tableSize == 0)
        return TRUST_E_NOSIGNATURE;
    // The table ends the file, so nothing unhashed can hide behind it.
    if (tableSize < 8 || tableSize > kMaxCertTable || tableOffset % 8 != 0 || tableOffset < headersEnd ||
        tableOffset + tableSize != layout.fileSize)
        return TRUST_E_NOSIGNATURE;

    std::vector<unsigned char> sections(std::size_t{sectionCount} * kSectionHeaderSize);
    if (!sections.empty() && !readAt(fd, sectionsOffset, sections.data(), sections.size()))
        return TRUST_E_SUBJECT_FORM_UNKNOWN;
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        const unsigned char* header = sections.data() + std::size_t{i} * kSectionHeaderSize;
        const std::uint64_t rawSize = le32(header + 16);
        const std::uint64_t rawOffset = le32(header + 20);
        if (rawSize != 0 && rawOffset + rawSize > tableOffset)
            return TRUST_E_NOSIGNATURE;
    }
    layout.certTableOffset = tableOffset;
    layout.certTableSize = tableSize;
    return 0;
}

LONG readPrimarySignature(int fd, const PeLayout& layout, std::vector<unsigned char>& der)
{
    std::vector<unsigned char> table(layout.certTableSize);
    if (table.empty() || !readAt(fd, layout.certTableOffset, table.data(), table.size()))
        return TRUST_E_NOSIGNATURE;

    // Every entry well formed, each padded with zeros to 8 bytes, together filling the table.
    std::size_t firstBegin = 0, firstEnd = 0;
    for (std::size_t at = 0; at < table.size();) {
        if (table.size() - at < 8)
            return TRUST_E_NOSIGNATURE;
        const std::uint32_t length = le32(&table[at]);
        if (length <= 8 || length > table.size() - at || align8(length) > table.size() - at ||
            le16(&table[at + 4]) != kCertRevision || le16(&table[at + 6]) != kCertTypePkcsSignedData)
            return TRUST_E_NOSIGNATURE;
        const std::size_t next = at + static_cast<std::size_t>(align8(length));
        if (std::any_of(table.begin() + static_cast<std::ptrdiff_t>(at + length),
                        table.begin() + static_cast<std::ptrdiff_t>(next), [](unsigned char b) { return b != 0; }))
            return TRUST_E_NOSIGNATURE;
        if (at == 0)
            firstBegin = 8, firstEnd = length;
        at = next;
    }

    const std::size_t derSize = derLength(&table[firstBegin], firstEnd - firstBegin);
    if (derSize == 0)
        return TRUST_E_NOSIGNATURE;
    const auto derEnd = table.begin() + static_cast<std::ptrdiff_t>(firstBegin + derSize);
    // Bytes after the DER are covered by nothing: they must be plain padding.
    if (std::any_of(derEnd, table.begin() + static_cast<std::ptrdiff_t>(firstEnd), [](unsigned char b) { return b != 0; }))
        return TRUST_E_NOSIGNATURE;
    der.assign(table.begin() + static_cast<std::ptrdiff_t>(firstBegin), derEnd);
    return 0;
}

bool digestImage(int fd, const PeLayout& layout, const EVP_MD* md, std::vector<unsigned char>& digest)
{
    const std::uint64_t end = layout.certTableSize != 0 ? layout.certTableOffset : layout.fileSize;
    const std::pair<std::uint64_t, std::uint64_t> ranges[] = {
        {0, layout.checksumOffset},
        {layout.checksumOffset + 4, layout.certDirOffset},
        {layout.certDirOffset + 8, end},
    };

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        return false;
    std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(end, 1u << 20)));
    for (auto [from, to] : ranges) {
        while (from < to) {
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, buffer.size()));
            if (!readAt(fd, from, buffer.data(), chunk) || EVP_DigestUpdate(ctx.get(), buffer.data(), chunk) != 1)
                return false;
            from += chunk;
        }
    }
    digest.resize(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &size) != 1)
        return false;
    digest.resize(size);
    return true;
}

}  // namespace win32::authenticode
