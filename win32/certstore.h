#pragma once
// The Windows system certificate stores. "ROOT" is this system's trusted roots:
// the PEM bundle named by SSL_CERT_FILE when set, else OpenSSL's default bundle.
// Certificates are handed out DER-encoded, as Windows holds them.
#include "win32/types.h"

struct HCERTSTORE__;
using HCERTSTORE = HCERTSTORE__*;
using HCRYPTPROV_LEGACY = std::uintptr_t;

struct CERT_CONTEXT {
    DWORD dwCertEncodingType;
    BYTE* pbCertEncoded;
    DWORD cbCertEncoded;
    void* pCertInfo;
    HCERTSTORE hCertStore;
};
using PCCERT_CONTEXT = const CERT_CONTEXT*;

constexpr DWORD X509_ASN_ENCODING = 0x00000001;
constexpr DWORD PKCS_7_ASN_ENCODING = 0x00010000;

// Null (GetLastError set) when the store does not exist.
HCERTSTORE CertOpenSystemStoreW(HCRYPTPROV_LEGACY hProv, LPCWSTR szSubsystemProtocol);
// Null after the last certificate; the previous context is freed by the call, as on Windows.
PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pPrevCertContext);
BOOL CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags);
