#pragma once
// A TLS server on loopback (127.0.0.1 unless told) that records each request and answers from a script.
// It runs on a thread of its own; one request per connection.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct RecordedRequest {
    std::string raw;  // as received: request line, header fields, body
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> fields;  // in their order on the wire
    std::string body;
};

struct ScriptedResponse {
    enum class Length { ContentLength, Chunked, UntilClose };
    enum class End {
        CloseNotify,        // shut TLS down properly
        CloseWithoutNotify, // close the TCP connection without a close notification
        ResetOnCloseNotify, // reset the TCP connection when the client's close notification comes
        IgnoreCloseNotify,  // neither answer the close notification nor close
    };

    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> fields;  // sent first, in this order
    std::string body;
    // Without a Content-Length field of its own, ContentLength adds one (not for 204 and 304).
    Length length = Length::ContentLength;
    // Nonzero: the body is this many bytes of generatedBody(), made on the fly instead of body.
    std::uint64_t generatedSize = 0;
    std::size_t pieceSize = 0;  // the body is written in pieces of this size (0: at once, 64 KiB when generated)
    std::chrono::milliseconds pieceDelay{0};  // before each piece but the first
    std::chrono::milliseconds headerDelay{0};
    bool neverAnswer = false;  // read the request, then keep the connection open and silent
    End end = End::CloseNotify;
};

// An answer with a status and, optionally, a body.
inline ScriptedResponse scripted(unsigned status, std::string body = {})
{
    ScriptedResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// The bytes of a generated body, from offset on.
std::string generatedBody(std::uint64_t offset, std::size_t size);

class TlsServer {
public:
    struct Options {
        std::string certChainPem;
        std::string keyPem;
        bool tls13Only = false;
        bool handshake = true;  // false: accept TCP connections and never speak
        std::string address = "127.0.0.1";
        std::uint16_t port = 0;  // 0: a free one
    };

    explicit TlsServer(Options options);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    std::uint16_t port() const;
    std::string portText() const;

    // Answers are taken from the queue first, then from the handler; without either: 500.
    void enqueue(ScriptedResponse response);
    void setHandler(std::function<ScriptedResponse(const RecordedRequest&)> handler);

    std::vector<RecordedRequest> requests() const;
    std::size_t connections() const;  // TCP connections accepted so far

    // A loopback port that refuses connections.
    static std::uint16_t closedPort();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace testsupport
