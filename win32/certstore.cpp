#include "win32/certstore.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

struct HCERTSTORE__ {
    std::vector<std::vector<BYTE>> certificates;  // DER, in the order of the bundle
};

namespace {

// A context handed out by the enumeration owns a copy of its bytes, so it outlives
// neither more nor less than Windows promises: until the next call frees it.
struct EnumeratedCert {
    CERT_CONTEXT context;
    std::size_t index;
    std::vector<BYTE> der;
};
static_assert(std::is_standard_layout_v<EnumeratedCert>);

EnumeratedCert* fromContext(PCCERT_CONTEXT context)
{
    return reinterpret_cast<EnumeratedCert*>(const_cast<CERT_CONTEXT*>(context));
}

std::vector<BYTE> toDer(X509* cert)
{
    const int size = i2d_X509(cert, nullptr);
    if (size <= 0)
        return {};
    std::vector<BYTE> der(static_cast<std::size_t>(size));
    BYTE* out = der.data();
    i2d_X509(cert, &out);
    return der;
}

// Reads every certificate block of a PEM file. Plain certificate blocks are kept as
// they are encoded, undecodable ones included, the way a system store holds what was
// imported; trusted-certificate blocks lose their trust settings.
bool readBundle(const std::string& file, std::vector<std::vector<BYTE>>& out)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(file.c_str(), "r"), BIO_free);
    if (!bio)
        return false;
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1)
            break;
        const std::string type = name;
        if (type == PEM_STRING_X509 || type == PEM_STRING_X509_OLD) {
            out.emplace_back(data, data + length);
        } else if (type == PEM_STRING_X509_TRUSTED) {
            const unsigned char* in = data;
            if (X509* cert = d2i_X509_AUX(nullptr, &in, length)) {
                out.push_back(toDer(cert));
                X509_free(cert);
            }
        }
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
    return true;
}

bool fillRootStore(HCERTSTORE__& store)
{
    if (const char* file = std::getenv(X509_get_default_cert_file_env()); file && *file)
        return readBundle(file, store.certificates);
    if (readBundle(X509_get_default_cert_file(), store.certificates))
        return true;
    // No bundle: the hashed certificate folder, each certificate once.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(X509_get_default_cert_dir(), ec)) {
        std::vector<std::vector<BYTE>> found;
        if (!entry.is_regular_file(ec) || !readBundle(entry.path().string(), found))
            continue;
        for (auto& der : found) {
            if (std::find(store.certificates.begin(), store.certificates.end(), der) == store.certificates.end())
                store.certificates.push_back(std::move(der));
        }
    }
    return !ec;
}

}  // namespace

HCERTSTORE CertOpenSystemStoreW(HCRYPTPROV_LEGACY, LPCWSTR szSubsystemProtocol)
{
    if (!szSubsystemProtocol || std::wstring(szSubsystemProtocol) != L"ROOT") {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    auto store = std::make_unique<HCERTSTORE__>();
    if (!fillRootStore(*store)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return store.release();
}

PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pPrevCertContext)
{
    std::size_t next = 0;
    if (pPrevCertContext) {
        std::unique_ptr<EnumeratedCert> previous(fromContext(pPrevCertContext));
        next = previous->index + 1;
    }
    if (!hCertStore) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (next >= hCertStore->certificates.size()) {
        SetLastError(static_cast<DWORD>(0x80092004));  // CRYPT_E_NOT_FOUND
        return nullptr;
    }
    auto cert = std::make_unique<EnumeratedCert>();
    cert->index = next;
    cert->der = hCertStore->certificates[next];
    cert->context.dwCertEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
    cert->context.pbCertEncoded = cert->der.data();
    cert->context.cbCertEncoded = static_cast<DWORD>(cert->der.size());
    cert->context.pCertInfo = nullptr;
    cert->context.hCertStore = hCertStore;
    return &cert.release()->context;
}

BOOL CertCloseStore(HCERTSTORE hCertStore, DWORD)
{
    delete hCertStore;
    return TRUE;
}
