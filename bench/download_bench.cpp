// The download's road for a 1 GiB body over loopback TLS: connect, GET, the response read piece
// by piece into a file opened as the download opens it, with the download's progress pacing, on a
// strand of a two-thread pool as in the program (and, for comparison, on one thread); beside curl
// fetching the same body from the same server in the same run, the runs interleaved. Prints the
// median of the runs of each with their spread (min and max), the ratios of the medians, and the
// process's peak memory before and after.
#include "bench/runs.h"
#include "net/https.h"
#include "platform/paths.h"
#include "tests/support/signing.h"
#include "tests/support/scratch.h"
#include "tests/support/test_pki.h"
#include "tests/support/tls_server.h"
#include "win32/file_win32.h"
#include "win32/files.h"

#include <sys/resource.h>

#include <boost/asio/spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

namespace fs = std::filesystem;
namespace http = boost::beast::http;

namespace {

constexpr std::uint64_t bodySize = std::uint64_t(1) << 30;

using FileBody = http::basic_file_body<win32::file_win32>;

double peakMiB(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

struct Fetched {
    bool ok = false;
    std::wstring path;
    std::uint64_t progressCalls = 0;
};

// One download as the installer makes it, on an executor of the caller's choice.
template <class Executor>
void spawnDownload(const Executor& executor, boost::asio::ssl::context& tls, const std::string& port,
                   Fetched& f)
{
    boost::asio::spawn(
        executor,
        [&, executor](boost::asio::yield_context yield) {
            http::request<http::string_body> request{http::verb::get, "/installer.exe", 11};
            request.set(http::field::host, "localhost");
            http::response_parser<FileBody> parser;
            parser.body_limit(std::numeric_limits<std::uint64_t>::max());
            f.path = newTempFilePath();
            HANDLE handle =
                CreateFileW(f.path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            boost::system::error_code ec;
            win32::file_win32 file;
            file.native_handle(handle);
            parser.get().body().reset(std::move(file), ec);
            const ProgressFunction progress = [&f](std::uint64_t, std::uint64_t) { ++f.progressCalls; };

            HttpsStream stream(boost::asio::any_io_executor(executor), tls);
            if (!ec && connectStream("localhost", port, stream, yield)) {
                boost::beast::get_lowest_layer(stream).expires_after(networkTimeLimit);
                http::async_write(stream, request, yield[ec]);
                f.ok = !ec && readResponse(stream, parser, progress, yield);
            }
            parser.get().body().file().close(ec);
        },
        boost::coroutines::attributes(64 * 1024));
}

// As in the program: on a strand of a pool of two threads.
Fetched downloadOnStrand(boost::asio::ssl::context& tls, const std::string& port)
{
    Fetched f;
    boost::asio::thread_pool pool(2);
    spawnDownload(boost::asio::make_strand(pool.get_executor()), tls, port, f);
    pool.join();
    return f;
}

// For comparison: the same road with all of its work on one thread.
Fetched downloadOnOneThread(boost::asio::ssl::context& tls, const std::string& port)
{
    Fetched f;
    boost::asio::io_context io(1);
    spawnDownload(io.get_executor(), tls, port, f);
    io.run();
    return f;
}

void print(const char* label, const Runs& runs, double mib)
{
    std::printf("%-34s median %7.3f s  %8.1f MiB/s   (min %.3f s, max %.3f s)\n", label, runs.median(),
                mib / runs.median(), runs.min(), runs.max());
}

void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

}  // namespace

int main()
{
    const testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    const testsupport::TestPki pki(dir);
    setenv("SSL_CERT_FILE", pki.caBundle.c_str(), 1);
    setenv("TMPDIR", dir.c_str(), 1);

    testsupport::TlsServer server({pki.server.certPem(), pki.server.keyPem()});
    server.setHandler([](const testsupport::RecordedRequest&) {
        testsupport::ScriptedResponse r;
        r.generatedSize = bodySize;
        return r;
    });

    boost::asio::ssl::context tls(boost::asio::ssl::context::tlsv12_client);
    tls.set_options(boost::asio::ssl::context::no_compression);
    loadRootCertificates(tls);

    const double rssBefore = peakMiB(RUSAGE_SELF);
    const int runs = 5;
    Runs ours, oneThread, theirs;
    std::uint64_t progressCalls = 0;
    const auto measure = [&](Runs& into, const std::function<Fetched()>& run) {
        Fetched f;
        into.time([&] { f = run(); });
        if (!f.ok || fs::file_size(f.path) != bodySize)
            fail("the download failed");
        progressCalls = f.progressCalls;
        fs::remove(f.path);
    };
    for (int i = 0; i < runs; ++i) {
        measure(ours, [&] { return downloadOnStrand(tls, server.portText()); });
        measure(oneThread, [&] { return downloadOnOneThread(tls, server.portText()); });

        const fs::path out = dir / "curl.out";
        theirs.time([&] {
            if (testsupport::runProgram({"curl", "-sS", "--tlsv1.2", "--tls-max", "1.2", "--cacert",
                                         pki.caBundle.string(), "-o", out.string(),
                                         "https://localhost:" + server.portText() + "/installer.exe"}) != 0)
                fail("curl failed");
        });
        if (fs::file_size(out) != bodySize)
            fail("curl fetched a short body");
        fs::remove(out);
    }
    const double rssAfter = peakMiB(RUSAGE_SELF);

    const double mib = static_cast<double>(bodySize) / (1 << 20);
    std::printf("body: %.0f MiB over loopback TLS 1.2, into a file, %d runs of each\n", mib, runs);
    print("download path (strand, 2 threads):", ours, mib);
    print("same road on one thread:", oneThread, mib);
    print("curl:", theirs, mib);
    std::printf("progress calls of one download: %llu\n", static_cast<unsigned long long>(progressCalls));
    std::printf("ratio to curl's speed (medians): download path %.2f, one thread %.2f\n",
                theirs.median() / ours.median(), theirs.median() / oneThread.median());
    std::printf("peak RSS of this process (the server included): %.1f MiB before, %.1f MiB after\n", rssBefore,
                rssAfter);
    std::printf("peak RSS of curl: %.1f MiB\n", peakMiB(RUSAGE_CHILDREN));
    return 0;
}
