#pragma once
// Windows windowing: window handles, the per-thread message queue, and the calls that post,
// send and show. Windows belong to the thread that made them; their procedure runs there.
#include <cstdint>
#include <functional>
#include <string>

#include "win32/types.h"

using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using LPCBYTE = const BYTE*;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
using LPMSG = MSG*;

using WNDPROC = LRESULT (*)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr WPARAM WA_ACTIVE = 1;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_USER = 0x0400;

constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(r) ((reinterpret_cast<std::uintptr_t>(r) >> 16) == 0)

// Queues the message for the window's thread and returns; FALSE for a window that is gone.
BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Runs the window procedure and returns its result. From another thread the call waits until
// the window's thread takes the message out of its queue (PeekMessageW) and has run it.
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// SW_HIDE hides, any other command shows; the procedure sees WM_SHOWWINDOW on a change.
// Returns whether the window was visible before.
BOOL ShowWindow(HWND hWnd, int nCmdShow);
// The first live window of the class (and of the title, when one is given) of this process.
HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);
// Icons compiled into the program (win32/resources.h), by numeric id (MAKEINTRESOURCEW).
HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
// Queues WM_QUIT, with the exit code as wParam, for the calling thread.
void PostQuitMessage(int nExitCode);
// Sends WM_DESTROY and then WM_NCDESTROY; the handle is gone afterwards. Only the owner thread may.
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
BOOL IsWindowVisible(HWND hWnd);
// Runs messages sent from other threads, then takes the first posted message of the calling
// thread's queue (for any window; the filters are not supported and must be 0).
BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
LRESULT DispatchMessageW(const MSG* lpMsg);

namespace win32 {

// Makes a top-level window of the class on the calling thread; the procedure gets its messages.
HWND createWindow(LPCWSTR className, WNDPROC proc, LPCWSTR title = nullptr);

// Called, from any thread, whenever something lands in the calling thread's queue, so that a
// loop sleeping elsewhere (a GLib main context) wakes up. One waker per thread; empty removes it.
void setQueueWaker(std::function<void()> waker);
// Top-level windows of other processes, as the windowing system shows them: find gives an id
// of the first window of a class (0: none); show asks that window's owner to show it, since only
// the owner can. FindWindowW and ShowWindow use them for windows this process does not own.
struct ForeignWindows {
    std::function<unsigned long(const std::wstring& className)> find;
    std::function<bool(unsigned long id)> show;
};
void setForeignWindows(ForeignWindows windowsOfOthers);

// Whether the calling thread's queue holds posted or sent messages.
bool hasQueuedMessages();
// Drops every posted message of the calling thread's queue (a loop being torn down).
void discardQueuedMessages();

}  // namespace win32
