// The script object "AppWindow": its passport, the thunks that convert the page's values, and
// the methods that answer at once or hand their work to the window's strand.
#include <future>
#include <mutex>
#include <stdexcept>

#include <boost/asio/post.hpp>

#include "app/app_window.h"
#include "win32/windowing.h"

namespace sciter {
namespace {

AppWindow* windowOf(som_asset_t* thing)
{
    return static_cast<AppWindow*>(static_cast<event_handler*>(static_cast<om::asset<event_handler>*>(thing)));
}

const VALUE* argument(UINT argc, const VALUE* argv, UINT n)
{
    static const VALUE undefined{T_UNDEFINED, 0, 0};
    return n < argc ? &argv[n] : &undefined;
}

bool toBool(const VALUE* v)
{
    INT n = 0;
    return ValueIntData(v, &n) == HV_OK && n != 0;
}

std::wstring toWideString(const VALUE* v)
{
    LPCWSTR16 chars = nullptr;
    UINT count = 0;
    if (ValueStringData(v, &chars, &count) == HV_OK)
        return engine::fromUtf16({chars, count});
    if (v->t == T_UNDEFINED)
        return {};
    value copy;
    ValueCopy(&copy, v);
    ValueToString(&copy, CVT_SIMPLE);
    if (ValueStringData(&copy, &chars, &count) != HV_OK)
        return {};
    return engine::fromUtf16({chars, count});
}

value toValue(const VALUE* v)
{
    value copy;
    ValueCopy(&copy, v);
    return copy;
}

void store(VALUE* result, bool b)
{
    ValueInit(result);
    ValueIntDataSet(result, b ? 1 : 0, T_BOOL, 0);
}

void store(VALUE* result, const value& v)
{
    ValueInit(result);
    ValueCopy(result, &v);
}

// Steps shared by every thunk: run the body, turn an exception into an error result, report success.
template <class Body>
SBOOL guarded(VALUE* result, Body&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        ValueInit(result);
        const std::u16string text = engine::utf8ToUtf16(e.what());
        if (!text.empty())
            ValueStringDataSet(result, text.data(), static_cast<UINT>(text.size()), UT_STRING_ERROR);
    }
    return TRUE;
}

// One thunk for each native member, by its kind of arguments and result.
template <bool (AppWindow::*Member)()>
SBOOL boolGetter(som_asset_t* thing, UINT, const VALUE*, VALUE* result)
{
    return guarded(result, [&] { store(result, (windowOf(thing)->*Member)()); });
}

template <void (AppWindow::*Member)(bool)>
SBOOL boolSetter(som_asset_t* thing, UINT argc, const VALUE* argv, VALUE* result)
{
    return guarded(result, [&] {
        (windowOf(thing)->*Member)(toBool(argument(argc, argv, 0)));
        ValueInit(result);
    });
}

template <void (AppWindow::*Member)(value)>
SBOOL callbackTaker(som_asset_t* thing, UINT argc, const VALUE* argv, VALUE* result)
{
    return guarded(result, [&] {
        (windowOf(thing)->*Member)(toValue(argument(argc, argv, 0)));
        ValueInit(result);
    });
}

SBOOL setSearchThunk(som_asset_t* thing, UINT argc, const VALUE* argv, VALUE* result)
{
    return guarded(result, [&] {
        windowOf(thing)->setSearch(toWideString(argument(argc, argv, 0)));
        ValueInit(result);
    });
}

SBOOL getSearchEnginesThunk(som_asset_t* thing, UINT, const VALUE*, VALUE* result)
{
    return guarded(result, [&] { store(result, windowOf(thing)->getSearchEngines()); });
}

SBOOL startDownloadThunk(som_asset_t* thing, UINT argc, const VALUE* argv, VALUE* result)
{
    return guarded(result, [&] {
        value done = toValue(argument(argc, argv, 1));
        value progress = toValue(argument(argc, argv, 0));
        windowOf(thing)->startDownload(std::move(progress), std::move(done));
        ValueInit(result);
    });
}

SBOOL quitThunk(som_asset_t* thing, UINT, const VALUE*, VALUE* result)
{
    return guarded(result, [&] {
        windowOf(thing)->quit();
        ValueInit(result);
    });
}

struct MethodEntry {
    const char* name;
    std::size_t params;
    som_method_t* thunk;
};

constexpr MethodEntry kMethods[] = {
    {"isUpdate", 0, boolGetter<&AppWindow::isUpdate>},
    {"setAutorun", 1, boolSetter<&AppWindow::setAutorun>},
    {"setAutoUpdate", 1, boolSetter<&AppWindow::setAutoUpdate>},
    {"setSearch", 1, setSearchThunk},
    {"setRunAfterInstall", 1, boolSetter<&AppWindow::setRunAfterInstall>},
    {"getAutorun", 0, boolGetter<&AppWindow::getAutorun>},
    {"getAutoUpdate", 0, boolGetter<&AppWindow::getAutoUpdate>},
    {"getSearchEngines", 0, getSearchEnginesThunk},
    {"getRunAfterInstall", 0, boolGetter<&AppWindow::getRunAfterInstall>},
    {"startCheck", 1, callbackTaker<&AppWindow::startCheck>},
    {"startDownload", 2, startDownloadThunk},
    {"startInstall", 1, callbackTaker<&AppWindow::startInstall>},
    {"quit", 0, quitThunk},
};
constexpr std::size_t kMethodCount = std::size(kMethods);

som_passport_t passport{};

}  // namespace

