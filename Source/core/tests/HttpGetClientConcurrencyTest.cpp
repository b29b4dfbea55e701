// The GET client against a loopback server on its own thread: the request it sends, answers of
// every kind and their framing, size limits, https (certificates checked for the host, a server
// that speaks no TLS), a server that never answers (time-out) and cancelling from another
// thread. Names are resolved by resolvers of the tests' own: no test sends a DNS query.

#include "Source/core/HttpGetClient.h"
#include "Source/core/tests/LoopbackHttpServer.h"
#include "Source/core/tests/LoopbackOnlyResolver.h"
#include "Source/core/tests/LoopbackTlsServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Sarvik::HttpGetClient;
using Outcome = HttpGetClient::Outcome;

namespace
{
using Clock = std::chrono::steady_clock;

// Truncates to whole milliseconds and reads a steady clock, so a change of the system's time
// during a test cannot bend a measured span.
long long millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// An address nothing listens on: a port taken and released again.
std::string closedAddress()
{
    // Declared outside the inner block because the number has to outlive the server, whose
    // destructor runs at that block's end.
    int port = 0;
    {
        LoopbackHttpServer server([](int, std::string const&) { return LoopbackHttpServer::Reply{}; });
        port = std::stoi(server.address("").substr(std::string("http://127.0.0.1:").size()));
    }
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}

// Keeps the port as text, ready to be joined to another host name that should lead to the same
// server. It relies on address("") starting with exactly this prefix.
std::string portOf(LoopbackHttpServer const& server)
{
    return server.address("").substr(std::string("http://127.0.0.1:").size());
}

/** Resolves the names of its table to the numeric addresses given (by the system's resolver,
    which needs no look-up for them) and nothing else; records every host it is asked for. */
class TableResolver : public HttpGetClient::NameResolver
{
public:
    explicit TableResolver(std::map<std::string, std::string> table) : names(std::move(table)) {}

    // Notes the host first and looks it up second, so a host missing from the table is recorded
    // too. A known host is swapped for its numeric address; port, deadline and cancel flag go on
    // unchanged, which leaves the system's resolver under the caller's limits.
    Outcome resolve(std::string const& host, std::string const& port, Clock::time_point deadline,
                    std::atomic<bool> const& cancelled, std::vector<HttpGetClient::ResolvedAddress>& addresses) override
    {
        {
            // Held just for the push_back: the delegated call below runs unlocked, so askedFor is
            // not blocked while it takes its time.
            std::lock_guard<std::mutex> const lock(mutex);
            asked.push_back(host);
        }
        auto const found = names.find(host);
        if (found == names.end())
            return Outcome::cannotConnect;
        return HttpGetClient::systemResolver().resolve(found->second, port, deadline, cancelled, addresses);
    }

