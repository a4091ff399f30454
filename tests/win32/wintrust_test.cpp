#include "win32/wintrust.h"

#include "platform/process.h"
#include "platform/signature.h"
#include "tests/support/pe_fixture.h"
#include "tests/support/scratch.h"
#include "tests/support/signature_edit.h"
#include "tests/support/signing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <functional>
#include <map>
#include <string_view>

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

// One PKI and one set of images per test program; the roots are trusted through SSL_CERT_FILE.
struct Fixtures {
    ScratchDir dir;
    CodeSigningPki pki{dir.path()};
    ScopedEnv roots{"SSL_CERT_FILE", pki.rootBundle.string()};
    std::map<std::string, fs::path> made;
    int serial = 0;

    static Fixtures& get()
    {
        static Fixtures fixtures;
        return fixtures;
    }

    fs::path unsignedPe(bool plus)
    {
        const std::string name = plus ? "unsigned64.exe" : "unsigned32.exe";
        if (!made.count(name)) {
            PeShape shape;
            shape.pe32plus = plus;
            writeBytes(dir / name, makePe(shape));
            made[name] = dir / name;
        }
        return made[name];
    }

    fs::path sign(const fs::path& in, const CodeSigner& signer, const std::string& hash = "sha256", bool nest = false)
    {
        const fs::path out = dir / ("signed" + std::to_string(++serial) + ".exe");
        signPe(in, out, signer, hash, nest);
        return out;
    }

    // A copy of a file with a change made to its bytes.
    fs::path edited(const fs::path& from, const std::function<void(std::vector<std::uint8_t>&)>& edit)
    {
        std::vector<std::uint8_t> bytes = readBytes(from);
        edit(bytes);
        const fs::path out = dir / ("edited" + std::to_string(++serial) + ".exe");
        writeBytes(out, bytes);
        return out;
    }
};

Fixtures& fx() { return Fixtures::get(); }

