// Native script objects as the page sees them: atoms, the lookup of Window.this.<class>, and
// calls through the passport's thunks.
#include <mutex>
#include <unordered_map>

#include "engine/core.h"
#include "engine/headless.h"

namespace {

std::mutex atomLock;
std::unordered_map<std::string, som_atom_t> atoms;
std::vector<std::string> atomNames;

const som_method_def_t* findMethod(som_asset_t* object, std::string_view name)
{
    if (!object)
        return nullptr;
    som_passport_t* passport = object->asset_get_passport();
    if (!passport || !passport->methods)
        return nullptr;
    const som_atom_t atom = SciterAtomValue(std::string(name).c_str());
    for (std::size_t i = 0; i < passport->n_methods; ++i)
        if (passport->methods[i].name == atom && passport->methods[i].func)
            return &passport->methods[i];
    return nullptr;
}

}  // namespace

som_atom_t SciterAtomValue(const char* name)
{
    if (!name)
        return 0;
    std::lock_guard guard(atomLock);
    auto [it, added] = atoms.try_emplace(name, atomNames.size() + 1);
    if (added)
        atomNames.emplace_back(name);
    return it->second;
}

std::string engine::atomName(som_atom_t atom)
{
    std::lock_guard guard(atomLock);
    return atom >= 1 && atom <= atomNames.size() ? atomNames[atom - 1] : std::string();
}

som_asset_t* engine::findScriptObject(HWINDOW hwnd, std::string_view className)
{
    auto w = engine::core::findWindow(hwnd);
    if (!w)
        return nullptr;
    const som_atom_t wanted = SciterAtomValue(std::string(className).c_str());
    const auto handlers = w->handlers;  // a handler may come or go while we ask
    for (auto& h : handlers) {
        if (!(h.subscription & HANDLE_SOM))
            continue;
        SOM_PARAMS passport{SOM_GET_PASSPORT, {}};
        if (!h.proc(h.tag, engine::core::rootElement(hwnd), HANDLE_SOM, &passport) || !passport.data.passport ||
            passport.data.passport->name != wanted)
            continue;
        SOM_PARAMS asset{SOM_GET_ASSET, {}};
        if (h.proc(h.tag, engine::core::rootElement(hwnd), HANDLE_SOM, &asset) && asset.data.asset)
            return asset.data.asset;
    }
    return nullptr;
}

bool engine::hasMethod(som_asset_t* object, std::string_view name) { return findMethod(object, name) != nullptr; }

bool engine::callMethod(som_asset_t* object, std::string_view name, UINT argc, const VALUE* argv, VALUE* result)
{
    ValueClear(result);
    const som_method_def_t* method = findMethod(object, name);
    if (!method)
        return false;
    // The thunk gets exactly its declared parameters.
    std::vector<VALUE> args(method->params);
    for (std::size_t i = 0; i < args.size(); ++i) {
        ValueInit(&args[i]);
        if (i < argc)
            args[i] = argv[i];  // a view: argv keeps the reference
    }
    return method->func(object, static_cast<UINT>(args.size()), args.data(), result) != FALSE;
}

sciter::value engine::callScript(HWINDOW hwnd, std::string_view className, std::string_view method,
                                 std::vector<sciter::value> args)
{
    sciter::value result;
    som_asset_t* object = findScriptObject(hwnd, className);
    if (!object)
        return result;
    std::vector<VALUE> argv(args.begin(), args.end());  // views; args keep the references
    callMethod(object, method, static_cast<UINT>(argv.size()), argv.data(), &result);
    return result;
}