    // Returns a copy made under the lock, so the caller can compare it while another thread is
    // still resolving.
    std::vector<std::string> askedFor() const
    {
        std::lock_guard<std::mutex> const lock(mutex);
        return asked;
    }

private:
    // Constant after construction, which is why resolve may search it without taking the mutex.
    std::map<std::string, std::string> const names;
    mutable std::mutex mutex;
    std::vector<std::string> asked;
};

/** A resolver whose server never answers: it waits for the deadline or the cancel flag. */
class StalledResolver : public HttpGetClient::NameResolver
{
public:
    // Leaves the address list untouched and polls both ways out every millisecond, so a cancel or
    // the deadline is noticed within about one sleep.
    Outcome resolve(std::string const&, std::string const&, Clock::time_point deadline,
                    std::atomic<bool> const& cancelled, std::vector<HttpGetClient::ResolvedAddress>&) override
    {
        ++waiting;
        while (!cancelled.load() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The flag is read again here, so a cancel that coincides with the deadline is reported as
        // a cancel and not as a time-out.
        return cancelled.load() ? Outcome::cancelled : Outcome::timedOut;
    }
    // Goes up once per call of resolve and is never lowered: it tells how many look-ups have
    // begun, not how many are still waiting.
    std::atomic<int> waiting{0};
};

/** Puts a resolver in for its scope, and the one before back after it. */
class InstalledResolver
{
public:
    // Keeps a bare pointer to the resolver, which must therefore outlive this object. The tests
    // declare the resolver first and this guard second, so the guard is destroyed first and the
    // client is never left pointing at a dead resolver.
    explicit InstalledResolver(HttpGetClient::NameResolver& resolver)
        : previous(HttpGetClient::setNameResolver(&resolver))
    {}
    ~InstalledResolver() { HttpGetClient::setNameResolver(previous); }

private:
    // What setNameResolver handed back at construction; nested guards unwind properly as long as
    // they are destroyed in reverse order.
    HttpGetClient::NameResolver* const previous;
};

/** Accepts connections on a loopback address of the given family and, at once, sends each the
    same bytes, then reads until the client hangs up; counts the connections. */
class RawListener
{
public:
    // Leaves port at 0 and starts no thread if any socket step fails, for example where the
    // machine has no IPv6 loopback; callers have to ask isRunning before they use the port.
    RawListener(int family, std::string replyBytes) : reply(std::move(replyBytes))
    {
        fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Big enough for either family and zeroed, so the port stays 0 and bind lets the system
        // pick a free one.
        sockaddr_storage a{};
        socklen_t length = 0;
        if (family == AF_INET6)
        {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(a);
            v6.sin6_family = AF_INET6;
            v6.sin6_addr = in6addr_loopback;
            length = sizeof(v6);
        }
        else
        {
            auto& v4 = reinterpret_cast<sockaddr_in&>(a);
            v4.sin_family = AF_INET;
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof(v4);
        }
        // The steps run in this order and stop at the first failure. getsockname then overwrites
        // the address with the bound one, which is the only way to learn the port the system
        // chose.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), length) != 0 || ::listen(fd, 4) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(a).sin6_port
                                        : reinterpret_cast<sockaddr_in&>(a).sin_port);
        // Started last, when the descriptor and port are already set, so the thread reads them
        // without a lock. It serves one connection at a time: the next is accepted after the
        // current client has hung up.
        worker = std::thread([this] {
            while (!stopping)
            {
                pollfd fds[1] = {{fd, POLLIN, 0}};
                // The 20 ms limit bounds how long an idle thread takes to see the stopping flag; a
                // blocking accept would leave the destructor's join waiting for a client that
                // never comes.
                if (::poll(fds, 1, 20) <= 0)
                    continue;
                int const connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0)
                    continue;
                // Counted before a byte is sent, so a client that has seen the reply is sure to be
                // in the count already.
                ++connections;
                // MSG_NOSIGNAL turns a write to a client that has already gone into an error
                // return; without it SIGPIPE would end the whole test program.
                ssize_t const sent = ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
                (void)sent;
                char sink[4096];
                // Drains what the client sends until it closes (0) or fails (-1). Closing with
                // unread bytes could reset the connection and lose the client the reply it has not
                // read yet.
                while (::recv(connection, sink, sizeof(sink), 0) > 0)
                {}
                ::close(connection);
            }
        });
    }
    // Stop, join, close, in that order: the descriptor must stay open while the thread may still
    // poll it. The join also waits for a connected client to hang up, so a client's request has to
    // be over before the listener goes.
    ~RawListener()
    {
        stopping = true;
        // Not joinable if the constructor gave up early, and joining then would throw.
        if (worker.joinable())
            worker.join();
        if (fd >= 0)
            ::close(fd);
    }
    // The port is set only after every socket call has succeeded, so a non-zero value stands for a
    // listening socket and a started thread.
    bool isRunning() const { return port != 0; }
    std::string portText() const { return std::to_string(port); }
    std::atomic<int> connections{0};

private:
    std::string const reply;
    int fd = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread worker;
};

// Every request of this program that no test resolver answers may reach the loopback only.
::testing::Environment* const loopbackOnly = ::testing::AddGlobalTestEnvironment(new LoopbackOnlyNetwork);
} // namespace

