#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

/** Lets the message thread wait until the audio thread has left the block it may be running, so
    that an object swapped out of the audio thread's reach can be freed or read back safely.

    The audio thread brackets every block with enter() and exit() (two atomic increments, no
    waiting). Another thread first makes its change visible (an atomic store of a new pointer, a
    cleared pointer, a new state), then calls synchronize(): when it returns, any block that could
    have seen the old value has finished, and every block that starts later sees the new one.
    The wait lasts at most the rest of one block; with no block running it returns at once. */
class AudioThreadGate
{
public:
    void enter() noexcept { counter.fetch_add(1, std::memory_order_seq_cst); }
    void exit() noexcept { counter.fetch_add(1, std::memory_order_seq_cst); }

    void synchronize() const noexcept
    {
        std::uint64_t const seen = counter.load(std::memory_order_seq_cst);
        if ((seen & 1u) == 0)
            return;
        while (counter.load(std::memory_order_acquire) == seen)
            std::this_thread::yield();
    }

    /** Brackets a block on the audio thread. */
    class Block
    {
    public:
        explicit Block(AudioThreadGate& g) noexcept : gate(g) { gate.enter(); }
        ~Block() { gate.exit(); }
        Block(Block const&) = delete;
        Block& operator=(Block const&) = delete;

    private:
        AudioThreadGate& gate;
    };

private:
    std::atomic<std::uint64_t> counter{0};
};
