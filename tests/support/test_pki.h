#pragma once
// A certificate authority made at test time, for TLS servers and signed files.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A certificate with its private key.
class TestCert {
public:
    std::shared_ptr<X509> cert;
    std::shared_ptr<EVP_PKEY> key;

    std::string certPem() const;
    std::string keyPem() const;
    std::string der() const;
};

struct CertSpec {
    std::string commonName;
    // OpenSSL extension names and values, e.g. {"subjectAltName", "IP:127.0.0.1,DNS:localhost"},
    // {"extendedKeyUsage", "codeSigning"}, {"basicConstraints", "critical,CA:TRUE"}.
    std::vector<std::pair<std::string, std::string>> extensions;
    // Validity, relative to now.
    std::chrono::seconds notBefore{-3600};
    std::chrono::seconds notAfter{std::chrono::hours(24 * 30)};
};

// A new P-256 key and a certificate for it, signed by issuer, or by itself when issuer is null.
TestCert issue(const CertSpec& spec, const TestCert* issuer);

// Extensions of the usual kinds, to add to a CertSpec.
CertSpec caSpec(const std::string& commonName);
CertSpec serverSpec(const std::string& commonName, const std::string& subjectAltName);

void writeFile(const std::filesystem::path& path, const std::string& contents);

// The usual set: a trusted root and certificates that must and must not pass.
struct TestPki {
    explicit TestPki(const std::filesystem::path& dir);

    TestCert root;             // trusted: the only certificate of the bundle
    TestCert server;           // for 127.0.0.1 (IP) and localhost (DNS), from root
    TestCert otherName;        // for another host name only, from root
    TestCert selfSigned;       // for 127.0.0.1 and localhost, signed by itself
    TestCert untrustedRoot;    // a second root, not in the bundle
    TestCert untrustedServer;  // for 127.0.0.1 and localhost, from the untrusted root
    TestCert expired;          // for 127.0.0.1 and localhost, from root, out of date

    // The PEM bundle of trusted roots, for SSL_CERT_FILE.
    std::filesystem::path caBundle;
};

}  // namespace testsupport
