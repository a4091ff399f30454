// The pages' requests, on the UI thread: the window's script objects and their methods,
// Window.this, and the "@env" module.
#include <gio/gio.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <vector>

#include "engine/backend.h"
#include "engine/som.h"
#include "engine/webkit/views.h"
#include "engine/webkit/wire.h"

namespace json = boost::json;

namespace {

std::string answer(json::value result)
{
    json::object o;
    o["r"] = std::move(result);
    return json::serialize(o);
}

std::string failure(std::string_view text)
{
    json::object o;
    o["fail"] = text;
    return json::serialize(o);
}

std::string text(const json::object& request, std::string_view key)
{
    const json::value* v = request.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// The method names of Window.this.<name>; null when the window has no such object.
json::value describe(HWINDOW hwnd, const std::string& name)
{
    som_asset_t* object = engine::findScriptObject(hwnd, name);
    som_passport_t* passport = object ? object->asset_get_passport() : nullptr;
    if (!passport)
        return nullptr;
    json::array methods;
    for (std::size_t i = 0; i < passport->n_methods; ++i)
        if (passport->methods[i].func)
            methods.emplace_back(engine::atomName(passport->methods[i].name));
    return methods;
}

std::string call(HWINDOW hwnd, std::uint64_t pageId, const json::object& request)
{
    const std::string method = text(request, "method");
    som_asset_t* object = engine::findScriptObject(hwnd, text(request, "name"));
    if (!object || !engine::hasMethod(object, method))
        return failure(method + " is not a method");
    std::vector<sciter::value> args;
    if (const json::value* given = request.if_contains("args"); given && given->is_array())
        for (const auto& a : given->get_array())
            args.push_back(engine::webkit::fromWire(a, pageId));
    std::vector<VALUE> argv(args.begin(), args.end());  // views; args keep the references
    sciter::value result;
    if (!engine::callMethod(object, method, static_cast<UINT>(argv.size()), argv.data(), &result))
        return failure(method + " failed");
    return answer(engine::webkit::toWire(result, pageId));
}

// The language of the user's locale, without region or encoding ("de_AT.UTF-8" gives "de").
std::string language()
{
    const char* const* names = g_get_language_names();
    const std::string first = names && names[0] ? names[0] : "";
    if (first == "C" || first == "POSIX")
        return {};
    return first.substr(0, first.find_first_of("_.@"));
}

std::string env(const json::object& request)
{
    const std::string what = text(request, "what");
    if (what == "language")
        return answer(json::string(language()));
    if (what == "launch") {
        const std::string address = text(request, "address");
        const bool launched = !address.empty() && g_app_info_launch_default_for_uri(address.c_str(), nullptr, nullptr);
        return answer(launched);
    }
    return failure("Env has no " + what);
}

}  // namespace

std::string engine::webkit::answerPage(std::uint64_t pageId, std::string_view text)
{
    View* view = viewOfPage(pageId);
    if (!view)
        return failure("the window is gone");
    json::object request;
    try {
        json::value parsed = json::parse(text);
        if (!parsed.is_object())
            return failure("bad request");
        request = std::move(parsed.get_object());
    } catch (const std::exception&) {
        return failure("bad request");
    }
    const std::string op = ::text(request, "op");
    if (op == "object")
        return answer(describe(view->hwnd, ::text(request, "name")));
    if (op == "call")
        return call(view->hwnd, pageId, request);
    if (op == "window")
        return answer(windowRequest(*view, request));
    if (op == "env")
        return env(request);
    return failure("bad request");
}
