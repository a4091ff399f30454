#pragma once
// The engine's C API as the program calls it: start-up and loop, windows, resource loading,
// notifications, event handlers and options. Script objects are in engine/som.h.
#include "engine/value.h"
#include "win32/types.h"
#include "win32/windowing.h"

using HWINDOW = HWND;
using SBOOL = int;
struct hELEMENT;
using HELEMENT = hELEMENT*;
using som_atom_t = UINT64;
struct som_passport_t;
struct som_asset_t;

// SciterExec commands. Where this stand-in cannot show windows at all (no display, no web
// process) SciterCreateWindow and SCITER_APP_RUN throw std::runtime_error saying what failed.
enum SCITER_APP_CMD : UINT {
    SCITER_APP_STOP = 0,      // ends a running loop as the quit message would (p1: the loop's result)
    SCITER_APP_RUN = 1,       // runs the loop on this thread until the quit message; returns its wParam
    SCITER_APP_INIT = 2,      // the calling thread becomes the UI thread
    SCITER_APP_SHUTDOWN = 3,  // drops what is queued; windows still alive are left as they are
};
INT_PTR SciterExec(UINT appCmd, UINT_PTR p1, UINT_PTR p2);

// Window creation flags.
enum SCITER_CREATE_WINDOW_FLAGS : UINT {
    SW_CHILD = 0x1,
    SW_TITLEBAR = 0x2,
    SW_RESIZEABLE = 0x4,
    SW_TOOL = 0x8,
    SW_CONTROLS = 0x10,
    SW_GLASSY = 0x20,
    SW_ALPHA = 0x40,
    SW_MAIN = 0x80,  // its WM_DESTROY posts the quit message
    SW_POPUP = 0x100,
    SW_ENABLE_DEBUG = 0x200,
};

// The engine calls it for every message of the window after its own handling, with *handled
// cleared; a set flag makes the delegate's result the window procedure's result.
typedef LRESULT SciterWindowDelegate(HWINDOW hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LPVOID pParam,
                                     SBOOL* handled);

// Makes a frame window (class "H-SMILE-FRAME") on the calling thread, hidden. No frame: the
// engine picks position and size. Null when it cannot be made.
HWINDOW SciterCreateWindow(UINT creationFlags, const RECT* frame, SciterWindowDelegate* delegate,
                           LPVOID delegateParam, HWINDOW parent);

// Notifications to the host.
enum SC_NOTIFICATIONS : UINT {
    SC_LOAD_DATA = 1,
    SC_DATA_LOADED = 2,
    SC_ATTACH_BEHAVIOR = 4,
    SC_ENGINE_DESTROYED = 5,
    SC_POSTED_NOTIFICATION = 6,
    SC_GRAPHICS_CRITICAL_FAILURE = 7,
};

struct SCITER_CALLBACK_NOTIFICATION {
    UINT code;
    HWINDOW hwnd;
};
using LPSCITER_CALLBACK_NOTIFICATION = SCITER_CALLBACK_NOTIFICATION*;

typedef UINT SciterHostCallback(LPSCITER_CALLBACK_NOTIFICATION pns, LPVOID callbackParam);
using LPSciterHostCallback = SciterHostCallback*;

enum SciterResourceType : UINT {
    RT_DATA_HTML = 0,
    RT_DATA_IMAGE = 1,
    RT_DATA_STYLE = 2,
    RT_DATA_CURSOR = 3,
    RT_DATA_SCRIPT = 4,
    RT_DATA_RAW = 5,
    RT_DATA_FONT = 6,
    RT_DATA_SOUND = 7,
};

// What the host answers to SC_LOAD_DATA.
enum SC_LOAD_DATA_RETURN_CODES : UINT {
    LOAD_OK = 0,       // go on: data given (outData or SciterDataReady), else the engine's own loader
    LOAD_DISCARD = 1,  // the resource fails to load
    LOAD_DELAYED = 2,  // not supported here: counts as a failed load unless data was given
    LOAD_MYSELF = 3,   // the host gave the data with SciterDataReady
};

struct SCN_LOAD_DATA : SCITER_CALLBACK_NOTIFICATION {
    LPCWSTR16 uri;
    LPCBYTE outData;  // the host may point it at data that lives as long as the request
    UINT outDataSize;
    UINT dataType;
    LPVOID requestId;
    HELEMENT principal;
    HELEMENT initiator;
};
using LPSCN_LOAD_DATA = SCN_LOAD_DATA*;

struct SCN_DATA_LOADED : SCITER_CALLBACK_NOTIFICATION {
    LPCWSTR16 uri;
    LPCBYTE data;
    UINT dataSize;
    UINT dataType;
    UINT status;  // 0: loaded
};
using LPSCN_DATA_LOADED = SCN_DATA_LOADED*;

