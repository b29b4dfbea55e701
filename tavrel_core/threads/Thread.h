#pragma once

#include "tavrel_core/containers/Uncopyable.h"
#include "tavrel_core/text/String.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Tavrel
{

/** The body of a Thread. */
class Runnable
{
public:
    virtual ~Runnable() = default;
    virtual void run() = 0;
};

/** A named POSIX thread around a Runnable, stopped cooperatively.

    A stop request raises the exit flag (threadShouldExit()), which a body is expected to poll;
    stopThread() then waits, polling every 2 ms, for the body to return, and cancels the thread
    only when the time-out passes. A negative time-out waits without limit and never cancels.

    The object starts not running. startThread() runs the body once on a new thread; when the
    body returns, the object is not running again. The exit flag is never cleared: an object
    that was asked to stop does not start again.

    isThreadRunning() and waitForThreadToExit() may be called from any thread; stopThread() is
    serialised by the object's own mutex. */
class Thread : private Uncopyable
{
public:
    /** Not running, id 0, exit flag clear. The runnable is not owned and must outlive the
        thread's run. */
    Thread(String const& name, Runnable& runnable);

    /** stopThread(-1): waits for a running body to return. */
    virtual ~Thread();

    /** Calls the runnable's run() once, on the calling thread. */
    virtual void run();

    /** Starts run() on a new thread (named after the object, cut to the 15 bytes that the
        platform keeps). False when the thread is already running, when a stop was requested,
        or when the platform refuses to create a thread. */
    bool startThread();

    bool isThreadRunning() const noexcept;

    /** True when the thread is (now) not running without having been cancelled; false when it
        had to be cancelled after `timeoutMs` (0: no wait at all). Negative waits without limit. */
    bool stopThread(int timeoutMs);

    /** True when the thread is not running by the end of the wait, false on time-out. A
        negative time-out waits without limit. Polls every 2 ms; never joins. */
    bool waitForThreadToExit(long long timeoutMs) const;

    /** The cooperative exit request, for the body to poll. */
    bool threadShouldExit() const noexcept;

    String const& getThreadName() const noexcept { return name; }

    /** Identifier of the running thread (its POSIX handle as a number); 0 when none. */
    std::uint64_t getThreadId() const noexcept;

private:
    /** What the running thread shares with the object. It lives as long as either side needs
        it, so a thread that was cancelled and is still unwinding never touches a destroyed
        object. */
    struct State;

    static void* threadEntry(void* argument);

    String name;
    Runnable& runnable;
    std::shared_ptr<State> state;
    std::mutex lock;
};

} // namespace Tavrel
