#include "net/https.h"
#include "platform/timebase.h"
#include "tests/support/scratch.h"
#include "tests/support/suite_setup.h"
#include "tests/support/test_pki.h"
#include "tests/support/tls_server.h"

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/context/fixedsize_stack.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using testsupport::ScriptedResponse;
using testsupport::TlsServer;

using Calls = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

struct Outcome {
    bool connected = false;
    bool ok = false;
    unsigned status = 0;
    bool complete = false;
    std::string body;
    Calls progress;
};

class Https : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        suite.run([] {
            dir = std::make_unique<testsupport::ScratchDir>();
            pki = std::make_unique<testsupport::TestPki>(dir->path());
        });
    }
    static void TearDownTestSuite()
    {
        pki.reset();
        dir.reset();
    }

    void SetUp() override
    {
        suite.check();
        if (HasFatalFailure())
            return;
        testsupport::ScopedEnv env("SSL_CERT_FILE", pki->caBundle.string());
        client.set_options(asio::ssl::context::no_compression);
        loadRootCertificates(client);
    }
    void TearDown() override { timebase::setScale(1.0); }

    static TlsServer::Options serving(const testsupport::TestCert& cert)
    {
        return {cert.certPem(), cert.keyPem()};
    }

    bool connects(const std::string& host, const std::string& port)
    {
        asio::io_context io;
        bool connected = false;
        asio::spawn(io, [&](asio::yield_context yield) {
            HttpsStream stream(io.get_executor(), client);
            connected = connectStream(host, port, stream, yield);
        }, boost::coroutines::attributes(65536));
        io.run();
        return connected;
    }

    // One GET the way the callers make it; scale applies from the write on.
    Outcome fetch(const TlsServer& server, bool withProgress = false, double scale = 1.0,
                  http::request<http::string_body> request = {http::verb::get, "/file", 11})
    {
        const std::string host = "127.0.0.1";
        asio::io_context io;
        Outcome out;
        asio::spawn(io, [&](asio::yield_context yield) {
            HttpsStream stream(io.get_executor(), client);
            out.connected = connectStream(host, server.portText(), stream, yield);
            if (!out.connected)
                return;
            timebase::setScale(scale);
            request.set(http::field::host, host);
            boost::beast::get_lowest_layer(stream).expires_after(timebase::scaled(networkTimeLimit));
            boost::system::error_code ec;
            http::async_write(stream, request, yield[ec]);
            if (ec)
                return;
            http::response_parser<http::string_body> parser;
            parser.body_limit(64 * 1024 * 1024);
            ProgressFunction progress;
            if (withProgress)
                progress = [&](std::uint64_t total, std::uint64_t done) { out.progress.emplace_back(total, done); };
            out.ok = readResponse(stream, parser, progress, yield);
            out.status = parser.get().result_int();
            out.complete = parser.is_done();
            out.body = parser.get().body();
        }, boost::coroutines::attributes(65536));
        io.run();
        return out;
    }

    static inline testsupport::SuiteSetUp suite;
    static inline std::unique_ptr<testsupport::ScratchDir> dir;
    static inline std::unique_ptr<testsupport::TestPki> pki;
    asio::ssl::context client{asio::ssl::context::tlsv12_client};
};

ScriptedResponse answer(unsigned status, std::string body = {})
{
    ScriptedResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

TEST_F(Https, ResponsesAndHowTheyEnd)
{
    using End = ScriptedResponse::End;
    using Length = ScriptedResponse::Length;
    struct Case {
        const char* name;
        ScriptedResponse response;
        bool ok;
        bool bodyRead;  // the parser is complete and holds the body
    };
    auto with = [](ScriptedResponse r, auto change) { change(r); return r; };
    const Case cases[] = {
        {"200 with body", answer(200, "hello"), true, true},
        {"201", answer(201, "made"), true, true},
        {"204", answer(204), true, true},
        {"200 empty", answer(200), true, true},
        {"200 chunked", with(answer(200, "chunked body"), [](auto& r) { r.length = Length::Chunked; r.pieceSize = 5; }), true, true},
        {"200 until close", with(answer(200, "to the end"), [](auto& r) { r.length = Length::UntilClose; }), true, true},
        {"200 closed without notify", with(answer(200, "abrupt"), [](auto& r) { r.end = End::CloseWithoutNotify; }), true, true},
        {"200 then reset", with(answer(200, "reset"), [](auto& r) { r.end = End::ResetOnCloseNotify; }), false, true},
        {"301", with(answer(301, "moved"), [](auto& r) { r.fields = {{"Location", "https://127.0.0.1/x"}}; }), false, false},
        {"404", answer(404, "missing"), false, false},
        {"500", answer(500, "broken"), false, false},
        {"199 is no success", answer(199), false, true},
        {"300 is no success", answer(300, "x"), false, false},
    };
    TlsServer server(serving(pki->server));
    for (const auto& c : cases)
        server.enqueue(c.response);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = fetch(server);
        ASSERT_TRUE(out.connected);
        EXPECT_EQ(out.ok, c.ok);
        EXPECT_EQ(out.status, c.response.status);
        EXPECT_EQ(out.complete, c.bodyRead);
        EXPECT_EQ(out.body, c.bodyRead ? c.response.body : "");
    }
}

