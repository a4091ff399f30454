#include "tests/support/pe_fixture.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr std::size_t kFileAlign = 0x200;
constexpr std::size_t kSectionAlign = 0x1000;
constexpr std::size_t kPeOffset = 0x80;

std::size_t alignUp(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

struct Writer {
    std::vector<std::uint8_t>& out;
    std::size_t at;
    void u8(std::uint8_t v) { out.at(at++) = v; }
    void u16(std::uint16_t v) { u8(v & 0xff), u8(v >> 8); }
    void u32(std::uint32_t v) { u16(v & 0xffff), u16(v >> 16); }
    void u64(std::uint64_t v) { u32(v & 0xffffffff), u32(v >> 32); }
    void bytes(const char* s, std::size_t n) { std::memcpy(&out.at(at), s, n), at += n; }
};

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

}  // namespace

std::vector<std::uint8_t> makePe(const PeShape& shape)
{
    const std::size_t codeRaw = alignUp(shape.codeSize, kFileAlign);
    const std::size_t dataRaw = kFileAlign;
    const std::size_t headers = kFileAlign;
    std::vector<std::uint8_t> pe(headers + codeRaw + dataRaw);

    Writer w{pe, 0};
    w.bytes("MZ", 2);
    if (!shape.dosLine.empty()) {
        if (shape.dosLine.size() > 0x3c - 2 || shape.dosLine.back() != '\n' ||
            shape.dosLine.find('\0') != std::string::npos)
            throw std::invalid_argument("the DOS line must fit before e_lfanew and end in a newline");
        w.bytes(shape.dosLine.data(), shape.dosLine.size());
    } else {
        w.u16(0x90), w.u16(3), w.u16(0), w.u16(4), w.u16(0), w.u16(0xffff), w.u16(0), w.u16(0xb8);
    }
    w.at = 0x3c;
    w.u32(kPeOffset);
    w.bytes("This program cannot be run in DOS mode.", 39);

    w.at = kPeOffset;
    w.bytes("PE\0\0", 4);
    const std::uint16_t optionalSize = shape.pe32plus ? 240 : 224;
    w.u16(shape.pe32plus ? 0x8664 : 0x14c);  // machine
    w.u16(2);                                // sections
    w.u32(0x5f000000);                       // time stamp
    w.u32(0), w.u32(0);                      // symbols
    w.u16(optionalSize);
    w.u16(shape.pe32plus ? 0x0022 : 0x0102);

    const std::uint32_t codeRva = kSectionAlign;
    const std::uint32_t dataRva = static_cast<std::uint32_t>(codeRva + alignUp(codeRaw, kSectionAlign));
    const std::uint32_t imageSize = static_cast<std::uint32_t>(dataRva + kSectionAlign);
    w.u16(shape.pe32plus ? 0x20b : 0x10b);
    w.u8(14), w.u8(0);                       // linker version
    w.u32(static_cast<std::uint32_t>(codeRaw)), w.u32(dataRaw), w.u32(0);
    w.u32(codeRva);                          // entry point
    w.u32(codeRva);                          // base of code
    if (shape.pe32plus) {
        w.u64(0x140000000);
    } else {
        w.u32(dataRva);
        w.u32(0x400000);
    }
    w.u32(kSectionAlign), w.u32(kFileAlign);
    w.u16(6), w.u16(0), w.u16(0), w.u16(0), w.u16(6), w.u16(0);
    w.u32(0);                                // Win32VersionValue
    w.u32(imageSize), w.u32(headers);
    w.u32(0);                                // checksum
    w.u16(3), w.u16(0x8160);                 // console subsystem; ASLR, DEP
    for (int i = 0; i < 4; ++i)              // stack and heap sizes
        shape.pe32plus ? w.u64(0x100000) : w.u32(0x100000);
    w.u32(0);                                // loader flags
    w.u32(16);                               // data directories, all empty
    w.at += 16 * 8;

    const auto section = [&](const char* name, std::uint32_t rva, std::size_t raw, std::size_t offset,
                             std::uint32_t flags) {
        w.bytes(name, std::strlen(name));
        w.at += 8 - std::strlen(name);
        w.u32(static_cast<std::uint32_t>(raw)), w.u32(rva);
        w.u32(static_cast<std::uint32_t>(raw)), w.u32(static_cast<std::uint32_t>(offset));
        w.u32(0), w.u32(0), w.u16(0), w.u16(0);
        w.u32(flags);
    };
    section(".text", codeRva, codeRaw, headers, 0x60000020);
    section(".data", dataRva, dataRaw, headers + codeRaw, 0xc0000040);

    // Code that returns at once, then a pattern so that every byte differs from its neighbours.
    pe[headers] = 0x31, pe[headers + 1] = 0xc0, pe[headers + 2] = 0xc3;  // xor eax,eax; ret
    for (std::size_t i = headers + 3; i < pe.size(); ++i)
        pe[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
    return pe;
}

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string recordingDosLine(int exitCode)
{
    return "=;printf '%s\\n' \"$@\">\"$0.args\";exit " + std::to_string(exitCode) + "\n";
}

PeOffsets peOffsets(const std::vector<std::uint8_t>& image)
{
    const std::size_t pe = le32(image, 0x3c);
    const std::size_t optional = pe + 24;
    const bool plus = image.at(optional) == 0x0b && image.at(optional + 1) == 0x02;
    const std::size_t certDir = optional + (plus ? 112 : 96) + 4 * 8;
    const std::size_t sections = optional + (image.at(pe + 20) | image.at(pe + 21) << 8);
    return {optional + 64, certDir, le32(image, certDir), le32(image, certDir + 4), le32(image, sections + 20)};
}

}  // namespace testsupport
