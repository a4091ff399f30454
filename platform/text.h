#pragma once
#include <string>

// UTF-8 of a wide text, up to its first zero unit; a unit that is no character
// (a surrogate without its partner) becomes U+FFFD.
std::string toUtf8(const std::wstring& text);

// The text's length in UTF-16 units, as Windows measures wide text.
std::size_t utf16Length(const std::wstring& text);
