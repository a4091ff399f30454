#include "win32/authenticode_chain.h"

#include "win32/certstore.h"
#include "win32/wintrust.h"

#include <openssl/x509v3.h>

#include <memory>

namespace win32::authenticode {

namespace {

using StorePtr = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)>;

// The system's trusted roots; certificates that do not decode are left out.
StorePtr loadRoots()
{
    StorePtr store(X509_STORE_new(), X509_STORE_free);
    HCERTSTORE system = CertOpenSystemStoreW(0, L"ROOT");
    if (!store || !system) {
        if (system)
            CertCloseStore(system, 0);
        return store;
    }
    for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(system, nullptr); cert;
         cert = CertEnumCertificatesInStore(system, cert)) {
        const unsigned char* der = cert->pbCertEncoded;
        if (X509* x = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded))) {
            X509_STORE_add_cert(store.get(), x);
            X509_free(x);
        }
    }
    CertCloseStore(system, 0);
    return store;
}

LONG chainError(int error)
{
    switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return CERT_E_EXPIRED;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
        return CERT_E_UNTRUSTEDROOT;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        return TRUST_E_CERT_SIGNATURE;
    default:
        return CERT_E_CHAINING;
    }
}

}  // namespace

LONG checkChain(X509* signer, STACK_OF(X509)* untrusted)
{
    StorePtr roots = loadRoots();
    StoreCtxPtr ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    if (!roots || !ctx || X509_STORE_CTX_init(ctx.get(), roots.get(), signer, untrusted) != 1)
        return CERT_E_CHAINING;
    if (X509_verify_cert(ctx.get()) != 1)
        return chainError(X509_STORE_CTX_get_error(ctx.get()));

    // As the Windows chain engine reads usages: no list allows all, and anyExtendedKeyUsage counts as every one.
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
    for (int i = 0; i < sk_X509_num(chain); ++i) {
        X509* cert = sk_X509_value(chain, i);
        if ((X509_get_extension_flags(cert) & EXFLAG_XKUSAGE) &&
            !(X509_get_extended_key_usage(cert) & (XKU_CODE_SIGN | XKU_ANYEKU)))
            return CERT_E_WRONG_USAGE;
    }
    return 0;
}

}  // namespace win32::authenticode
