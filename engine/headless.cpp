// The headless backend: windows are records that tests can look at; nothing is drawn and no
// page runs. Chosen only when ENGINE_BACKEND says "headless": a program that cannot show its
// window must say so, not run on unseen.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

#include "engine/backend.h"
#include "engine/headless.h"
#ifdef TAVRENA_HAVE_WEBKIT
#include "engine/webkit/webkit_backend.h"
#endif

namespace {

class HeadlessBackend : public engine::Backend {
public:
    void createWindow(HWINDOW hwnd, UINT creationFlags, const RECT* frame, HWINDOW) override
    {
        std::lock_guard guard(lock_);
        auto& w = windows_[hwnd];
        w.exists = true;
        w.flags = creationFlags;
        w.frame = frame ? *frame : RECT{0, 0, 800, 600};
    }
    void showWindow(HWINDOW hwnd, bool visible) override { with(hwnd, [&](auto& w) { w.visible = visible; }); }
    void moveWindow(HWINDOW hwnd, const RECT& frame) override { with(hwnd, [&](auto& w) { w.frame = frame; }); }
    void setIcon(HWINDOW hwnd, HICON icon, bool big) override
    {
        with(hwnd, [&](auto& w) { (big ? w.bigIcon : w.smallIcon) = icon; });
    }
    bool loadPage(HWINDOW hwnd, std::u16string_view url, std::span<const BYTE> data) override
    {
        bool known = false;
        with(hwnd, [&](auto& w) {
            w.pageUrl = url;
            w.page.assign(data.begin(), data.end());
            known = true;
        });
        return known;
    }
    void destroyWindow(HWINDOW hwnd) override
    {
        std::lock_guard guard(lock_);
        windows_.erase(hwnd);
    }

    engine::headless::WindowState state(HWINDOW hwnd)
    {
        std::lock_guard guard(lock_);
        auto it = windows_.find(hwnd);
        return it == windows_.end() ? engine::headless::WindowState{} : it->second;
    }

private:
    template <class F>
    void with(HWINDOW hwnd, F f)
    {
        std::lock_guard guard(lock_);
        if (auto it = windows_.find(hwnd); it != windows_.end())
            f(it->second);
    }

    std::mutex lock_;
    std::map<HWINDOW, engine::headless::WindowState> windows_;
};

std::mutex lock;
std::unique_ptr<engine::Backend> current;

bool wantsHeadless()
{
    const char* choice = std::getenv("ENGINE_BACKEND");
    return choice && std::strcmp(choice, "headless") == 0;
}

std::unique_ptr<engine::Backend> makeBackend()
{
    if (wantsHeadless())
        return std::make_unique<HeadlessBackend>();
#ifdef TAVRENA_HAVE_WEBKIT
    return engine::webkit::makeBackend();
#else
    throw std::runtime_error("cannot open a window: built without a window backend");
#endif
}

}  // namespace

engine::Backend& engine::backend()
{
    std::lock_guard guard(lock);
    if (!current)
        current = makeBackend();
    return *current;
}

void engine::setBackend(std::unique_ptr<Backend> b)
{
    std::lock_guard guard(lock);
    current = std::move(b);
}

bool engine::isHeadless()
{
    engine::backend();
    std::lock_guard guard(lock);
    return dynamic_cast<HeadlessBackend*>(current.get()) != nullptr;
}

engine::headless::WindowState engine::headless::windowState(HWINDOW hwnd)
{
    engine::backend();
    std::lock_guard guard(lock);
    auto* headless = dynamic_cast<HeadlessBackend*>(current.get());
    return headless ? headless->state(hwnd) : WindowState{};
}