LONG trust(const fs::path& file)
{
    const std::wstring path = file.wstring();
    WINTRUST_FILE_INFO info{sizeof info, path.c_str(), nullptr, nullptr};
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = WinVerifyTrust(nullptr, &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(nullptr, &action, &data);
    return result;
}

// Where the DER of the primary signature ends in a signed image.
std::size_t signatureEnd(const std::vector<std::uint8_t>& image)
{
    const std::size_t der = peOffsets(image).certTable + 8;
    EXPECT_EQ(image.at(der), 0x30);
    EXPECT_EQ(image.at(der + 1), 0x82);
    return der + 4 + (image.at(der + 2) << 8 | image.at(der + 3));
}

struct Case {
    const char* name;
    std::function<fs::path()> file;
    LONG expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SignatureCheck : public testing::TestWithParam<Case> {};

TEST_P(SignatureCheck, GivesTheExpectedVerdict)
{
    const fs::path file = GetParam().file();
    EXPECT_EQ(trust(file), GetParam().expected);
    EXPECT_EQ(verifyFileSignature(file.wstring()), GetParam().expected == 0);
}

const CodeSigningPki& pki() { return fx().pki; }
fs::path good32() { return fx().sign(fx().unsignedPe(false), pki().good); }

// A good signature taken apart with OpenSSL, changed, and encoded again.
fs::path reencoded(const std::function<void(PKCS7&)>& edit)
{
    return fx().edited(good32(), [&](auto& b) {
        const Pkcs7Ptr signature = decodeSignature(b);
        edit(*signature);
        b = withSignature(b, encode(*signature));
    });
}

// The signed SpcIndirectDataContent, tag and length included.
ASN1_STRING& indirectData(PKCS7& signature) { return *signature.d.sign->contents->d.other->value.sequence; }

// The content's link text ("<<<Obsolete>>>" in UTF-16): changing it leaves the image's digest alone,
// so only the signer's messageDigest attribute can tell.
void editLinkText(PKCS7& signature)
{
    ASN1_STRING& content = indirectData(signature);
    unsigned char* bytes = content.data;
    const std::string_view text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(content.length));
    const std::size_t at = text.find(std::string_view("\0<\0<\0<", 6));
    if (at == std::string_view::npos)
        throw std::runtime_error("no link text in the signed content");
    bytes[at + 1] = '(';
}

INSTANTIATE_TEST_SUITE_P(
    Files, SignatureCheck,
    testing::Values(
        Case{"pe32_sha256", [] { return good32(); }, 0},
        Case{"pe32plus_sha256", [] { return fx().sign(fx().unsignedPe(true), pki().good); }, 0},
        Case{"pe32_sha1", [] { return fx().sign(fx().unsignedPe(false), pki().good, "sha1"); }, 0},
        Case{"pe32plus_sha512", [] { return fx().sign(fx().unsignedPe(true), pki().good, "sha512"); }, 0},
        Case{"rsa_key", [] { return fx().sign(fx().unsignedPe(true), pki().rsa, "sha384"); }, 0},
        Case{"nested_signature_ignored", [] { return fx().sign(good32(), pki().otherRoot, "sha1", true); }, 0},
        Case{"nested_signature_cannot_rescue",
             [] { return fx().sign(fx().sign(fx().unsignedPe(false), pki().otherRoot), pki().good, "sha256", true); },
             CERT_E_UNTRUSTEDROOT},
        Case{"unsigned", [] { return fx().unsignedPe(false); }, TRUST_E_NOSIGNATURE},
        Case{"tampered_code_byte",
             [] { return fx().edited(good32(), [](auto& b) { b[peOffsets(b).firstSection + 1] ^= 0x01; }); },
             TRUST_E_BAD_DIGEST},
        Case{"tampered_signature",
             [] { return fx().edited(good32(), [](auto& b) { b[signatureEnd(b) - 1] ^= 0x01; }); },
             NTE_BAD_SIGNATURE},
        Case{"untrusted_root", [] { return fx().sign(fx().unsignedPe(false), pki().otherRoot); },
             CERT_E_UNTRUSTEDROOT},
        Case{"expired_leaf", [] { return fx().sign(fx().unsignedPe(false), pki().expired); }, CERT_E_EXPIRED},
        Case{"server_auth_leaf", [] { return fx().sign(fx().unsignedPe(false), pki().serverAuthOnly); },
             CERT_E_WRONG_USAGE},
        Case{"server_auth_intermediate",
             [] { return fx().sign(fx().unsignedPe(false), pki().serverAuthIntermediate); }, CERT_E_WRONG_USAGE},
        // ECDSA has no MD5 form: the RSA signer makes this one.
        Case{"md5", [] { return fx().sign(fx().unsignedPe(false), pki().rsa, "md5"); }, NTE_BAD_ALGID},
        Case{"missing_file", [] { return fx().dir / "nothing-here.exe"; }, TRUST_E_NOSIGNATURE},
        Case{"fifo",
             [] {
                 const fs::path fifo = fx().dir / "fifo.exe";
                 if (!fs::exists(fifo) && mkfifo(fifo.c_str(), 0600) != 0)
                     throw std::runtime_error("mkfifo");
                 return fifo;
             },
             TRUST_E_SUBJECT_FORM_UNKNOWN},
        Case{"empty_file", [] { return fx().edited(good32(), [](auto& b) { b.clear(); }); },
             TRUST_E_SUBJECT_FORM_UNKNOWN},
        Case{"not_a_pe", [] { return fx().edited(good32(), [](auto& b) { b[0] = 'N'; }); },
             TRUST_E_SUBJECT_FORM_UNKNOWN},
        Case{"truncated_headers", [] { return fx().edited(good32(), [](auto& b) { b.resize(0x100); }); },
             TRUST_E_SUBJECT_FORM_UNKNOWN},
        Case{"truncated_signature", [] { return fx().edited(good32(), [](auto& b) { b.resize(b.size() - 16); }); },
             TRUST_E_NOSIGNATURE},
        Case{"data_after_table", [] { return fx().edited(good32(), [](auto& b) { b.resize(b.size() + 8); }); },
             TRUST_E_NOSIGNATURE},
        Case{"garbage_table",
             [] {
                 return fx().edited(good32(), [](auto& b) {
                     for (std::size_t i = peOffsets(b).certTable; i < b.size(); ++i)
                         b[i] = static_cast<std::uint8_t>(i * 7 + 1);
                 });
             },
             TRUST_E_NOSIGNATURE},
        Case{"garbage_signature_in_good_entry",
             [] {
                 return fx().edited(good32(), [](auto& b) {
                     for (std::size_t i = peOffsets(b).certTable + 8; i < b.size(); ++i)
                         b[i] = static_cast<std::uint8_t>(i * 7 + 1);
                 });
             },
             TRUST_E_NOSIGNATURE},
        // Signatures re-encoded here: unchanged they keep trust, and each change is refused for its own reason.
        Case{"reencoded_unchanged", [] { return reencoded([](PKCS7&) {}); }, 0},
        Case{"content_differs_from_message_digest", [] { return reencoded(editLinkText); }, NTE_BAD_SIGNATURE},
        Case{"two_signers",
             [] {
                 return reencoded([](PKCS7& signature) {
                     const Pkcs7Ptr other = decodeSignature(readBytes(fx().sign(fx().unsignedPe(false), pki().rsa)));
                     STACK_OF(X509)* certs = other->d.sign->cert;
                     for (int i = 0; i < sk_X509_num(certs); ++i)
                         PKCS7_add_certificate(&signature, sk_X509_value(certs, i));
                     sk_PKCS7_SIGNER_INFO_push(signature.d.sign->signer_info,
                                               sk_PKCS7_SIGNER_INFO_shift(other->d.sign->signer_info));
                 });
             },
             TRUST_E_NOSIGNATURE},
        Case{"two_digest_algorithms",
             [] {
                 // With NULL parameters SHA-512 sorts after the signer's SHA-256 in the encoded set,
                 // so the signer's algorithm stays the first.
                 return reencoded([](PKCS7& signature) {
                     X509_ALGOR* sha512 = X509_ALGOR_new();
                     X509_ALGOR_set0(sha512, OBJ_nid2obj(NID_sha512), V_ASN1_NULL, nullptr);
                     sk_X509_ALGOR_push(signature.d.sign->md_algs, sha512);
                 });
             },
             NTE_BAD_ALGID},
        Case{"indefinite_length_signature",
             [] {
                 return fx().edited(good32(), [](auto& b) { b = withSignature(b, indefiniteForm(primarySignature(b))); });
             },
             TRUST_E_NOSIGNATURE},
        Case{"indefinite_length_signed_content",
             [] {
                 return reencoded([](PKCS7& signature) {
                     ASN1_STRING& content = indirectData(signature);
                     const unsigned char* bytes = ASN1_STRING_get0_data(&content);
                     const auto ber = indefiniteForm({bytes, bytes + content.length});
                     ASN1_STRING_set(&content, ber.data(), static_cast<int>(ber.size()));
                 });
             },
             TRUST_E_NOSIGNATURE},
        // The signer's certificate as Authenticode's chain policy on Windows judges it for code signing.
        // No EKU extension: valid for every usage.
        Case{"leaf_without_eku", [] { return fx().sign(fx().unsignedPe(false), pki().noUsageList); }, 0},
        // anyExtendedKeyUsage: the chain engine takes it for every usage, code signing included.
        Case{"leaf_with_any_eku_only", [] { return fx().sign(fx().unsignedPe(false), pki().anyUsage); }, 0},
        // CA:TRUE: the policy looks at the signer's usages and chain, not at whether it may issue.
        Case{"leaf_that_is_a_ca", [] { return fx().sign(fx().unsignedPe(false), pki().caLeaf); }, 0},
        Case{"section_reaching_into_table",
             [] {
                 const fs::path overhang = fx().edited(fx().unsignedPe(false), [](auto& b) {
                     const std::size_t dataHeader = 0x80 + 24 + 224 + 40;
                     b[dataHeader + 17] += 0x02;  // .data's raw size grows by 0x200, past the file's end
                 });
                 return fx().sign(overhang, pki().good);
             },
             TRUST_E_NOSIGNATURE}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The checksum is the one field a signature leaves free: any other single-byte change,
// in code, headers, the table's frame, the signature's DER or its padding, must be caught.
TEST(SignatureCheck, NoSingleByteChangeOutsideTheChecksumKeepsTrust)
{
    for (bool plus : {false, true}) {
        const fs::path file = fx().sign(fx().unsignedPe(plus), pki().good);
        const std::vector<std::uint8_t> image = readBytes(file);
        const std::size_t checksum = peOffsets(image).checksum;
        ASSERT_EQ(trust(file), 0);

        const int fd = open(file.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        std::vector<std::string> kept;
        for (std::size_t at = 0; at < image.size(); ++at) {
            if (at >= checksum && at < checksum + 4)
                continue;
            for (std::uint8_t mask : {0x01, 0x02, 0x80, 0xff}) {
                const std::uint8_t changed = image[at] ^ mask;
                ASSERT_EQ(pwrite(fd, &changed, 1, static_cast<off_t>(at)), 1);
                if (trust(file) == 0)
                    kept.push_back(std::to_string(at) + "^" + std::to_string(mask));
            }
            ASSERT_EQ(pwrite(fd, &image[at], 1, static_cast<off_t>(at)), 1);
        }
        close(fd);
        EXPECT_TRUE(kept.empty()) << (plus ? "PE32+" : "PE32") << " of " << image.size()
                                  << " bytes stays trusted after: " << testing::PrintToString(kept);
        std::vector<std::uint8_t> otherChecksum = image;
        otherChecksum[checksum] ^= 0xff;
        writeBytes(file, otherChecksum);
        EXPECT_EQ(trust(file), 0);
    }
}

// The installer's stand-in in other tests: signed like the real one, and runnable here
// because the loader reads nothing of the DOS header but "MZ" and e_lfanew.
TEST(SignatureCheck, InstallerDoublePassesAndRunsThroughTheShell)
{
    const fs::path plain = fx().dir / "double-unsigned.exe";
    PeShape shape;
    shape.dosLine = recordingDosLine(7);
    writeBytes(plain, makePe(shape));
    const fs::path installer = fx().sign(plain, pki().good);
    EXPECT_TRUE(verifyFileSignature(installer.wstring()));

    EXPECT_EQ(runProgram({"/bin/sh", installer.string(), "--silent", "two words"}), 7);
    const std::vector<std::uint8_t> args = readBytes(installer.string() + ".args");
    EXPECT_EQ(std::string(args.begin(), args.end()), "--silent\ntwo words\n");

    // A downloaded file carries no execute bit; here the double is given one.
    fs::permissions(installer, fs::perms::owner_exec, fs::perm_options::add);
    DWORD exitCode = 0;
    ASSERT_TRUE(runProcess(installer.wstring(), L"--do-not-launch-chrome", exitCode));
    EXPECT_EQ(exitCode, 7u);
    const std::vector<std::uint8_t> viaProcess = readBytes(installer.string() + ".args");
    EXPECT_EQ(std::string(viaProcess.begin(), viaProcess.end()), "--do-not-launch-chrome\n");

    shape.dosLine = std::string(60, 'x') + "\n";
    EXPECT_THROW(makePe(shape), std::invalid_argument);
}

TEST(SignatureCheck, RefusesCallsItCannotServe)
{
    const std::wstring path = good32().wstring();
    WINTRUST_FILE_INFO info{sizeof info, path.c_str(), nullptr, nullptr};
    DWORD lastError = 0;
    const auto call = [&](GUID action, const std::function<void(WINTRUST_DATA&)>& adjust) {
        WINTRUST_DATA data{};
        data.cbStruct = sizeof data;
        data.dwUIChoice = WTD_UI_NONE;
        data.dwUnionChoice = WTD_CHOICE_FILE;
        data.pFile = &info;
        data.dwStateAction = WTD_STATEACTION_VERIFY;
        adjust(data);
        const LONG result = WinVerifyTrust(nullptr, &action, &data);
        lastError = GetLastError();
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(nullptr, &action, &data);
        return result;
    };
    GUID otherAction = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    otherAction.Data1 ^= 1;

    EXPECT_EQ(call(WINTRUST_ACTION_GENERIC_VERIFY_V2, [](WINTRUST_DATA&) {}), 0);
    EXPECT_EQ(call(otherAction, [](WINTRUST_DATA&) {}), TRUST_E_PROVIDER_UNKNOWN);
    EXPECT_EQ(call(WINTRUST_ACTION_GENERIC_VERIFY_V2, [](WINTRUST_DATA& d) { d.cbStruct = 16; }), E_INVALIDARG);
    EXPECT_EQ(call(WINTRUST_ACTION_GENERIC_VERIFY_V2, [](WINTRUST_DATA& d) { d.dwUnionChoice = 2; }), E_INVALIDARG);
    EXPECT_EQ(call(WINTRUST_ACTION_GENERIC_VERIFY_V2, [](WINTRUST_DATA& d) { d.pFile = nullptr; }), E_INVALIDARG);
    EXPECT_EQ(lastError, static_cast<DWORD>(E_INVALIDARG));
}

TEST(SignatureCheck, StateLivesUntilTheCloseAction)
{
    const std::wstring path = good32().wstring();
    WINTRUST_FILE_INFO info{sizeof info, path.c_str(), nullptr, nullptr};
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    ASSERT_EQ(WinVerifyTrust(nullptr, &action, &data), 0);
    EXPECT_NE(data.hWVTStateData, nullptr);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), 0);
    EXPECT_EQ(data.hWVTStateData, nullptr);
}

}  // namespace
