// The signature check of a 100 MB signed PE against its floor, SHA-256 of the same file in this
// process (read in large blocks, and mapped), and beside `osslsigncode verify` as a whole process.
// Warm caches; prints the median of the runs of each with their spread, and the ratios of the medians.
#include "bench/runs.h"
#include "platform/signature.h"
#include "tests/support/pe_fixture.h"
#include "tests/support/scratch.h"
#include "tests/support/signing.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

using DigestCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

void finish(EVP_MD_CTX* ctx)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    if (EVP_DigestFinal_ex(ctx, digest, nullptr) != 1)
        fail("sha-256 failed");
}

// SHA-256 of the whole file, read in blocks of 1 MiB.
void sha256Read(const fs::path& file)
{
    DigestCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        fail("sha-256 could not start");
    std::vector<unsigned char> buffer(1 << 20);
    ssize_t got = 0;
    while ((got = read(fd, buffer.data(), buffer.size())) > 0)
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(got));
    close(fd);
    if (got < 0)
        fail("read failed");
    finish(ctx.get());
}

// SHA-256 of the whole file, mapped.
void sha256Mapped(const fs::path& file)
{
    DigestCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const std::size_t size = fs::file_size(file);
    void* map = fd < 0 ? MAP_FAILED : mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        fail("sha-256 could not start");
    madvise(map, size, MADV_SEQUENTIAL);
    EVP_DigestUpdate(ctx.get(), map, size);
    munmap(map, size);
    close(fd);
    finish(ctx.get());
}

void print(const char* label, const Runs& runs, double mib)
{
    std::printf("%-26s median %7.1f ms  %7.1f MiB/s   (min %.1f ms, max %.1f ms)\n", label, runs.median() * 1e3,
                mib / runs.median(), runs.min() * 1e3, runs.max() * 1e3);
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

    // Interleaved, so that a slow spell of the machine falls on every contender alike.
    const int runs = 11;
    Runs ours, hashRead, hashMapped, theirs;
    sha256Read(file);  // warms the page cache
    for (int i = 0; i < runs; ++i) {
        ours.time([&] {
            if (!verifyFileSignature(file.wstring()))
                fail("the signature check failed");
        });
        hashRead.time([&] { sha256Read(file); });
        hashMapped.time([&] { sha256Mapped(file); });
        if (i % 2 == 0)
            theirs.time([&] {
                if (testsupport::runProgram({"osslsigncode", "verify", "-CAfile", pki.rootBundle.string(), "-in",
                                             file.string()}) != 0)
                    fail("osslsigncode verify failed");
            });
    }

    const double mib = static_cast<double>(fs::file_size(file)) / (1 << 20);
    const double floor = std::min(hashRead.median(), hashMapped.median());
    std::printf("signed PE: %.1f MiB; %d runs of each (osslsigncode %zu)\n", mib, runs, theirs.seconds.size());
    print("verifyFileSignature:", ours, mib);
    print("SHA-256, 1 MiB reads:", hashRead, mib);
    print("SHA-256, mapped:", hashMapped, mib);
    print("osslsigncode verify:", theirs, mib);
    std::printf("ratio to the floor (ours / faster SHA-256): %.2f\n", ours.median() / floor);
    std::printf("ratio to osslsigncode (theirs / ours, a whole process against a call): %.2f\n",
                theirs.median() / ours.median());
    return 0;
}