TEST_F(Https, ServerRecordsTheRequestAsSent)
{
    TlsServer server(serving(pki->server));
    server.enqueue(answer(200));
    ASSERT_TRUE(fetch(server).ok);

    // A request in two writes (header, then body) within the scaled limits (600 ms: the answer
    // must come within them, even on a busy machine).
    http::request<http::string_body> post(http::verb::post, "/api/v1/install", 11);
    post.set(http::field::content_type, "application/json");
    post.body() = R"({"a": 1})";
    post.prepare_payload();
    server.enqueue(answer(200, "{}"));
    ASSERT_TRUE(fetch(server, false, 0.02, post).ok);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].raw, "GET /file HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/file");
    EXPECT_EQ(requests[1].raw, "POST /api/v1/install HTTP/1.1\r\nContent-Type: application/json\r\n"
                               "Content-Length: 8\r\nHost: 127.0.0.1\r\n\r\n{\"a\": 1}");
    const std::vector<std::pair<std::string, std::string>> fields{
        {"Content-Type", "application/json"}, {"Content-Length", "8"}, {"Host", "127.0.0.1"}};
    EXPECT_EQ(requests[1].fields, fields);
    EXPECT_EQ(requests[1].body, R"({"a": 1})");
}

TEST_F(Https, TimeLimits)
{
    struct Case {
        const char* name;
        ScriptedResponse response;
        std::string body;  // what arrived before the limit ran out
    };
    // Limits of 600 ms: what must arrive before them does so even on a busy machine, and what
    // comes after them comes five times later.
    constexpr double scale = 0.02;
    constexpr std::chrono::milliseconds tooLate{3000};
    auto late = [](auto change) { ScriptedResponse r = answer(200, "0123456789"); change(r); return r; };
    const Case cases[] = {
        // The write's deadline also covers the header.
        {"header after the limit", late([&](auto& r) { r.headerDelay = tooLate; }), ""},
        {"never answered", late([](auto& r) { r.neverAnswer = true; }), ""},
        {"body piece after the limit", late([&](auto& r) { r.pieceSize = 5; r.pieceDelay = tooLate; }), "01234"},
        {"close notify never answered", late([](auto& r) { r.end = ScriptedResponse::End::IgnoreCloseNotify; }),
         "0123456789"},
    };
    TlsServer server(serving(pki->server));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.response);
        const Outcome out = fetch(server, false, scale);
        timebase::setScale(1.0);
        ASSERT_TRUE(out.connected);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.body, c.body);
    }
}

TEST_F(Https, HandshakeThatNeverComesTimesOut)
{
    TlsServer::Options silent = serving(pki->server);
    silent.handshake = false;
    TlsServer server(silent);
    timebase::setScale(0.001);
    EXPECT_FALSE(connects("127.0.0.1", server.portText()));
    // The server's accept may trail the client's give-up on a loaded machine.
    for (int i = 0; i < 200 && server.connections() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server.connections(), 1u);
}

