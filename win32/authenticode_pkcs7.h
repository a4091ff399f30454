#pragma once
// The signature side of Authenticode: the PKCS#7 SignedData over an SpcIndirectDataContent.
#include "win32/types.h"

#include <openssl/evp.h>

#include <functional>
#include <vector>

namespace win32::authenticode {

// Computes the image's digest with the given algorithm; false when the image cannot be read.
using ImageDigest = std::function<bool(const EVP_MD*, std::vector<unsigned char>&)>;

// 0 when the signature is intact, made by a trusted code-signing chain, and names the digest
// that the image has; otherwise the reason. The image is hashed last, after the cheap checks.
LONG checkSignature(const std::vector<unsigned char>& der, const ImageDigest& imageDigest);

}  // namespace win32::authenticode
