/*
 * Runs a loopback TLS server on a thread of its own. The constructor loads the certificate chain
 * and key, binds the acceptor and starts an io_context thread whose accept coroutine spawns one
 * coroutine per connection. Each connection does the handshake, reads one request through a
 * hand-fed parser, records it, and takes an answer from the queue or the handler. It then writes
 * the header and body itself and ends the connection the way the script asks. Test threads fill
 * the queue, set the handler and read the recorded requests and the connection count, so all of
 * these are reached only under the shared mutex.
 */
#include "tests/support/tls_server.h"

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <strings.h>
#include <thread>

namespace testsupport {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;
using Stream = asio::ssl::stream<tcp::socket>;

namespace {

// The most bytes taken from the pattern in one step, and the default piece size for generated
// bodies.
constexpr std::size_t generatedPiece = 65536;

// The generated body repeats every 251 bytes; any piece of it is a slice of this.
const std::string& generatedPattern()
{
    // Byte i of the pattern is i % 251, and the pattern is 251 + 65536 bytes long. A slice of up
    // to generatedPiece bytes can therefore start at any phase 0..250 and still stay inside it.
    static const std::string pattern = [] {
        std::string p(251 + generatedPiece, '\0');
        for (std::size_t i = 0; i < p.size(); ++i)
            p[i] = static_cast<char>(i % 251);
        return p;
    }();
    return pattern;
}

}  // namespace

std::string generatedBody(std::uint64_t offset, std::size_t size)
{
    std::string out;
    out.reserve(size);
    // Each slice starts at pattern index (offset + bytes so far) % 251, so the byte at absolute
    // position p is always p % 251. For example, offset 251 and size 3 give bytes 0, 1, 2. Size 0
    // gives an empty string.
    while (out.size() < size) {
        const std::size_t n = std::min(size - out.size(), generatedPiece);
        out.append(generatedPattern(), static_cast<std::size_t>((offset + out.size()) % 251), n);
    }
    return out;
}

struct TlsServer::State {
    Options options;
    asio::ssl::context ssl{asio::ssl::context::tls_server};
    // The acceptor below is built on *io, so io must be declared before it.
    std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>();
    tcp::acceptor acceptor{*io};
    std::thread thread;

    // Guards queue, handler, requests and connections, which the serving coroutines and the test's
    // thread both touch. It is mutable so the const accessors can lock it.
    mutable std::mutex mutex;
    std::deque<ScriptedResponse> queue;
    std::function<ScriptedResponse(const RecordedRequest&)> handler;
    std::vector<RecordedRequest> requests;
    std::size_t connections = 0;