TEST_F(Https, ConnectsOnlyToVerifiedServers)
{
    struct Case {
        const char* name;
        const testsupport::TestCert& cert;
        std::string host;
        bool tls13Only;
        bool connects;
    };
    const Case cases[] = {
        {"IP address", pki->server, "127.0.0.1", false, true},
        {"host name", pki->server, "localhost", false, true},
        {"issued for another name", pki->otherName, "127.0.0.1", false, false},
        {"wrong host name", pki->server, "127.0.0.2", false, false},
        {"self-signed", pki->selfSigned, "127.0.0.1", false, false},
        {"untrusted root", pki->untrustedServer, "127.0.0.1", false, false},
        {"expired", pki->expired, "127.0.0.1", false, false},
        {"TLS 1.3 only", pki->server, "127.0.0.1", true, false},
        {"empty server name", pki->server, "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsServer::Options options = serving(c.cert);
        options.tls13Only = c.tls13Only;
        TlsServer server(options);
        EXPECT_EQ(connects(c.host, server.portText()), c.connects);
    }
    EXPECT_FALSE(connects("127.0.0.1", std::to_string(TlsServer::closedPort())));
}

TEST_F(Https, ProgressFollowsTheWholePercentage)
{
    TlsServer server(serving(pki->server));

    // In pieces: one call per read that moves the percentage.
    ScriptedResponse pieces = answer(200, std::string(1000, 'x'));
    pieces.pieceSize = 100;
    pieces.pieceDelay = std::chrono::milliseconds(20);
    server.enqueue(pieces);
    Outcome out = fetch(server, true);
    ASSERT_TRUE(out.ok);
    ASSERT_GE(out.progress.size(), 2u);
    std::uint64_t previous = 0;
    for (const auto& [total, done] : out.progress) {
        EXPECT_EQ(total, 1000u);
        EXPECT_GT(done, previous);
        EXPECT_EQ(done % 100, 0u);
        previous = done;
    }
    EXPECT_EQ(out.progress.back().second, 1000u);

    // At once: one call with the whole body.
    server.enqueue(answer(200, std::string(5000, 'y')));
    out = fetch(server, true);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.progress, (Calls{{5000, 5000}}));

    // Nothing to read: no call.
    server.enqueue(answer(204));
    server.enqueue(answer(200));
    for (int i = 0; i < 2; ++i) {
        out = fetch(server, true);
        ASSERT_TRUE(out.ok);
        EXPECT_TRUE(out.progress.empty());
    }

    // Chunked: the total is 1 and every read changes done x 100.
    ScriptedResponse chunked = answer(200, "abcdefghijklmnopqrstuvwxyz");
    chunked.length = ScriptedResponse::Length::Chunked;
    chunked.pieceSize = 13;
    chunked.pieceDelay = std::chrono::milliseconds(20);
    server.enqueue(chunked);
    out = fetch(server, true);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.body, chunked.body);
    ASSERT_FALSE(out.progress.empty());
    for (const auto& call : out.progress)
        EXPECT_EQ(call.first, 1u);
}

TEST_F(Https, GeneratedBodyArrivesWhole)
{
    TlsServer server(serving(pki->server));
    ScriptedResponse big;
    big.generatedSize = 3 * 1024 * 1024 + 17;
    server.enqueue(big);
    const Outcome out = fetch(server, true);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.body, testsupport::generatedBody(0, big.generatedSize));
    ASSERT_FALSE(out.progress.empty());
    EXPECT_EQ(out.progress.back(), std::make_pair(big.generatedSize, big.generatedSize));
}

TEST_F(Https, BodyBeyondTheParserLimitFails)
{
    TlsServer server(serving(pki->server));
    ScriptedResponse big;
    big.generatedSize = 65 * 1024 * 1024;
    server.enqueue(big);
    const Outcome out = fetch(server);
    ASSERT_TRUE(out.connected);
    EXPECT_FALSE(out.ok);
}

TEST(SleepFor, WaitsTheScaledSecondsOnTheGivenExecutor)
{
    timebase::setScale(0.001);
    asio::io_context io;
    boost::system::error_code ec = asio::error::operation_aborted;
    std::chrono::steady_clock::duration waited{};
    asio::spawn(io, std::allocator_arg, boost::context::fixedsize_stack(65536),
                [&](asio::yield_context yield) {
                    const auto start = std::chrono::steady_clock::now();
                    sleepFor(io.get_executor(), 20, ec, yield);
                    waited = std::chrono::steady_clock::now() - start;
                },
                asio::detached);
    io.run();
    timebase::setScale(1.0);
    EXPECT_FALSE(ec);
    EXPECT_GE(waited, std::chrono::milliseconds(20));
}

}  // namespace
