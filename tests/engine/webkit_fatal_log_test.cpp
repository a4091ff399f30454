// Which log messages end the program, and with which reason: what GDK and WebKit really log
// on the way out, and what only looks like it.
#include <gtest/gtest.h>

#include <vector>

#include "engine/webkit/fatal_log.h"

namespace {

using engine::webkit::LogEnd;

LogEnd endOf(GLogLevelFlags level, const char* domain, const char* message)
{
    std::vector<GLogField> fields = {{"MESSAGE", message, -1}, {"PRIORITY", "3", -1}};
    if (domain)
        fields.push_back({"GLIB_DOMAIN", domain, -1});
    return engine::webkit::logEnd(level, fields.data(), fields.size());
}

TEST(FatalLog, TellsALostDisplayAProcessThatDidNotStartAndOtherFailuresApart)
{
    struct Case {
        GLogLevelFlags level;
        const char* domain;
        const char* message;
        LogEnd end;
    };
    const Case cases[] = {
        // GDK on Wayland: a message and then _exit(1), or an error.
        {G_LOG_LEVEL_MESSAGE, "Gdk", "Error reading events from display: Broken pipe", LogEnd::displayClosed},
        {G_LOG_LEVEL_ERROR, "Gdk", "Lost connection to Wayland compositor.", LogEnd::displayClosed},
        // An X protocol error is fatal, but the display is still there.
        {G_LOG_LEVEL_ERROR, "Gdk", "The program 'tavrena-installer' received an X Window System error.",
         LogEnd::failed},
        // WebKit's launcher, the same for a web process and the network process.
        {G_LOG_LEVEL_ERROR, nullptr,
         "readPIDFromPeer: Unexpected short read from PID socket. (This usually means the auxiliary process "
         "crashed immediately. Investigate that instead!)",
         LogEnd::processNotStarted},
        {G_LOG_LEVEL_ERROR, nullptr, "Unable to spawn a new child process: Failed to execute child process",
         LogEnd::processNotStarted},
        {G_LOG_LEVEL_ERROR, nullptr, "Failed to create GBM device", LogEnd::failed},
        // Not fatal, or not GDK's.
        {G_LOG_LEVEL_CRITICAL, "Gdk", "gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed", LogEnd::none},
        {G_LOG_LEVEL_MESSAGE, "GLib-GIO", "Error reading events from display: not GDK's", LogEnd::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(endOf(c.level, c.domain, c.message), c.end);
    }
}

}  // namespace
