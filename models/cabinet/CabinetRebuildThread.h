#pragma once

#include "tavrel_core/containers/Uncopyable.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Tavrel
{

/** A background thread that rebuilds impulse responses for the cabinet processors, so that the
    audio thread never allocates for them.

    A job is registered once (add) and from then on can be scheduled from any thread, the audio thread
    included: schedule() only sets an atomic flag and wakes the thread, it never takes a lock that the
    thread holds while building. The thread runs each scheduled job's rebuild() once per schedule
    burst: schedules that arrive while a job runs make it run once more afterwards, so the last state
    always gets built.

    The thread starts at the first start() (called when playback is prepared, never on the audio
    thread) and runs until the object is destroyed. Jobs scheduled before it starts wait for it.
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

    CabinetRebuildThread() = default;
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

    mutable std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    std::vector<Job*> jobs;
    Job* running = nullptr;
    std::atomic<bool> wakeRequested{false};
    bool stopRequested = false;
    std::thread worker;
};

} // namespace Tavrel
