#include "tests/support/test_pki.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

namespace testsupport {

namespace {

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test pki: ") + what);
}

std::string drain(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::shared_ptr<EVP_PKEY> newKey()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "key");
    return {key, EVP_PKEY_free};
}

void addExtension(X509* cert, X509* issuer, const std::string& name, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_nconf(nullptr, &ctx, name.c_str(), value.c_str());
    check(ext != nullptr, name.c_str());
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

}  // namespace

std::string TestCert::certPem() const
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), cert.get());
    return drain(bio.get());
}

std::string TestCert::keyPem() const
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return drain(bio.get());
}

std::string TestCert::der() const
{
    unsigned char* out = nullptr;
    const int size = i2d_X509(cert.get(), &out);
    check(size > 0, "der");
    std::string result(reinterpret_cast<char*>(out), static_cast<std::size_t>(size));
    OPENSSL_free(out);
    return result;
}

TestCert issue(const CertSpec& spec, const TestCert* issuer)
{
    TestCert result;
    result.key = newKey();
    result.cert.reset(X509_new(), X509_free);
    X509* cert = result.cert.get();
    X509_set_version(cert, 2);

    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);

    X509_gmtime_adj(X509_getm_notBefore(cert), static_cast<long>(spec.notBefore.count()));
    X509_gmtime_adj(X509_getm_notAfter(cert), static_cast<long>(spec.notAfter.count()));
    X509_set_pubkey(cert, result.key.get());

    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tavrena Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(spec.commonName.c_str()), -1, -1, 0);
    X509* issuerCert = issuer ? issuer->cert.get() : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));

    addExtension(cert, issuerCert, "subjectKeyIdentifier", "hash");
    if (issuer)
        addExtension(cert, issuerCert, "authorityKeyIdentifier", "keyid");
    for (const auto& [extName, value] : spec.extensions)
        addExtension(cert, issuerCert, extName, value);

    EVP_PKEY* signingKey = issuer ? issuer->key.get() : result.key.get();
    check(X509_sign(cert, signingKey, EVP_sha256()) > 0, "sign");
    return result;
}

CertSpec caSpec(const std::string& commonName)
{
    return {commonName, {{"basicConstraints", "critical,CA:TRUE"}, {"keyUsage", "critical,keyCertSign,cRLSign"}}};
}

CertSpec serverSpec(const std::string& commonName, const std::string& subjectAltName)
{
    return {commonName,
            {{"basicConstraints", "critical,CA:FALSE"},
             {"keyUsage", "critical,digitalSignature"},
             {"extendedKeyUsage", "serverAuth"},
             {"subjectAltName", subjectAltName}}};
}

void writeFile(const std::filesystem::path& path, const std::string& contents)
{
    std::ofstream out(path, std::ios::binary);
    out << contents;
    check(static_cast<bool>(out), "write");
}

TestPki::TestPki(const std::filesystem::path& dir)
{
    const std::string loopback = "IP:127.0.0.1,DNS:localhost";
    root = issue(caSpec("Tavrena Test Root"), nullptr);
    server = issue(serverSpec("localhost", loopback), &root);
    otherName = issue(serverSpec("other.example", "DNS:other.example"), &root);
    selfSigned = issue(serverSpec("localhost", loopback), nullptr);
    untrustedRoot = issue(caSpec("Tavrena Untrusted Root"), nullptr);
    untrustedServer = issue(serverSpec("localhost", loopback), &untrustedRoot);
    CertSpec old = serverSpec("localhost", loopback);
    old.notBefore = -std::chrono::hours(24 * 60);
    old.notAfter = -std::chrono::hours(24 * 30);
    expired = issue(old, &root);

    caBundle = dir / "roots.pem";
    writeFile(caBundle, root.certPem());
    for (const auto& [file, cert] : {std::pair{"root", &root}, {"server", &server}, {"other-name", &otherName},
                                     {"self-signed", &selfSigned}, {"untrusted-root", &untrustedRoot},
                                     {"untrusted-server", &untrustedServer}, {"expired", &expired}}) {
        writeFile(dir / (std::string(file) + ".crt"), cert->certPem());
        writeFile(dir / (std::string(file) + ".key"), cert->keyPem());
    }
}

}  // namespace testsupport
