#pragma once
// The program's side of an engine window: the event handler that answers the engine, the host
// that answers notifications (resource loads, engine destroyed) and the window that joins both.
#include <string_view>

#include "engine/api.h"
#include "engine/archive_holder.h"
#include "engine/som.h"

namespace sciter {

class event_handler_raw {
public:
    virtual ~event_handler_raw() = default;

    // The procedure given to the engine, with the handler as its tag.
    static SBOOL element_proc(LPVOID tag, HELEMENT he, UINT evtg, LPVOID prms)
    {
        return static_cast<event_handler_raw*>(tag)->handle_event(he, evtg, prms) ? TRUE : FALSE;
    }

    virtual bool handle_event(HELEMENT he, UINT evtg, LPVOID prms)
    {
        switch (evtg) {
        case HANDLE_INITIALIZATION:
            if (static_cast<INITIALIZATION_PARAMS*>(prms)->cmd == BEHAVIOR_DETACH)
                detached(he);
            else
                attached(he);
            return true;
        case HANDLE_SOM:
            return handle_som(he, *static_cast<SOM_PARAMS*>(prms));
        default:
            return false;
        }
    }

    virtual void attached(HELEMENT) {}
    virtual void detached(HELEMENT) {}
    virtual bool handle_som(HELEMENT, SOM_PARAMS&) { return false; }
};

class event_handler : public event_handler_raw, public om::asset<event_handler> {
public:
    // The engine gives back the handler's reference when it lets the handler go.
    void detached(HELEMENT) override { asset_release(); }

    // The asset is handed out without an added reference: its life is the handler's.
    bool handle_som(HELEMENT, SOM_PARAMS& params) override
    {
        if (params.cmd == SOM_GET_PASSPORT) {
            params.data.passport = asset_get_passport();
            return params.data.passport != nullptr;
        }
        if (params.cmd == SOM_GET_ASSET) {
            params.data.asset = static_cast<som_asset_t*>(this);
            return true;
        }
        return false;
    }
};

template <class BASE>
class host {
public:
    virtual ~host() = default;

    void setup_callback(HWINDOW hwnd) { SciterSetCallback(hwnd, callback, static_cast<host*>(this)); }

    bool load_file(LPCWSTR16 uri) { return SciterLoadFile(self()->get_hwnd(), uri) != 0; }

    // Routes the engine's notifications to the virtual operations below.
    static UINT callback(LPSCITER_CALLBACK_NOTIFICATION pnm, LPVOID param)
    {
        return static_cast<host*>(param)->handle_notification(pnm);
    }

    // "this://app/<name>" is served from the page archive; an item it lacks, or one of no
    // bytes, fails to load. Other addresses go to the engine's own loader.
    virtual UINT on_load_data(LPSCN_LOAD_DATA pnm)
    {
        static constexpr std::u16string_view prefix = u"this://app/";
        const std::u16string_view uri(pnm->uri);
        if (uri.substr(0, prefix.size()) != prefix)
            return LOAD_OK;
        const BYTE* data = nullptr;
        UINT length = 0;
        if (!archive::instance().get(uri.substr(prefix.size()), data, length))
            return LOAD_DISCARD;
        SciterDataReady(pnm->hwnd, pnm->uri, data, length);
        return LOAD_OK;
    }
    virtual UINT on_data_loaded(LPSCN_DATA_LOADED) { return 0; }
    virtual UINT on_attach_behavior(LPSCN_ATTACH_BEHAVIOR) { return 0; }

    // The window is gone: no handle any more, and the engine's reference goes back.
    virtual UINT on_engine_destroyed(HWINDOW)
    {
        BASE* base = self();
        base->_hwnd = nullptr;
        base->asset_release();  // may delete the object
        return 0;
    }

    virtual UINT on_posted_notification(LPSCN_POSTED_NOTIFICATION) { return 0; }
    virtual UINT on_graphics_critical_failure(HWINDOW) { return 0; }

protected:
    UINT handle_notification(LPSCITER_CALLBACK_NOTIFICATION pnm)
    {
        switch (pnm->code) {
        case SC_LOAD_DATA: return on_load_data(static_cast<LPSCN_LOAD_DATA>(pnm));
        case SC_DATA_LOADED: return on_data_loaded(static_cast<LPSCN_DATA_LOADED>(pnm));
        case SC_ATTACH_BEHAVIOR: return on_attach_behavior(static_cast<LPSCN_ATTACH_BEHAVIOR>(pnm));
        case SC_ENGINE_DESTROYED: return on_engine_destroyed(pnm->hwnd);
        case SC_POSTED_NOTIFICATION: return on_posted_notification(static_cast<LPSCN_POSTED_NOTIFICATION>(pnm));
        case SC_GRAPHICS_CRITICAL_FAILURE: return on_graphics_critical_failure(pnm->hwnd);
        default: return 0;
        }
    }

private:
    BASE* self() { return static_cast<BASE*>(this); }
};

class window : public event_handler, public host<window> {
public:
    // Makes the engine window (no rectangle when the frame is empty) with this object's message
    // delegate. The count is then 2: one reference for the handler, one for the engine's window.
    explicit window(UINT creationFlags, RECT frame = {});
    ~window() override;

    window(const window&) = delete;
    window& operator=(const window&) = delete;

    HWINDOW get_hwnd() const { return _hwnd; }
    bool is_bound() const { return _bound; }

    // Binds if not yet bound, then loads the page.
    bool load(LPCWSTR16 url);

    // Once: the host's callback and the event handler for every event group.
    void bind();

    // The window's message hook, called after the engine's own handling.
    virtual LRESULT on_message(HWINDOW hwnd, UINT msg, WPARAM wParam, LPARAM lParam, SBOOL& handled)
    {
        (void)hwnd, (void)msg, (void)wParam, (void)lParam, (void)handled;
        return 0;
    }

    static LRESULT msg_delegate(HWINDOW hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LPVOID pParam,
                                SBOOL* pHandled);

protected:
    HWINDOW _hwnd = nullptr;
    bool _bound = false;

    friend class host<window>;
};

}  // namespace sciter
