#include "tools/demo_service/service.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace demo {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace json = boost::json;
using asio::ip::tcp;

namespace {

const char* const kUpdateHosts[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
const char* const kDownloadHost = "127.0.0.4";
constexpr const char* kInstallerTarget = "/tavrena-installer.exe";
constexpr std::size_t kPiece = 64 * 1024;

std::mutex logMutex;

std::map<std::string, std::string> readControl(const WorkFolder& work)
{
    std::map<std::string, std::string> control{{"check", "ok"}, {"download", "ok"}, {"download_seconds", "4"}};
    std::ifstream in(work.control());
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            control[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return control;
}

void appendLine(const std::filesystem::path& file, const std::string& line)
{
    std::lock_guard lock(logMutex);
    std::ofstream(file, std::ios::app) << line << '\n';
}

// The body as JSON when it is JSON, else as text.
json::value bodyValue(const std::string& body)
{
    boost::system::error_code ec;
    json::value parsed = json::parse(body, ec);
    return ec ? json::value(body) : parsed;
}

void record(const WorkFolder& work, const std::string& host, const http::request<http::string_body>& request,
            unsigned status)
{
    json::object line{{"host", host},
                      {"method", std::string(request.method_string())},
                      {"target", std::string(request.target())},
                      {"status", status},
                      {"body", bodyValue(request.body())}};
    appendLine(work.requestLog(), json::serialize(line));
}

void recordEvents(const WorkFolder& work, const std::string& body)
{
    const json::value parsed = bodyValue(body);
    const json::array* events = parsed.is_object() && parsed.as_object().contains("events")
                                    ? parsed.as_object().at("events").if_array()
                                    : nullptr;
    if (!events)
        return;
    for (const auto& event : *events)
        if (const auto* e = event.if_object(); e && e->contains("event") && e->at("event").is_string())
            appendLine(work.eventLog(), std::string(e->at("event").as_string()));
}

template <class Stream>
void writeSimple(Stream& stream, unsigned status, std::string body = {}, const char* type = "application/json")
{
    http::response<http::string_body> response{static_cast<http::status>(status), 11};
    if (!body.empty())
        response.set(http::field::content_type, type);
    response.body() = std::move(body);
    response.prepare_payload();
    boost::system::error_code ec;
    http::write(stream, response, ec);
}

// The installer in pieces, paced so that the download takes about the given time.
template <class Stream>
void writeInstaller(Stream& stream, const WorkFolder& work, double seconds)
{
    std::ifstream in(work.installer(), std::ios::binary);
    const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                               std::to_string(data.size()) + "\r\n\r\n";
    boost::system::error_code ec;
    asio::write(stream, asio::buffer(header), ec);
    const std::size_t pieces = (data.size() + kPiece - 1) / kPiece;
    const auto pause = std::chrono::duration<double>(seconds / static_cast<double>(std::max<std::size_t>(pieces, 1)));
    for (std::size_t offset = 0; !ec && offset < data.size(); offset += kPiece) {
        if (offset > 0)
            std::this_thread::sleep_for(pause);
        asio::write(stream, asio::buffer(data.data() + offset, std::min(kPiece, data.size() - offset)), ec);
    }
}

std::string checkAnswer(std::uint16_t port)
{
    json::object answer{{"url", std::string("https://") + kDownloadHost + ":" + std::to_string(port) + kInstallerTarget},
                        {"args", "--demo"},
                        {"version", "1.2.3.4"},
                        {"device_id", "demo-device-0001"}};
    return json::serialize(answer);
}

void handle(const ServiceOptions& options, asio::ssl::context& ssl, tcp::socket socket, std::string host)
{
    // A client that stops talking frees its thread after a while.
    const timeval limit{30, 0};
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    asio::ssl::stream<tcp::socket&> stream(socket, ssl);
    boost::system::error_code ec;
    stream.handshake(asio::ssl::stream_base::server, ec);
    if (ec)
        return;
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::read(stream, buffer, request, ec);
    if (ec)
        return;

    const auto control = readControl(options.work);
    const bool download = host == kDownloadHost;
    const std::string target(request.target());
    unsigned status = 404;
    if (!download && request.method() == http::verb::post && target == "/api/v1/install") {
        const std::string& mode = control.at("check");
        status = mode == "none" ? 204 : mode == "fail" ? 500 : 200;
        record(options.work, host, request, status);
        writeSimple(stream, status, status == 200 ? checkAnswer(options.port) : "");
    } else if (!download && request.method() == http::verb::post && target == "/api/v1/event") {
        status = 200;
        record(options.work, host, request, status);
        recordEvents(options.work, request.body());
        writeSimple(stream, status);
    } else if (download && request.method() == http::verb::get && target == kInstallerTarget &&
               control.at("download") == "ok") {
        status = 200;
        record(options.work, host, request, status);
        double seconds = 4;
        try {
            seconds = std::stod(control.at("download_seconds"));
        } catch (const std::exception&) {
        }
        writeInstaller(stream, options.work, seconds);
    } else {
        record(options.work, host, request, status);
        writeSimple(stream, status, "not here", "text/plain");
    }
    stream.shutdown(ec);
}

}  // namespace

void serve(const ServiceOptions& options, void (*ready)(const ServiceOptions&))
{
    asio::io_context io;
    asio::ssl::context ssl(asio::ssl::context::tls_server);
    ssl.use_certificate_chain_file(options.work.serverChain().string());
    ssl.use_private_key_file(options.work.serverKey().string(), asio::ssl::context::pem);

    std::vector<std::string> hosts(std::begin(kUpdateHosts), std::end(kUpdateHosts));
    hosts.push_back(kDownloadHost);
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    for (const auto& host : hosts) {
        const tcp::endpoint endpoint(asio::ip::make_address(host), options.port);
        auto acceptor = std::make_unique<tcp::acceptor>(io);
        acceptor->open(endpoint.protocol());
        acceptor->set_option(tcp::acceptor::reuse_address(true));
        acceptor->bind(endpoint);
        acceptor->listen();
        acceptors.push_back(std::move(acceptor));
    }
    ready(options);

    std::vector<std::thread> listeners;
    for (std::size_t i = 0; i < acceptors.size(); ++i)
        listeners.emplace_back([&, i] {
            for (;;) {
                boost::system::error_code ec;
                tcp::socket socket(io);
                acceptors[i]->accept(socket, ec);
                if (ec)
                    continue;
                std::thread(handle, std::cref(options), std::ref(ssl), std::move(socket), hosts[i]).detach();
            }
        });
    for (auto& t : listeners)
        t.join();
    std::terminate();  // the listeners never end
}

}  // namespace demo
