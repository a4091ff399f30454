#include "tests/support/signing.h"

#include "tests/support/test_pki.h"

#include <openssl/rsa.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace testsupport {

namespace {

// An empty usage leaves the extended key usage extension out.
CertSpec codeSigningCert(const std::string& commonName, const std::string& usage = "codeSigning",
                         const std::string& constraints = "critical,CA:FALSE")
{
    CertSpec spec{commonName, {{"basicConstraints", constraints}, {"keyUsage", "critical,digitalSignature"}}};
    if (!usage.empty())
        spec.extensions.emplace_back("extendedKeyUsage", usage);
    return spec;
}

// The same certificate over an RSA key: the new key is put in and the issuer signs again.
void moveToRsaKey(TestCert& cert, const TestCert& issuer)
{
    std::shared_ptr<EVP_PKEY> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    if (!key || X509_set_pubkey(cert.cert.get(), key.get()) != 1 ||
        X509_sign(cert.cert.get(), issuer.key.get(), EVP_sha256()) <= 0)
        throw std::runtime_error("test pki: rsa key");
    cert.key = key;
}

CodeSigner save(const std::filesystem::path& dir, const std::string& name, const TestCert& leaf,
                const TestCert& intermediate)
{
    CodeSigner signer{dir / (name + "-chain.pem"), dir / (name + ".key")};
    writeFile(signer.chain, leaf.certPem() + intermediate.certPem());
    writeFile(signer.key, leaf.keyPem());
    return signer;
}

}  // namespace

CodeSigningPki::CodeSigningPki(const std::filesystem::path& dir)
{
    const TestCert root = issue(caSpec("Tavrena Code Root"), nullptr);
    const TestCert intermediate = issue(caSpec("Tavrena Code CA"), &root);
    CertSpec serverCa = caSpec("Tavrena Server CA");
    serverCa.extensions.emplace_back("extendedKeyUsage", "serverAuth");
    const TestCert serverIntermediate = issue(serverCa, &root);
    const TestCert stranger = issue(caSpec("Tavrena Stranger Root"), nullptr);

    CertSpec old = codeSigningCert("Tavrena Expired");
    old.notBefore = -std::chrono::hours(24 * 2);
    old.notAfter = -std::chrono::hours(24);
    TestCert rsaLeaf = issue(codeSigningCert("Tavrena RSA"), &intermediate);
    moveToRsaKey(rsaLeaf, intermediate);

    rootBundle = dir / "code-roots.pem";
    writeFile(rootBundle, root.certPem());
    good = save(dir, "good", issue(codeSigningCert("Tavrena Signer"), &intermediate), intermediate);
    rsa = save(dir, "rsa", rsaLeaf, intermediate);
    serverAuthOnly = save(dir, "server-auth", issue(codeSigningCert("Tavrena Server", "serverAuth"), &intermediate),
                          intermediate);
    serverAuthIntermediate = save(dir, "server-ca", issue(codeSigningCert("Tavrena Under Server CA"),
                                                          &serverIntermediate), serverIntermediate);
    expired = save(dir, "expired", issue(old, &intermediate), intermediate);
    otherRoot = save(dir, "stranger", issue(codeSigningCert("Tavrena Stranger"), &stranger), stranger);
    noUsageList = save(dir, "no-eku", issue(codeSigningCert("Tavrena No EKU", ""), &intermediate), intermediate);
    anyUsage = save(dir, "any-eku", issue(codeSigningCert("Tavrena Any EKU", "anyExtendedKeyUsage"), &intermediate),
                    intermediate);
    caLeaf = save(dir, "ca-leaf",
                  issue(codeSigningCert("Tavrena CA Signer", "codeSigning", "critical,CA:TRUE"), &intermediate),
                  intermediate);
}

int runProgram(const std::vector<std::string>& argv, const std::filesystem::path& output)
{
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void signPe(const std::filesystem::path& in, const std::filesystem::path& out, const CodeSigner& signer,
            const std::string& hash, bool nest)
{
    std::filesystem::remove(out);
    const std::filesystem::path log = out.string() + ".log";
    std::vector<std::string> argv{"osslsigncode", "sign", "-certs", signer.chain.string(), "-key",
                                  signer.key.string(), "-h", hash, "-in", in.string(), "-out", out.string()};
    if (nest)
        argv.push_back("-nest");
    const int code = runProgram(argv, log);
    if (code != 0) {
        std::ifstream in(log);
        const std::string said{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        throw std::runtime_error("osslsigncode failed for " + out.string() + ": " + said);
    }
}

}  // namespace testsupport
