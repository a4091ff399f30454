#include "net/url.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct UrlCase {
    const char* url;
    bool valid;
    Url expected;
};

const UrlCase urlCases[] = {
    {"https://example.com/path", true, {"https", "example.com", "443", "/path"}},
    {"http://example.com/", true, {"http", "example.com", "80", "/"}},
    {"https://example.com:8443/a/b?x=1#frag", true, {"https", "example.com", "8443", "/a/b?x=1#frag"}},
    {"https://Ex.COM/%41%20?q=%2F", true, {"https", "Ex.COM", "443", "/%41%20?q=%2F"}},
    {"https://h/p?next=https://other/x", true, {"https", "h", "443", "/p?next=https://other/x"}},
    {"https:///path", true, {"https", "", "443", "/path"}},
    {"http:///", true, {"http", "", "80", "/"}},
    {"https://h:/p", true, {"https", "h", "", "/p"}},
    {"ftp://h:/p", true, {"ftp", "h", "", "/p"}},
    {"ftp://h:21/p", true, {"ftp", "h", "21", "/p"}},
    {"HTTPS://h:443/p", true, {"HTTPS", "h", "443", "/p"}},
    {"://h:1/p", true, {"", "h", "1", "/p"}},
    {"https://h:1:2/p", true, {"https", "h", "1:2", "/p"}},
    {"https://h:port/p", true, {"https", "h", "port", "/p"}},
    {"https://[::1]:8443/p", true, {"https", "[", ":1]:8443", "/p"}},
    {"https://h?q/p", true, {"https", "h?q", "443", "/p"}},
    {"https://h:80?q/p", true, {"https", "h", "80?q", "/p"}},
    {"https://h?q=/x", true, {"https", "h?q=", "443", "/x"}},
    {"https://h/π/setup.exe", true, {"https", "h", "443", "/π/setup.exe"}},
    {"", false, {}},
    {"example.com/path", false, {}},
    {"https:/example.com/path", false, {}},
    {"https://example.com", false, {}},
    {"https://example.com?x=1", false, {}},
    {"HTTPS://h/p", false, {}},
    {"Http://h/p", false, {}},
    {"ftp://h/p", false, {}},
    {"://h/p", false, {}},
    // What would break the request line or the Host field open.
    {"https://h/a.exe\r\nX-Injected: 1", false, {}},
    {"https://h/a\nb", false, {}},
    {"https://h/a\rb", false, {}},
    {"https://h/a b", false, {}},
    {"https://h/a\tb", false, {}},
    {"https://h/a\x7f", false, {}},
    {"https://h/a\x01", false, {}},
    {"https://h\r\nX-Injected: 1/a", false, {}},
    {"https://h x/a", false, {}},
    {"https://h:443\r\n/a", false, {}},
    {"https://h: 443/a", false, {}},
    {"https://h/a\r\n", false, {}},
};

TEST(ParseUrl, SplitsOrRejectsEveryForm)
{
    for (const auto& c : urlCases) {
        SCOPED_TRACE(c.url);
        if (!c.valid) {
            try {
                parseUrl(c.url);
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "cant parse url");
            }
            continue;
        }
        const Url url = parseUrl(c.url);
        EXPECT_EQ(url.scheme, c.expected.scheme);
        EXPECT_EQ(url.host, c.expected.host);
        EXPECT_EQ(url.port, c.expected.port);
        EXPECT_EQ(url.target, c.expected.target);
    }
}

}  // namespace