som_passport_t* AppWindow::asset_get_passport()
{
    static som_method_def_t methods[kMethodCount];
    static std::once_flag built;
    passport.name = SciterAtomValue("AppWindow");
    std::call_once(built, [] {
        for (std::size_t i = 0; i < kMethodCount; ++i)
            methods[i] = {nullptr, SciterAtomValue(kMethods[i].name), kMethods[i].params, kMethods[i].thunk};
    });
    passport.methods = methods;
    passport.n_methods = kMethodCount;
    return &passport;
}

bool AppWindow::isUpdate() { return false; }

bool AppWindow::getAutorun() { return true; }

bool AppWindow::getRunAfterInstall() { return true; }

value AppWindow::getSearchEngines()
{
    static const wchar_t* const names[] = {L"Tavrena", L"Bing", L"Yahoo", L"Google", L"DuckDuckGo", L"Yandex"};
    value engines;
    for (INT i = 0; i < static_cast<INT>(std::size(names)); ++i) {
        const std::u16string text = engine::toUtf16(names[i]);
        value name;
        ValueStringDataSet(&name, text.data(), static_cast<UINT>(text.size()), 0);
        ValueNthElementValueSet(&engines, i, &name);
    }
    return engines;
}

bool AppWindow::getAutoUpdate()
{
    std::promise<bool> promise;
    std::future<bool> answer = promise.get_future();
    boost::asio::post(strand, [this, promise = std::move(promise)]() mutable {
        INT n = 0;
        const value stored = clientInfo.get_item("auto_update");
        promise.set_value(ValueIntData(&stored, &n) == HV_OK ? n != 0 : true);
    });
    return answer.get();
}

void AppWindow::setAutoUpdate(bool enabled)
{
    boost::asio::post(strand, [this, enabled] { clientInfo.set_item("auto_update", value(enabled)); });
}

void AppWindow::setAutorun(bool enabled)
{
    boost::asio::post(strand, [this, enabled] {
        clientInfo.set_item("is_auto_run", value(enabled));
        autorun = enabled;
    });
}

void AppWindow::setRunAfterInstall(bool enabled)
{
    boost::asio::post(strand, [this, enabled] { runAfterInstall = enabled; });
}

void AppWindow::setSearch(std::wstring name)
{
    boost::asio::post(strand, [this, name = std::move(name)] { clientInfo.set_item("search", value(name)); });
}

void AppWindow::quit()
{
    // The frame window posts the quit message when it takes WM_DESTROY; the window itself stays.
    boost::asio::post(strand, [this] { PostMessageW(get_hwnd(), WM_DESTROY, 0, 0); });
}

}  // namespace sciter