TEST(HttpGetClient, SendsAPlainGetWithTheGivenHeaders)
{
    LoopbackHttpServer server([](int, std::string const&) { return LoopbackHttpServer::respond(200, "{}"); });
    ASSERT_TRUE(server.isRunning());
    HttpGetClient client;
    // The last two arguments are the time-out in milliseconds and the largest body accepted in
    // bytes.
    auto const response =
        client.get(server.address("/brevanti/update.json"), {"Content-Type: application/json"}, 5000, 1024);
    EXPECT_EQ(response.outcome, Outcome::completed);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "{}");
    // An assertion that ends the test, since the next line indexes the first recorded head and
    // must not do so on an empty list.
    ASSERT_EQ(server.requestCount(), 1);
    std::string const head = server.requestHeads()[0];
    // rfind with position 0 can match only at the very start, so this checks that the request line
    // is the first thing sent, without searching the rest of the head.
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
    // Neither a length nor chunked framing is given, so the end of the connection is what ends
    // this body.
    LoopbackHttpServer::Reply untilClose;
    untilClose.bytes = "HTTP/1.1 200 OK\r\n\r\n{\"version\":\"2\"}";
    LoopbackHttpServer::Reply garbage;
    garbage.bytes = "SSH-2.0-OpenSSH\r\n\r\n";
    LoopbackHttpServer::Reply huge;
    // 1 << 20 is 1,048,576 bytes against the limit of 64 * 1024 = 65,536 passed to get below.
    huge.bytes = "HTTP/1.1 200 OK\r\n\r\n" + std::string(1 << 20, 'x');
    // A status of -1 means no valid status line was read. The oversized answer shows the other
    // side: its status 200 was read and is kept, but the part of the body that had arrived is
    // dropped, so a caller never gets a cut-off body.
    Case const cases[] = {
        {"found", LoopbackHttpServer::respond(200, "{\"a\":1}"), Outcome::completed, 200, "{\"a\":1}"},
        {"not found", LoopbackHttpServer::respond(404, "{\"error\":1}", "Not Found"), Outcome::completed, 404,
         "{\"error\":1}"},
        {"redirect not followed", LoopbackHttpServer::respond(302, "", "Found"), Outcome::completed, 302, ""},
        {"body until close", untilClose, Outcome::completed, 200, "{\"version\":\"2\"}"},
        {"closed without answer", closeOnly, Outcome::malformedResponse, -1, ""},
        {"not HTTP", garbage, Outcome::malformedResponse, -1, ""},
        {"oversized", huge, Outcome::bodyTooLarge, 200, ""},
    };
    for (auto const& c : cases)
    {
        // The handler refers to the case by reference, which holds because the server lives for
        // just one pass of the loop. A server per case also keeps one answer's connection state
        // away from the next.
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
    EXPECT_EQ(client.get("ftp://127.0.0.1/", {}, 1000, 1024).outcome, Outcome::invalidAddress);
    // A line break inside a header value would put a second header into the request. Such a header
    // is refused with the same outcome as an unusable address.
    EXPECT_EQ(client.get("http://127.0.0.1/", {"X-Bad: a\r\nX-Injected: b"}, 1000, 1024).outcome,
              Outcome::invalidAddress);
    // With the port closed, the loopback refuses the connection at once, so this ends as
    // cannotConnect well before the 1000 ms time-out.
    auto const refused = client.get(closedAddress(), {}, 1000, 1024);
    EXPECT_EQ(refused.outcome, Outcome::cannotConnect);
    EXPECT_EQ(refused.status, -1);
}

TEST(HttpGetClient, NamesAreResolvedByTheInstalledResolver)
{
    // The names of this test are its own: the resolver maps them to the loopback server.
    LoopbackHttpServer server([](int, std::string const&) { return LoopbackHttpServer::respond(200, "{}"); });
    std::string const port = portOf(server);
    TableResolver names(std::map<std::string, std::string>{{"updates.example.test", "127.0.0.1"}});
    // Installed after the table resolver is built and therefore removed before it is destroyed.
    InstalledResolver const installed(names);
    HttpGetClient client;
    auto const response = client.get("http://updates.example.test:" + port + "/update.json", {}, 5000, 1024);
    EXPECT_EQ(response.outcome, Outcome::completed) << HttpGetClient::describe(response.outcome);
    EXPECT_EQ(response.body, "{}");
    // Compares the whole list, so a second look-up of the same name within one request would fail
    // the test as well.
    EXPECT_EQ(names.askedFor(), std::vector<std::string>{"updates.example.test"});
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_NE(server.requestHeads()[0].find("\r\nHost: updates.example.test:" + port + "\r\n"), std::string::npos);
}

