#pragma once
// Authenticode signatures that no signing tool writes: the primary signature of a signed image
// taken out, changed through OpenSSL's PKCS#7 structures or re-encoded, and put back.
#include <openssl/pkcs7.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace testsupport {

using Pkcs7Ptr = std::unique_ptr<PKCS7, decltype(&PKCS7_free)>;

// The primary signature of a signed image: its encoding, and that encoding decoded.
std::vector<std::uint8_t> primarySignature(const std::vector<std::uint8_t>& image);
Pkcs7Ptr decodeSignature(const std::vector<std::uint8_t>& image);
std::vector<std::uint8_t> encode(PKCS7& signature);

// The image with its certificate table replaced by one entry holding `signature`: the entry's
// length is the signature's own, its padding to 8 bytes lies outside it.
std::vector<std::uint8_t> withSignature(std::vector<std::uint8_t> image, const std::vector<std::uint8_t>& signature);

// The constructed element that `element` encodes, with an indefinite length and end-of-contents.
std::vector<std::uint8_t> indefiniteForm(const std::vector<std::uint8_t>& element);

}  // namespace testsupport
