#pragma once
// The PE side of Authenticode: where the image keeps its signature, and the image's digest.
#include "win32/types.h"

#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace win32::authenticode {

// The parts of a PE file that its digest leaves out.
struct PeLayout {
    std::uint64_t fileSize = 0;
    std::uint64_t checksumOffset = 0;  // 4 bytes
    std::uint64_t certDirOffset = 0;   // the certificate-table directory entry, 8 bytes
    std::uint64_t certTableOffset = 0; // the table runs to the end of the file
    std::uint32_t certTableSize = 0;   // 0: unsigned
};

// Reads the headers of the open file. 0, or TRUST_E_SUBJECT_FORM_UNKNOWN for a file that
// is no PE image, or TRUST_E_NOSIGNATURE when its certificate table is absent or misplaced.
LONG readPeLayout(int fd, PeLayout& layout);

// The DER of the primary signature: the first entry of a well-formed certificate table,
// whose bytes after the DER are zero. 0 or TRUST_E_NOSIGNATURE.
LONG readPrimarySignature(int fd, const PeLayout& layout, std::vector<unsigned char>& der);

// The Authenticode digest, read through the file in blocks. False on a read error.
bool digestImage(int fd, const PeLayout& layout, const EVP_MD* md, std::vector<unsigned char>& digest);

}  // namespace win32::authenticode
