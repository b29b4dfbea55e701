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
    and for its destruction. The thread runs each scheduled job's rebuild() once per schedule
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

    /** Asks for job.rebuild() to run on the thread. Lock-free; safe on the audio thread. */
    void schedule(Job& job) noexcept;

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
    bool stopRequested = false;
    std::thread worker;
};

} // namespace Tavrel
