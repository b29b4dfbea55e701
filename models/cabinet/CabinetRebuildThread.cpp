#include "models/cabinet/CabinetRebuildThread.h"

#include <algorithm>
#include <chrono>

namespace Tavrel
{

namespace
{

// A wake-up sent while the thread was between its last check and its wait is caught by this
// timeout at the latest; schedule() never locks, so it cannot close that window itself.
constexpr auto pollInterval = std::chrono::milliseconds(2);

} // namespace

CabinetRebuildThread::~CabinetRebuildThread()
{
    std::thread stopping;
    {
        std::lock_guard<std::mutex> const guard(lock);
        stopRequested = true;
        stopping = std::move(worker);
    }
    wake.notify_all();
    if (stopping.joinable())
        stopping.join();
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
    job.scheduled.store(true, std::memory_order_release);
    wakeRequested.store(true, std::memory_order_release);
    wake.notify_one();
}

void CabinetRebuildThread::run()
{
    std::unique_lock<std::mutex> guard(lock);
    while (!stopRequested)
    {
        bool ranAny = false;
        // By index: remove() may shrink the list while a rebuild runs unlocked.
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
            ranAny = true;
        }
        if (!ranAny)
            wake.wait_for(guard, pollInterval, [this] {
                return stopRequested || wakeRequested.exchange(false, std::memory_order_acq_rel);
            });
    }
}

} // namespace Tavrel
