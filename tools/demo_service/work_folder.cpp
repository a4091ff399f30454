#include "tools/demo_service/work_folder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/registry.h"
#include "tests/support/pe_fixture.h"
#include "tests/support/signing.h"
#include "tests/support/test_pki.h"
#include "win32/utf.h"

namespace demo {

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

void makeDir(const fs::path& dir, fs::perms perms = fs::perms::owner_all | fs::perms::group_read |
                                                   fs::perms::group_exec | fs::perms::others_read |
                                                   fs::perms::others_exec)
{
    fs::create_directories(dir);
    fs::permissions(dir, perms);
}

void makeExecutable(const fs::path& file)
{
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

std::string quoted(const fs::path& p)
{
    std::string out = "'";
    for (char c : p.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A few MB, so that the download takes long enough for the bar to move.
constexpr std::size_t kInstallerCodeSize = 4 * 1024 * 1024;

}  // namespace

void prepare(const WorkFolder& work)
{
    for (const char* sub : {"pki", "site", "updater", "service", "screens", "user", "machine", "tmp"})
        makeDir(work.root / sub);
    makeDir(work.runtime(), fs::perms::owner_all);  // the runtime folder must be private

    // One root for the update service's TLS, one for code signing: the program trusts both.
    const TestCert root = issue(caSpec("Tavrena Demo Root"), nullptr);
    const TestCert server = issue(
        serverSpec("Tavrena Demo Service", "IP:127.0.0.1,IP:127.0.0.2,IP:127.0.0.3,IP:127.0.0.4,DNS:localhost"), &root);
    writeFile(work.serverChain(), server.certPem() + root.certPem());
    writeFile(work.serverKey(), server.keyPem());
    fs::create_directories(work.root / "pki" / "code");
    const CodeSigningPki signing(work.root / "pki" / "code");
    {
        std::string bundle = root.certPem();
        std::ifstream in(signing.rootBundle, std::ios::binary);
        bundle.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        writeFile(work.roots(), bundle);
    }

    // The installer double: a signed PE whose first line, run through /bin/sh, writes its
    // arguments to "<its path>.args" and exits with 0.
    PeShape shape;
    shape.codeSize = kInstallerCodeSize;
    shape.dosLine = recordingDosLine(0);
    const fs::path unsigned_ = work.root / "site" / "unsigned.exe";
    writeBytes(unsigned_, makePe(shape));
    signPe(unsigned_, work.installer(), signing.good);
    fs::remove(unsigned_);
    fs::remove(work.installer().string() + ".log");

    writeFile(work.updater(), "#!/bin/sh\n# The browser's updater double: records its arguments.\n"
                              "printf '%s\\n' \"$@\" >\"$0.args\"\n");
    makeExecutable(work.updater());

    writeFile(work.control(), "check=ok\ndownload=ok\n");

    // The machine's registry lives under XDG_CONFIG_DIRS; write it through the registry itself.
    setenv("XDG_CONFIG_DIRS", work.machineConfig().c_str(), 1);
    const auto updater = win32::toWide(work.updater().string());
    if (!updater || !writeRegString(HKEY_LOCAL_MACHINE, L"Software\\Tavrena Browser", L"updater_path", *updater, false))
        throw std::runtime_error("cannot write updater_path");

    writeFile(work.envFile(), "export XDG_CONFIG_HOME=" + quoted(work.userConfig()) +
                                  "\nexport XDG_CONFIG_DIRS=" + quoted(work.machineConfig()) +
                                  "\nexport TMPDIR=" + quoted(work.temp()) +
                                  "\nexport XDG_RUNTIME_DIR=" + quoted(work.runtime()) +
                                  "\nexport SSL_CERT_FILE=" + quoted(work.roots()) + "\n");
}

}  // namespace demo
