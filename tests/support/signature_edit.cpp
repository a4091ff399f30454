#include "tests/support/signature_edit.h"

#include "tests/support/pe_fixture.h"

#include <openssl/asn1.h>

#include <stdexcept>

namespace testsupport {

namespace {

void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> primarySignature(const std::vector<std::uint8_t>& image)
{
    const PeOffsets at = peOffsets(image);
    if (at.certTable == 0 || at.certTable + 8 > image.size())
        throw std::invalid_argument("signature edit: the image is unsigned");
    const std::size_t length = image[at.certTable] | image[at.certTable + 1] << 8 | image[at.certTable + 2] << 16 |
                               static_cast<std::size_t>(image[at.certTable + 3]) << 24;
    const auto begin = image.begin() + static_cast<std::ptrdiff_t>(at.certTable + 8);
    const unsigned char* p = &*begin;
    long size = 0;
    int tag = 0, cls = 0;
    if (length <= 8 || ASN1_get_object(&p, &size, &tag, &cls, static_cast<long>(length - 8)) != V_ASN1_CONSTRUCTED)
        throw std::invalid_argument("signature edit: no DER signature in the table");
    return {begin, begin + (p - &*begin) + size};
}

Pkcs7Ptr decodeSignature(const std::vector<std::uint8_t>& image)
{
    const std::vector<std::uint8_t> der = primarySignature(image);
    const unsigned char* p = der.data();
    Pkcs7Ptr signature(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())), PKCS7_free);
    if (!signature)
        throw std::invalid_argument("signature edit: the signature does not decode");
    return signature;
}

std::vector<std::uint8_t> encode(PKCS7& signature)
{
    unsigned char* out = nullptr;
    const int size = i2d_PKCS7(&signature, &out);
    if (size <= 0)
        throw std::runtime_error("signature edit: the signature does not encode");
    std::vector<std::uint8_t> der(out, out + size);
    OPENSSL_free(out);
    return der;
}

std::vector<std::uint8_t> withSignature(std::vector<std::uint8_t> image, const std::vector<std::uint8_t>& signature)
{
    const PeOffsets at = peOffsets(image);
    if (at.certTable == 0)
        throw std::invalid_argument("signature edit: the image is unsigned");
    constexpr std::uint32_t revision2 = 0x0200, pkcsSignedData = 0x0002;
    const std::uint32_t length = static_cast<std::uint32_t>(8 + signature.size());
    const std::uint32_t padded = (length + 7) & ~7u;
    image.resize(at.certTable);
    image.resize(at.certTable + padded, 0);
    put32(image, at.certTable, length);
    put32(image, at.certTable + 4, revision2 | pkcsSignedData << 16);
    std::copy(signature.begin(), signature.end(), image.begin() + static_cast<std::ptrdiff_t>(at.certTable + 8));
    put32(image, at.certDirectory + 4, padded);
    return image;
}

std::vector<std::uint8_t> indefiniteForm(const std::vector<std::uint8_t>& element)
{
    const unsigned char* p = element.data();
    long size = 0;
    int tag = 0, cls = 0;
    if (ASN1_get_object(&p, &size, &tag, &cls, static_cast<long>(element.size())) != V_ASN1_CONSTRUCTED ||
        p + size != element.data() + element.size())
        throw std::invalid_argument("signature edit: not one definite constructed element");
    std::vector<std::uint8_t> out{element.front(), 0x80};
    out.insert(out.end(), p, p + size);
    out.insert(out.end(), {0x00, 0x00});
    return out;
}

}  // namespace testsupport
