// The named thread: the never-started object the system keeps, and the stop, wait and
// cancellation contract of a running one.

#include "tavrel_core/threads/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <time.h>

using Tavrel::String;
using Tavrel::Thread;

namespace
{
using Clock = std::chrono::steady_clock;

// The cast cuts off fractions of a millisecond, so 30.9 ms reads as 30. The steady clock is not
// moved by changes to the system time.
long long millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The counter is atomic because run() may execute on the started thread while the test reads it
// from its own.
struct CountingBody : Tavrel::Runnable
{
    std::atomic<int> runs{0};
    void run() override { ++runs; }
};

/** Runs until its thread is asked to stop, polling the exit flag. */
struct CooperativeBody : Tavrel::Runnable
{
    // The thread takes its body in the constructor, so this pointer can only be filled in
    // afterwards. It must be set before startThread(), since run() uses it unchecked.
    Thread* owner = nullptr;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    void run() override
    {
        started = true;
        while (!owner->threadShouldExit())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Reached only after the exit flag was seen, so a true value shows that the body ended by
        // itself and was not cancelled.
        finished = true;
    }
};

/** Never looks at the exit flag; sleeps in a cancellation point. */
struct StubbornBody : Tavrel::Runnable
{
    std::atomic<bool> started{false};
    void run() override
    {
        started = true;
        // The loop has no exit of its own. nanosleep is a POSIX cancellation point, and with
        // sleeps of 1 ms a pending cancellation is acted on soon.
        for (;;)
        {
            timespec const delay{0, 1000 * 1000};
            nanosleep(&delay, nullptr);
        }
    }
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test is nested because a preprocessor without __has_feature could not parse it in
// the same condition as the defined() check.
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif
#else
constexpr bool underAddressSanitizer = false;
#endif

// AddressSanitizer's run-time aborts while a cancelled thread unwinds (it cannot follow the
// forced unwinding); the cancellation tests run in the other builds.
#define SKIP_CANCELLATION_UNDER_ASAN()                                                                                 \
    if (underAddressSanitizer)                                                                                         \
    GTEST_SKIP() << "AddressSanitizer cannot follow the unwinding of a cancelled thread"

// Waits without a limit, so use it only for a flag that a successfully started thread is going to
// set.
void waitUntil(std::atomic<bool> const& flag)
{
    while (!flag)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
} // namespace

TEST(ThreadNotStarted, StopWaitAndDestructionReturnAtOnce)
{
    CountingBody body;
    Clock::time_point const start = Clock::now();
    {
        Thread thread(String("Cabinet Loading Thread 1"), body);
        EXPECT_FALSE(thread.isThreadRunning());
        EXPECT_EQ(thread.getThreadId(), 0u);
        EXPECT_FALSE(thread.threadShouldExit());
        EXPECT_EQ(thread.getThreadName().toStdString(), "Cabinet Loading Thread 1");
        EXPECT_TRUE(thread.stopThread(5000));
        EXPECT_FALSE(thread.threadShouldExit()) << "a stop without a running thread raises no flag";
        EXPECT_TRUE(thread.waitForThreadToExit(0));
        EXPECT_TRUE(thread.waitForThreadToExit(-1));
        EXPECT_TRUE(thread.waitForThreadToExit(5000));
    }
    // Read after the inner block, so the destructor is timed too. The limit lies well below the
    // 5000 ms timeouts, so one that was really waited out would show.
    EXPECT_LT(millisecondsSince(start), 1000) << "nothing waited";
    EXPECT_EQ(body.runs, 0);
}

TEST(ThreadNotStarted, RunCallsTheBodyOnTheCallingThread)
{
    CountingBody body;
    Thread thread(String("inline"), body);
    // A direct call starts no thread: both runs are over when it returns, and the count is exactly
    // 2.
    thread.run();
    thread.run();
    EXPECT_EQ(body.runs, 2);
    EXPECT_FALSE(thread.isThreadRunning());
}

TEST(ThreadRunning, BodyRunsOnceAndTheThreadEnds)
{
    CountingBody body;
    Thread thread(String("short body"), body);
    ASSERT_TRUE(thread.startThread());
    // A negative timeout waits without limit.
    EXPECT_TRUE(thread.waitForThreadToExit(-1));
    EXPECT_FALSE(thread.isThreadRunning());
    EXPECT_EQ(body.runs, 1);
    EXPECT_EQ(thread.getThreadId(), 0u);
    // Stopping a finished thread must not raise the exit flag, or the restart below would be
    // refused.
    EXPECT_TRUE(thread.stopThread(100));

    // A finished thread may run again; one that was asked to stop may not.
    ASSERT_TRUE(thread.startThread());
    EXPECT_TRUE(thread.waitForThreadToExit(-1));
    EXPECT_EQ(body.runs, 2);
}

TEST(ThreadRunning, StopRequestReachesACooperativeBody)
{
    CooperativeBody body;
    // Linux limits a thread's name to 15 bytes and a terminator; a longer one must not keep the
    // thread from starting.
    Thread thread(String("a name longer than fifteen bytes"), body);
    body.owner = &thread;
    ASSERT_TRUE(thread.startThread());
    EXPECT_FALSE(thread.startThread()) << "already running";
    waitUntil(body.started);
    EXPECT_TRUE(thread.isThreadRunning());
    EXPECT_NE(thread.getThreadId(), 0u);
    EXPECT_FALSE(thread.waitForThreadToExit(20)) << "the body keeps running until asked";

    EXPECT_TRUE(thread.stopThread(5000));
    // A successful stop has waited for the body to end, so the flag can be read at once without
    // polling.
    EXPECT_TRUE(body.finished);
    EXPECT_TRUE(thread.threadShouldExit());
    EXPECT_FALSE(thread.isThreadRunning());
    EXPECT_EQ(thread.getThreadId(), 0u);
    EXPECT_FALSE(thread.startThread()) << "the exit flag is never cleared";
}

TEST(ThreadRunning, WaitTimesOutThenSucceeds)
{
    CooperativeBody body;
    Thread thread(String("waiter"), body);
    body.owner = &thread;
    ASSERT_TRUE(thread.startThread());
    waitUntil(body.started);
    Clock::time_point const start = Clock::now();
    EXPECT_FALSE(thread.waitForThreadToExit(30));
    EXPECT_GE(millisecondsSince(start), 30);

    // The stop comes from a second thread while this one waits. Either may get there first: if the
    // thread has already ended, the wait returns true at once. The join keeps the thread object
    // alive until the stopper is done with it.
    std::thread stopper([&thread] { thread.stopThread(-1); });
    EXPECT_TRUE(thread.waitForThreadToExit(-1));
    stopper.join();
    EXPECT_FALSE(thread.isThreadRunning());
}

TEST(ThreadRunning, DestructionWaitsForACooperativeBody)
{
    // Declared outside the block so that it outlives the thread and can still be read after the
    // destructor has run.
    CooperativeBody body;
    {
        Thread thread(String("destroyed"), body);
        body.owner = &thread;
        ASSERT_TRUE(thread.startThread());
        waitUntil(body.started);
    }
    EXPECT_TRUE(body.finished) << "the destructor stopped and waited for the body";
}

TEST(ThreadRunning, StopOfAStubbornBodyCancelsItAfterTheTimeout)
{
    SKIP_CANCELLATION_UNDER_ASAN();
    auto body = std::make_unique<StubbornBody>();
    Thread thread(String("stubborn"), *body);
    ASSERT_TRUE(thread.startThread());
    waitUntil(body->started);
    Clock::time_point const start = Clock::now();
    // False means that the body did not end within the 40 ms and was cancelled. The object already
    // counts as stopped, with id 0, although the cancelled thread may still be unwinding.
    EXPECT_FALSE(thread.stopThread(40));
    EXPECT_GE(millisecondsSince(start), 40);
    EXPECT_FALSE(thread.isThreadRunning());
    EXPECT_EQ(thread.getThreadId(), 0u);
    EXPECT_TRUE(thread.stopThread(0)) << "nothing is left to stop";
    // The cancelled thread unwinds on its own; give it the time to leave the body before the
    // body object goes away.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(ThreadRunning, ZeroTimeoutCancelsWithoutWaiting)
{
    SKIP_CANCELLATION_UNDER_ASAN();
    auto body = std::make_unique<StubbornBody>();
    Thread thread(String("no wait"), *body);
    ASSERT_TRUE(thread.startThread());
    waitUntil(body->started);
    Clock::time_point const start = Clock::now();
    // With no time to wait, the stop cancels straight away and reports false, as after a timeout
    // that ran out.
    EXPECT_FALSE(thread.stopThread(0));
    EXPECT_LT(millisecondsSince(start), 1000);
    EXPECT_FALSE(thread.isThreadRunning());
    // The cancelled thread may still be leaving run(), so the body has to stay alive a little
    // longer.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}
