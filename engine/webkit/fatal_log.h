#pragma once
// The GLib log messages after which the process that logs them ends: GDK's on losing its
// display (it exits right after) and every error. The program and its web processes each read
// them with a log writer of their own.
#include <glib.h>

namespace engine::webkit {

enum class LogEnd { none, displayClosed, failed };

LogEnd logEnd(GLogLevelFlags level, const GLogField* fields, gsize count);

}  // namespace engine::webkit
