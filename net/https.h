#pragma once
// The HTTPS road shared by the check, the download and the usage events:
// connect, read a response, end the session. Callers build and write their requests.
#include "platform/timebase.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

using HttpsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
using ProgressFunction = std::optional<std::function<void(std::uint64_t total, std::uint64_t done)>>;

// The limit of each connect, handshake, write with its header, body read and shutdown.
inline constexpr std::chrono::seconds networkTimeLimit{30};

// Fills the context's trust store from the system store "ROOT".
// Throws std::runtime_error("cant open root system store" / "cant find any root cert").
void loadRootCertificates(boost::asio::ssl::context& context);

// Resolves, sets the server name and the peer and host-name checks, connects and shakes hands.
bool connectStream(const std::string& host, const std::string& port, HttpsStream& stream,
                   boost::asio::yield_context yield);

// Suspends the coroutine; the wait's error (a cancelled timer) goes to ec.
void sleepFor(const boost::asio::any_io_executor& executor, std::uint64_t seconds,
              boost::system::error_code& ec, boost::asio::yield_context yield);

// The whole percentage of done in total, as its low 8 bits, computed the way progress calls are paced.
std::uint8_t progressPercent(std::uint64_t total, std::uint64_t done);

// Runs under the deadline the caller set before its write.
template <class Body>
bool readHeader(HttpsStream& stream, boost::beast::http::response_parser<Body>& parser,
                boost::beast::flat_buffer& buffer, boost::system::error_code& ec,
                boost::asio::yield_context yield)
{
    boost::beast::http::async_read_header(stream, buffer, parser, yield[ec]);
    if (ec)
        return false;
    const unsigned status = parser.get().result_int();
    return status >= 200 && status <= 299;
}

template <class Body>
bool readResponse(HttpsStream& stream, boost::beast::http::response_parser<Body>& parser,
                  const ProgressFunction& progress, boost::asio::yield_context yield)
{
    namespace http = boost::beast::http;
    boost::beast::flat_buffer buffer;
    buffer.reserve(16384);
    boost::system::error_code ec;
    if (!readHeader(stream, parser, buffer, ec, yield))
        return false;

    const std::uint64_t total = parser.content_length() ? *parser.content_length() : 1;
    std::uint64_t done = 0;
    std::uint8_t last = 0;
    while (!parser.is_done() && !ec) {
        boost::beast::get_lowest_layer(stream).expires_after(timebase::scaled(networkTimeLimit));
        done += http::async_read_some(stream, buffer, parser, yield[ec]);
        const std::uint8_t percent = progressPercent(total, done);
        if (percent != last && progress) {
            (*progress)(total, done);
            last = percent;
        }
    }
    if (ec)
        return false;

    boost::beast::get_lowest_layer(stream).expires_after(timebase::scaled(networkTimeLimit));
    stream.async_shutdown(yield[ec]);
    // Servers often close without answering the close notification; the body is complete by then.
    return !ec || ec == boost::asio::error::eof || ec == boost::asio::ssl::error::stream_truncated;
}
