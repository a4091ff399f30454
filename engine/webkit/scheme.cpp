// The scheme "this": "this://engine/" holds the engine's own modules; every other address is
// asked of the window's host (SC_LOAD_DATA), as the engine's loader does.
#include <libsoup/soup.h>

#include <cstring>
#include <string_view>

#include "engine/backend.h"
#include "engine/webkit/views.h"

namespace {

constexpr std::string_view enginePrefix = "this://engine/";

// The engine modules that the page imports by bare name ("@env" and the others).
const char* engineModule(std::string_view name)
{
    if (name == "env.js")
        return "const env = globalThis[Symbol.for(\"engine.env\")];\n"
               "export const language = env.language;\n"
               "export const launch = env.launch;\n";
    if (name == "sys.js" || name == "sciter.js" || name == "debug.js")
        return "export {};\n";
    return nullptr;
}

const char* contentType(std::string_view path)
{
    static constexpr std::pair<std::string_view, const char*> types[] = {
        {".htm", "text/html"},   {".html", "text/html"},      {".js", "text/javascript"},
        {".mjs", "text/javascript"}, {".css", "text/css"},    {".json", "application/json"},
        {".map", "application/json"}, {".png", "image/png"},  {".gif", "image/gif"},
        {".jpg", "image/jpeg"},  {".svg", "image/svg+xml"},   {".webp", "image/webp"},
        {".woff2", "font/woff2"}, {".woff", "font/woff"},     {".ttf", "font/ttf"},
    };
    for (const auto& [ending, type] : types)
        if (path.ends_with(ending))
            return type;
    return "application/octet-stream";
}

void finish(WebKitURISchemeRequest* request, GBytes* bytes, std::string_view path)
{
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
    webkit_uri_scheme_response_set_content_type(response, contentType(path));
    // The engine's modules live on another host of the scheme than the pages.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void fail(WebKitURISchemeRequest* request)
{
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer)
{
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    // The query is no part of the item's name.
    const std::string address(uri.substr(0, uri.find('?')));

    if (address.starts_with(enginePrefix)) {
        const char* module = engineModule(std::string_view(address).substr(enginePrefix.size()));
        if (!module)
            return fail(request);
        return finish(request, g_bytes_new_static(module, std::strlen(module)), address);
    }

    engine::webkit::View* view = engine::webkit::viewOf(webkit_uri_scheme_request_get_web_view(request));
    if (!view)
        return fail(request);
    if (!view->pendingUrl.empty() && view->pendingUrl == address) {
        view->pendingUrl.clear();
        auto page = std::move(view->pendingPage);
        return finish(request, g_bytes_new(page.data(), page.size()), address);
    }
    char* unescaped = g_uri_unescape_string(address.c_str(), nullptr);
    const std::string name = unescaped ? unescaped : address;
    g_free(unescaped);
    auto data = engine::requestResource(view->hwnd, engine::utf8ToUtf16(name));
    if (!data)
        return fail(request);
    finish(request, g_bytes_new(data->data(), data->size()), address);
}

}  // namespace

void engine::webkit::registerScheme(WebKitWebContext* context)
{
    webkit_web_context_register_uri_scheme(context, "this", serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "this");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "this");
}