struct SCN_ATTACH_BEHAVIOR : SCITER_CALLBACK_NOTIFICATION {
    HELEMENT element;
    const char* behaviorName;
    LPVOID elementProc;
    LPVOID elementTag;
};
using LPSCN_ATTACH_BEHAVIOR = SCN_ATTACH_BEHAVIOR*;

struct SCN_ENGINE_DESTROYED : SCITER_CALLBACK_NOTIFICATION {};
using LPSCN_ENGINE_DESTROYED = SCN_ENGINE_DESTROYED*;

struct SCN_POSTED_NOTIFICATION : SCITER_CALLBACK_NOTIFICATION {
    UINT_PTR wparam;
    UINT_PTR lparam;
    UINT_PTR lreturn;
};
using LPSCN_POSTED_NOTIFICATION = SCN_POSTED_NOTIFICATION*;

struct SCN_GRAPHICS_CRITICAL_FAILURE : SCITER_CALLBACK_NOTIFICATION {};
using LPSCN_GRAPHICS_CRITICAL_FAILURE = SCN_GRAPHICS_CRITICAL_FAILURE*;

void SciterSetCallback(HWINDOW hwnd, LPSciterHostCallback cb, LPVOID cbParam);

// Hands the bytes of a requested resource to the engine (inside the host's SC_LOAD_DATA);
// the engine copies them.
SBOOL SciterDataReady(HWINDOW hwnd, LPCWSTR16 uri, LPCBYTE data, UINT dataLength);

// Loads the page at the address: non-zero when its bytes arrived (from the host or from the
// engine's own loader of "file://" addresses) and the page went to the window.
SBOOL SciterLoadFile(HWINDOW hwnd, LPCWSTR16 filename);

// Event handlers.
enum SCDOM_RESULT : INT {
    SCDOM_OK = 0,
    SCDOM_INVALID_HWND = 1,
    SCDOM_INVALID_HANDLE = 2,
    SCDOM_PASSIVE_HANDLE = 3,
    SCDOM_INVALID_PARAMETER = 4,
    SCDOM_OPERATION_FAILED = 5,
};

enum EVENT_GROUPS : UINT {
    HANDLE_INITIALIZATION = 0x0000,  // always delivered
    HANDLE_SOM = 0x8000,
    HANDLE_ALL = 0xFFFF,
};

enum INITIALIZATION_EVENTS : UINT {
    BEHAVIOR_DETACH = 0,
    BEHAVIOR_ATTACH = 1,
};

struct INITIALIZATION_PARAMS {
    UINT cmd;
};

enum SOM_EVENTS : UINT {
    SOM_GET_PASSPORT = 0,
    SOM_GET_ASSET = 1,
};

struct SOM_PARAMS {
    UINT cmd;
    union {
        som_passport_t* passport;
        som_asset_t* asset;
    } data;
};

typedef SBOOL ElementEventProc(LPVOID tag, HELEMENT he, UINT evtg, LPVOID prms);
using LPELEMENT_EVENT_PROC = ElementEventProc*;

// Attaches a window-level handler: it gets BEHAVIOR_ATTACH now and BEHAVIOR_DETACH when the
// window is destroyed. Attaching the same procedure and tag again changes nothing.
SCDOM_RESULT SciterWindowAttachEventHandler(HWINDOW hwndLayout, LPELEMENT_EVENT_PROC pep, LPVOID tag,
                                            UINT subscription);
// Removes it without BEHAVIOR_DETACH.
SCDOM_RESULT SciterWindowDetachEventHandler(HWINDOW hwndLayout, LPELEMENT_EVENT_PROC pep, LPVOID tag);

// Options.
enum SCITER_RT_OPTIONS : UINT {
    SCITER_SET_SCRIPT_RUNTIME_FEATURES = 8,
};

enum SCRIPT_RUNTIME_FEATURES : UINT {
    ALLOW_FILE_IO = 0x1,
    ALLOW_SOCKET_IO = 0x2,
    ALLOW_EVAL = 0x4,
    ALLOW_SYSINFO = 0x8,
};

// Per window; a null window sets the default for windows made afterwards. FALSE for an unknown
// option or window.
SBOOL SciterSetOption(HWINDOW hwnd, UINT option, UINT_PTR value);

// The same name gives the same atom for the whole run; never 0.
som_atom_t SciterAtomValue(const char* name);

namespace engine {

// The name of an atom; empty for one SciterAtomValue never gave.
std::string atomName(som_atom_t atom);

// The object behind the window went away before the window did (its constructor threw):
// the window is dropped without a further call into the object and without posting the quit message.
void abandonWindow(HWINDOW hwnd);

}  // namespace engine
