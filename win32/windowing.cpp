/*
 * Keeps the windows, message queues and foreign-window callbacks behind one mutex. Each window
 * belongs to the thread that created it. Posted messages go to the owner's queue, and its waker is
 * called after the lock is dropped. A send from another thread queues a SentMessage and waits on
 * sentDone until the owner's PeekMessageW runs it or DestroyWindow ends it. Window procedures and
 * callbacks always run without the lock, so they can call back into these functions.
 */
#include "win32/windowing.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Shared by the sender and the owner thread; done and result are written under the lock and the
// sender waits on sentDone for done.
struct SentMessage {
    MSG msg;
    LRESULT result = 0;
    bool done = false;
};

struct Queue {
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::function<void()> waker;
};

// destroying is set while WM_DESTROY and WM_NCDESTROY run, so FindWindowW skips the window and a
// second DestroyWindow fails.
struct Window {
    std::wstring className;
    std::wstring title;
    WNDPROC proc;
    std::thread::id owner;
    bool visible = false;
    bool destroying = false;
};

std::mutex lock;
std::condition_variable sentDone;
std::map<HWND, Window> windows;  // handles only grow, so this is creation order
std::map<std::thread::id, Queue> queues;
// Window handles and foreign handles share this counter, so the two never collide; the first
// handle is 0x10004.
std::uintptr_t lastHandle = 0x10000;
win32::ForeignWindows foreign;
std::map<HWND, unsigned long> foreignHandles;  // handles given out for other processes' windows

// The caller must hold the lock.
Window* findLocked(HWND hwnd)
{
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : &it->second;
}

// Queues for the owner thread and wakes its loop (outside the lock: the waker may take others).
void enqueue(std::unique_lock<std::mutex>& held, std::thread::id owner, const MSG& msg,
             std::shared_ptr<SentMessage> sent = nullptr)
{
    // Creates an empty queue for a thread that has none; entries of queues are never erased, so
    // references to them outlive an unlock.
    Queue& q = queues[owner];
    if (sent)
        q.sent.push_back(std::move(sent));
    else
        q.posted.push_back(msg);
    // Copied under the lock so that setQueueWaker on another thread cannot change it while it
    // runs.
    auto waker = q.waker;
    held.unlock();
    if (waker)
        waker();
}

}  // namespace

HWND win32::createWindow(LPCWSTR className, WNDPROC proc, LPCWSTR title)
{
    std::lock_guard guard(lock);
    lastHandle += 4;
    auto hwnd = reinterpret_cast<HWND>(lastHandle);
    // A null class or title is stored as empty text.
    windows[hwnd] = Window{className ? className : L"", title ? title : L"", proc, std::this_thread::get_id()};
    return hwnd;
}

void win32::setQueueWaker(std::function<void()> waker)
{
    std::lock_guard guard(lock);
    queues[std::this_thread::get_id()].waker = std::move(waker);
}

bool win32::hasQueuedMessages()
{
    std::lock_guard guard(lock);
    auto it = queues.find(std::this_thread::get_id());
    return it != queues.end() && (!it->second.posted.empty() || !it->second.sent.empty());
}

void win32::discardQueuedMessages()
{
    std::lock_guard guard(lock);
    // Sent messages stay queued; their senders keep waiting until a later PeekMessageW or
    // DestroyWindow.
    queues[std::this_thread::get_id()].posted.clear();
}

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    std::unique_lock held(lock);
    std::thread::id owner = std::this_thread::get_id();
    // With no window, the message goes to the caller's own queue, and DispatchMessageW later drops
    // it.
    if (hWnd) {
        Window* w = findLocked(hWnd);
        if (!w) {
            held.unlock();
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        owner = w->owner;
    }
    enqueue(held, owner, MSG{hWnd, Msg, wParam, lParam});
    return TRUE;
}

void PostQuitMessage(int nExitCode)
{
    std::unique_lock held(lock);
    enqueue(held, std::this_thread::get_id(), MSG{nullptr, WM_QUIT, static_cast<WPARAM>(nExitCode), 0});
}

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    std::unique_lock held(lock);
    Window* w = findLocked(hWnd);
    if (!w) {
        held.unlock();
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Sending to a window on the same thread calls its procedure directly, bypassing the queue.
    if (w->owner == std::this_thread::get_id()) {
        WNDPROC proc = w->proc;
        held.unlock();
        return proc(hWnd, Msg, wParam, lParam);
    }
    auto sent = std::make_shared<SentMessage>();
    sent->msg = MSG{hWnd, Msg, wParam, lParam};
    enqueue(held, w->owner, sent->msg, sent);
    // enqueue released the lock; it is taken again to wait, since done is only set under it.
    held.lock();
    sentDone.wait(held, [&] { return sent->done; });
    return sent->result;
}

