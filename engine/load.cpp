// Loading pages and resources: the host is asked first (SC_LOAD_DATA), then the engine's own
// loader, which reads "file://" addresses.
#include <fstream>
#include <iterator>

#include "engine/backend.h"
#include "engine/core.h"

namespace {

std::optional<std::vector<BYTE>> ownLoader(std::u16string_view uri)
{
    constexpr std::u16string_view scheme = u"file://";
    if (!uri.starts_with(scheme))
        return std::nullopt;
    std::ifstream in(engine::utf16ToUtf8(uri.substr(scheme.size())), std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<std::vector<BYTE>> load(HWINDOW hwnd, std::u16string_view uri, UINT dataType)
{
    auto w = engine::core::findWindow(hwnd);
    if (!w)
        return std::nullopt;
    engine::core::LoadRequest request{std::u16string(uri), std::nullopt};
    UINT answer = LOAD_OK;
    if (w->callback) {
        SCN_LOAD_DATA note{};
        note.code = SC_LOAD_DATA;
        note.hwnd = hwnd;
        note.uri = request.uri.c_str();
        note.dataType = dataType;
        w->loading.push_back(&request);
        answer = w->callback(&note, w->callbackParam);
        w->loading.pop_back();
        if (answer == LOAD_DISCARD)
            return std::nullopt;
        if (!request.data && note.outData)
            request.data.emplace(note.outData, note.outData + note.outDataSize);
    }
    if (!request.data && answer == LOAD_OK)
        request.data = ownLoader(uri);
    if (!request.data)
        return std::nullopt;
    if (w->callback) {
        SCN_DATA_LOADED note{};
        note.code = SC_DATA_LOADED;
        note.hwnd = hwnd;
        note.uri = request.uri.c_str();
        note.data = request.data->data();
        note.dataSize = static_cast<UINT>(request.data->size());
        note.dataType = dataType;
        note.status = 0;
        w->callback(&note, w->callbackParam);
    }
    return std::move(request.data);
}

}  // namespace

SBOOL SciterDataReady(HWINDOW hwnd, LPCWSTR16 uri, LPCBYTE data, UINT dataLength)
{
    auto w = engine::core::findWindow(hwnd);
    if (!w || !uri || (!data && dataLength > 0))
        return FALSE;
    for (auto it = w->loading.rbegin(); it != w->loading.rend(); ++it) {
        if ((*it)->uri == uri) {
            (*it)->data.emplace(data, data + dataLength);
            return TRUE;
        }
    }
    return FALSE;
}

SBOOL SciterLoadFile(HWINDOW hwnd, LPCWSTR16 filename)
{
    if (!filename)
        return FALSE;
    const std::u16string url(filename);
    auto page = load(hwnd, url, RT_DATA_HTML);
    if (!page)
        return FALSE;
    return engine::backend().loadPage(hwnd, url, *page) ? TRUE : FALSE;
}

std::optional<std::vector<BYTE>> engine::requestResource(HWINDOW hwnd, std::u16string_view uri)
{
    return load(hwnd, uri, RT_DATA_RAW);
}
