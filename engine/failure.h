#pragma once
// How the program ends when it cannot go on: one line on stderr, whatever failed and however
// many threads met a failure.
#include <string>
#include <string_view>

namespace engine {

// The program's one line when it cannot go on, "<name>: <reason>" on stderr. It is said once
// per process: a failure met meanwhile, on any thread, says nothing more. The name is the one
// the program gives (a renamed copy keeps it); without one, the file's own name.
void setProgramName(std::string name);
void sayFailure(std::string_view reason);

// The same end for a failure met inside a library that never returns from it (the display's
// connection lost, a fatal error of the web engine): the one line, then the process ends with
// 1 at once.
[[noreturn]] void failNow(std::string_view reason);

}  // namespace engine
