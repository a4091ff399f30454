// The update check: ask the update service which build to install.
#include <stdexcept>

#include <boost/beast/http.hpp>

#include "app/app_window.h"
#include "install/coroutine.h"
#include "net/endpoints.h"
#include "net/https.h"
#include "platform/text.h"

namespace sciter {

namespace http = boost::beast::http;

struct CheckCoroutine {
    AppWindow* window;
    value callback;

    void operator()(boost::asio::yield_context yield);
};

void AppWindow::startCheck(value callback)
{
    spawnCoroutine(strand, CheckCoroutine{this, std::move(callback)});
}

void CheckCoroutine::operator()(boost::asio::yield_context yield)
{
    AppWindow& w = *window;
    bool ok = false;
    boost::system::error_code waitError;
    for (int attempt = 1; attempt <= kCheckAttempts; ++attempt) {
        value answer;
        ok = w.checkUpdate(answer, yield);
        if (ok) {
            try {
                if (answer.is_undefined())
                    break;  // 204: nothing to install
                if (w.clientInfo.get_item("device_id").is_undefined())
                    w.clientInfo.set_item("device_id", answer.get_item("device_id"));
                const value url = answer.get_item("url");
                const value args = answer.get_item("args");
                const value version = answer.get_item("version");
                if (!url.is_string() || !args.is_string() || !version.is_string())
                    throw std::invalid_argument("wrong args");
                w.downloadUrl = parseUrl(toUtf8(engine::fromUtf16(url.get_chars())));
                w.installerArgs = engine::fromUtf16(args.get_chars());
                w.newVersion = engine::fromUtf16(version.get_chars());
                w.sendEvent("check");
                callback.call({value(true), value(w.newVersion)});
                return;
            } catch (const std::exception&) {
                ok = false;
            }
        }
        sleepFor(w.threadPool.get_executor(), kRetryStep.count() * attempt, waitError, yield);
    }
    if (!ok)
        w.sendEvent("check_failed");
    callback.call({value(false), value(std::wstring())});
}

bool AppWindow::checkUpdate(value& answer, boost::asio::yield_context yield)
{
    http::request<http::string_body> request;
    try {
        request.method(http::verb::post);
        request.version(11);
        request.set(http::field::content_type, "application/json");
        request.body() = toUtf8(engine::fromUtf16(clientInfo.to_string(CVT_SIMPLE)));
        request.prepare_payload();
    } catch (const std::exception&) {
        return false;
    }

    for (const UpdateEndpoint& endpoint : updateEndpoints()) {
        try {
            HttpsStream stream(boost::asio::any_io_executor(threadPool.get_executor()), sslContext);
            if (!connectStream(endpoint.host, endpoint.port, stream, yield))
                continue;
            request.target(endpoint.installPath);
            request.set(http::field::host, endpoint.host);
            boost::beast::get_lowest_layer(stream).expires_after(timebase::scaled(networkTimeLimit));
            boost::system::error_code ec;
            http::async_write(stream, request, yield[ec]);
            if (ec)
                continue;
            http::response_parser<http::string_body> parser;
            if (!readResponse(stream, parser, std::nullopt, yield))
                continue;
            switch (parser.get().result_int()) {
            case 200:
                answer = value::from_string(engine::utf8ToUtf16(parser.get().body()), CVT_JSON_LITERAL);
                return true;
            case 204:
                return true;
            default:
                throw std::runtime_error("wrong response");
            }
        } catch (const std::exception&) {
            // This host failed; the next one is asked.
        }
    }
    return false;
}

}  // namespace sciter
