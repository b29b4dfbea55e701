#include "models/cabinet/CabinetRebuildThread.h"

#include <algorithm>
#include <cerrno>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>

namespace Tavrel
{

CabinetRebuildThread::CabinetRebuildThread()
{
    ::sem_init(&wake, 0, 0);
}

CabinetRebuildThread::~CabinetRebuildThread()
{
    std::thread stopping;
    {
        std::lock_guard<std::mutex> const guard(lock);
        stopRequested = true;
        stopping = std::move(worker);
    }
    ::sem_post(&wake);
    if (stopping.joinable())
        stopping.join();
    ::sem_destroy(&wake);
}

CabinetRebuildThread& CabinetRebuildThread::getShared()
{
    static CabinetRebuildThread instance;
    return instance;
}

void CabinetRebuildThread::add(Job& job)
{
    std::lock_guard<std::mutex> const guard(lock);
    if (std::find(jobs.begin(), jobs.end(), &job) == jobs.end())
        jobs.push_back(&job);
}

void CabinetRebuildThread::remove(Job& job)
{
    std::unique_lock<std::mutex> guard(lock);
    idle.wait(guard, [&] { return running != &job; });
    jobs.erase(std::remove(jobs.begin(), jobs.end(), &job), jobs.end());
}

void CabinetRebuildThread::start()
{
    std::lock_guard<std::mutex> const guard(lock);
    if (worker.joinable() || stopRequested)
        return;
    worker = std::thread([this] { run(); });
}

bool CabinetRebuildThread::isRunning() const
{
    std::lock_guard<std::mutex> const guard(lock);
    return worker.joinable();
}

void CabinetRebuildThread::schedule(Job& job) noexcept
{
    job.scheduled.store(true, std::memory_order_seq_cst);
    // A thread that looks for work by itself finds the flag: it turns `polling` off before its
    // last look at `quietWork`, so a schedule that still saw it on is seen by that look.
    quietWork.store(true, std::memory_order_seq_cst);
    if (polling.load(std::memory_order_seq_cst))
        return;
    // One post per wake-up: the thread clears the request before it looks at the jobs, so a
    // schedule that finds it set is seen by the scan that follows.
    if (!wakeRequested.exchange(true, std::memory_order_seq_cst))
    {
        posts.fetch_add(1, std::memory_order_relaxed);
        ::sem_post(&wake);
    }
}

namespace
{
long long steadyNanoseconds() noexcept
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}
} // namespace

void CabinetRebuildThread::expectSchedules(int milliseconds) noexcept
{
    long long const until = steadyNanoseconds() + static_cast<long long>(std::max(milliseconds, 0)) * 1000000LL;
    long long previous = pollUntil.load(std::memory_order_relaxed);
    while (previous < until && !pollUntil.compare_exchange_weak(previous, until, std::memory_order_seq_cst))
    {}
    // A sleeping thread wakes (finding nothing) and starts looking.
    if (!polling.load(std::memory_order_seq_cst) && !wakeRequested.exchange(true, std::memory_order_seq_cst))
    {
        posts.fetch_add(1, std::memory_order_relaxed);
        ::sem_post(&wake);
    }
}

void CabinetRebuildThread::waitForWork()
{
    for (;;)
    {
        long long const now = steadyNanoseconds();
        long long const until = pollUntil.load(std::memory_order_seq_cst);
        if (now < until)
        {
            polling.store(true, std::memory_order_seq_cst);
            long long const wait = std::min<long long>(until - now, expectPollMicroseconds * 1000LL);
            timespec deadline{};
            ::clock_gettime(CLOCK_MONOTONIC, &deadline);
            long long const ns = deadline.tv_nsec + wait;
            deadline.tv_sec += static_cast<time_t>(ns / 1000000000LL);
            deadline.tv_nsec = static_cast<long>(ns % 1000000000LL);
            if (::sem_clockwait(&wake, CLOCK_MONOTONIC, &deadline) == 0)
                return;
            if (quietWork.exchange(false, std::memory_order_seq_cst))
                return;
            continue;
        }
        // The last look: a schedule that saw `polling` on has set `quietWork` before.
        if (polling.exchange(false, std::memory_order_seq_cst) && quietWork.exchange(false, std::memory_order_seq_cst))
            return;
        while (::sem_wait(&wake) != 0 && errno == EINTR)
        {}
        return;
    }
}

void CabinetRebuildThread::run()
{
    ::pthread_setname_np(::pthread_self(), threadName);
    std::unique_lock<std::mutex> guard(lock);
    while (!stopRequested)
    {
        guard.unlock();
        waitForWork();
        guard.lock();
        if (stopRequested)
            break;
        wakeRequested.exchange(false, std::memory_order_seq_cst);
        // Passes over the list until no job is flagged. A pass goes by index because remove() may
        // shrink the list while a rebuild runs unlocked; a removal then shifts the later jobs
        // down and the pass can step over one of them. Its flag is still set and its schedule may
        // have found the wake-up request already made, so nothing would wake the thread for it:
        // the next pass takes it.
        bool pending = true;
        while (pending && !stopRequested)
        {
            for (std::size_t i = 0; i < jobs.size() && !stopRequested; ++i)
            {
                Job* const job = jobs[i];
                if (!job->scheduled.exchange(false, std::memory_order_acq_rel))
                    continue;
                running = job;
                guard.unlock();
                job->rebuild();
                guard.lock();
                running = nullptr;
                idle.notify_all();
            }
            pending = std::any_of(jobs.begin(), jobs.end(),
                                  [](Job const* job) { return job->scheduled.load(std::memory_order_acquire); });
        }
    }
}

} // namespace Tavrel
