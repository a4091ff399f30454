#pragma once
// Small PE images written at test time: enough structure for signing tools and the loader's
// first checks, nothing that runs on Windows.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct PeShape {
    bool pe32plus = false;
    std::size_t codeSize = 0x200;  // raw size of .text, rounded up to the file alignment
    // Bytes 2 to 0x3B of the DOS header: a shell line ending in a newline, or empty.
    std::string dosLine;
};

std::vector<std::uint8_t> makePe(const PeShape& shape);
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);

// The line of an installer double run through /bin/sh: it writes its arguments, one a line,
// to "<its own path>.args" and exits with the code.
std::string recordingDosLine(int exitCode);

// Offsets that a signer rewrites or that hold the signature.
struct PeOffsets {
    std::size_t checksum;
    std::size_t certDirectory;
    std::size_t certTable;  // 0 when unsigned
    std::size_t certTableSize;
    std::size_t firstSection;  // raw offset of .text
};
PeOffsets peOffsets(const std::vector<std::uint8_t>& image);

}  // namespace testsupport
