// Text crosses the engine's edge as UTF-16; wide strings here are UTF-32 and narrow ones UTF-8.
// Invalid sequences are skipped rather than thrown on: text from outside must not stop a page.
#include <boost/locale/encoding_utf.hpp>

#include "engine/value.h"

namespace engine {

using boost::locale::conv::utf_to_utf;

std::u16string toUtf16(std::wstring_view text)
{
    return utf_to_utf<char16_t>(text.data(), text.data() + text.size());
}

std::u16string utf8ToUtf16(std::string_view text)
{
    return utf_to_utf<char16_t>(text.data(), text.data() + text.size());
}

std::wstring fromUtf16(std::u16string_view text)
{
    return utf_to_utf<wchar_t>(text.data(), text.data() + text.size());
}

std::string utf16ToUtf8(std::u16string_view text)
{
    return utf_to_utf<char>(text.data(), text.data() + text.size());
}

}  // namespace engine
