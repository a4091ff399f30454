/*
 * Converts between the wide text used here, where each wchar_t holds a whole code point, and
 * UTF-8, and counts the UTF-16 units that wide text would take on Windows. Both conversions give
 * nothing rather than partial output when they meet a value they cannot encode or decode.
 */
#include "win32/utf.h"

#include <boost/locale/utf.hpp>

namespace win32 {

namespace utf = boost::locale::utf;

namespace {

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::size_t utf16Length(std::wstring_view text)
{
    std::size_t units = 0;
    for (wchar_t c : text)
        units += static_cast<char32_t>(c) > 0xFFFF ? 2 : 1;
    return units;
}

std::optional<std::string> toNarrow(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        // A high surrogate followed by a low one is joined: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600.
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(static_cast<char32_t>(text[i + 1]))) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            ++i;
        }
        // A lone surrogate or a value past U+10FFFF fails here.
        if (!utf::is_valid_codepoint(c))
            return std::nullopt;
        utf::utf_traits<char>::encode(c, std::back_inserter(out));
    }
    return out;
}

std::optional<std::wstring> toWide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    auto it = text.begin();
    while (it != text.end()) {
        // decode advances it past the bytes it read.
        const utf::code_point c = utf::utf_traits<char>::decode(it, text.end());
        if (c == utf::illegal || c == utf::incomplete)
            return std::nullopt;
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

}  // namespace win32