TEST(HttpGetClient, AnUnknownHostCannotBeReached)
{
    LoopbackHttpServer server([](int, std::string const&) { return LoopbackHttpServer::respond(200, "{}"); });
    TableResolver names(std::map<std::string, std::string>{{"updates.example.test", "127.0.0.1"}});
    InstalledResolver const installed(names);
    HttpGetClient client;
    auto const start = Clock::now();
    auto const unknown = client.get("http://no-such-host.example.test:" + portOf(server) + "/", {}, 1000, 1024);
    EXPECT_EQ(unknown.outcome, Outcome::cannotConnect) << HttpGetClient::describe(unknown.outcome);
    EXPECT_EQ(unknown.status, -1);
    // Staying under the request's own time-out shows that the unknown name ended the request
    // directly, not by letting the deadline run out.
    EXPECT_LT(millisecondsSince(start), 1000);
    EXPECT_EQ(names.askedFor(), std::vector<std::string>{"no-such-host.example.test"});
    // The unknown name is given with the live server's port, so a client that fell back to the
    // loopback would show up here as a request.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(HttpGetClient, EveryHostGoesThroughTheResolverNumericOrNot)
{
    // A resolver that knows nothing stops every request, a numeric address's too: nothing is
    // sent to the server that listens there. Every address is on the loopback, so even a broken
    // seam would not leave the machine.
    LoopbackHttpServer server([](int, std::string const&) { return LoopbackHttpServer::respond(200, "{}"); });
    TableResolver nothing(std::map<std::string, std::string>{});
    InstalledResolver const installed(nothing);
    HttpGetClient client;
    for (std::string const& address : {server.address("/a"), std::string("http://[::1]:" + portOf(server) + "/b"),
                                       std::string("http://127.0.0.2/c"), std::string("http://updates.example.test/d")})
        EXPECT_EQ(client.get(address, {}, 1000, 1024).outcome, Outcome::cannotConnect) << address;
    // One entry per request, in the order of the loop. The IPv6 host arrives as "::1", without the
    // brackets its address needs, so a table has to name it that way.
    EXPECT_EQ(nothing.askedFor(), (std::vector<std::string>{"127.0.0.1", "::1", "127.0.0.2", "updates.example.test"}));
    EXPECT_EQ(server.requestCount(), 0);
}

// Calls the resolver directly, with no client in between. The table resolver depends on this
// behaviour: it hands over numeric addresses and expects them back without a look-up.
TEST(HttpGetClient, TheSystemResolverTakesNumericAddressesAsTheyStand)
{
    struct Case
    {
        char const* host;
        int family;
    };
    for (Case const c : {Case{"127.0.0.1", AF_INET}, Case{"::1", AF_INET6}})
    {
        std::vector<HttpGetClient::ResolvedAddress> addresses;
        std::atomic<bool> const cancelled{false};
        auto const outcome = HttpGetClient::systemResolver().resolve(
            c.host, "8080", Clock::now() + std::chrono::seconds(1), cancelled, addresses);
        ASSERT_EQ(outcome, Outcome::completed) << c.host;
        // Without this check an empty list would skip the loop below and the test would pass
        // having compared nothing.
        ASSERT_FALSE(addresses.empty()) << c.host;
        for (auto const& a : addresses)
        {
            EXPECT_EQ(a.family, c.family) << c.host;
            // Stream sockets only: HTTP runs over TCP, so an entry of another type would be of no
            // use for connecting.
            EXPECT_EQ(a.socketType, SOCK_STREAM) << c.host;
        }
    }
}

TEST(HttpGetClient, ALookupThatNeverAnswersEndsAtTheTimeOutOrOnCancel)
{
    StalledResolver stalled;
    InstalledResolver const installed(stalled);
    {
        HttpGetClient client;
        auto const start = Clock::now();
        auto const response = client.get("http://updates.example.test/", {}, 300, 1024);
        long long const elapsed = millisecondsSince(start);
        EXPECT_EQ(response.outcome, Outcome::timedOut) << HttpGetClient::describe(response.outcome);
        // The lower bound sits 50 ms under the 300 ms time-out to allow for timer rounding, yet
        // still catches a request that gives up early; the upper bound is wide so that a busy
        // machine does not fail the test.
        EXPECT_GE(elapsed, 250);
        EXPECT_LT(elapsed, 3000);
    }
    {
        HttpGetClient client;
        HttpGetClient::Response response;
        // The time-out of a minute cannot be what ends this request within the 2000 ms allowed
        // below, so a quick return has to come from the cancel.
        std::thread requester([&] { response = client.get("http://updates.example.test/", {}, 60000, 1024); });
        while (stalled.waiting.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto const cancelledAt = Clock::now();
        client.cancel();
        // The response is written by the other thread; joining first is what makes reading it here
        // free of a data race.
        requester.join();
        EXPECT_LT(millisecondsSince(cancelledAt), 2000);
        EXPECT_EQ(response.outcome, Outcome::cancelled) << HttpGetClient::describe(response.outcome);
    }
}

TEST(HttpGetClient, GivesUpOnASilentServerAtTheTimeOut)
{
    LoopbackHttpServer server([](int, std::string const&) { return LoopbackHttpServer::silence(); });
    HttpGetClient client;
    auto const start = Clock::now();
    auto const response = client.get(server.address(), {}, 300, 1024);
    long long const elapsed = millisecondsSince(start);
    EXPECT_EQ(response.outcome, Outcome::timedOut);
    // No status line ever came, so the status keeps its value for "none", unlike a time-out in the
    // middle of a body.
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
        // Announces 100 bytes but carries 6 ({"vers), so the client has to go on waiting for the
        // other 94.
        r.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"vers";
        r.hold = true;
        return r;
    });
    HttpGetClient client;
    auto const response = client.get(server.address(), {}, 300, 1024);
    EXPECT_EQ(response.outcome, Outcome::timedOut);
    // The head had arrived in full, so its status survives the time-out; a status of 200 alone
    // therefore does not mean success, and callers must look at the outcome.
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
    // Waits until the server is holding the request, so that the cancel strikes one already under
    // way. Cancelling earlier would test only that a cancelled client refuses to start.
    while (!server.isHolding())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cancelledAt = Clock::now();
    client.cancel();
    requester.join();
    EXPECT_LT(millisecondsSince(cancelledAt), 2000);
    EXPECT_EQ(response.outcome, Outcome::cancelled);
    EXPECT_TRUE(client.isCancelled());
    // The cancel stays in force on the client: a new get with a minute to spare ends as cancelled
    // too, and the count below stays at 1 because it never reached the server. To request again,
    // these tests make a new client.
    EXPECT_EQ(client.get(server.address(), {}, 60000, 1024).outcome, Outcome::cancelled);
    EXPECT_EQ(server.requestCount(), 1);
    server.release();
}

