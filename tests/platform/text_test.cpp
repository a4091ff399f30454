#include "platform/text.h"

#include <gtest/gtest.h>

namespace {

TEST(ToUtf8, ConvertsUpToTheFirstZeroUnit)
{
    struct Case {
        std::wstring wide;
        std::string utf8;
    };
    const Case cases[] = {
        {L"", ""},
        {L"{\"a\":1}", "{\"a\":1}"},
        {L"é ü ñ привет", "\xc3\xa9 \xc3\xbc \xc3\xb1 \xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
        {L"\U0001F600", "\xf0\x9f\x98\x80"},
        {std::wstring{L'a', wchar_t(0xD83D), wchar_t(0xDE00), L'b'}, "a\xf0\x9f\x98\x80" "b"},  // a pair as two units
        {std::wstring{L'a', wchar_t(0xD800), L'b'}, "a\xef\xbf\xbd" "b"},
        {std::wstring{wchar_t(0xDC00)}, "\xef\xbf\xbd"},
        {std::wstring{L'a', L'\0', L'b'}, "a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toUtf8(c.wide), c.utf8) << testing::PrintToString(c.wide);
}

}  // namespace
