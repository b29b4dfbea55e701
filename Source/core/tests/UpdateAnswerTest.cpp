// Reading the publisher's answer: the addresses the client takes and the checks on the update
// document before and after it is parsed. (How responses are read is tested against a loopback
// server in HttpGetClientConcurrencyTest.)

#include "Source/core/UpdateAnswer.h"
#include "Source/core/HttpGetClient.h"

#include <gtest/gtest.h>

#include <string>

using Sarvik::HttpAddress;
using Sarvik::UpdateAnswer;

// Each row is parsed into a fresh HttpAddress, so nothing carries over from the row before. For a
// refused row the return value alone is checked; its empty texts are not compared.
TEST(HttpAddress, SplitsHttpAndHttpsAddressesAndRefusesEverythingElse)
{
    struct Case
    {
        char const* address;
        bool accepted;
        bool secure;
        char const* host;
        char const* port;
        char const* path;
    };
    Case const cases[] = {
        {"http://www.example.com/update.json", true, false, "www.example.com", "80", "/update.json"},
        {"HTTP://127.0.0.1:8080/a/b?x=1", true, false, "127.0.0.1", "8080", "/a/b?x=1"},
        {"http://host", true, false, "host", "80", "/"},
        {"http://host?q", true, false, "host", "80", "/?q"},
        {"http://[::1]:9/v", true, false, "::1", "9", "/v"},
        {"https://host/update.json", true, true, "host", "443", "/update.json"},
        {"ftp://host/", false, false, "", "", ""},
        {"http://user@host/", false, false, "", "", ""},
        {"http://host:0/", false, false, "", "", ""},
        {"http://host:65536/", false, false, "", "", ""},
        {"http://host:/", false, false, "", "", ""},
        {"http://host:8a/", false, false, "", "", ""},
        {"http:///path", false, false, "", "", ""},
        {"http://ho st/", false, false, "", "", ""},
        {"http://host/a b", false, false, "", "", ""},
        {"http://host/\r\nX-Injected: 1", false, false, "", "", ""},
        {"http://host/#fragment", false, false, "", "", ""},
        {"http://host_name/", false, false, "", "", ""},
        {"http://[::1/", false, false, "", "", ""},
        {"HTTPS://[::1]:8443/v?x", true, true, "::1", "8443", "/v?x"},
        {"http://2130706433/", true, false, "127.0.0.1", "80", "/"}, // numeric forms as libcurl reads them
        {"http://host./", false, false, "", "", ""},
        {"http://.host/", false, false, "", "", ""},
        {"http://a..b/", false, false, "", "", ""},
        {"http://[fe80::1%25eth0]/", false, false, "", "", ""},
        {"http://@host/", false, false, "", "", ""},
        {"host/update.json", false, false, "", "", ""},
        {"", false, false, "", "", ""},
    };
    for (auto const& c : cases)
    {
        HttpAddress a;
        // An ASSERT ends the test here, because the fields mean nothing once acceptance itself is
        // wrong.
        ASSERT_EQ(HttpAddress::parse(c.address, a), c.accepted) << c.address;
        if (!c.accepted)
            continue;
        EXPECT_EQ(a.secure, c.secure) << c.address;
        EXPECT_EQ(a.host, c.host) << c.address;
        EXPECT_EQ(a.port, c.port) << c.address;
        EXPECT_EQ(a.path, c.path) << c.address;
    }
}

TEST(UpdateAnswer, VersionTexts)
{
    // The rows fix both sides of the limits: four groups pass and five fail, nine digits in a
    // group pass and ten fail.
    for (char const* good : {"1", "1.0", "1.0.0", "1.0.10", "2.10.3.4", "123456789.0"})
        EXPECT_TRUE(UpdateAnswer::isVersionText(good)) << good;
    for (char const* bad : {"", ".", "1.", ".1", "1..0", "1.0.0.0.0", "1234567890", "1.0.0-beta", "v1.0", " 1.0", "1,0",
                            "1.0\n", "http://example.com/", "1.0; rm -rf /"})
        EXPECT_FALSE(UpdateAnswer::isVersionText(bad)) << bad;
}

TEST(UpdateAnswer, BodiesHandedToTheParser)
{
    // The NUL sits inside the text, so the body is built from the array's size less its
    // terminator; a plain C-string conversion would stop at "x" and lose the byte under test.
    static char const withNul[] = "{\"a\":\"x\0y\"}";
    std::string const deep33 = std::string(33, '[') + std::string(33, ']');
    // The outer brace is a level too: 1 + 31 brackets make 32, the deepest nesting accepted.
    std::string const deep32 = "{\"a\":" + std::string(31, '[') + std::string(31, ']') + "}";
    struct Case
    {
        char const* name;
        std::string body;
        bool accepted;
    };
    // In the single-quote row, a scanner that knew only double quotes would take the inner one as
    // opening a string and miss the 40 brackets behind it. The spaces at the size limit pass
    // although they are no JSON document, since this check does not parse.
    Case const cases[] = {
        {"plain object", R"({"version":"1.0.1","content":"- one\n- two"})", true},
        {"nesting at the limit", deep32, true},
        {"nesting over the limit", deep33, false},
        {"brackets inside strings", "{\"a\":\"" + std::string(100, '[') + "\"}", true},
        {"escaped quote keeps the string open", "{\"a\":\"\\\"" + std::string(100, '[') + "\"}", true},
        {"single-quoted strings count as strings", "['\"'," + std::string(40, '[') + "]", false},
        {"NUL byte", std::string(withNul, sizeof(withNul) - 1), false},
        {"invalid UTF-8", "{\"a\":\"\xC0\xAF\"}", false},
        {"at the size limit", std::string(UpdateAnswer::maximumBytes, ' '), true},
        {"over the size limit", std::string(UpdateAnswer::maximumBytes + 1, ' '), false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(UpdateAnswer::isAcceptableBody(c.body), c.accepted) << c.name;
}

TEST(UpdateAnswer, Utf8Validation)
{
    for (char const* good : {"", "abc", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8E\xB8", "\xF4\x8F\xBF\xBF"})
        EXPECT_TRUE(UpdateAnswer::isValidUtf8(good)) << good;
    // Covered here are a lone continuation byte, truncated sequences, overlong forms (C1 BF, E0 80
    // AF), the surrogate U+D800 (ED A0 80) and the value just past U+10FFFF (F4 90 80 80).
    for (char const* bad : {"\x80", "\xC3", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                            "\xF8\x88\x80\x80\x80", "\xE2\x82"})
        EXPECT_FALSE(UpdateAnswer::isValidUtf8(bad)) << bad;
}
