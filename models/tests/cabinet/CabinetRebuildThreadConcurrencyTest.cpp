// The cabinet rebuild thread: it sleeps while there is no work (the system's count of its context
// switches stays put), every schedule from any thread is followed by a rebuild that sees it, and
// destruction ends it whether it is idle, woken or building, and a job that leaves while another
// builds does not make the thread pass over a third one.

#include "models/cabinet/CabinetRebuildThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Tavrel::CabinetRebuildThread;

namespace
{

/** Counts its rebuilds and records the latest value a producer handed it. */
class CountingJob : public CabinetRebuildThread::Job
{
public:
    std::atomic<int> entered{0};
    std::atomic<int> rebuilds{0};
    std::atomic<long> wanted{0};
    std::atomic<long> built{0};
    std::atomic<bool> slow{false};

protected:
    void rebuild() override
    {
        entered.fetch_add(1);
        if (slow.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        built.store(wanted.load());
        rebuilds.fetch_add(1);
    }
};

/** A job whose rebuild holds until the test opens its gate (as one instance's slow rebuild does). */
class GatedJob : public CountingJob
{
public:
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool open = false;

    void openGate()
    {
        {
            std::lock_guard<std::mutex> const guard(gateLock);
            open = true;
        }
        gateChanged.notify_all();
    }

protected:
    void rebuild() override
    {
        entered.fetch_add(1);
        std::unique_lock<std::mutex> guard(gateLock);
        gateChanged.wait(guard, [this] { return open; });
        guard.unlock();
        built.store(wanted.load());
        rebuilds.fetch_add(1);
    }
};

/** The system's counts of voluntary context switches of this process's thread with the name;
    -1 when no thread has it. */
long contextSwitchesOfThread(std::string const& name)
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    long switches = -1;
    while (dirent const* task = ::readdir(tasks))
    {
        if (task->d_name[0] == '.')
            continue;
        std::string const base = std::string("/proc/self/task/") + task->d_name;
        std::ifstream comm(base + "/comm");
        std::string taskName;
        std::getline(comm, taskName);
        if (taskName != name)
            continue;
        std::ifstream status(base + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                switches = std::stol(line.substr(line.find(':') + 1));
    }
    ::closedir(tasks);
    return switches;
}

/** Waits (up to a generous bound, so that a lost wake-up fails instead of hanging) for the job
    to have built `value`. */
bool waitUntilBuilt(CountingJob const& job, long value)
{
    for (int i = 0; i < 20000; ++i)
    {
        if (job.built.load() >= value)
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    return false;
}

} // namespace

TEST(CabinetRebuildThread, IdleThreadSleepsUntilWorkArrives)
{
    CabinetRebuildThread thread;
    CountingJob job;
    thread.add(job);
    thread.start();
    ASSERT_TRUE(thread.isRunning());
    long before = -1;
    for (int i = 0; i < 1000 && before < 0; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        before = contextSwitchesOfThread(CabinetRebuildThread::threadName);
    }
    ASSERT_GE(before, 0) << "the thread carries its name";
    // Long enough for a polling thread to have woken dozens of times.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    long const idle = contextSwitchesOfThread(CabinetRebuildThread::threadName);
    EXPECT_LE(idle - before, 1) << "an idle thread stays asleep";
    EXPECT_EQ(job.rebuilds.load(), 0);

    job.wanted.store(1);
    thread.schedule(job);
    ASSERT_TRUE(waitUntilBuilt(job, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    long const afterWork = contextSwitchesOfThread(CabinetRebuildThread::threadName);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(contextSwitchesOfThread(CabinetRebuildThread::threadName) - afterWork, 1)
        << "and sleeps again once the work is done";
    EXPECT_EQ(job.rebuilds.load(), 1);
    thread.remove(job);
}

TEST(CabinetRebuildThread, EverySchedulingFromAnyThreadIsBuilt)
{
    CabinetRebuildThread thread;
    std::vector<std::unique_ptr<CountingJob>> jobs;
    for (int i = 0; i < 3; ++i)
    {
        jobs.push_back(std::make_unique<CountingJob>());
        thread.add(*jobs.back());
    }
    // Scheduled before the thread runs: built once it starts.
    jobs[0]->wanted.store(1);
    thread.schedule(*jobs[0]);
    thread.start();
    ASSERT_TRUE(waitUntilBuilt(*jobs[0], 1));

    // Producers hand over values one at a time and wait for each to be built: a lost wake-up
    // leaves a value unbuilt. Two producers share job 1, one has job 2.
    auto producer = [&](CountingJob& job, long first, long step, int count, std::atomic<bool>& failed) {
        for (int k = 0; k < count && !failed.load(); ++k)
        {
            long const value = first + step * k;
            long expected = job.wanted.load();
            while (expected < value && !job.wanted.compare_exchange_weak(expected, value))
            {}
            thread.schedule(job);
            if (!waitUntilBuilt(job, value))
                failed.store(true);
        }
    };
    std::atomic<bool> failed{false};
    std::thread a(producer, std::ref(*jobs[1]), 1L, 2L, 300, std::ref(failed));
    std::thread b(producer, std::ref(*jobs[1]), 2L, 2L, 300, std::ref(failed));
    std::thread c(producer, std::ref(*jobs[2]), 1L, 1L, 300, std::ref(failed));
    a.join();
    b.join();
    c.join();
    EXPECT_FALSE(failed.load()) << "a scheduled value was never built";
    EXPECT_EQ(jobs[2]->built.load(), 300);
    EXPECT_LE(jobs[2]->rebuilds.load(), 300 + 1) << "one rebuild per schedule burst";
    for (auto& job : jobs)
        thread.remove(*job);
}

TEST(CabinetRebuildThread, SchedulesExpectedFromTheAudioThreadPostNothingAndAreAllBuilt)
{
    // After an announcement, schedules from another thread (as the audio thread's) wake nothing:
    // the thread finds each one itself and builds it. Once the window has passed it sleeps again,
    // and schedules post as before. Windows: one that the schedules fall in, one already past.
    struct Case
    {
        char const* name;
        int windowMilliseconds;
        bool postsExpected;
    };
    Case const cases[] = {{"inside the window", 5000, false}, {"after the window", 0, true}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        CabinetRebuildThread thread;
        CountingJob job;
        thread.add(job);
        thread.start();
        thread.expectSchedules(c.windowMilliseconds);
        for (int i = 0; i < 2000 && thread.isPolling() != (c.windowMilliseconds > 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(thread.isPolling(), c.windowMilliseconds > 0);
        long const postsBefore = thread.getPostCount();

        std::atomic<bool> failed{false};
        std::thread audio([&] {
            for (long value = 1; value <= 50 && !failed.load(); ++value)
            {
                job.wanted.store(value);
                thread.schedule(job);
                if (!waitUntilBuilt(job, value))
                    failed.store(true);
            }
        });
        audio.join();
        EXPECT_FALSE(failed.load()) << "a scheduled value was never built";
        EXPECT_EQ(job.built.load(), 50);
        if (c.postsExpected)
            EXPECT_GE(thread.getPostCount() - postsBefore, 1);
        else
            EXPECT_EQ(thread.getPostCount(), postsBefore) << "no wake-up paid by the scheduling thread";
        thread.remove(job);
    }
}

TEST(CabinetRebuildThread, AfterTheExpectedSchedulesTheThreadSleepsAgain)
{
    CabinetRebuildThread thread;
    CountingJob job;
    thread.add(job);
    thread.start();
    thread.expectSchedules(50);
    for (int i = 0; i < 2000 && !thread.isPolling(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(thread.isPolling());
    for (int i = 0; i < 2000 && thread.isPolling(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(thread.isPolling()) << "the window ends";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    long const before = contextSwitchesOfThread(CabinetRebuildThread::threadName);
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(contextSwitchesOfThread(CabinetRebuildThread::threadName) - before, 1) << "asleep once it has passed";

    // A schedule now wakes the sleeping thread with one post, as before any announcement.
    long const posts = thread.getPostCount();
    job.wanted.store(1);
    thread.schedule(job);
    EXPECT_TRUE(waitUntilBuilt(job, 1));
    EXPECT_EQ(thread.getPostCount(), posts + 1);
    thread.remove(job);
}

TEST(CabinetRebuildThread, DestructionEndsTheThreadIdleWokenOrBuilding)
{
    enum class State
    {
        neverStarted,
        idle,
        woken,
        building
    };
    for (State state : {State::neverStarted, State::idle, State::woken, State::building})
    {
        CountingJob job;
        {
            CabinetRebuildThread thread;
            thread.add(job);
            job.slow.store(state == State::building);
            if (state != State::neverStarted)
                thread.start();
            if (state == State::idle)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (state == State::woken || state == State::building || state == State::neverStarted)
            {
                job.wanted.store(1);
                thread.schedule(job);
            }
            if (state == State::building)
                for (int i = 0; i < 20000 && job.entered.load() == 0; ++i)
                    std::this_thread::sleep_for(std::chrono::microseconds(250));
            // Leaving the scope destroys the thread; it must return (the test would hang).
        }
        int const rebuilds = job.rebuilds.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(job.rebuilds.load(), rebuilds) << "nothing runs after destruction";
        EXPECT_EQ(contextSwitchesOfThread(CabinetRebuildThread::threadName), -1) << "the thread is gone";
        if (state == State::neverStarted || state == State::idle)
        {
            EXPECT_EQ(rebuilds, 0);
        }
    }
}

// Three cabinets share the thread: the first instance closes (its job leaves the list) while the
// second one's rebuild runs, and the third one's change was scheduled in the same burst. The list
// shifts under the pass, yet the third change is built without another schedule to wake the thread.
TEST(CabinetRebuildThread, JobLeavingDuringAnotherRebuildDoesNotStrandTheNext)
{
    for (bool leaverScheduled : {false, true})
    {
        CabinetRebuildThread thread;
        CountingJob leaving;
        GatedJob building;
        CountingJob waiting;
        thread.add(leaving);
        thread.add(building);
        thread.add(waiting);
        thread.start();

        building.wanted.store(1);
        waiting.wanted.store(1);
        if (leaverScheduled)
        {
            leaving.slow.store(true);
            thread.schedule(leaving);
        }
        thread.schedule(building);
        thread.schedule(waiting);
        for (int i = 0; i < 20000 && building.entered.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        ASSERT_EQ(building.entered.load(), 1) << leaverScheduled;

        // The other instance closes on its own thread while the rebuild is held.
        std::thread closing([&] { thread.remove(leaving); });
        closing.join();
        building.openGate();

        EXPECT_TRUE(waitUntilBuilt(building, 1)) << leaverScheduled;
        EXPECT_TRUE(waitUntilBuilt(waiting, 1)) << "the third job's change was never built; " << leaverScheduled;
        EXPECT_EQ(waiting.rebuilds.load(), 1) << leaverScheduled;
        thread.remove(building);
        thread.remove(waiting);
    }
}
