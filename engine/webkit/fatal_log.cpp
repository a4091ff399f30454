#include "engine/webkit/fatal_log.h"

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

}  // namespace

engine::webkit::LogEnd engine::webkit::logEnd(GLogLevelFlags level, const GLogField* fields, gsize count)
{
    if (field(fields, count, "GLIB_DOMAIN") == "Gdk") {
        const std::string_view message = field(fields, count, "MESSAGE");
        for (const std::string_view words : displayLost)
            if (message.find(words) != std::string_view::npos)
                return LogEnd::displayClosed;
    }
    return (level & G_LOG_LEVEL_ERROR) ? LogEnd::failed : LogEnd::none;
}
