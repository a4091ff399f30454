#include "win32/authenticode_pkcs7.h"

#include "win32/authenticode_chain.h"
#include "win32/wintrust.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

namespace win32::authenticode {

namespace {

constexpr char kSpcIndirectData[] = "1.3.6.1.4.1.311.2.1.4";
constexpr char kSpcPeImageData[] = "1.3.6.1.4.1.311.2.1.15";

using Pkcs7Ptr = std::unique_ptr<PKCS7, decltype(&PKCS7_free)>;
using DigestInfoPtr = std::unique_ptr<X509_SIG, decltype(&X509_SIG_free)>;
using ObjectPtr = std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Leaves the thread's OpenSSL error queue as the caller had it.
struct ErrorMark {
    ErrorMark() { ERR_set_mark(); }
    ~ErrorMark() { ERR_pop_to_mark(); }
};

bool isOid(const ASN1_OBJECT* object, const char* text)
{
    char buffer[80];
    const int size = object ? OBJ_obj2txt(buffer, sizeof buffer, object, 1) : 0;
    return size > 0 && size < static_cast<int>(sizeof buffer) && std::strcmp(buffer, text) == 0;
}

// Parameters other than absent or NULL would ride along unsigned.
bool plainParameters(const X509_ALGOR* alg)
{
    int type = V_ASN1_UNDEF;
    X509_ALGOR_get0(nullptr, &type, nullptr, alg);
    return type == V_ASN1_UNDEF || type == V_ASN1_NULL;
}

// The digests a signature may use; MD5 and anything unknown are refused.
int allowedDigest(const X509_ALGOR* alg)
{
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, alg);
    const int nid = OBJ_obj2nid(object);
    const bool known = nid == NID_sha1 || nid == NID_sha256 || nid == NID_sha384 || nid == NID_sha512;
    return known && plainParameters(alg) ? nid : NID_undef;
}

// The signature algorithm names either the signer's key type or that key type with the digest.
bool matchesKey(const X509_ALGOR* alg, int digestNid, EVP_PKEY* key)
{
    const int nid = OBJ_obj2nid(alg->algorithm);
    const int keyNid = key ? EVP_PKEY_get_base_id(key) : NID_undef;
    int hashNid = NID_undef, pkeyNid = NID_undef;
    if (keyNid == NID_undef || !plainParameters(alg))
        return false;
    return nid == keyNid ||
           (OBJ_find_sigid_algs(nid, &hashNid, &pkeyNid) && pkeyNid == keyNid && hashNid == digestNid);
}

bool enterSequence(const unsigned char*& p, const unsigned char* end, const unsigned char*& contentEnd)
{
    const unsigned char* q = p;
    long length = 0;
    int tag = 0, cls = 0;
    // Anything but a definite-length constructed SEQUENCE that fits, indefinite forms included.
    if (ASN1_get_object(&q, &length, &tag, &cls, end - p) != V_ASN1_CONSTRUCTED || tag != V_ASN1_SEQUENCE ||
        cls != V_ASN1_UNIVERSAL)
        return false;
    p = q;
    contentEnd = q + length;
    return true;
}

// SpcIndirectDataContent ::= SEQUENCE { data SEQUENCE { type OID, value ANY }, messageDigest DigestInfo }.
// The signer signed the outer SEQUENCE's contents without its tag and length.
struct IndirectData {
    const unsigned char* body = nullptr;
    std::size_t bodySize = 0;
    DigestInfoPtr digestInfo{nullptr, X509_SIG_free};
};

bool readIndirectData(const ASN1_TYPE* content, IndirectData& out)
{
    if (!content || content->type != V_ASN1_SEQUENCE)
        return false;
    const unsigned char* p = ASN1_STRING_get0_data(content->value.sequence);
    const unsigned char* end = p + ASN1_STRING_length(content->value.sequence);
    const unsigned char* bodyEnd = nullptr;
    const unsigned char* dataEnd = nullptr;
    if (!enterSequence(p, end, bodyEnd) || bodyEnd != end)
        return false;
    out.body = p;
    out.bodySize = static_cast<std::size_t>(end - p);

    if (!enterSequence(p, bodyEnd, dataEnd))
        return false;
    ObjectPtr type(d2i_ASN1_OBJECT(nullptr, &p, dataEnd - p), ASN1_OBJECT_free);
    if (!type || !isOid(type.get(), kSpcPeImageData))
        return false;
    p = dataEnd;
    out.digestInfo.reset(d2i_X509_SIG(nullptr, &p, bodyEnd - p));
    return out.digestInfo && p == bodyEnd;
}

}  // namespace

