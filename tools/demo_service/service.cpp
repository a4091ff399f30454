#include "tools/demo_service/service.h"

#include <unistd.h>

#include <boost/json.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "tests/support/tls_server.h"

namespace demo {

namespace json = boost::json;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;
using testsupport::TlsServer;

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

void record(const WorkFolder& work, const std::string& host, const RecordedRequest& request, unsigned status)
{
    json::object line{{"host", host},
                      {"method", request.method},
                      {"target", request.target},
                      {"status", status},
                      {"body", bodyValue(request.body)}};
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

std::string checkAnswer(std::uint16_t port)
{
    json::object answer{{"url", std::string("https://") + kDownloadHost + ":" + std::to_string(port) + kInstallerTarget},
                        {"args", "--demo"},
                        {"version", "1.2.3.4"},
                        {"device_id", "demo-device-0001"}};
    return json::serialize(answer);
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ScriptedResponse answer(unsigned status, std::string body = {}, const char* type = "application/json")
{
    ScriptedResponse r = testsupport::scripted(status, std::move(body));
    if (!r.body.empty())
        r.fields = {{"Content-Type", type}};
    return r;
}

// The installer in pieces, paced so that the download takes about the given time.
ScriptedResponse installer(const std::string& data, double seconds)
{
    ScriptedResponse r = answer(200, data, "application/octet-stream");
    r.pieceSize = kPiece;
    const std::size_t pieces = std::max<std::size_t>((data.size() + kPiece - 1) / kPiece, 1);
    r.pieceDelay = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000 / static_cast<double>(pieces)));
    return r;
}

ScriptedResponse handle(const ServiceOptions& options, const std::string& installerData, const std::string& host,
                        const RecordedRequest& request)
{
    const auto control = readControl(options.work);
    const bool download = host == kDownloadHost;
    ScriptedResponse response = answer(404, "not here", "text/plain");
    if (!download && request.method == "POST" && request.target == "/api/v1/install") {
        const std::string& mode = control.at("check");
        response = mode == "none" ? answer(204) : mode == "fail" ? answer(500) : answer(200, checkAnswer(options.port));
    } else if (!download && request.method == "POST" && request.target == "/api/v1/event") {
        recordEvents(options.work, request.body);
        response = answer(200);
    } else if (download && request.method == "GET" && request.target == kInstallerTarget &&
               control.at("download") == "ok") {
        double seconds = 4;
        try {
            seconds = std::stod(control.at("download_seconds"));
        } catch (const std::exception&) {
        }
        response = installer(installerData, seconds);
    }
    record(options.work, host, request, response.status);
    return response;
}

// Every host listens on the same port. Port 0 takes a free one of the first host; another program
// may hold it on one of the others, so a few fresh ports are tried.
std::vector<std::unique_ptr<TlsServer>> listenAll(ServiceOptions& options, const std::string& installerData)
{
    TlsServer::Options server{readFile(options.work.serverChain()), readFile(options.work.serverKey())};
    std::vector<std::string> hosts(std::begin(kUpdateHosts), std::end(kUpdateHosts));
    hosts.push_back(kDownloadHost);
    const bool anyPort = options.port == 0;
    for (int attempt = 1;; ++attempt) {
        std::vector<std::unique_ptr<TlsServer>> servers;
        server.port = options.port;
        try {
            for (const auto& host : hosts) {
                server.address = host;
                servers.push_back(std::make_unique<TlsServer>(server));
                server.port = servers.front()->port();
                servers.back()->setHandler([&options, &installerData, host](const RecordedRequest& request) {
                    return handle(options, installerData, host, request);
                });
            }
            options.port = server.port;
            return servers;
        } catch (const boost::system::system_error&) {
            if (!anyPort || attempt == 10)
                throw;
        }
    }
}

}  // namespace

void serve(ServiceOptions options, void (*ready)(const ServiceOptions&))
{
    const std::string installerData = readFile(options.work.installer());
    const auto servers = listenAll(options, installerData);
    ready(options);
    for (;;)
        pause();  // the servers run on threads of their own until the process ends
}

}  // namespace demo
