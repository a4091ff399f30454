#pragma once
// The process-wide holder of the page archive, from which a host serves "this://app/".
// Opened once at start; never closed, so its items stay readable until the process ends.
#include <mutex>
#include <string>
#include <string_view>

#include "engine/archive.h"

namespace sciter {

class archive {
public:
    static archive& instance()
    {
        static archive holder;
        return holder;
    }

    // Closes a handle already held first. False when the bytes are no archive.
    bool open(const BYTE* data, UINT length)
    {
        std::lock_guard lock(mutex_);
        if (handle_)
            SciterCloseArchive(handle_);
        handle_ = SciterOpenArchive(data, length);
        return handle_ != nullptr;
    }

    // The item's bytes; false when the archive lacks it or holds no bytes for it.
    bool get(std::u16string_view name, const BYTE*& data, UINT& length)
    {
        std::lock_guard lock(mutex_);
        const std::u16string path(name);
        data = nullptr;
        length = 0;
        return handle_ && SciterGetArchiveItem(handle_, path.c_str(), &data, &length) && length > 0;
    }

private:
    archive() = default;
    std::mutex mutex_;
    HSARCHIVE handle_ = nullptr;
};

}  // namespace sciter