LONG checkSignature(const std::vector<unsigned char>& der, const ImageDigest& imageDigest)
{
    ErrorMark mark;
    const unsigned char* p = der.data();
    Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())), PKCS7_free);
    if (!p7 || p != der.data() + der.size() || !PKCS7_type_is_signed(p7.get()) || !p7->d.sign)
        return TRUST_E_NOSIGNATURE;
    PKCS7_SIGNED* signedData = p7->d.sign;
    PKCS7* contents = signedData->contents;
    IndirectData indirect;
    if (ASN1_INTEGER_get(signedData->version) != 1 || !contents || !isOid(contents->type, kSpcIndirectData) ||
        !readIndirectData(contents->d.other, indirect))
        return TRUST_E_NOSIGNATURE;

    // The primary signature has one signer.
    if (sk_PKCS7_SIGNER_INFO_num(signedData->signer_info) != 1)
        return TRUST_E_NOSIGNATURE;
    PKCS7_SIGNER_INFO* signerInfo = sk_PKCS7_SIGNER_INFO_value(signedData->signer_info, 0);
    if (ASN1_INTEGER_get(signerInfo->version) != 1)
        return TRUST_E_NOSIGNATURE;

    // One digest throughout, checked before OpenSSL sees the list: it leaks on unknown ones.
    const X509_ALGOR* imageAlg = nullptr;
    X509_SIG_get0(indirect.digestInfo.get(), &imageAlg, nullptr);
    const int digestNid = allowedDigest(signerInfo->digest_alg);
    if (digestNid == NID_undef || sk_X509_ALGOR_num(signedData->md_algs) != 1 ||
        allowedDigest(sk_X509_ALGOR_value(signedData->md_algs, 0)) != digestNid ||
        allowedDigest(imageAlg) != digestNid)
        return NTE_BAD_ALGID;

    X509* signer = X509_find_by_issuer_and_serial(signedData->cert, signerInfo->issuer_and_serial->issuer,
                                                  signerInfo->issuer_and_serial->serial);
    if (!signer)
        return TRUST_E_NOSIGNATURE;
    if (!matchesKey(signerInfo->digest_enc_alg, digestNid, X509_get0_pubkey(signer)))
        return NTE_BAD_ALGID;
    const ASN1_TYPE* contentType = PKCS7_get_signed_attribute(signerInfo, NID_pkcs9_contentType);
    if (!contentType || contentType->type != V_ASN1_OBJECT || !isOid(contentType->value.object, kSpcIndirectData))
        return TRUST_E_NOSIGNATURE;

    BioPtr body(BIO_new_mem_buf(indirect.body, static_cast<int>(indirect.bodySize)), BIO_free);
    if (!body || PKCS7_verify(p7.get(), nullptr, nullptr, body.get(), nullptr, PKCS7_NOVERIFY | PKCS7_BINARY) != 1)
        return NTE_BAD_SIGNATURE;

    if (const LONG chain = checkChain(signer, signedData->cert); chain != 0)
        return chain;

    const ASN1_OCTET_STRING* signedDigest = nullptr;
    X509_SIG_get0(indirect.digestInfo.get(), nullptr, &signedDigest);
    std::vector<unsigned char> actual;
    if (!imageDigest(EVP_get_digestbynid(digestNid), actual))
        return TRUST_E_SUBJECT_FORM_UNKNOWN;
    if (actual.size() != static_cast<std::size_t>(ASN1_STRING_length(signedDigest)) ||
        std::memcmp(actual.data(), ASN1_STRING_get0_data(signedDigest), actual.size()) != 0)
        return TRUST_E_BAD_DIGEST;
    return 0;
}

}  // namespace win32::authenticode
