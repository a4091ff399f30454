#pragma once
// The working folder of a local deployment: everything the program and the demo service share.
#include <filesystem>

namespace demo {

struct WorkFolder {
    std::filesystem::path root;

    std::filesystem::path userConfig() const { return root / "user"; }        // XDG_CONFIG_HOME
    std::filesystem::path machineConfig() const { return root / "machine"; }  // XDG_CONFIG_DIRS
    std::filesystem::path temp() const { return root / "tmp"; }               // TMPDIR
    std::filesystem::path runtime() const { return root / "runtime"; }        // XDG_RUNTIME_DIR
    std::filesystem::path roots() const { return root / "pki" / "roots.pem"; } // SSL_CERT_FILE
    std::filesystem::path serverChain() const { return root / "pki" / "server-chain.pem"; }
    std::filesystem::path serverKey() const { return root / "pki" / "server.key"; }
    std::filesystem::path installer() const { return root / "site" / "tavrena-installer.exe"; }
    std::filesystem::path updater() const { return root / "updater" / "tavrena-updater"; }
    std::filesystem::path serviceDir() const { return root / "service"; }
    std::filesystem::path control() const { return serviceDir() / "control"; }
    std::filesystem::path requestLog() const { return serviceDir() / "requests.log"; }
    std::filesystem::path eventLog() const { return serviceDir() / "events.log"; }
    std::filesystem::path envFile() const { return root / "env.sh"; }
};

// Makes the folder afresh: test CA and server certificate for the loopback hosts, a code-signing
// PKI, the signed installer double, the updater double, the machine's "updater_path", and env.sh
// with the variables that point the program at all of it. Throws when a piece cannot be made.
void prepare(const WorkFolder& work);

}  // namespace demo
