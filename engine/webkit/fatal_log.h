#pragma once
// The GLib log messages after which the process that logs them ends: GDK's on losing its
// display (it exits right after) and every error, among them WebKit's when a process it starts
// dies before it is up. The program and its web processes each read them with a log writer of
// their own.
#include <glib.h>

namespace engine::webkit {

// WebKit's launcher says the same whichever process it was starting (a web process, the network
// process), so processNotStarted does not tell which.
enum class LogEnd { none, displayClosed, processNotStarted, failed };

LogEnd logEnd(GLogLevelFlags level, const GLogField* fields, gsize count);

}  // namespace engine::webkit
