// The UI thread's loop: GLib's main context, with the thread's window messages and the work
// queued for it by other threads as one more event source.
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "engine/backend.h"
#include "engine/core.h"
#include "engine/headless.h"

namespace {

std::mutex lock;
std::thread::id uiThread;
bool initialised = false;
std::deque<std::function<void()>> uiWork;
GSource* source = nullptr;

// Set by WM_QUIT; a running loop then returns its code.
bool quitPending = false;
INT_PTR quitCode = 0;

// Set by a backend that can no longer show the windows; a running loop then throws it.
std::optional<std::string> failure;

bool workPending()
{
    std::lock_guard guard(lock);
    return !uiWork.empty();
}

// Runs what is queued now; work queued meanwhile waits for the next round.
void runQueuedWork()
{
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard guard(lock);
        batch.swap(uiWork);
    }
    for (auto& work : batch)
        work();
}

void dispatchMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quitPending = true;
            quitCode = static_cast<INT_PTR>(msg.wParam);
            break;
        }
        DispatchMessageW(&msg);
    }
}

gboolean prepare(GSource*, gint* timeout)
{
    *timeout = -1;
    return win32::hasQueuedMessages() || workPending();
}

gboolean check(GSource*) { return win32::hasQueuedMessages() || workPending(); }

gboolean dispatch(GSource*, GSourceFunc, gpointer)
{
    runQueuedWork();
    dispatchMessages();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs queueSource = {prepare, check, dispatch, nullptr, nullptr, nullptr};

void init()
{
    {
        std::lock_guard guard(lock);
        if (initialised)
            return;
        initialised = true;
        uiThread = std::this_thread::get_id();
    }
    quitPending = false;
    GMainContext* context = g_main_context_default();
    source = g_source_new(&queueSource, sizeof(GSource));
    g_source_attach(source, context);
    win32::setQueueWaker([context] { g_main_context_wakeup(context); });
}

void shutdown()
{
    {
        std::lock_guard guard(lock);
        if (!initialised || uiThread != std::this_thread::get_id())
            return;
        initialised = false;
        uiWork.clear();
    }
    win32::setQueueWaker({});
    win32::discardQueuedMessages();
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
    quitPending = false;
    failure.reset();
}

INT_PTR run()
{
    engine::core::ensureInit();
    if (!engine::core::onUiThread())
        return -1;
    while (!quitPending && !failure)
        g_main_context_iteration(g_main_context_default(), TRUE);
    if (failure)
        throw std::runtime_error(*std::exchange(failure, std::nullopt));
    quitPending = false;
    return quitCode;
}

}  // namespace

void engine::core::ensureInit() { init(); }

bool engine::core::onUiThread()
{
    std::lock_guard guard(lock);
    return initialised && uiThread == std::this_thread::get_id();
}

bool engine::core::uiThreadKnown()
{
    std::lock_guard guard(lock);
    return initialised;
}

void engine::core::postToUi(std::function<void()> work)
{
    {
        std::lock_guard guard(lock);
        uiWork.push_back(std::move(work));
    }
    g_main_context_wakeup(g_main_context_default());
}

INT_PTR SciterExec(UINT appCmd, UINT_PTR p1, UINT_PTR)
{
    switch (appCmd) {
    case SCITER_APP_INIT:
        init();
        return TRUE;
    case SCITER_APP_RUN:
        return run();
    case SCITER_APP_STOP:
        PostQuitMessage(static_cast<int>(p1));
        return TRUE;
    case SCITER_APP_SHUTDOWN:
        shutdown();
        return TRUE;
    default:
        return FALSE;
    }
}

void engine::failRun(std::string reason)
{
    failure = std::move(reason);
    g_main_context_wakeup(g_main_context_default());
}

namespace {

std::mutex failureLock;  // a second failure waits until the first line is whole
// Never destroyed: a thread of the web engine may fail while exit() destroys the rest.
std::string& programName = *new std::string;
bool failureSaid = false;

}  // namespace

void engine::setProgramName(std::string name)
{
    std::lock_guard guard(failureLock);
    programName = std::move(name);
}

void engine::sayFailure(std::string_view reason)
{
    std::lock_guard guard(failureLock);
    if (std::exchange(failureSaid, true))
        return;
    const std::string line = (programName.empty() ? program_invocation_short_name : programName) + ": " +
                             std::string(reason) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void engine::failNow(std::string_view reason)
{
    sayFailure(reason);
    _exit(1);
}

void engine::pump()
{
    engine::core::ensureInit();
    // Bounded: work that keeps queueing more must not hold the caller for ever.
    for (int round = 0; round < 1000 && g_main_context_iteration(g_main_context_default(), FALSE); ++round) {
    }
}

bool engine::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    engine::core::ensureInit();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Wake at least every few milliseconds to look at done() and the deadline.
        GSource* tick = g_timeout_source_new(5);
        g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, g_main_context_default());
        g_main_context_iteration(g_main_context_default(), TRUE);
        g_source_destroy(tick);
        g_source_unref(tick);
    }
    return true;
}
