#pragma once
// A code-signing test PKI made at test time (on the shared test CA code), and signing with osslsigncode,
// a signer we did not write.
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A signing identity: its certificate followed by the intermediates, and its key (PEM files).
struct CodeSigner {
    std::filesystem::path chain;
    std::filesystem::path key;
};

// Written into a folder: one trusted root and the identities below it.
class CodeSigningPki {
public:
    explicit CodeSigningPki(const std::filesystem::path& dir);

    std::filesystem::path rootBundle;  // the trusted root alone, for SSL_CERT_FILE
    CodeSigner good;                   // code signing, EC key, under an intermediate
    CodeSigner rsa;                    // code signing, RSA key
    CodeSigner serverAuthOnly;         // leaf that names only server authentication
    CodeSigner serverAuthIntermediate; // code-signing leaf under an intermediate limited to servers
    CodeSigner expired;                // code signing, validity ended yesterday
    CodeSigner otherRoot;              // code signing under a root nobody trusts
    CodeSigner noUsageList;            // leaf without an extended key usage extension
    CodeSigner anyUsage;               // leaf whose only extended key usage is anyExtendedKeyUsage
    CodeSigner caLeaf;                 // code-signing leaf that is itself a CA (CA:TRUE)
};

// Runs a program with its arguments and waits; its output goes to `output`. The exit code,
// or -1 when it could not run or was killed.
int runProgram(const std::vector<std::string>& argv, const std::filesystem::path& output = "/dev/null");

// Signs `in` into `out` with osslsigncode; throws when it fails. With `nest`, the signature is
// added inside the existing one as a nested signature instead of replacing it.
void signPe(const std::filesystem::path& in, const std::filesystem::path& out, const CodeSigner& signer,
            const std::string& hash = "sha256", bool nest = false);

}  // namespace testsupport
