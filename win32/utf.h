#pragma once
// Wide text here is UTF-32 in wchar_t; Windows counts UTF-16. These helpers bridge the two.
#include <optional>
#include <string>
#include <string_view>

namespace win32 {

// UTF-16 units the text takes on Windows (a character above U+FFFF takes two).
std::size_t utf16Length(std::wstring_view text);

// UTF-8 for the system's calls; a surrogate pair given as two units is joined.
// Nothing when the text holds a unit no file name can carry (a lone surrogate, beyond U+10FFFF).
std::optional<std::string> toNarrow(std::wstring_view text);

// Wide text from UTF-8; nothing when the bytes are not UTF-8.
std::optional<std::wstring> toWide(std::string_view text);

}  // namespace win32
