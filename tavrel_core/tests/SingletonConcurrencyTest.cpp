/*
 * Checks when and how often Singleton builds its instance: once when eight threads make the first
 * call together, not before the first call, and again after a constructor that threw. Working
 * classes count their constructions in atomic counters, and small classes derived from them and
 * from Singleton provide getInstance(). The counters are not reset, so each test has a singleton
 * class of its own and relies on being the first to use it in the process.
 */
#include "tavrel_core/runtime/Singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Tavrel;

namespace
{
std::atomic<int> slowConstructions{0};
std::atomic<int> lazyConstructions{0};
std::atomic<int> failingAttempts{0};

/** A working class whose construction takes long enough for concurrent first calls to meet. */
class SlowWork
{
public:
    SlowWork()
    {
        slowConstructions.fetch_add(1);
        // The pause comes before ready is set, so a thread given the instance too early would read
        // 0 instead of 42.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ready = 42;
    }
    int ready = 0;
};

class SlowSingleton : public SlowWork, public Singleton<SlowSingleton>
{};

class LazyWork
{
public:
    LazyWork() { lazyConstructions.fetch_add(1); }
    int value() const { return 7; }
};

// The const in the template argument makes getInstance() hand out a read-only instance, on which
// value() can be called because it is const.
class LazySingleton : public LazyWork, public Singleton<LazySingleton const>
{};

class FailingWork
{
public:
    FailingWork()
    {
        // fetch_add() returns the value before the addition: the first attempt sees 0 and throws,
        // the second sees 1 and completes.
        if (failingAttempts.fetch_add(1) == 0)
            throw std::runtime_error("first construction fails");
    }
};

class FailingSingleton : public FailingWork, public Singleton<FailingSingleton>
{};

/** Releases all waiting threads at once. */
class StartingLine
{
public:
    explicit StartingLine(int runners) : waiting(runners) {}

    // The count is changed and tested under the mutex, so the last arrival cannot signal between
    // another thread's test and its wait. The condition also covers wake-ups without a signal. The
    // count is not set back, so a line serves for one start.
    void arriveAndWait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (--waiting == 0)
            go.notify_all();
        else
            go.wait(lock, [this] { return waiting == 0; });
    }

private:
    std::mutex mutex;
    std::condition_variable go;
    int waiting;
};
} // namespace

TEST(SingletonConcurrent, EightThreadsMakingTheFirstCallShareOneInstance)
{
    constexpr int threadCount = 8;
    ASSERT_EQ(slowConstructions.load(), 0);
    StartingLine line(threadCount);
    // Sized before the threads start, and each thread writes to its own index alone, so no lock is
    // needed; the results are read after the joins.
    std::vector<SlowSingleton*> seen(threadCount, nullptr);
    std::vector<int> readyValues(threadCount, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i)
        threads.emplace_back([&, i] {
            line.arriveAndWait();
            SlowSingleton& instance = SlowSingleton::getInstance();
            seen[static_cast<std::size_t>(i)] = &instance;
            readyValues[static_cast<std::size_t>(i)] = instance.ready; // fully built when returned
        });
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(slowConstructions.load(), 1);
    for (int i = 0; i < threadCount; ++i)
    {
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], seen[0]);
        EXPECT_EQ(readyValues[static_cast<std::size_t>(i)], 42);
    }
    EXPECT_EQ(&SlowSingleton::getInstance(), seen[0]);
    EXPECT_EQ(slowConstructions.load(), 1);
}

TEST(SingletonConcurrent, BuiltOnTheFirstCallNotAtLoad)
{
    EXPECT_EQ(lazyConstructions.load(), 0);
    LazySingleton const& first = LazySingleton::getInstance(); // a read-only instance
    EXPECT_EQ(lazyConstructions.load(), 1);
    EXPECT_EQ(&LazySingleton::getInstance(), &first);
    EXPECT_EQ(first.value(), 7);
    EXPECT_EQ(lazyConstructions.load(), 1);
}

TEST(SingletonConcurrent, AFailedConstructionIsTriedAgain)
{
    // The exception reaches the caller and must not leave the singleton marked as built. The next
    // call constructs it, the third returns the same object, which makes two attempts in all.
    EXPECT_THROW(FailingSingleton::getInstance(), std::runtime_error);
    FailingSingleton& instance = FailingSingleton::getInstance();
    EXPECT_EQ(&FailingSingleton::getInstance(), &instance);
    EXPECT_EQ(failingAttempts.load(), 2);
}
