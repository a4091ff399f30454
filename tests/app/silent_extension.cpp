// A page extension as the real one is when the program's channel cannot be reached: the page
// gets its host call, and every call answers that the program does not answer.
#include <webkit2/webkit-web-extension.h>

namespace {

char* hostCall(const char*, gpointer) { return g_strdup(R"({"fail":"the program does not answer"})"); }

void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer)
{
    if (!webkit_frame_is_main_frame(frame))
        return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* function = jsc_value_new_function(context, "__engineHost", G_CALLBACK(hostCall), nullptr, nullptr,
                                                G_TYPE_STRING, 1, G_TYPE_STRING);
    jsc_context_set_value(context, "__engineHost", function);
    g_object_unref(function);
    g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*, const GVariant*)
{
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(windowObjectCleared),
                     nullptr);
}
