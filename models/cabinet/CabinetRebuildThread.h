#pragma once

#include "tavrel_core/containers/Uncopyable.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <semaphore.h>
#include <thread>
#include <vector>

namespace Tavrel
{

/** A background thread that rebuilds impulse responses for the cabinet processors, so that the
    audio thread never allocates for them.

    A job is registered once (add) and from then on can be scheduled from any thread, the audio thread
    included: schedule() only sets atomic flags and, when the thread is not already woken, posts a
    semaphore (which takes no lock and does not allocate); it never takes a lock that the thread
    holds while building. Between jobs the thread sleeps on that semaphore: it wakes only for work
    and for its destruction, except for a while after expectSchedules(), when it looks for work by
    itself every millisecond and a schedule posts nothing. The thread runs each scheduled job's rebuild() once per schedule
    burst: schedules that arrive while a job runs make it run once more afterwards, so the last state
    always gets built.

    The thread starts at the first start() (called when playback is prepared, never on the audio
    thread) and runs until the object is destroyed; destruction wakes it and waits only for a
    rebuild that is running. Jobs scheduled before it starts wait for it.
    add(), remove() and start() take a lock and may wait for a running rebuild: never call them on the
    audio thread. */
class CabinetRebuildThread : private Uncopyable
{
public:
    class Job
    {
    public:
        virtual ~Job() = default;

    protected:
        /** Runs on the rebuild thread; the job serialises it with its own synchronous rebuilds. */
        virtual void rebuild() = 0;

    private:
        friend class CabinetRebuildThread;
        std::atomic<bool> scheduled{false};
    };

    /** The name the thread carries (as the system shows it). */
    static constexpr char const* threadName = "cabinet rebuild";

    CabinetRebuildThread();
    ~CabinetRebuildThread();

    /** The process-wide instance (created on first use; no thread until start()). */
    static CabinetRebuildThread& getShared();

    void add(Job& job);

    /** Unregisters a job; returns once the job's rebuild is not running and will not run again. */
    void remove(Job& job);

    /** Starts the thread unless it runs already. */
    void start();

    bool isRunning() const;

    /** Asks for job.rebuild() to run on the thread. Lock-free; safe on the audio thread. While the
        thread looks for work by itself (expectSchedules()), it only sets flags: no system call. */
    void schedule(Job& job) noexcept;

    /** The time after expectSchedules() during which the thread looks for work by itself, and how
        often it looks. */
    static constexpr int defaultExpectMilliseconds = 500;
    static constexpr int expectPollMicroseconds = 1000;

    /** Announces schedules to come from the audio thread (a microphone move handed over, whose
        responses the audio thread requests when it takes the move, and again when the fade it
        starts ends): for the next `milliseconds` the thread, between jobs, looks for scheduled
        jobs itself every millisecond instead of sleeping until woken, so that those schedules
        cost the audio thread no system call to wake it. Afterwards it sleeps until woken again.
        Lock-free; it may post the semaphore (not meant for the audio thread). */
    void expectSchedules(int milliseconds = defaultExpectMilliseconds) noexcept;

    /** Whether the thread currently looks for work by itself. */
    bool isPolling() const noexcept { return polling.load(std::memory_order_seq_cst); }
    /** How often the semaphore has been posted (destruction aside): the wake-ups paid by schedulers. */
    long getPostCount() const noexcept { return posts.load(std::memory_order_relaxed); }

private:
    void run();
    void waitForWork();

    mutable std::mutex lock;
    /** Posted once for each false → true change of wakeRequested, and by the destructor. */
    sem_t wake;
    std::condition_variable idle;
    std::vector<Job*> jobs;
    Job* running = nullptr;
    std::atomic<bool> wakeRequested{false};
    /** On while the thread looks for work by itself; a schedule then posts nothing. */
    std::atomic<bool> polling{false};
    /** Set by every schedule: what a looking thread checks (and clears) instead of the semaphore. */
    std::atomic<bool> quietWork{false};
    /** Until when (steady clock, nanoseconds) the thread looks for work by itself. */
    std::atomic<long long> pollUntil{0};
    std::atomic<long> posts{0};
    bool stopRequested = false;
    std::thread worker;
};

} // namespace Tavrel
