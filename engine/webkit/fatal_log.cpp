#include "engine/webkit/fatal_log.h"

#include <algorithm>
#include <span>
#include <string_view>

namespace {

std::string_view field(const GLogField* fields, gsize count, std::string_view key)
{
    for (gsize i = 0; i < count; ++i) {
        if (key != fields[i].key || !fields[i].value)
            continue;
        const auto* text = static_cast<const char*>(fields[i].value);
        return fields[i].length < 0 ? std::string_view(text) : std::string_view(text, std::size_t(fields[i].length));
    }
    return {};
}

// GDK's words when its connection breaks: its Wayland event source, and its X11 IO error
// handler where nobody replaced it (a web process).
constexpr std::string_view displayLost[] = {
    "Error reading events from display", "Error flushing display", "dispatching to Wayland display",
    "Lost connection to Wayland compositor", "Fatal IO error",
};

// WebKit's process launcher, for a process that could not be spawned or died before it told
// its id.
constexpr std::string_view notStarted[] = {
    "readPIDFromPeer:", "Unable to spawn a new child process", "Failed to read pid from child process",
};

bool saysAny(std::string_view message, std::span<const std::string_view> words)
{
    return std::ranges::any_of(words,
                               [message](std::string_view w) { return message.find(w) != std::string_view::npos; });
}

}  // namespace

engine::webkit::LogEnd engine::webkit::logEnd(GLogLevelFlags level, const GLogField* fields, gsize count)
{
    const std::string_view message = field(fields, count, "MESSAGE");
    if (field(fields, count, "GLIB_DOMAIN") == "Gdk" && saysAny(message, displayLost))
        return LogEnd::displayClosed;
    if (!(level & G_LOG_LEVEL_ERROR))
        return LogEnd::none;
    return saysAny(message, notStarted) ? LogEnd::processNotStarted : LogEnd::failed;
}
