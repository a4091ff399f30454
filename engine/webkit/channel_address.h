#pragma once
// The page channel's address: a name in Linux's abstract socket namespace, so that no folder's
// length limits it. Shared by the program and the extension its web processes load.
#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>
#include <string_view>

namespace engine::webkit {

// The address's length for bind or connect; 0 when the name is empty or does not fit.
inline socklen_t channelAddress(std::string_view name, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (name.empty() || name.size() >= sizeof address.sun_path)
        return 0;
    // sun_path[0] stays '\0': abstract, and the name is exactly the bytes that follow.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

}  // namespace engine::webkit
