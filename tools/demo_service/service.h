#pragma once
// The local update service and download host, over TLS on loopback addresses.
//
// Update hosts 127.0.0.1, 127.0.0.2 and 127.0.0.3 answer "/api/v1/install" and "/api/v1/event";
// the download host 127.0.0.4 serves the installer double. Every request is appended to
// service/requests.log (one JSON object a line) and every usage event to service/events.log.
// service/control, read at each request, picks the behaviour ("key=value" lines):
//   check=ok|none|fail           200 with an answer | 204 | 500
//   download=ok|fail             the installer, paced | 404
//   download_seconds=<n>         how long the paced download takes (default 4)
#include <cstdint>
#include <string>

#include "tools/demo_service/work_folder.h"

namespace demo {

struct ServiceOptions {
    WorkFolder work;
    std::uint16_t port = 8443;
};

// Binds every listener (port 0: a free port, then in options.port), calls ready() and serves until
// the process ends. Throws when a listener cannot be bound.
[[noreturn]] void serve(ServiceOptions options, void (*ready)(const ServiceOptions&));

}  // namespace demo