    void acceptLoop(asio::yield_context yield);
    void serve(tcp::socket socket, asio::yield_context yield);
    ScriptedResponse answerFor(const RecordedRequest& request);
};

namespace {

// Keeps a connection open, silent, until the server stops.
void hold(asio::yield_context yield)
{
    // A timer set to the largest time point never fires, so the coroutine stays parked with its
    // connection open until the server stops.
    asio::steady_timer timer(yield.get_executor(), asio::steady_timer::time_point::max());
    boost::system::error_code ec;
    // yield[ec] puts an aborted wait into ec instead of throwing out of the coroutine.
    timer.async_wait(yield[ec]);
}

void pause(std::chrono::milliseconds delay, asio::yield_context yield)
{
    // A zero or negative delay skips the timer, so an unpaused response never yields here.
    if (delay.count() <= 0)
        return;
    asio::steady_timer timer(yield.get_executor(), delay);
    boost::system::error_code ec;
    timer.async_wait(yield[ec]);
}

bool hasField(const ScriptedResponse& response, const char* name)
{
    // Names compare case-insensitively, so a script's "content-length" also stops the automatic
    // Content-Length.
    return std::any_of(response.fields.begin(), response.fields.end(),
                       [&](const auto& field) { return strcasecmp(field.first.c_str(), name) == 0; });
}

// Feeds the parser by hand so the raw bytes are kept exactly as they came.
bool readRequest(Stream& stream, RecordedRequest& out, asio::yield_context yield)
{
    http::request_parser<http::string_body> parser;
    // With eager on, one put call can parse the header and go on into the body instead of stopping
    // after the header.
    parser.eager(true);
    // A larger body makes put fail, and the connection is dropped without an answer.
    parser.body_limit(64 * 1024 * 1024);
    boost::beast::flat_buffer buffer;
    boost::system::error_code ec;
    for (;;) {
        if (buffer.size() > 0) {
            // Only the bytes the parser consumed go into raw and leave the buffer, so raw holds
            // the request's bytes and nothing past its end.
            const auto used = parser.put(buffer.data(), ec);
            out.raw.append(static_cast<const char*>(buffer.data().data()), used);
            buffer.consume(used);
            if (parser.is_done())
                break;
            // need_more only means the buffer ended mid-element. Any other error is a malformed
            // request and drops the connection.
            if (ec && ec != http::error::need_more)
                return false;
            ec = {};
            // If the parser took something, it may take more of what is left, so put runs again.
            // If it took nothing, more bytes must be read first, or the loop would spin.
            if (used > 0)
                continue;
        }
        // A read error, including the client closing before the request is complete, returns false
        // and nothing is recorded.
        const auto n = stream.async_read_some(buffer.prepare(16384), yield[ec]);
        if (ec)
            return false;
        buffer.commit(n);
    }
    const auto& request = parser.get();
    out.method = std::string(request.method_string());
    out.target = std::string(request.target());
    for (const auto& field : request)
        out.fields.emplace_back(std::string(field.name_string()), std::string(field.value()));
    out.body = request.body();
    return true;
}

bool writeResponse(Stream& stream, const ScriptedResponse& response, asio::yield_context yield)
{
    boost::system::error_code ec;
    // A nonzero generatedSize wins; otherwise the size is the literal body's length.
    const std::uint64_t size = response.generatedSize ? response.generatedSize : response.body.size();
    // The status line and the script's fields are written by hand, in the script's order, with
    // Beast's reason text for the status.
    std::string header = "HTTP/1.1 " + std::to_string(response.status) + " " +
                         std::string(http::obsolete_reason(static_cast<http::status>(response.status))) + "\r\n";
    for (const auto& [name, value] : response.fields)
        header += name + ": " + value + "\r\n";
    // UntilClose adds no length field, so the client can only find the body's end when the
    // connection closes.
    if (response.length == ScriptedResponse::Length::Chunked)
        header += "Transfer-Encoding: chunked\r\n";
    else if (response.length == ScriptedResponse::Length::ContentLength && !hasField(response, "Content-Length") &&
             response.status != 204 && response.status != 304)
        header += "Content-Length: " + std::to_string(size) + "\r\n";
    header += "\r\n";

    pause(response.headerDelay, yield);
    asio::async_write(stream, asio::buffer(header), yield[ec]);
    if (ec)
        return false;

    // The piece is never zero. The script's pieceSize comes first, then 64 KiB for a generated
    // body, then the whole body at once. For example, generatedSize 200000 with pieceSize 0 goes
    // out as 65536, 65536, 65536 and 3392 bytes.
    const std::size_t piece = response.pieceSize ? response.pieceSize
                              : response.generatedSize ? generatedPiece
                                                       : std::max<std::size_t>(size, 1);
    const bool chunked = response.length == ScriptedResponse::Length::Chunked;
    for (std::uint64_t offset = 0; offset < size; offset += piece) {
        if (offset > 0)
            pause(response.pieceDelay, yield);
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, size - offset));
        // Generated pieces are sent straight from the pattern: a large body costs no memory.
        std::string copy;
        asio::const_buffer data;
        // A generated piece of at most 65536 bytes points straight into the pattern at offset %
        // 251. A larger scripted piece is built in copy, which lives until the end of this
        // iteration, after the write.
        if (response.generatedSize && n <= generatedPiece)
            data = asio::buffer(generatedPattern().data() + offset % 251, n);
        else if (response.generatedSize)
            data = asio::buffer(copy = generatedBody(offset, n));
        else
            data = asio::buffer(response.body.data() + offset, n);
        char sizeLine[32];
        // The chunk size is in hex; 65536 bytes gives "10000\r\n". The line is framed every time
        // but sent only when chunked.
        snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", n);
        const std::array<asio::const_buffer, 3> framed{asio::buffer(sizeLine, strlen(sizeLine)), data,
                                                       asio::buffer("\r\n", 2)};
        if (chunked)
            asio::async_write(stream, framed, yield[ec]);
        else
            asio::async_write(stream, data, yield[ec]);
        if (ec)
            return false;
    }
    if (response.length == ScriptedResponse::Length::Chunked) {
        // A zero-size chunk and an empty trailer end the chunked body.
        asio::async_write(stream, asio::buffer(std::string("0\r\n\r\n")), yield[ec]);
        if (ec)
            return false;
    }
    return true;
}

}  // namespace

ScriptedResponse TlsServer::State::answerFor(const RecordedRequest& request)
{
    // The request is recorded before anything else, so requests answered with 500 also show in
    // requests().
    std::unique_lock lock(mutex);
    requests.push_back(request);
    if (!queue.empty()) {
        ScriptedResponse response = std::move(queue.front());
        queue.pop_front();
        return response;
    }
    // The handler is copied and called with the lock released. A handler may then call enqueue or
    // requests without deadlock, and a setHandler meanwhile does not touch the running copy. A
    // throwing handler is turned into a 500 in serve.
    if (handler) {
        auto copy = handler;
        lock.unlock();
        return copy(request);
    }
    ScriptedResponse unscripted;
    unscripted.status = 500;
    return unscripted;
}

void TlsServer::State::acceptLoop(asio::yield_context yield)
{
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket(*io);
        // An accept error ends the loop, and no further connections are taken.
        acceptor.async_accept(socket, yield[ec]);
        if (ec)
            return;
        // Header and body go out in separate writes; waiting for acknowledgements would stall them.
        socket.set_option(tcp::no_delay(true), ec);
        {
            // Counted right at accept, so connections that never complete a handshake, or never
            // get one, count too.
            std::lock_guard lock(mutex);
            ++connections;
        }
        // Each connection gets its own coroutine on the same single-threaded io_context.
        // Connections are served interleaved, never in parallel, and the loop goes straight back
        // to accepting.
        asio::spawn(*io, [this, s = std::move(socket)](asio::yield_context y) mutable { serve(std::move(s), y); },
                    asio::detached);
    }
}