TEST(HttpGetClient, ReadsBodiesByLengthChunksOrEndOfStream)
{
    // Each answer is sent, then the connection is closed or (hold) kept open without a word.
    // libcurl reports broken chunk framing as a failed receive.
    struct Case
    {
        char const* name;
        std::string bytes;
        // True keeps the connection open after the bytes, so a completed outcome proves that the
        // client found the end of the answer from its framing and did not wait for a close.
        bool hold;
        Outcome outcome;
        int status;
        std::string body;
    };
    // Exactly 19 bytes, the number written out as Content-Length in the first case; changing this
    // text means changing that number and the chunk sizes.
    std::string const json = "{\"version\":\"1.0.1\"}";
    // The chunked case splits the text into 5 bytes ({"ver) and hex e = 14 bytes (sion":"1.0.1"}),
    // 19 together, with an extension and a trailer that must not reach the body. The limit is 64
    // bytes, so the oversized cases use 65, one more than allowed: announced as a length, sent
    // until close, or as chunks of hex 20 = 32 and hex 21 = 33. Failures after a valid head keep
    // the status and give an empty body, even when some bytes had come.
    Case const cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 19\r\n\r\n" + json, true, Outcome::completed, 200, json},
        {"length, bytes after it ignored", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}garbage", true,
         Outcome::completed, 200, "{}"},
        {"bare line feeds", "HTTP/1.0 404 Not Found\ncontent-length: 2\n\n{}", true, Outcome::completed, 404, "{}"},
        {"no reason phrase", "HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n", true, Outcome::completed, 200, ""},
        {"until close", "HTTP/1.1 200 OK\r\n\r\n" + json, false, Outcome::completed, 200, json},
        {"until close, still open", "HTTP/1.1 200 OK\r\n\r\n" + json, true, Outcome::timedOut, 200, ""},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
         "Chunked\r\n\r\n5;ext=1\r\n{\"ver\r\ne\r\nsion\":\"1.0.1\"}\r\n0\r\nX-Trailer: 1\r\n\r\n",
         true, Outcome::completed, 200, json},
        {"interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", true,
         Outcome::completed, 200, "{}"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", true, Outcome::completed, 204, ""},
        {"truncated body", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{}", false, Outcome::malformedResponse, 200,
         ""},
        {"closed inside the head", "HTTP/1.1 200 OK\r\nContent-", false, Outcome::malformedResponse, -1, ""},
        {"not HTTP", "<html>hello</html>\r\n\r\n", false, Outcome::malformedResponse, -1, ""},
        {"bad status", "HTTP/1.1 2x0 OK\r\n\r\n", false, Outcome::malformedResponse, -1, ""},
        {"status too short", "HTTP/1.1 20\r\n\r\n", false, Outcome::malformedResponse, -1, ""},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: x1\r\n\r\n", false, Outcome::malformedResponse, 200, ""},
        {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n{}", false,
         Outcome::malformedResponse, 200, ""},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
         Outcome::transportFailed, 200, ""},
        {"chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}x", false,
         Outcome::transportFailed, 200, ""},
        {"announced length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 65\r\n\r\n", true,
         Outcome::bodyTooLarge, 200, ""},
        {"body over the limit until close", "HTTP/1.1 200 OK\r\n\r\n" + std::string(65, 'x'), false,
         Outcome::bodyTooLarge, 200, ""},
        {"chunks over the limit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n" + std::string(32, 'x') + "\r\n21\r\n"
             + std::string(33, 'x'),
         true, Outcome::bodyTooLarge, 200, ""},
        {"huge chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffffff\r\n", false,
         Outcome::transportFailed, 200, ""},
    };
    for (auto const& c : cases)
    {
        LoopbackHttpServer server([&](int, std::string const&) {
            LoopbackHttpServer::Reply r;
            r.bytes = c.bytes;
            r.hold = c.hold;
            return r;
        });
        HttpGetClient client;
        // The short time-out is spent in full by the one case whose body never ends; the others
        // finish on their own. The 64 is the limit the oversized cases are measured against.
        auto const response = client.get(server.address(), {}, 500, 64);
        EXPECT_EQ(response.outcome, c.outcome) << c.name << ": " << HttpGetClient::describe(response.outcome);
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_EQ(response.body, c.body) << c.name;
        server.release();
    }
}

