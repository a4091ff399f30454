#include "net/https.h"
#include "tests/support/scratch.h"
#include "tests/support/test_pki.h"
#include "win32/certstore.h"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <filesystem>
#include <stdexcept>

namespace {

using testsupport::ScopedEnv;
using testsupport::ScratchDir;
using testsupport::TestPki;

// Decodes as PEM, not as a certificate.
const std::string undecodable = "-----BEGIN CERTIFICATE-----\nAAECAwQFBgcICQ==\n-----END CERTIFICATE-----\n";

class RootStore : public ::testing::Test {
protected:
    ScratchDir dir;
    TestPki pki{dir.path()};

    std::string bundle(const std::string& contents)
    {
        const auto path = dir / "bundle.pem";
        testsupport::writeFile(path, contents);
        return path.string();
    }
};

TEST_F(RootStore, HandsOutEveryCertificateBlockInOrder)
{
    ScopedEnv env("SSL_CERT_FILE",
                  bundle(pki.root.certPem() + undecodable + pki.root.keyPem() + pki.untrustedRoot.certPem()));
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    ASSERT_NE(store, nullptr);
    std::vector<std::string> seen;
    PCCERT_CONTEXT cert = nullptr;
    while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
        EXPECT_EQ(cert->hCertStore, store);
        EXPECT_EQ(cert->dwCertEncodingType, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING);
        seen.emplace_back(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
    }
    EXPECT_EQ(CertCloseStore(store, 0), TRUE);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], pki.root.der());
    EXPECT_EQ(seen[1], std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10));
    EXPECT_EQ(seen[2], pki.untrustedRoot.der());
}

TEST_F(RootStore, OnlyTheRootStoreOpens)
{
    ScopedEnv env("SSL_CERT_FILE", bundle(pki.root.certPem()));
    for (const wchar_t* name : {L"MY", L"CA", L"root", L""}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CertOpenSystemStoreW(0, name), nullptr);
        EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    }
}

TEST_F(RootStore, DefaultBundleWithoutOverride)
{
    if (!std::filesystem::exists(X509_get_default_cert_file()))
        GTEST_SKIP() << "no system bundle";
    ScopedEnv env("SSL_CERT_FILE", "");
    boost::asio::ssl::context context(boost::asio::ssl::context::tlsv12_client);
    loadRootCertificates(context);
    EXPECT_GT(sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(context.native_handle()))), 0);
}

TEST_F(RootStore, LoadsDecodableCertificatesOrThrows)
{
    struct Case {
        const char* name;
        std::string contents;
        int count;  // 0: throws
        const char* error;
    };
    const Case cases[] = {
        {"empty bundle", "", 0, "cant find any root cert"},
        {"only undecodable", undecodable + undecodable, 0, "cant find any root cert"},
        {"undecodable skipped", undecodable + pki.root.certPem(), 1, nullptr},
        {"two roots", pki.root.certPem() + pki.untrustedRoot.certPem(), 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env("SSL_CERT_FILE", bundle(c.contents));
        boost::asio::ssl::context context(boost::asio::ssl::context::tlsv12_client);
        if (c.error) {
            try {
                loadRootCertificates(context);
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
            continue;
        }
        loadRootCertificates(context);
        EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(context.native_handle()))),
                  c.count);
    }
}

TEST_F(RootStore, UnreadableSystemStoreFails)
{
    ScopedEnv env("SSL_CERT_FILE", (dir / "missing.pem").string());
    boost::asio::ssl::context context(boost::asio::ssl::context::tlsv12_client);
    try {
        loadRootCertificates(context);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cant open root system store");
    }
}

}  // namespace
