#pragma once

#include <atomic>
#include <cstdint>

namespace Tavrel
{

/** What the calling thread does for the audio: one record per thread, and the one place asked
    which thread is running.

    - How deep it is in the host's process calls and the bridge's blocks (AudioThreadMark): "is
      this the audio thread?". Code that the host may call on its audio thread as well as on other
      threads (parameter setters) asks it, and hands work over instead of taking a lock.
    - How deep it is in processor blocks (AudioProcessor's block scope), and the number that names
      the thread to the processors: each processor keeps the number of the thread that rendered
      its last block, and mode changes asked for from other threads wait for that thread.
    - The locks held by its blocks (AudioThreadRecord::BlockLock): the bridge's programs lock is
      not reentrant, so the parameter values a block's own MIDI dispatch sets are let through by
      this record while the block holds it.

    In static TLS (initial-exec: read on the audio thread, where a first use must not allocate);
    constant-initialised and trivially destroyed. No lock, no allocation. */
class AudioThreadRecord
{
public:
    /** The calling thread's record. */
    static AudioThreadRecord& ofCallingThread() noexcept
    {
        static thread_local AudioThreadRecord record __attribute__((tls_model("initial-exec")));
        return record;
    }

    /** Whether the thread is inside a process call or a block. */
    bool isProcessing() const noexcept { return processingDepth > 0; }

    /** Whether the thread is inside a processor's block (of any processor). */
    bool isInProcessorBlock() const noexcept { return processorBlockDepth > 0; }
    void enterProcessorBlock() noexcept { ++processorBlockDepth; }
    void leaveProcessorBlock() noexcept { --processorBlockDepth; }

    /** A number that names the thread: given on first use, never 0, never given to another
        thread; below 2^62 (processors keep two marker bits above it). */
    std::uint64_t number() noexcept
    {
        if (threadNumber == 0)
            threadNumber = lastNumber().fetch_add(1, std::memory_order_relaxed) + 1;
        return threadNumber;
    }

    /** Whether a block on this thread holds `lock` (any object a BlockLock names). */
    bool blockHolds(void const* lock) const noexcept
    {
        for (BlockLock const* held = heldLocks; held != nullptr; held = held->outer)
            if (held->lock == lock)
                return true;
        return false;
    }

    /** Records, for as long as it lives, that a block on the calling thread holds `lock` (taken by
        the block itself, before this is made). Nested marks stack. */
    class BlockLock
    {
    public:
        explicit BlockLock(void const* heldLock) noexcept
            : record(ofCallingThread()),
              lock(heldLock),
              outer(record.heldLocks)
        {
            record.heldLocks = this;
        }
        ~BlockLock() { record.heldLocks = outer; }

        BlockLock(BlockLock const&) = delete;
        BlockLock& operator=(BlockLock const&) = delete;

    private:
        friend class AudioThreadRecord;
        AudioThreadRecord& record;
        void const* const lock;
        BlockLock const* const outer;
    };

private:
    friend class AudioThreadMark;

    static std::atomic<std::uint64_t>& lastNumber() noexcept
    {
        static std::atomic<std::uint64_t> last{0};
        return last;
    }

    int processingDepth = 0;
    int processorBlockDepth = 0;
    std::uint64_t threadNumber = 0;
    BlockLock const* heldLocks = nullptr;
};

/** Marks the calling thread as processing audio for as long as the mark lives: the plug-in's
    entry layer holds one around each of the host's process calls (the host's parameter changes
    for the block are delivered inside it, before the block itself), the bridge one around each
    block. Nested marks count. Kept in the thread's AudioThreadRecord. */
class AudioThreadMark
{
public:
    AudioThreadMark() noexcept : record(AudioThreadRecord::ofCallingThread()) { ++record.processingDepth; }
    ~AudioThreadMark() { --record.processingDepth; }

    AudioThreadMark(AudioThreadMark const&) = delete;
    AudioThreadMark& operator=(AudioThreadMark const&) = delete;

    /** Whether the calling thread is inside a process call or a block. */
    static bool isCurrentThreadProcessing() noexcept { return AudioThreadRecord::ofCallingThread().isProcessing(); }

private:
    AudioThreadRecord& record;
};

} // namespace Tavrel
