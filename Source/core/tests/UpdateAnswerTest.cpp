// Reading the publisher's answer: plain-HTTP addresses, HTTP responses fed in pieces (lengths,
// chunks, the end of the stream, size limits, broken framing) and the checks on the update
// document before and after it is parsed.

#include "Source/core/HttpGetClient.h"
#include "Source/core/UpdateAnswer.h"

#include <gtest/gtest.h>

#include <string>

using Sarvik::HttpAddress;
using Sarvik::HttpResponseReader;
using Sarvik::UpdateAnswer;
using State = HttpResponseReader::State;

TEST(HttpAddress, SplitsPlainHttpAddressesAndRefusesEverythingElse)
{
    struct Case
    {
        char const* address;
        bool accepted;
        char const* host;
        char const* port;
        char const* path;
    };
    Case const cases[] = {
        {"http://www.example.com/update.json", true, "www.example.com", "80", "/update.json"},
        {"HTTP://127.0.0.1:8080/a/b?x=1", true, "127.0.0.1", "8080", "/a/b?x=1"},
        {"http://host", true, "host", "80", "/"},
        {"http://host?q", true, "host", "80", "/?q"},
        {"http://[::1]:9/v", true, "::1", "9", "/v"},
        {"https://host/update.json", false, "", "", ""},
        {"ftp://host/", false, "", "", ""},
        {"http://user@host/", false, "", "", ""},
        {"http://host:0/", false, "", "", ""},
        {"http://host:65536/", false, "", "", ""},
        {"http://host:/", false, "", "", ""},
        {"http://host:8a/", false, "", "", ""},
        {"http:///path", false, "", "", ""},
        {"http://ho st/", false, "", "", ""},
        {"http://host/a b", false, "", "", ""},
        {"http://host/\r\nX-Injected: 1", false, "", "", ""},
        {"http://host/#fragment", false, "", "", ""},
        {"http://host_name/", false, "", "", ""},
        {"http://[::1/", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (auto const& c : cases)
    {
        HttpAddress a;
        ASSERT_EQ(HttpAddress::parse(c.address, a), c.accepted) << c.address;
        if (!c.accepted)
            continue;
        EXPECT_EQ(a.host, c.host) << c.address;
        EXPECT_EQ(a.port, c.port) << c.address;
        EXPECT_EQ(a.path, c.path) << c.address;
    }
}

namespace
{
struct Read
{
    State state;
    int status;
    std::string body;
};

// Feeds the response whole, then again one byte at a time; both must agree.
Read readResponse(std::string const& bytes, std::size_t limit, bool closeAtEnd)
{
    Read results[2];
    for (int pass = 0; pass < 2; ++pass)
    {
        HttpResponseReader reader(limit);
        if (pass == 0)
            reader.feed(bytes.data(), bytes.size());
        else
            for (char c : bytes)
                reader.feed(&c, 1);
        if (closeAtEnd)
            reader.endOfStream();
        results[pass] = {reader.getState(), reader.getStatus(), reader.getBody()};
    }
    EXPECT_EQ(results[0].state, results[1].state) << bytes;
    EXPECT_EQ(results[0].body, results[1].body) << bytes;
    return results[0];
}
} // namespace

TEST(HttpResponseReader, ReadsBodiesByLengthChunksOrEndOfStream)
{
    struct Case
    {
        char const* name;
        std::string bytes;
        bool closeAtEnd;
        State state;
        int status;
        std::string body;
    };
    std::string const json = "{\"version\":\"1.0.1\"}";
    Case const cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 19\r\n\r\n" + json, false, State::complete, 200, json},
        {"length, bytes after it ignored", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}garbage", false, State::complete, 200, "{}"},
        {"bare line feeds", "HTTP/1.0 404 Not Found\ncontent-length: 2\n\n{}", false, State::complete, 404, "{}"},
        {"no reason phrase", "HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n", false, State::complete, 200, ""},
        {"until close", "HTTP/1.1 200 OK\r\n\r\n" + json, true, State::complete, 200, json},
        {"until close, still open", "HTTP/1.1 200 OK\r\n\r\n" + json, false, State::readingBody, 200, json},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n5;ext=1\r\n{\"ver\r\ne\r\nsion\":\"1.0.1\"}\r\n0\r\nX-Trailer: 1\r\n\r\n",
         false, State::complete, 200, json},
        {"interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", false, State::complete, 200, "{}"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", false, State::complete, 204, ""},
        {"truncated body", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{}", true, State::malformed, 200, ""},
        {"closed inside the head", "HTTP/1.1 200 OK\r\nContent-", true, State::malformed, -1, ""},
        {"not HTTP", "<html>hello</html>\r\n\r\n", false, State::malformed, -1, ""},
        {"bad status", "HTTP/1.1 2x0 OK\r\n\r\n", false, State::malformed, -1, ""},
        {"status too short", "HTTP/1.1 20\r\n\r\n", false, State::malformed, -1, ""},
        {"field without colon", "HTTP/1.1 200 OK\r\nBroken\r\n\r\n", false, State::malformed, 200, ""},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n", false, State::malformed, 200, ""},
        {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n{}", false, State::malformed, 200, ""},
        {"compressed coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", false, State::malformed, 200, ""},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, State::malformed, 200, ""},
        {"chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}x", false, State::malformed, 200, ""},
        {"announced length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 65\r\n\r\n", false, State::bodyTooLarge, 200, ""},
        {"body over the limit until close", "HTTP/1.1 200 OK\r\n\r\n" + std::string(65, 'x'), true, State::bodyTooLarge, 200, ""},
        {"chunks over the limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n" + std::string(32, 'x') + "\r\n21\r\n",
         false, State::bodyTooLarge, 200, ""},
        {"huge chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffffff\r\n", false, State::malformed, 200, ""},
    };
    for (auto const& c : cases)
    {
        Read const r = readResponse(c.bytes, 64, c.closeAtEnd);
        EXPECT_EQ(r.state, c.state) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.body, c.body) << c.name;
    }
}

TEST(HttpResponseReader, LimitsTheHead)
{
    HttpResponseReader reader(64);
    std::string const start = "HTTP/1.1 200 OK\r\n";
    reader.feed(start.data(), start.size());
    std::string const field = "X-Filler: " + std::string(1000, 'a') + "\r\n";
    for (int i = 0; i < 20 && reader.getState() == State::readingHead; ++i)
        reader.feed(field.data(), field.size());
    EXPECT_EQ(reader.getState(), State::malformed);
}

TEST(UpdateAnswer, VersionTexts)
{
    for (char const* good : {"1", "1.0", "1.0.0", "1.0.10", "2.10.3.4", "123456789.0"})
        EXPECT_TRUE(UpdateAnswer::isVersionText(good)) << good;
    for (char const* bad : {"", ".", "1.", ".1", "1..0", "1.0.0.0.0", "1234567890", "1.0.0-beta", "v1.0", " 1.0", "1,0", "1.0\n",
                            "http://example.com/", "1.0; rm -rf /"})
        EXPECT_FALSE(UpdateAnswer::isVersionText(bad)) << bad;
}

TEST(UpdateAnswer, BodiesHandedToTheParser)
{
    static char const withNul[] = "{\"a\":\"x\0y\"}";
    std::string const deep33 = std::string(33, '[') + std::string(33, ']');
    std::string const deep32 = "{\"a\":" + std::string(31, '[') + std::string(31, ']') + "}";
    struct Case
    {
        char const* name;
        std::string body;
        bool accepted;
    };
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
    for (char const* bad : {"\x80", "\xC3", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80",
                            "\xE2\x82"})
        EXPECT_FALSE(UpdateAnswer::isValidUtf8(bad)) << bad;
}
