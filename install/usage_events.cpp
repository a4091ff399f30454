// Usage events: one fire-and-forget report per event, on a strand of its own.
#include <boost/asio/strand.hpp>
#include <boost/beast/http.hpp>

#include "app/app_window.h"
#include "install/coroutine.h"
#include "install/unix_time.h"
#include "net/endpoints.h"
#include "net/https.h"
#include "platform/text.h"

namespace sciter {

namespace http = boost::beast::http;

struct EventCoroutine {
    AppWindow* window;
    std::string name;
    std::u16string clientInfoText;

    void operator()(boost::asio::yield_context yield);
};

void AppWindow::sendEvent(std::string name)
{
    // The report's copy of the client information is taken here, on the window's strand,
    // where every change to it runs, so the two never overlap.
    EventCoroutine report{this, std::move(name), clientInfo.to_string(CVT_SIMPLE)};
    spawnCoroutine(boost::asio::make_strand(threadPool.get_executor()), std::move(report));
}

void EventCoroutine::operator()(boost::asio::yield_context yield)
{
    http::request<http::string_body> request;
    try {
        request.method(http::verb::post);
        request.version(11);
        request.set(http::field::content_type, "application/json");
        value body = value::from_string(clientInfoText, CVT_JSON_LITERAL);
        value event;
        event.set_item("event", value(engine::utf8ToUtf16(name)));
        event.set_item("ts", value::big_int(static_cast<INT64>(unixTimeNow())));
        value events;
        ValueNthElementValueSet(&events, 0, &event);
        body.set_item("events", events);
        request.body() = toUtf8(engine::fromUtf16(body.to_string(CVT_SIMPLE)));
        request.prepare_payload();
    } catch (const std::exception&) {
        return;
    }

    for (const UpdateEndpoint& endpoint : updateEndpoints()) {
        try {
            HttpsStream stream(boost::asio::any_io_executor(window->threadPool.get_executor()), window->sslContext);
            if (!connectStream(endpoint.host, endpoint.port, stream, yield))
                return;
            request.set(http::field::host, endpoint.host);
            request.target(endpoint.eventPath);
            boost::beast::get_lowest_layer(stream).expires_after(timebase::scaled(networkTimeLimit));
            boost::system::error_code ec;
            http::async_write(stream, request, yield[ec]);
            if (ec)
                return;
            boost::beast::flat_buffer buffer;
            http::response_parser<http::string_body> parser;
            if (readHeader(stream, parser, buffer, ec, yield))
                return;
        } catch (const std::exception&) {
            // This host failed; the next one is tried.
        }
    }
}

}  // namespace sciter
