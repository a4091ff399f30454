/*
 * Table-driven test: each case is a command line and the argument list splitCommandLine must give,
 * compared as whole vectors. The cases cover the program name's own rules, quote grouping,
 * backslash runs before quotes, doubled quotes, tabs and an unterminated quote.
 */
#include <gtest/gtest.h>

#include "win32/command_line.h"

namespace {

struct Case {
    const wchar_t* line;
    std::vector<std::wstring> args;
};

TEST(SplitCommandLine, FollowsTheCRuntimeRules)
{
    // A run of 2n backslashes before a quote gives n backslashes, and the quote toggles grouping.
    // A run of 2n+1 gives n backslashes and a literal quote. Backslashes not before a quote stay
    // as they are. An empty line still gives one empty argument.
    const Case cases[] = {
        {L"\"/opt/my app/run\" ", {L"/opt/my app/run"}},
        {L"\"/opt/my app/run\" a b", {L"/opt/my app/run", L"a", L"b"}},
        {L"prog", {L"prog"}},
        {L"", {L""}},
        // The program's name takes no escapes: a backslash stays, quotes only group.
        {L"\"C:\\dir\\\" x", {L"C:\\dir\\", L"x"}},
        {L"a\"b c\"d e", {L"ab cd", L"e"}},
        {L"p \"\"", {L"p", L""}},
        {L"p \"a b\" c", {L"p", L"a b", L"c"}},
        {L"p a\\\\b", {L"p", L"a\\\\b"}},
        {L"p a\\\"b", {L"p", L"a\"b"}},
        {L"p a\\\\\"b c\"", {L"p", L"a\\b c"}},
        {L"p a\\\\\\\"b", {L"p", L"a\\\"b"}},
        {L"p \"a\"\"b\"", {L"p", L"a\"b"}},
        {L"p \"a\"\"\"", {L"p", L"a\""}},
        {L"p \t a\t\tb  ", {L"p", L"a", L"b"}},
        {L"p \"unterminated arg", {L"p", L"unterminated arg"}},
        {L"p --flag=\"x y\"", {L"p", L"--flag=x y"}},
    };
    // The message prints the input line, so a failing case can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(win32::splitCommandLine(c.line), c.args) << testing::PrintToString(std::wstring(c.line));
}

}  // namespace