void TlsServer::State::serve(tcp::socket socket, asio::yield_context yield)
{
    // With handshake off, the accepted socket is never read or written.
    if (!options.handshake) {
        hold(yield);
        return;
    }
    Stream stream(std::move(socket), ssl);
    boost::system::error_code ec;
    // A failed handshake, for example a client rejecting the certificate, ends the connection with
    // nothing recorded.
    stream.async_handshake(asio::ssl::stream_base::server, yield[ec]);
    if (ec)
        return;
    RecordedRequest request;
    if (!readRequest(stream, request, yield))
        return;
    ScriptedResponse response;
    try {
        response = answerFor(request);
    } catch (const std::exception&) {
        response.status = 500;  // a failing script answers like a broken server
    }
    // The request has already been recorded, so tests still see it in requests().
    if (response.neverAnswer) {
        hold(yield);
        return;
    }
    if (!writeResponse(stream, response, yield))
        return;
    switch (response.end) {
    case ScriptedResponse::End::CloseNotify:
        // Sends the server's close notification and waits for the client's. Its error is ignored
        // because the connection ends either way.
        stream.async_shutdown(yield[ec]);
        break;
    case ScriptedResponse::End::CloseWithoutNotify: {
        // Half-close first and take in the client's notification unread, so the client
        // sees the end of the stream rather than a reset.
        auto& socket = stream.next_layer();
        socket.shutdown(tcp::socket::shutdown_send, ec);
        char discard[512];
        // Reads and discards until end of stream or any error.
        while (!ec)
            socket.async_read_some(asio::buffer(discard), yield[ec]);
        socket.close(ec);
        break;
    }
    case ScriptedResponse::End::ResetOnCloseNotify: {
        auto& socket = stream.next_layer();
        char notification[512];
        // Waits for the first bytes from the client, normally its close notification, before
        // resetting.
        socket.async_read_some(asio::buffer(notification), yield[ec]);
        // Linger on with a zero timeout makes close send a reset instead of an orderly FIN.
        socket.set_option(asio::socket_base::linger(true, 0), ec);
        socket.close(ec);
        break;
    }
    case ScriptedResponse::End::IgnoreCloseNotify:
        hold(yield);
        break;
    }
}

TlsServer::TlsServer(Options options) : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.options = std::move(options);
    // These overloads throw on a bad chain or key, so a broken Options fails in the constructor
    // before any thread starts.
    s.ssl.use_certificate_chain(asio::buffer(s.options.certChainPem));
    s.ssl.use_private_key(asio::buffer(s.options.keyPem), asio::ssl::context::pem);
    // Clients limited to TLS 1.2 or lower then fail the handshake.
    if (s.options.tls13Only)
        SSL_CTX_set_min_proto_version(s.ssl.native_handle(), TLS1_3_VERSION);

    const tcp::endpoint endpoint(asio::ip::make_address(s.options.address), s.options.port);
    s.acceptor.open(endpoint.protocol());
    // Lets a fixed port be bound again right after an earlier server released it.
    s.acceptor.set_option(tcp::acceptor::reuse_address(true));
    s.acceptor.bind(endpoint);
    s.acceptor.listen();
    // The accept coroutine is spawned before run starts, so run finds work and does not return at
    // once.
    asio::spawn(*s.io, [&s](asio::yield_context yield) { s.acceptLoop(yield); }, asio::detached);
    // The lambdas hold a reference to State, which lives in state_ until the destructor has joined
    // this thread.
    s.thread = std::thread([&s] { s.io->run(); });
}

TlsServer::~TlsServer()
{
    // stop makes run return even while coroutines sit parked in hold(). The join must come before
    // the state goes.
    state_->io->stop();
    state_->thread.join();
    // The state goes in member order: the acceptor, then the io_context with the pending
    // coroutines, unwound while the TLS context still lives.
}

// For port 0 this is the port the system chose at bind.
std::uint16_t TlsServer::port() const { return state_->acceptor.local_endpoint().port(); }

std::string TlsServer::portText() const { return std::to_string(port()); }

void TlsServer::enqueue(ScriptedResponse response)
{
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(response));
}

void TlsServer::setHandler(std::function<ScriptedResponse(const RecordedRequest&)> handler)
{
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

std::vector<RecordedRequest> TlsServer::requests() const
{
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::size_t TlsServer::connections() const
{
    std::lock_guard lock(state_->mutex);
    return state_->connections;
}

// Binds an ephemeral loopback port only to learn its number, then closes it. Connections to it are
// refused until something else binds it.
std::uint16_t TlsServer::closedPort()
{
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const auto port = acceptor.local_endpoint().port();
    acceptor.close();
    return port;
}

}  // namespace testsupport