BOOL PeekMessageW(LPMSG lpMsg, HWND, UINT, UINT, UINT wRemoveMsg)
{
    std::unique_lock held(lock);
    Queue& q = queues[std::this_thread::get_id()];
    // Sent messages run before any posted message is looked at, each one with the lock released; a
    // window gone in the meantime gives its sender 0.
    while (!q.sent.empty()) {
        auto sent = q.sent.front();
        q.sent.pop_front();
        Window* w = findLocked(sent->msg.hwnd);
        WNDPROC proc = w ? w->proc : nullptr;
        held.unlock();
        LRESULT result = proc ? proc(sent->msg.hwnd, sent->msg.message, sent->msg.wParam, sent->msg.lParam) : 0;
        held.lock();
        sent->result = result;
        sent->done = true;
        sentDone.notify_all();
    }
    // Returns FALSE when no posted message is waiting, even if sent messages were run.
    if (q.posted.empty())
        return FALSE;
    *lpMsg = q.posted.front();
    // Without PM_REMOVE the message stays at the front, so the next call returns it again.
    if (wRemoveMsg & PM_REMOVE)
        q.posted.pop_front();
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* lpMsg)
{
    std::unique_lock held(lock);
    // A message with no window (such as WM_QUIT) or for a destroyed window reaches no procedure.
    Window* w = lpMsg->hwnd ? findLocked(lpMsg->hwnd) : nullptr;
    if (!w)
        return 0;
    WNDPROC proc = w->proc;
    held.unlock();
    return proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

BOOL DestroyWindow(HWND hWnd)
{
    std::unique_lock held(lock);
    Window* w = findLocked(hWnd);
    if (!w || w->destroying) {
        held.unlock();
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (w->owner != std::this_thread::get_id()) {
        held.unlock();
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Set before the procedures run, so the handle still works for IsWindow and SendMessageW
    // during WM_DESTROY.
    w->destroying = true;
    WNDPROC proc = w->proc;
    held.unlock();
    proc(hWnd, WM_DESTROY, 0, 0);
    proc(hWnd, WM_NCDESTROY, 0, 0);
    held.lock();
    // The owner is the caller here, so its queue is the only one that can hold the window's
    // messages.
    Queue& q = queues[std::this_thread::get_id()];
    std::erase_if(q.posted, [&](const MSG& m) { return m.hwnd == hWnd; });
    // A sender waiting on the window gets 0, as for any window that goes away.
    std::erase_if(q.sent, [&](const std::shared_ptr<SentMessage>& s) {
        if (s->msg.hwnd != hWnd)
            return false;
        s->done = true;
        return true;
    });
    windows.erase(hWnd);
    // Wakes the senders whose done was set above.
    sentDone.notify_all();
    return TRUE;
}

BOOL IsWindow(HWND hWnd)
{
    std::lock_guard guard(lock);
    return findLocked(hWnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd)
{
    std::lock_guard guard(lock);
    Window* w = findLocked(hWnd);
    return w && w->visible ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow)
{
    std::unique_lock held(lock);
    // Foreign handles come only from FindWindowW; the show callback is copied and then called
    // without the lock.
    if (auto it = foreignHandles.find(hWnd); it != foreignHandles.end()) {
        // Only the owner can show its window: ask it, and say it was hidden.
        const auto show = foreign.show;
        const unsigned long id = it->second;
        held.unlock();
        if (show && nCmdShow != SW_HIDE)
            show(id);
        return FALSE;
    }
    Window* w = findLocked(hWnd);
    if (!w)
        return FALSE;
    // visible changes before WM_SHOWWINDOW is sent, so IsWindowVisible gives the new state inside
    // the procedure. Showing a hidden window with SW_SHOW sends WM_SHOWWINDOW TRUE and returns
    // FALSE; repeating it sends WM_ACTIVATE and returns TRUE.
    const bool was = w->visible;
    const bool now = nCmdShow != SW_HIDE;
    w->visible = now;
    held.unlock();
    if (was != now)
        SendMessageW(hWnd, WM_SHOWWINDOW, now ? TRUE : FALSE, 0);
    else if (now && (nCmdShow == SW_SHOWNORMAL || nCmdShow == SW_SHOW))
        SendMessageW(hWnd, WM_ACTIVATE, WA_ACTIVE, 0);  // showing a shown window brings it to the front
    return was ? TRUE : FALSE;
}

HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName)
{
    std::unique_lock held(lock);
    // Shown windows lie above hidden ones: this process's shown windows, then other processes'
    // windows, then this process's hidden ones.
    HWND hidden = nullptr;
    // Iterates in creation order: the first shown match wins at once, and the first hidden match
    // is only remembered.
    for (auto& [hwnd, w] : windows) {
        if (w.destroying)
            continue;
        if (lpClassName && w.className != lpClassName)
            continue;
        if (lpWindowName && w.title != lpWindowName)
            continue;
        if (w.visible)
            return hwnd;
        if (!hidden)
            hidden = hwnd;
    }
    // Other processes are searched only by class, with no title given; if the callback returns 0,
    // the search falls back to the hidden match.
    if (foreign.find && lpClassName && !lpWindowName) {
        const auto find = foreign.find;
        held.unlock();
        const unsigned long id = find(lpClassName);
        held.lock();
        if (id != 0) {
            // The same foreign id always maps to the same handle, so repeated searches return
            // equal handles.
            for (const auto& [handle, known] : foreignHandles)
                if (known == id)
                    return handle;
            lastHandle += 4;
            auto handle = reinterpret_cast<HWND>(lastHandle);
            foreignHandles[handle] = id;
            return handle;
        }
    }
    return hidden;
}

void win32::setForeignWindows(ForeignWindows windowsOfOthers)
{
    std::lock_guard guard(lock);
    // Replaces both callbacks; an empty find turns off the search of other processes.
    foreign = std::move(windowsOfOthers);
}
