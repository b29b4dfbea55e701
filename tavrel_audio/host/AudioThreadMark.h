#pragma once

namespace Tavrel
{

/** Marks the calling thread as processing audio for as long as the mark lives: the plug-in's
    entry layer holds one around each of the host's process calls (the host's parameter changes
    for the block are delivered inside it, before the block itself), the bridge one around each
    block. Code that the host may call on its audio thread as well as on other threads (parameter
    setters) asks here which of the two it runs on, and hands work over instead of taking a lock.

    The mark is one counter per thread, in static TLS (no allocation on a thread's first use).
    No lock, no allocation. */
class AudioThreadMark
{
public:
    AudioThreadMark() noexcept { ++depth(); }
    ~AudioThreadMark() { --depth(); }

    AudioThreadMark(AudioThreadMark const&) = delete;
    AudioThreadMark& operator=(AudioThreadMark const&) = delete;

    /** Whether the calling thread is inside a process call or a block. */
    static bool isCurrentThreadProcessing() noexcept { return depth() > 0; }

private:
    static int& depth() noexcept
    {
        static thread_local int count __attribute__((tls_model("initial-exec"))) = 0;
        return count;
    }
};

} // namespace Tavrel
