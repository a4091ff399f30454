#include "engine/webkit/page_function.h"

#include <boost/json/serialize.hpp>

#include "engine/core.h"
#include "engine/webkit/views.h"
#include "engine/webkit/wire.h"

namespace {

void send(std::uint64_t pageId, WebKitUserMessage* message)
{
    engine::webkit::View* view = engine::webkit::viewOfPage(pageId);
    if (!view) {
        g_object_ref_sink(message);
        g_object_unref(message);
        return;
    }
    webkit_web_view_send_message_to_page(view->view, message, nullptr, nullptr, nullptr);
}

}  // namespace

// The last reference may go on any thread; the page hears of it on the UI thread.
engine::webkit::PageFunction::~PageFunction()
{
    const std::uint64_t pageId = pageId_;
    const std::uint64_t id = id_;
    auto release = [pageId, id] { send(pageId, webkit_user_message_new("release", g_variant_new("(t)", id))); };
    if (engine::core::onUiThread())
        release();
    else if (engine::core::uiThreadKnown())
        engine::core::postToUi(release);
}

bool engine::webkit::PageFunction::call(const VALUE*, UINT argc, const VALUE* argv, VALUE* result)
{
    if (result)
        ValueClear(result);
    if (!viewOfPage(pageId_))
        return false;
    boost::json::array args;
    for (UINT i = 0; i < argc; ++i)
        args.push_back(toWire(argv[i], pageId_));
    const std::string text = boost::json::serialize(args);
    send(pageId_, webkit_user_message_new("call", g_variant_new("(ts)", id_, text.c_str())));
    return true;
}
