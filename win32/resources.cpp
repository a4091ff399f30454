#include "win32/resources.h"

#include <map>
#include <mutex>

#include "win32/windowing.h"

namespace {

struct IconGroup {
    std::vector<win32::IconImage> images;
};

std::mutex lock;

// Nodes of a map keep their address, so a group's address is its icon handle.
std::map<WORD, IconGroup>& groups()
{
    static std::map<WORD, IconGroup> table;
    return table;
}

}  // namespace

void win32::registerIconGroup(WORD id, std::vector<IconImage> images)
{
    std::lock_guard guard(lock);
    groups()[id].images = std::move(images);
}

std::vector<win32::IconImage> win32::iconImages(HICON icon)
{
    std::lock_guard guard(lock);
    for (auto& [id, group] : groups())
        if (reinterpret_cast<HICON>(&group) == icon)
            return group.images;
    return {};
}

HICON LoadIconW(HINSTANCE, LPCWSTR lpIconName)
{
    if (!lpIconName || !IS_INTRESOURCE(lpIconName)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const auto id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(lpIconName));
    std::lock_guard guard(lock);
    auto it = groups().find(id);
    if (it == groups().end() || it->second.images.empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HICON>(&it->second);
}