TEST(HttpGetClient, LimitsTheHead)
{
    LoopbackHttpServer server([](int, std::string const&) {
        std::string head = "HTTP/1.1 200 OK\r\n";
        // Each line is 10 + 1000 + 2 = 1012 bytes, so twenty of them make a head of more than
        // 20,000 bytes.
        for (int i = 0; i < 20; ++i)
            head += "X-Filler: " + std::string(1000, 'a') + "\r\n";
        LoopbackHttpServer::Reply r;
        // The body is just 2 bytes and correctly announced, so the limit of 1024 passed to get
        // cannot be the cause of the failure: the head alone is.
        r.bytes = head + "Content-Length: 2\r\n\r\n{}";
        return r;
    });
    HttpGetClient client;
    auto const response = client.get(server.address(), {}, 5000, 1024);
    EXPECT_EQ(response.outcome, Outcome::malformedResponse) << HttpGetClient::describe(response.outcome);
    // Whoever changes the limit on heads should keep this: an answer whose head is refused must
    // not hand over a body.
    EXPECT_TRUE(response.body.empty());
}

TEST(HttpGetClient, HttpsToAServerThatSpeaksNoTlsFails)
{
    // The request starts a TLS handshake; a peer that answers in plain HTTP at once cannot
    // complete it, and nothing of its answer is taken.
    RawListener plain(AF_INET, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
    ASSERT_TRUE(plain.isRunning());
    HttpGetClient client;
    auto const response = client.get("https://127.0.0.1:" + plain.portText() + "/", {}, 5000, 1024);
    EXPECT_EQ(response.outcome, Outcome::secureConnectionFailed) << HttpGetClient::describe(response.outcome);
    // The plain answer contains a valid status 200; -1 shows that it was not read as HTTP.
    EXPECT_EQ(response.status, -1);
    EXPECT_TRUE(response.body.empty());
    // One connection shows both that the client got as far as the server and that it did not try
    // again, for instance without TLS.
    EXPECT_EQ(plain.connections.load(), 1);
}

TEST(HttpGetClient, ConnectsOnlyToTheAddressesTheResolverGave)
{
    // A numeric host is connected at the resolver's addresses too: here the resolver sends
    // "::1" to an IPv4 address where nothing listens, so the server listening at [::1] itself
    // is never reached.
    RawListener v6(AF_INET6, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
    // The listener's constructor fails quietly where ::1 cannot be bound; that says nothing about
    // the client, so the test is skipped and not failed.
    if (!v6.isRunning())
        GTEST_SKIP() << "no IPv6 loopback here";
    {
        // A control run before the other resolver is put in: it shows that the server can be
        // reached at [::1], so that the missing connection later is due to the resolver and not to
        // a dead server.
        HttpGetClient client;
        auto const direct = client.get("http://[::1]:" + v6.portText() + "/", {}, 5000, 1024);
        ASSERT_EQ(direct.outcome, Outcome::completed)
            << "the server answers when asked: " << HttpGetClient::describe(direct.outcome);
        ASSERT_EQ(v6.connections.load(), 1);
    }
    // The URL and port stay the same as in the control run; only the address behind "::1" changes,
    // now to 127.0.0.1.
    TableResolver elsewhere(std::map<std::string, std::string>{{"::1", "127.0.0.1"}});
    InstalledResolver const installed(elsewhere);
    HttpGetClient client;
    auto const response = client.get("http://[::1]:" + v6.portText() + "/", {}, 5000, 1024);
    EXPECT_EQ(response.outcome, Outcome::cannotConnect) << HttpGetClient::describe(response.outcome);
    EXPECT_EQ(elsewhere.askedFor(), std::vector<std::string>{"::1"});
    // Still the one connection of the control run.
    EXPECT_EQ(v6.connections.load(), 1) << "no second connection";
}

TEST(HttpGetClient, SpeaksHttpsOnlyToAPeerWhoseCertificateIsTrustedForTheHost)
{
    // The servers' certificates are self-signed: only a client told to trust one gets through,
    // and only to the names the certificate is for.
    struct Case
    {
        char const* name;
        // Written with the kind of name in front, since a certificate lists addresses (IP:) and
        // host names (DNS:) as separate kinds and a host is compared with entries of its own kind.
        char const* certificateNames;
        char const* host;
        bool trusted;
        Outcome outcome;
    };
    // Each failing case breaks a single condition: either the certificate is not trusted, or it is
    // trusted but made out to another name or address. Trust alone must not be enough.
    Case const cases[] = {
        {"trusted, for the address", "IP:127.0.0.1", "127.0.0.1", true, Outcome::completed},
        {"trusted, for the name", "DNS:updates.example.test", "updates.example.test", true, Outcome::completed},
        {"no authority of the system vouches for it", "IP:127.0.0.1", "127.0.0.1", false,
         Outcome::secureConnectionFailed},
        {"trusted, for another name", "DNS:other.example.test", "updates.example.test", true,
         Outcome::secureConnectionFailed},
        {"trusted, for another address", "IP:127.0.0.2", "127.0.0.1", true, Outcome::secureConnectionFailed},
    };
    TableResolver names(
        std::map<std::string, std::string>{{"updates.example.test", "127.0.0.1"}, {"127.0.0.1", "127.0.0.1"}});
    InstalledResolver const installed(names);
    for (auto const& c : cases)
    {
        // A server of its own for each case, so the request count checked at the end starts from
        // zero every time.
        LoopbackTlsServer server(c.certificateNames,
                                 "HTTP/1.1 200 OK\r\nContent-Length: 19\r\n\r\n{\"version\":\"1.0.1\"}");
        ASSERT_TRUE(server.isRunning()) << c.name;
        HttpGetClient client;
        // The server's own certificate serves as the authority, as it is self-signed. Without this
        // call the client has no reason to accept it, which is what the untrusted case needs.
        if (c.trusted)
            client.setTrustedAuthorities(server.getCertificatePem());
        auto const response = client.get(
            "https://" + std::string(c.host) + ":" + std::to_string(server.getPort()) + "/update.json", {}, 5000, 1024);
        EXPECT_EQ(response.outcome, c.outcome) << c.name << ": " << HttpGetClient::describe(response.outcome);
        bool const through = c.outcome == Outcome::completed;
        EXPECT_EQ(response.status, through ? 200 : -1) << c.name;
        EXPECT_EQ(response.body, through ? "{\"version\":\"1.0.1\"}" : "") << c.name;
        // The handshake comes before the request, so a rejected certificate must leave the server
        // with no request at all, path and headers included.
        EXPECT_EQ(server.requestCount(), through ? 1 : 0)
            << c.name << ": nothing is sent to a peer that is not trusted";
    }
}
