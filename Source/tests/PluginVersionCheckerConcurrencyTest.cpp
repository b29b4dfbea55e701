// The update checker against a loopback server: what each kind of answer makes of the
// availability and the texts, a server that never answers, destruction during a hung request,
// one check at a time, and listeners triggered on the message thread when a check ends.

#include "Source/PluginVersionChecker.h"
#include "Source/core/HttpGetClient.h"
#include "Source/core/UpdateAnswer.h"
#include "Source/core/tests/LoopbackHttpServer.h"
#include "Source/core/tests/LoopbackOnlyResolver.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using Reply = LoopbackHttpServer::Reply;

// The steady clock keeps the limits and the timing checks independent of changes to the system
// time. The cast drops fractions, so 999.9 ms counts as 999.
long long millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

/** Counts its updates, which run on the message thread. */
class CountingListener : public juce::AsyncUpdater
{
public:
    // An update may still be pending when a test ends, and JUCE expects none when an AsyncUpdater
    // is destroyed.
    ~CountingListener() override { cancelPendingUpdate(); }
    void handleAsyncUpdate() override
    {
        // The result is carried on from call to call, so a single update on another thread leaves
        // the flag false for good.
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        ++updates;
    }
    // Plain members suffice: updates write them on the message thread, and the tests read them
    // there between dispatches.
    int updates = 0;
    bool onMessageThread = true;
};

