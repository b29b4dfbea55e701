#pragma once

#include <atomic>
#include <cstdint>

namespace Tavrel
{

/** Parameter values on their way from the thread that sets them to the audio thread: the latest
    value of each of up to 64 parameters and one flag per parameter. post() runs on the setting
    thread; at the start of a block the audio thread either drains (each flagged parameter applied
    once with its latest value) or takes the set of flagged parameters and reads the latest values it
    needs, flagged or not. Values posted while a drain runs are either taken by it or by the next one;
    none is lost. No lock, no allocation. */
template <int N>
class PendingParameterChanges
{
    static_assert(N > 0 && N <= 64, "one flag bit per parameter");

public:
    /** The parameters flagged since the previous take. */
    class Changed
    {
    public:
        explicit Changed(std::uint64_t flagBits) noexcept : bits(flagBits) {}
        bool any() const noexcept { return bits != 0; }
        bool has(int index) const noexcept { return index >= 0 && index < N && ((bits >> index) & 1u) != 0; }

    private:
        std::uint64_t bits;
    };

    PendingParameterChanges()
    {
        for (auto& v : values)
            v.store(0.0f, std::memory_order_relaxed);
    }

    void post(int index, float value) noexcept
    {
        if (index < 0 || index >= N)
            return;
        values[index].store(value, std::memory_order_relaxed);
        flags.fetch_or(std::uint64_t(1) << index, std::memory_order_release);
    }

    bool hasPending() const noexcept { return flags.load(std::memory_order_acquire) != 0; }

    /** Clears the flags and returns the ones that were set; read the values with latest(). */
    Changed take() noexcept { return Changed(flags.exchange(0, std::memory_order_acq_rel)); }

    /** The latest value posted for a parameter (0 before any). */
    float latest(int index) const noexcept { return values[index].load(std::memory_order_relaxed); }

    /** Calls apply(index, latest value) for every flagged parameter in index order. */
    template <typename F>
    void drain(F&& apply)
    {
        std::uint64_t pending = flags.exchange(0, std::memory_order_acq_rel);
        for (int i = 0; pending != 0; ++i, pending >>= 1)
            if ((pending & 1) != 0)
                apply(i, values[i].load(std::memory_order_relaxed));
    }

private:
    std::atomic<float> values[N];
    std::atomic<std::uint64_t> flags{0};
};

} // namespace Tavrel
