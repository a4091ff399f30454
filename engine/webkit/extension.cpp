// Loaded by every web process. It gives the main frame's script a blocking call into the
// program (__engineHost: request text in, answer text out) over the program's socket, and
// hands the program's calls of page functions to the page (__engineDeliver). The program's
// initialization data is the socket's abstract name and the secret that proves this process
// to it.
//
// To the program: the secret once, then frames of 8 bytes page id, 4 bytes length, the request.
// Answers: 4 bytes length, the answer. Both in this machine's byte order.
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/webkit/channel_address.h"
#include "engine/webkit/fatal_log.h"

namespace {

std::string channelName;
std::string channelSecret;
int channel = -1;

constexpr char unreachable[] = R"({"fail":"the program does not answer"})";

bool writeAll(int fd, const void* data, std::size_t size)
{
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, void* data, std::size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int connectChannel()
{
    sockaddr_un address;
    const socklen_t length = engine::webkit::channelAddress(channelName, address);
    if (length == 0)
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        !writeAll(fd, channelSecret.data(), channelSecret.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The page waits here: its calls into the program are synchronous.
char* hostCall(const char* request, gpointer pageId)
{
    if (channel < 0)
        channel = connectChannel();
    if (channel < 0 || !request)
        return g_strdup(unreachable);
    const std::uint64_t page = reinterpret_cast<std::uintptr_t>(pageId);
    const std::uint32_t length = static_cast<std::uint32_t>(std::strlen(request));
    std::uint32_t answerLength = 0;
    if (writeAll(channel, &page, sizeof page) && writeAll(channel, &length, sizeof length) &&
        writeAll(channel, request, length) && readAll(channel, &answerLength, sizeof answerLength)) {
        auto* answer = static_cast<char*>(g_malloc(std::size_t(answerLength) + 1));
        if (readAll(channel, answer, answerLength)) {
            answer[answerLength] = '\0';
            return answer;  // JSC takes it over
        }
        g_free(answer);
    }
    ::close(channel);
    channel = -1;
    return g_strdup(unreachable);
}

void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer)
{
    if (!webkit_frame_is_main_frame(frame))
        return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    const std::uintptr_t pageId = webkit_web_page_get_id(page);
    JSCValue* function = jsc_value_new_function(context, "__engineHost", G_CALLBACK(hostCall),
                                                reinterpret_cast<gpointer>(pageId), nullptr, G_TYPE_STRING, 1,
                                                G_TYPE_STRING);
    jsc_context_set_value(context, "__engineHost", function);
    g_object_unref(function);
    // The context of the page's current document, for the program's calls of its functions.
    g_object_set_data_full(G_OBJECT(page), "engine-context", context, g_object_unref);
}

// "call" (function id, arguments as text) and "release" (function id) from the program.
gboolean messageReceived(WebKitWebPage* page, WebKitUserMessage* message, gpointer)
{
    const char* name = webkit_user_message_get_name(message);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    guint64 id = 0;
    const char* arguments = "[]";
    if (g_strcmp0(name, "call") == 0 && parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ts)")))
        g_variant_get(parameters, "(t&s)", &id, &arguments);
    else if (g_strcmp0(name, "release") == 0 && parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(t)")))
        g_variant_get(parameters, "(t)", &id);
    else
        return FALSE;

    auto* context = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), "engine-context"));
    if (!context)
        return TRUE;
    JSCValue* deliver = jsc_context_get_value(context, "__engineDeliver");
    if (jsc_value_is_function(deliver)) {
        JSCValue* result = jsc_value_function_call(deliver, G_TYPE_STRING, name, G_TYPE_DOUBLE, double(id),
                                                   G_TYPE_STRING, arguments, G_TYPE_NONE);
        g_clear_object(&result);
        jsc_context_clear_exception(context);
    }
    g_object_unref(deliver);
    return TRUE;
}

// The program tells of the page's end in its one line: a web process that ends on a fatal
// message (its display lost, an error) ends without a word of its own.
GLogWriterOutput writeLog(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data)
{
    if (engine::webkit::logEnd(level, fields, count) != engine::webkit::LogEnd::none)
        _exit(1);
    return g_log_writer_default(level, fields, count, data);
}

void pageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer)
{
    g_signal_connect(page, "user-message-received", G_CALLBACK(messageReceived), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data)
{
    g_log_set_writer_func(writeLog, nullptr, nullptr);  // once: the process loads this once
    auto* given = const_cast<GVariant*>(data);
    if (given && g_variant_is_of_type(given, G_VARIANT_TYPE("(ss)"))) {
        const char* name = nullptr;
        const char* secret = nullptr;
        g_variant_get(given, "(&s&s)", &name, &secret);
        channelName = name;
        channelSecret = secret;
    }
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(windowObjectCleared),
                     nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
}