/** Runs the message loop until `done` or the time limit. */
bool dispatchUntil(std::function<bool()> const& done, int limitMs = 15000)
{
    // `done` is asked before the limit, so a condition that already holds returns true without
    // running the loop. False means that the limit passed first.
    auto const start = Clock::now();
    while (!done())
    {
        if (millisecondsSince(start) > limitMs)
            return false;
        // Asynchronous updates arrive only while the loop runs, so a plain sleep would never let a
        // listener hear anything. Short slices let `done` be asked again about every 5 ms.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

// Runs the loop for a fixed time with no condition. The tests use it before checking that nothing
// further happened, which gives a stray update or request time to show itself.
void dispatchFor(int ms)
{
    auto const start = Clock::now();
    while (millisecondsSince(start) < ms)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
}

/** Holds the server's answers back until opened. */
class Gate
{
public:
    // Holds back later calls of pass() only; a thread that has already gone through is not
    // affected.
    void close()
    {
        std::lock_guard<std::mutex> lock(mutex);
        isOpen = false;
    }
    // The gate stays open until the next close(), so one call lets through both requests of a
    // check.
    void open()
    {
        {
            // The inner block gives the lock back before the notification, so a woken thread does
            // not run straight into a held mutex.
            std::lock_guard<std::mutex> lock(mutex);
            isOpen = true;
        }
        changed.notify_all();
    }
    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers wake-ups without cause, and also a gate that was opened before the
        // wait began: then the call returns at once.
        changed.wait(lock, [this] { return isOpen; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool isOpen = true;
};

/** One completed check: the checker is built, a listener added at once, and the loop run until
    the listener learns that the check ended. */
struct CheckedOnce
{
    // A listener added during a check is triggered at its end, and one added when idle is
    // triggered at once, so the wait works even if the check ends before addListener() is reached.
    explicit CheckedOnce(std::string const& address, int timeoutMs = PluginVersionChecker::requestTimeoutMs)
        : checker(juce::String(address), timeoutMs)
    {
        checker.addListener(&listener);
        finished = dispatchUntil([this] { return listener.updates > 0; });
    }
    // The listener is declared after the checker and so is destroyed before it. Removing it here
    // keeps the checker from holding a pointer to a listener that is gone.
    ~CheckedOnce() { checker.removeListener(&listener); }

    PluginVersionChecker checker;
    CountingListener listener;
    // Stays false if the wait ran into its limit; the tests assert it before they read any result.
    bool finished = false;
};

/** Refuses every look-up, counting them and failing the running test. */
class RefusingResolver : public Sarvik::HttpGetClient::NameResolver
{
public:
    // The recorded failure does not stop the test. The returned outcome lets the request end as an
    // ordinary failed connection, with no address filled in.
    Sarvik::HttpGetClient::Outcome resolve(std::string const& host, std::string const&, Clock::time_point,
                                           std::atomic<bool> const&,
                                           std::vector<Sarvik::HttpGetClient::ResolvedAddress>&) override
    {
        ++lookups;
        ADD_FAILURE() << "a look-up of \"" << host << "\"";
        return Sarvik::HttpGetClient::Outcome::cannotConnect;
    }
    // Atomic because look-ups may come from the thread that runs the check while the test reads
    // the count.
    std::atomic<int> lookups{0};
};

/** Puts a resolver in for its scope, and the one before back after it. */
class InstalledResolver
{
public:
    // The resolver is not owned and must outlive this object, so the tests declare it first.
    // setNameResolver() hands back the one it replaces, which is kept for the destructor.
    explicit InstalledResolver(Sarvik::HttpGetClient::NameResolver& resolver)
        : previous(Sarvik::HttpGetClient::setNameResolver(&resolver))
    {}
    ~InstalledResolver() { Sarvik::HttpGetClient::setNameResolver(previous); }

private:
    Sarvik::HttpGetClient::NameResolver* const previous;
};

// The run of x alone is as long as the limit, so the text around it pushes the answer over. It is
// otherwise valid JSON with a newer version, which leaves the size as the reason for rejecting it.
std::string const oversizedAnswer =
    "{\"version\":\"1.0.1\",\"content\":\"" + std::string(Sarvik::UpdateAnswer::maximumBytes, 'x') + "\"}";
} // namespace

TEST(PluginVersionChecker, BeforeAnyAnswerTheRunningVersionCountsAsLatest)
{
    // Declared before the server, whose handler refers to it, so the gate is destroyed after the
    // server.
    Gate gate;
    gate.close();
    LoopbackHttpServer server([&](int, std::string const&) {
        gate.pass();
        return LoopbackHttpServer::respond(200, R"({"version":"2.0.0"})");
    });
    {
        PluginVersionChecker checker(juce::String(server.address()));
        // Constructing the checker already starts a check. The closed gate keeps that check
        // unfinished, so the values below are read before any answer can have changed them.
        EXPECT_TRUE(checker.isRefreshing());
        EXPECT_EQ(checker.getCurrentVersion(), juce::String("1.0.0"));
        EXPECT_EQ(checker.getLatestVersion(), juce::String("1.0.0"));
        EXPECT_TRUE(checker.isLatest());
        EXPECT_EQ(checker.getUpdateAvailability(), PluginVersionChecker::upToDate);
        EXPECT_TRUE(checker.getLastUpdateSummary().isEmpty());
        EXPECT_TRUE(checker.getChangelog().isEmpty());
        gate.open();
        EXPECT_TRUE(dispatchUntil([&] { return !checker.isRefreshing(); }));
        // The answer's 2.0.0 is above the running 1.0.0.
        EXPECT_EQ(checker.getUpdateAvailability(), PluginVersionChecker::updateAvailable);
    }
}

TEST(PluginVersionChecker, EachAnswerGivesItsAvailabilityAndTexts)
{
    std::string const errorText = "There was an error getting the changelog from the update server.";
    Reply closeOnly;
    closeOnly.closeOnly = true;
    Reply chunked;
    // Chunk sizes are hexadecimal: 13 means 19 bytes, the length of {"version":"1.0.1"}. The chunk
    // of size 0 ends the body.
    chunked.bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n13\r\n{\"version\":\"1.0.1\"}\r\n0\r\n\r\n";
    struct Case
    {
        char const* name;
        Reply reply;
        int availability;
        // False only where a newer version is known, so an undetermined result counts as latest
        // too.
        bool latest;
        char const* version;
        // An empty string is not the same as nullptr here: it expects the text to be empty, as
        // when a good answer leaves the field out.
        char const* summary; // nullptr: the error text
        char const* changelog;
    };
    // The 404 and 301 answers carry a valid newer version, so a checker that ignored the status
    // would report an update. An answer without a version keeps its texts although the
    // availability is undetermined, whereas a version of the wrong type or form costs the texts as
    // well.
    Case const cases[] = {
        {"newer",
         LoopbackHttpServer::respond(200,
                                     R"({"version":"1.0.1","lastUpdateSummary":"Faster","content":"- one\n- two"})"),
         PluginVersionChecker::updateAvailable, false, "1.0.1", "Faster", "- one\n- two"},
        {"equal", LoopbackHttpServer::respond(200, R"({"version":"1.0.0","lastUpdateSummary":"","content":""})"),
         PluginVersionChecker::upToDate, true, "1.0.0", "", ""},
        {"older", LoopbackHttpServer::respond(200, R"({"version":"0.9.9"})"), PluginVersionChecker::runningNewer, true,
         "0.9.9", "", ""},
        {"missing version", LoopbackHttpServer::respond(200, R"({"lastUpdateSummary":"Soon","content":"Later"})"),
         PluginVersionChecker::undetermined, true, "", "Soon", "Later"},
        {"chunked answer", chunked, PluginVersionChecker::updateAvailable, false, "1.0.1", "", ""},
        {"not found with a JSON body", LoopbackHttpServer::respond(404, R"({"version":"1.0.1"})", "Not Found"),
         PluginVersionChecker::undetermined, true, "", nullptr, nullptr},
        {"redirect", LoopbackHttpServer::respond(301, R"({"version":"1.0.1"})", "Moved"),
         PluginVersionChecker::undetermined, true, "", nullptr, nullptr},
        {"not JSON", LoopbackHttpServer::respond(200, "<html><body>Update 1.0.1</body></html>"),
         PluginVersionChecker::undetermined, true, "", nullptr, nullptr},
        {"JSON array", LoopbackHttpServer::respond(200, R"(["1.0.1"])"), PluginVersionChecker::undetermined, true, "",
         nullptr, nullptr},
        {"oversized", LoopbackHttpServer::respond(200, oversizedAnswer), PluginVersionChecker::undetermined, true, "",
         nullptr, nullptr},
        {"version of another type", LoopbackHttpServer::respond(200, R"({"version":2})"),
         PluginVersionChecker::undetermined, true, "", nullptr, nullptr},
        {"version that is no version", LoopbackHttpServer::respond(200, R"({"version":"file:///bin/sh"})"),
         PluginVersionChecker::undetermined, true, "", nullptr, nullptr},
        {"closed without answer", closeOnly, PluginVersionChecker::undetermined, true, "", nullptr, nullptr},
    };
    for (auto const& c : cases)
    {
        // A fresh server for each case starts the request count anew. It is declared before the
        // check, so it outlives the checker that talks to it.
        LoopbackHttpServer server([&](int, std::string const&) { return c.reply; });
        CheckedOnce check(server.address());
        ASSERT_TRUE(check.finished) << c.name;
        PluginVersionChecker const& checker = check.checker;
        EXPECT_EQ(checker.getUpdateAvailability(), c.availability) << c.name;
        EXPECT_EQ(checker.isLatest(), c.latest) << c.name;
        EXPECT_EQ(checker.getLatestVersion(), juce::String(c.version)) << c.name;
        EXPECT_EQ(checker.getLastUpdateSummary(), juce::String(c.summary != nullptr ? c.summary : errorText.c_str()))
            << c.name;
        EXPECT_EQ(checker.getChangelog(), juce::String(c.changelog != nullptr ? c.changelog : errorText.c_str()))
            << c.name;
        // Two requests even for the failing cases: a failed first request does not skip the
        // second, and neither is repeated.
        EXPECT_EQ(server.requestCount(), 2) << c.name;
    }
}

TEST(PluginVersionChecker, EachCheckAsksTheEndpointTwiceAsAJsonGet)
{
    LoopbackHttpServer server(
        [](int, std::string const&) { return LoopbackHttpServer::respond(200, R"({"version":"1.0.0"})"); });
    CheckedOnce check(server.address("/brevanti-lumo-od/update.json"));
    ASSERT_TRUE(check.finished);
    auto const heads = server.requestHeads();
    // Without this an empty list would let the loop below pass without checking anything.
    ASSERT_EQ(heads.size(), 2u);
    for (auto const& head : heads)
    {
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(head.rfind("GET /brevanti-lumo-od/update.json HTTP/1.1\r\n", 0), 0u) << head;
        // The line breaks on both sides make sure that a whole header line matches, not a part of
        // a longer one.
        EXPECT_NE(head.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << head;
    }
}

TEST(PluginVersionChecker, NoAnswerAtAllIsAFailedCheck)
{
    {
        // A server that accepts and says nothing: each request ends at the time-out.
        LoopbackHttpServer server([](int, std::string const&) { return LoopbackHttpServer::silence(); });
        auto const start = Clock::now();
        CheckedOnce check(server.address(), 300);
        ASSERT_TRUE(check.finished);
        // Two requests of 300 ms each take about 600 ms. The bound of 500 allows some slack, yet a
        // check that stopped after one time-out would fall below it.
        EXPECT_GE(millisecondsSince(start), 500);
        EXPECT_EQ(check.checker.getUpdateAvailability(), PluginVersionChecker::undetermined);
        EXPECT_EQ(check.checker.getChangelog(), check.checker.getChangelogErrorText());
        EXPECT_EQ(check.checker.getLastUpdateSummary(), check.checker.getChangelogErrorText());
        server.release();
    }
    {
        // Nothing listening at all.
        int port = 0;
        {
            // This server exists only to be given a port. Once the block ends the port is closed
            // again, so a connection to it finds no listener.
            LoopbackHttpServer gone([](int, std::string const&) { return Reply{}; });
            port = std::stoi(gone.address("").substr(std::string("http://127.0.0.1:").size()));
        }
        CheckedOnce check("http://127.0.0.1:" + std::to_string(port) + "/update.json");
        ASSERT_TRUE(check.finished);
        EXPECT_EQ(check.checker.getUpdateAvailability(), PluginVersionChecker::undetermined);
        EXPECT_EQ(check.checker.getChangelog(), check.checker.getChangelogErrorText());
    }
    {
        // An address the client cannot speak to.
        CheckedOnce check("ftp://127.0.0.1/update.json");
        // An address that cannot be used still ends as a completed check, so the listener is told
        // and the wait does not run out.
        ASSERT_TRUE(check.finished);
        EXPECT_EQ(check.checker.getUpdateAvailability(), PluginVersionChecker::undetermined);
    }
}

TEST(PluginVersionChecker, DestroyingItDuringAHungRequestReturnsPromptly)
{
    LoopbackHttpServer server([](int, std::string const&) { return LoopbackHttpServer::silence(); });
    CountingListener listener;
    // Held by pointer so that the destruction can be timed on its own. The listener is declared
    // earlier and outlives the checker, so it needs no removal.
    auto checker = std::make_unique<PluginVersionChecker>(juce::String(server.address()));
    checker->addListener(&listener);
    // Waits until the server really holds a request; otherwise the checker might be destroyed
    // before it had sent anything.
    ASSERT_TRUE(dispatchUntil([&] { return server.isHolding(); }));
    auto const start = Clock::now();
    checker.reset();
    EXPECT_LT(millisecondsSince(start), 1000)
        << "the request's time-out is " << PluginVersionChecker::requestTimeoutMs << " ms";
    // An update posted during the destruction would be delivered only now, so the loop runs before
    // the count is read.
    dispatchFor(50);
    EXPECT_EQ(listener.updates, 0) << "a cancelled check tells no one";
    // The second request of the cancelled check was never sent.
    EXPECT_EQ(server.requestCount(), 1);
    server.release();
}

TEST(PluginVersionChecker, WithoutAnAddressNoRequestIsMadeAndTheTextsSayNoInformationIsAvailable)
{
    // Every look-up fails the test: a check without an address must not reach the resolver.
    RefusingResolver refusing;
    // Installed before the checker is built and, by the order of destruction, taken out after it
    // is gone, so its whole life is covered.
    InstalledResolver const installed(refusing);
    CheckedOnce check("");
    ASSERT_TRUE(check.finished) << "the check ends at once";
    PluginVersionChecker& checker = check.checker;
    EXPECT_FALSE(checker.hasEndpoint());
    EXPECT_EQ(checker.getUpdateAvailability(), PluginVersionChecker::undetermined);
    EXPECT_TRUE(checker.isLatest()) << "nothing to offer";
    EXPECT_EQ(checker.getLastUpdateSummary(), checker.getNoInformationText());
    EXPECT_EQ(checker.getChangelog(), checker.getNoInformationText());
    EXPECT_NE(checker.getNoInformationText(), checker.getChangelogErrorText()) << "no server is not a connection error";
    EXPECT_TRUE(checker.getNoInformationText().containsIgnoreCase("no update information"));
    // The direct calls report failure to their caller but leave the text about missing information
    // in place, rather than turning it into the connection error.
    EXPECT_TRUE(checker.refreshLatestVersion().failed());
    EXPECT_TRUE(checker.refreshChangelog().failed());
    EXPECT_EQ(checker.getChangelog(), checker.getNoInformationText());
    // Asking again without an address must also come to an end, and not leave the checker
    // refreshing for ever.
    checker.asyncRefresh();
    EXPECT_TRUE(dispatchUntil([&] { return !checker.isRefreshing(); }));
    EXPECT_EQ(refusing.lookups.load(), 0);
}

TEST(SarvikVersionChecker, TheSharedCheckerGoesWithItsLastHolderPromptlyWhileARequestHangs)
{
    LoopbackHttpServer server([](int, std::string const&) { return LoopbackHttpServer::silence(); });
    // Set before the first acquire(), because a shared checker takes the address in force when it
    // is made.
    SarvikVersionChecker::setEndpoint(juce::String(server.address()));
    auto first = SarvikVersionChecker::acquire();
    auto second = SarvikVersionChecker::acquire();
    EXPECT_EQ(first, second) << "one checker while anyone holds it";
    ASSERT_TRUE(dispatchUntil([&] { return server.isHolding(); }));
    // Observes the checker without holding it, so it can show the moment when the last holder lets
    // go.
    std::weak_ptr<SarvikVersionChecker const> const watch = first;
    first.reset();
    EXPECT_FALSE(watch.expired());
    auto const start = Clock::now();
    second.reset();
    EXPECT_LT(millisecondsSince(start), 1000) << "the last holder does not wait for the request's time-out";
    // Shows that nothing besides the holders kept the shared checker alive.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(server.requestCount(), 1);
    server.release();

    // A later holder gets a new checker, with the address set then.
    SarvikVersionChecker::setEndpoint({});
    // The empty address also remains set after this test, so the hanging server's address is not
    // left behind.
    auto third = SarvikVersionChecker::acquire();
    EXPECT_TRUE(third->getEndpointAddress().isEmpty());
    EXPECT_TRUE(dispatchUntil([&] { return !third->isRefreshing(); }));
}

TEST(PluginVersionChecker, OnlyOneCheckIsQueuedAtATime)
{
    Gate gate;
    LoopbackHttpServer server([&](int, std::string const&) {
        gate.pass();
        return LoopbackHttpServer::respond(200, R"({"version":"1.0.1"})");
    });
    // Closing the gate after the server starts is early enough, since no request is made before
    // the checker exists.
    gate.close();
    PluginVersionChecker checker{juce::String(server.address())};
    // Both calls come while the constructor's check is held and are dropped, not queued: the count
    // below is 2, where three checks would give 6.
    checker.asyncRefresh();
    checker.asyncRefresh();
    gate.open();
    ASSERT_TRUE(dispatchUntil([&] { return !checker.isRefreshing(); }));
    dispatchFor(100);
    EXPECT_EQ(server.requestCount(), 2) << "the constructor's check only";

    gate.close();
    // With the checker idle, the first call starts a check and the second is dropped, which takes
    // the total from 2 to 4.
    checker.asyncRefresh();
    checker.asyncRefresh();
    EXPECT_TRUE(checker.isRefreshing());
    gate.open();
    ASSERT_TRUE(dispatchUntil([&] { return !checker.isRefreshing(); }));
    dispatchFor(100);
    EXPECT_EQ(server.requestCount(), 4);
}

TEST(PluginVersionChecker, ListenersLearnOfEachCheckOnTheMessageThread)
{
    Gate gate;
    // Atomic because the server's handler reads it while the test changes it between checks.
    std::atomic<int> version{1};
    LoopbackHttpServer server([&](int, std::string const&) {
        gate.pass();
        return LoopbackHttpServer::respond(200, "{\"version\":\"1.0." + std::to_string(version.load()) + "\"}");
    });
    gate.close();
    PluginVersionChecker checker{juce::String(server.address())};

    // Added during a check: triggered when it ends, after the texts were written.
    CountingListener during, removed;
    checker.addListener(&during);
    checker.addListener(&during);
    checker.addListener(&removed);
    checker.removeListener(&removed);
    dispatchFor(50);
    // Adding a listener during a check triggers nothing by itself; the closed gate keeps the check
    // from ending here.
    EXPECT_EQ(during.updates, 0);
    // Lies outside the availability values, so the wait below can tell that the reader has run.
    int seenAtUpdate = -1;
    // Reads the checker from inside the update, which shows that the result was in place before
    // the listeners were triggered.
    struct Reader : juce::AsyncUpdater
    {
        std::function<void()> read;
        ~Reader() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { read(); }
    } reader;
    // Set before the reader is added, since calling an empty function would throw.
    reader.read = [&] { seenAtUpdate = checker.getUpdateAvailability(); };
    checker.addListener(&reader);
    gate.open();
    ASSERT_TRUE(dispatchUntil([&] { return during.updates > 0 && seenAtUpdate >= 0; }));
    EXPECT_EQ(seenAtUpdate, PluginVersionChecker::updateAvailable);
    EXPECT_TRUE(during.onMessageThread);
    dispatchFor(50);
    EXPECT_EQ(during.updates, 1) << "added twice, told once";
    EXPECT_EQ(removed.updates, 0);

    // Added while idle: triggered at once with the current result.
    CountingListener late;
    checker.addListener(&late);
    ASSERT_TRUE(dispatchUntil([&] { return late.updates == 1; }));

    // The next check tells every listener again, and its result replaces the last one.
    version = 0;
    // The handler now answers 1.0.0, equal to the running version, so the earlier result must give
    // way to upToDate.
    checker.asyncRefresh();
    ASSERT_TRUE(dispatchUntil([&] { return during.updates == 2 && late.updates == 2; }));
    EXPECT_EQ(checker.getUpdateAvailability(), PluginVersionChecker::upToDate);
    // These listeners are declared after the checker and are destroyed first, so they have to be
    // removed while it still exists.
    checker.removeListener(&during);
    checker.removeListener(&late);
    checker.removeListener(&reader);
}

TEST(PluginVersionChecker, ResultsCanBeReadWhileChecksRun)
{
    // The message thread reads the results while the pool's thread replaces them.
    LoopbackHttpServer server([](int index, std::string const&) {
        return LoopbackHttpServer::respond(200, index % 4 < 2 ? R"({"version":"1.0.1","content":"a"})"
                                                              : R"({"version":"0.9"})");
    });
    PluginVersionChecker checker{juce::String(server.address())};
    int reads = 0;
    for (int round = 0; round < 5; ++round)
    {
        checker.asyncRefresh();
        // Spins without running the message loop, so isRefreshing() has to turn false without its
        // help.
        while (checker.isRefreshing())
        {
            int const availability = checker.getUpdateAvailability();
            // Which value is seen depends on timing, so only the range is checked.
            EXPECT_TRUE(availability == 0 || availability == 1 || availability == 2) << availability;
            checker.isLatest();
            checker.getChangelog();
            ++reads;
        }
    }
    // A run in which no read overlapped a check would prove nothing, so it counts as a failure.
    EXPECT_GT(reads, 0);
}

TEST(PluginVersionChecker, BuildSettings)
{
    // A configured endpoint is one the checker can reach (http or https); without one (the
    // default) the checker that the plug-in makes asks no one.
    juce::String const configuredEndpoint = PluginVersionChecker::getConfiguredEndpoint();
    Sarvik::HttpAddress endpoint;
    if (configuredEndpoint.isNotEmpty())
        EXPECT_TRUE(Sarvik::HttpAddress::parse(configuredEndpoint.toStdString(), endpoint)) << configuredEndpoint;
    else
    {
        RefusingResolver refusing;
        InstalledResolver const installed(refusing);
        // Built without arguments, it takes the endpoint from the build settings, here an empty
        // one.
        PluginVersionChecker defaultChecker;
        EXPECT_FALSE(defaultChecker.hasEndpoint());
        EXPECT_TRUE(dispatchUntil([&] { return !defaultChecker.isRefreshing(); }));
        EXPECT_EQ(defaultChecker.getChangelog(), defaultChecker.getNoInformationText());
        EXPECT_EQ(refusing.lookups.load(), 0);
    }
    // Linux takes the third download address, with its spaces made underscores.
    LoopbackHttpServer server([](int, std::string const&) { return LoopbackHttpServer::respond(200, "{}"); });
    CheckedOnce check(server.address());
    juce::String const download = check.checker.getLatestVersionDownloadURL();
    juce::String const configured = PluginVersionChecker::getConfiguredDownloadAddress(false, false);
    EXPECT_FALSE(download.containsChar(' '));
    // Each space becomes exactly one underscore, so the length is kept; percent encoding would
    // turn each space into three characters.
    EXPECT_EQ(download.length(), configured.length());
    EXPECT_EQ(download, configured.replaceCharacter(' ', '_'));
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The checks of this program reach the loopback server only.
    testing::AddGlobalTestEnvironment(new LoopbackOnlyNetwork);
    // Makes this thread the message thread and keeps JUCE's message manager alive until the tests
    // have run; their dispatch helpers depend on both.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
