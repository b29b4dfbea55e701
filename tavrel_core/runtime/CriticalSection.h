#pragma once

#include "tavrel_core/containers/Uncopyable.h"

#include <pthread.h>

namespace Tavrel
{

/** A plain, non-recursive mutex (a POSIX mutex with default attributes). A thread must not lock
    it twice. Created unlocked; it must be unlocked when destroyed. Meets the standard's Lockable
    requirements, so std::lock_guard and std::unique_lock work with it too. */
class CriticalSection : private Uncopyable
{
public:
    CriticalSection() noexcept { pthread_mutex_init(&mutex, nullptr); }
    ~CriticalSection() { pthread_mutex_destroy(&mutex); }

    void lock() noexcept { pthread_mutex_lock(&mutex); }
    void unlock() noexcept { pthread_mutex_unlock(&mutex); }
    /** Locks without waiting; false when another thread holds the lock. */
    bool tryLock() noexcept { return pthread_mutex_trylock(&mutex) == 0; }
    bool try_lock() noexcept { return tryLock(); }

private:
    pthread_mutex_t mutex;
};

/** Holds a critical section locked for its own lifetime. */
class ScopedLock : private Uncopyable
{
public:
    explicit ScopedLock(CriticalSection& section) noexcept : lockedSection(section) { lockedSection.lock(); }
    ~ScopedLock() { lockedSection.unlock(); }

private:
    CriticalSection& lockedSection;
};

} // namespace Tavrel
