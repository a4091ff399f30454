// The helpers that the installer's coroutines call, run on the coroutines' own stack: the same
// spawn, the same 64 KiB below a guard page.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/value.h"
#include "install/coroutine.h"
#include "net/https.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/signature.h"
#include "tests/support/pe_fixture.h"
#include "tests/support/scratch.h"
#include "tests/support/signing.h"
#include "tests/support/test_pki.h"
#include "tests/support/tls_server.h"

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using namespace testsupport;

std::string fileText(const std::filesystem::path& path)
{
    const auto bytes = readBytes(path);
    return {bytes.begin(), bytes.end()};
}

// A helper that does not fit crashes here, at the guard page, instead of overwriting whatever
// lies below the stack.
TEST(Helpers, FitTheCoroutineStack)
{
    ScratchDir scratch;
    ScopedEnv user("XDG_CONFIG_HOME", (scratch / "user").string());
    ScopedEnv tmp("TMPDIR", scratch.path().string());
    std::filesystem::create_directories(scratch / "tls");
    std::filesystem::create_directories(scratch / "code");
    TestPki tls(scratch / "tls");
    CodeSigningPki code(scratch / "code");
    writeFile(scratch / "roots.pem", fileText(tls.caBundle) + fileText(code.rootBundle));
    ScopedEnv roots("SSL_CERT_FILE", (scratch / "roots.pem").string());

    writeBytes(scratch / "plain.exe", makePe({}));
    signPe(scratch / "plain.exe", scratch / "signed.exe", code.good);
    TlsServer server({tls.server.certPem(), tls.server.keyPem()});
    server.enqueue(scripted(200, R"({"url":"https://h/a.exe","args":"","version":"1.2","extra":[[[1.5e300]]]})"));

    asio::io_context io;
    asio::ssl::context client(asio::ssl::context::tlsv12_client);
    loadRootCertificates(client);
    bool done = false;
    spawnCoroutine(asio::make_strand(io), [&](asio::yield_context yield) {
        writeRegString(HKEY_CURRENT_USER, L"Software\\Tavrena Browser", L"v", L"text", false);
        EXPECT_EQ(readRegString(HKEY_CURRENT_USER, L"Software\\Tavrena Browser", L"v", false), L"text");
        EXPECT_FALSE(modulePath().empty());
        EXPECT_FALSE(newTempFilePath().empty());
        DWORD code = 1;
        EXPECT_TRUE(runProcess(L"true", L"", code));
        EXPECT_TRUE(verifyFileSignature((scratch / "signed.exe").wstring()));

        HttpsStream stream(io.get_executor(), client);
        ASSERT_TRUE(connectStream("127.0.0.1", server.portText(), stream, yield));
        http::request<http::string_body> request{http::verb::post, "/api/v1/install", 11};
        request.set(http::field::host, "127.0.0.1");
        boost::system::error_code ec;
        http::async_write(stream, request, yield[ec]);
        ASSERT_FALSE(ec);
        http::response_parser<http::string_body> parser;
        ASSERT_TRUE(readResponse(stream, parser, std::nullopt, yield));
        const sciter::value answer = sciter::value::from_string(engine::utf8ToUtf16(parser.get().body()));
        EXPECT_EQ(engine::utf16ToUtf8(answer.get_item("version").get_chars()), "1.2");
        done = true;
    });
    io.run();
    EXPECT_TRUE(done);
}

// Nothing in a coroutine may fail unseen: what escapes it leaves the executor's run().
TEST(CoroutineStack, EscapingExceptionLeavesRun)
{
    asio::io_context io;
    spawnCoroutine(asio::make_strand(io), [](asio::yield_context yield) {
        asio::post(yield);
        throw std::runtime_error("escaped");
    });
    EXPECT_THROW(io.run(), std::runtime_error);
}

// Deep enough to pass any 64 KiB stack; each frame's kilobyte is written and stays in use until
// the call below it returns, so no compiler can fold the frames into one.
[[gnu::noinline]] std::size_t dig(std::size_t depth)
{
    volatile char frame[1024];
    for (std::size_t i = 0; i < sizeof frame; ++i)
        frame[i] = static_cast<char>(depth);
    const std::size_t below = depth == 0 ? 0 : dig(depth - 1);
    asm volatile("" : : "r"(frame) : "memory");
    return below + static_cast<std::size_t>(frame[depth % sizeof frame]);
}

TEST(CoroutineStack, OverflowDiesAtTheGuardPage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            asio::io_context io;
            spawnCoroutine(asio::make_strand(io), [](asio::yield_context) { dig(kCoroutineStackSize / 256); });
            io.run();
        },
        "");
}

}  // namespace
