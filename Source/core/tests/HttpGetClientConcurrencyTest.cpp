// The GET client against a loopback server on its own thread: the request it sends, answers of
// every kind, a server that never answers (time-out) and cancelling from another thread.

#include "Source/core/HttpGetClient.h"
#include "Source/core/tests/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using Sarvik::HttpGetClient;
using Outcome = HttpGetClient::Outcome;

namespace
{
using Clock = std::chrono::steady_clock;

long long millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// An address nothing listens on: a port taken and released again.
std::string closedAddress()
{
    int port = 0;
    {
        LoopbackHttpServer server([](int, std::string const&) { return LoopbackHttpServer::Reply{}; });
        port = std::stoi(server.address("").substr(std::string("http://127.0.0.1:").size()));
    }
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}
} // namespace

TEST(HttpGetClient, SendsAPlainGetWithTheGivenHeaders)
{
    LoopbackHttpServer server([](int, std::string const&) { return LoopbackHttpServer::respond(200, "{}"); });
    ASSERT_TRUE(server.isRunning());
    HttpGetClient client;
    auto const response = client.get(server.address("/brevanti/update.json"), {"Content-Type: application/json"}, 5000, 1024);
    EXPECT_EQ(response.outcome, Outcome::completed);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "{}");
    ASSERT_EQ(server.requestCount(), 1);
    std::string const head = server.requestHeads()[0];
    EXPECT_EQ(head.rfind("GET /brevanti/update.json HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("\r\nHost: 127.0.0.1:"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nConnection: close\r\n"), std::string::npos) << head;
}

TEST(HttpGetClient, ReportsEachKindOfAnswer)
{
    struct Case
    {
        char const* name;
        LoopbackHttpServer::Reply reply;
        Outcome outcome;
        int status;
        std::string body;
    };
    LoopbackHttpServer::Reply closeOnly;
    closeOnly.closeOnly = true;
    LoopbackHttpServer::Reply untilClose;
    untilClose.bytes = "HTTP/1.1 200 OK\r\n\r\n{\"version\":\"2\"}";
    LoopbackHttpServer::Reply garbage;
    garbage.bytes = "SSH-2.0-OpenSSH\r\n\r\n";
    LoopbackHttpServer::Reply huge;
    huge.bytes = "HTTP/1.1 200 OK\r\n\r\n" + std::string(1 << 20, 'x');
    Case const cases[] = {
        {"found", LoopbackHttpServer::respond(200, "{\"a\":1}"), Outcome::completed, 200, "{\"a\":1}"},
        {"not found", LoopbackHttpServer::respond(404, "{\"error\":1}", "Not Found"), Outcome::completed, 404, "{\"error\":1}"},
        {"redirect not followed", LoopbackHttpServer::respond(302, "", "Found"), Outcome::completed, 302, ""},
        {"body until close", untilClose, Outcome::completed, 200, "{\"version\":\"2\"}"},
        {"closed without answer", closeOnly, Outcome::malformedResponse, -1, ""},
        {"not HTTP", garbage, Outcome::malformedResponse, -1, ""},
        {"oversized", huge, Outcome::bodyTooLarge, 200, ""},
    };
    for (auto const& c : cases)
    {
        LoopbackHttpServer server([&](int, std::string const&) { return c.reply; });
        HttpGetClient client;
        auto const response = client.get(server.address(), {}, 5000, 64 * 1024);
        EXPECT_EQ(response.outcome, c.outcome) << c.name << ": " << HttpGetClient::describe(response.outcome);
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_EQ(response.body, c.body) << c.name;
    }
}

TEST(HttpGetClient, RefusesWhatItCannotReach)
{
    HttpGetClient client;
    EXPECT_EQ(client.get("https://127.0.0.1/", {}, 1000, 1024).outcome, Outcome::invalidAddress);
    EXPECT_EQ(client.get("http://127.0.0.1/", {"X-Bad: a\r\nX-Injected: b"}, 1000, 1024).outcome, Outcome::invalidAddress);
    auto const refused = client.get(closedAddress(), {}, 1000, 1024);
    EXPECT_EQ(refused.outcome, Outcome::cannotConnect);
    EXPECT_EQ(refused.status, -1);
}

TEST(HttpGetClient, ResolvesHostNamesWithinTheTimeOut)
{
    LoopbackHttpServer server([](int, std::string const&) { return LoopbackHttpServer::respond(200, "{}"); });
    std::string const byName = "http://localhost:" + server.address("").substr(std::string("http://127.0.0.1:").size()) + "/";
    HttpGetClient client;
    auto const response = client.get(byName, {}, 5000, 1024);
    EXPECT_EQ(response.outcome, Outcome::completed) << HttpGetClient::describe(response.outcome);
    EXPECT_EQ(response.body, "{}");

    // A name that never resolves ends as a failure, and no later than the time-out.
    auto const start = Clock::now();
    auto const unknown = client.get("http://no-such-host.invalid/", {}, 1000, 1024);
    EXPECT_TRUE(unknown.outcome == Outcome::cannotConnect || unknown.outcome == Outcome::timedOut)
        << HttpGetClient::describe(unknown.outcome);
    EXPECT_LT(millisecondsSince(start), 3000);
}

TEST(HttpGetClient, GivesUpOnASilentServerAtTheTimeOut)
{
    LoopbackHttpServer server([](int, std::string const&) { return LoopbackHttpServer::silence(); });
    HttpGetClient client;
    auto const start = Clock::now();
    auto const response = client.get(server.address(), {}, 300, 1024);
    long long const elapsed = millisecondsSince(start);
    EXPECT_EQ(response.outcome, Outcome::timedOut);
    EXPECT_EQ(response.status, -1);
    EXPECT_GE(elapsed, 250);
    EXPECT_LT(elapsed, 3000);
    server.release();
}

TEST(HttpGetClient, StalledBodyCountsAgainstTheSameTimeOut)
{
    // The head and part of the body arrive, then nothing: the whole request has one deadline.
    LoopbackHttpServer server([](int, std::string const&) {
        LoopbackHttpServer::Reply r;
        r.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"vers";
        r.hold = true;
        return r;
    });
    HttpGetClient client;
    auto const response = client.get(server.address(), {}, 300, 1024);
    EXPECT_EQ(response.outcome, Outcome::timedOut);
    EXPECT_EQ(response.status, 200);
    server.release();
}

TEST(HttpGetClient, CancelStopsARunningRequestAndEveryLaterOne)
{
    LoopbackHttpServer server([](int, std::string const&) { return LoopbackHttpServer::silence(); });
    HttpGetClient client;
    HttpGetClient::Response response;
    Clock::time_point cancelledAt;
    std::thread requester([&] { response = client.get(server.address(), {}, 60000, 1024); });
    while (!server.isHolding())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cancelledAt = Clock::now();
    client.cancel();
    requester.join();
    EXPECT_LT(millisecondsSince(cancelledAt), 2000);
    EXPECT_EQ(response.outcome, Outcome::cancelled);
    EXPECT_TRUE(client.isCancelled());
    EXPECT_EQ(client.get(server.address(), {}, 60000, 1024).outcome, Outcome::cancelled);
    EXPECT_EQ(server.requestCount(), 1);
    server.release();
}
