// The signature check of a 100 MB signed PE, beside `osslsigncode verify` on the same file.
// Prints the best of a few runs of each, with warm caches, and the ratio.
#include "platform/signature.h"
#include "tests/support/pe_fixture.h"
#include "tests/support/scratch.h"
#include "tests/support/signing.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

double bestSeconds(int runs, const std::function<bool()>& work)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!work()) {
            std::fprintf(stderr, "a run failed\n");
            std::exit(1);
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main()
{
    const testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();

    const testsupport::CodeSigningPki pki(dir);
    setenv("SSL_CERT_FILE", pki.rootBundle.c_str(), 1);
    testsupport::PeShape shape;
    shape.pe32plus = true;
    shape.codeSize = 100u << 20;
    testsupport::writeBytes(dir / "big-unsigned.exe", testsupport::makePe(shape));
    const fs::path file = dir / "big.exe";
    testsupport::signPe(dir / "big-unsigned.exe", file, pki.good);
    fs::remove(dir / "big-unsigned.exe");

    const int runs = 5;
    const double ours = bestSeconds(runs, [&] { return verifyFileSignature(file.wstring()); });
    const double theirs = bestSeconds(runs, [&] {
        return testsupport::runProgram({"osslsigncode", "verify", "-CAfile", pki.rootBundle.string(), "-in",
                                        file.string()}) == 0;
    });

    const double megabytes = static_cast<double>(fs::file_size(file)) / (1 << 20);
    std::printf("signed PE: %.1f MiB, best of %d runs\n", megabytes, runs);
    std::printf("verifyFileSignature:  %8.1f ms  %8.1f MiB/s\n", ours * 1e3, megabytes / ours);
    std::printf("osslsigncode verify:  %8.1f ms  %8.1f MiB/s\n", theirs * 1e3, megabytes / theirs);
    std::printf("ratio (osslsigncode / ours): %.2f\n", theirs / ours);
    return 0;
}
