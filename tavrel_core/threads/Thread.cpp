#include "tavrel_core/threads/Thread.h"

#include <chrono>
#include <cstring>
#include <pthread.h>
#include <time.h>

namespace Tavrel
{

struct Thread::State
{
    /** Set from start until the body has returned (or the thread was cancelled). */
    std::atomic<bool> running{false};
    std::atomic<bool> shouldExit{false};
    std::atomic<std::uint64_t> threadId{0};

    /** The platform handle; read and written only under the owner's mutex. */
    pthread_t handle{};
    /** A thread was created and has been neither joined nor detached. */
    bool joinable = false;
};

namespace
{
struct StartArguments
{
    Thread* thread;
    std::shared_ptr<void> keepAlive;
    std::atomic<bool>* running;
    std::atomic<std::uint64_t>* threadId;
};

/** Marks the thread as finished however its body leaves: by returning or by the unwinding of
    a cancellation. */
struct FinishedGuard
{
    std::atomic<bool>& running;
    std::atomic<std::uint64_t>& threadId;
    ~FinishedGuard()
    {
        threadId.store(0);
        running.store(false);
    }
};

void sleepTwoMilliseconds()
{
    timespec const delay{0, 2 * 1000 * 1000};
    nanosleep(&delay, nullptr);
}

std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

/** The name cut to the platform's 15 bytes, at a character boundary. */
void copyPlatformName(String const& name, char (&out)[16])
{
    std::memset(out, 0, sizeof(out));
    char const* text = name.getCharPointer();
    if (text == nullptr)
        return;
    std::size_t length = std::strlen(text);
    if (length > 15)
    {
        length = 15;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(out, text, length);
}
} // namespace

Thread::Thread(String const& threadName, Runnable& body)
    : name(threadName),
      runnable(body),
      state(std::make_shared<State>())
{}

Thread::~Thread()
{
    stopThread(-1);
}

void Thread::run()
{
    runnable.run();
}

void* Thread::threadEntry(void* argument)
{
    std::unique_ptr<StartArguments> const arguments(static_cast<StartArguments*>(argument));
    arguments->threadId->store(static_cast<std::uint64_t>(pthread_self()));
    FinishedGuard const guard{*arguments->running, *arguments->threadId};
    arguments->thread->run();
    return nullptr;
}

bool Thread::startThread()
{
    std::lock_guard<std::mutex> const held(lock);
    if (state->joinable && !state->running.load())
    {
        pthread_join(state->handle, nullptr);
        state->joinable = false;
    }
    if (state->running.load() || state->shouldExit.load())
        return false;

    auto* arguments = new StartArguments{this, state, &state->running, &state->threadId};
    state->running.store(true);
    pthread_t handle{};
    if (pthread_create(&handle, nullptr, &Thread::threadEntry, arguments) != 0)
    {
        state->running.store(false);
        delete arguments;
        return false;
    }
    state->handle = handle;
    state->joinable = true;

    char platformName[16];
    copyPlatformName(name, platformName);
    if (platformName[0] != 0)
        pthread_setname_np(handle, platformName);
    return true;
}

bool Thread::isThreadRunning() const noexcept
{
    return state->running.load();
}

bool Thread::threadShouldExit() const noexcept
{
    return state->shouldExit.load();
}

std::uint64_t Thread::getThreadId() const noexcept
{
    return state->threadId.load();
}

bool Thread::stopThread(int timeoutMs)
{
    std::lock_guard<std::mutex> const held(lock);
    if (!state->running.load())
    {
        if (state->joinable)
        {
            pthread_join(state->handle, nullptr);
            state->joinable = false;
        }
        return true;
    }

    state->shouldExit.store(true);
    if (timeoutMs != 0)
        waitForThreadToExit(timeoutMs);

    if (!state->running.load())
    {
        pthread_join(state->handle, nullptr);
        state->joinable = false;
        return true;
    }

    // Last resort. The thread is detached, not joined: a body that never reaches a cancellation
    // point would otherwise block this call for ever. What it still touches is in `state`,
    // which it keeps alive itself.
    pthread_cancel(state->handle);
    pthread_detach(state->handle);
    state->joinable = false;
    state->threadId.store(0);
    state->running.store(false);
    return false;
}

bool Thread::waitForThreadToExit(long long timeoutMs) const
{
    std::int64_t const start = nowMs();
    if (!state->running.load())
        return true;
    while (state->running.load())
    {
        if (timeoutMs >= 0 && nowMs() > start + timeoutMs)
            return false;
        sleepTwoMilliseconds();
    }
    return true;
}

} // namespace Tavrel
