#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace win32 {

// Splits a command line as the Windows C runtime does. The first token is the program:
// quotes only group there. After it, 2n backslashes before a quote give n and the quote
// opens or closes a group, 2n+1 give n and a literal quote, other backslashes are literal,
// and "" inside a group is a literal quote.
std::vector<std::wstring> splitCommandLine(std::wstring_view line);

}  // namespace win32
