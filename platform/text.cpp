#include "platform/text.h"

#include <boost/locale/encoding_utf.hpp>

std::string toUtf8(const std::wstring& text)
{
    // Wide text may still carry a surrogate pair as two units: join it before converting.
    std::u32string code;
    code.reserve(text.size());
    for (std::size_t i = 0; i < text.size() && text[i] != L'\0'; ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        const char32_t next = i + 1 < text.size() ? static_cast<char32_t>(text[i + 1]) : 0;
        if (c >= 0xD800 && c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            c = 0xFFFD;
        }
        code.push_back(c);
    }
    return boost::locale::conv::utf_to_utf<char>(code);
}

std::size_t utf16Length(const std::wstring& text)
{
    std::size_t units = 0;
    for (wchar_t c : text)
        units += static_cast<char32_t>(c) > 0xFFFF ? 2 : 1;
    return units;
}
