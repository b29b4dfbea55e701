#pragma once

#include <atomic>
#include <cstdint>

namespace Tavrel
{

/** Lock-free hand-over of the latest value of T from one writer thread to one reader thread (the audio
    thread), with three cells.

    At any time one cell belongs to the reader (the value in use), one to the writer (where the next
    value is built) and one is in the middle: the latest publication, or a free cell once the reader
    has taken it. The writer publishes by swapping its cell into the middle; the reader, at the start
    of a block, swaps its cell with the middle one when that holds an unseen publication. Neither side
    waits or locks, the reader copies nothing, and the writer never touches the cell the reader uses.
    Values published between two reader steps are dropped unseen: the latest one wins.

    The cells are assigned only by initialize() and by the writer; publishing writes the new value into
    the writer's own cell, then releases it (the reader acquires it), so a published value is complete
    when the reader sees it. */
template <typename T>
class ConcurrentObject
{
public:
    ConcurrentObject() : cells{T(), T(), T()} {}
    explicit ConcurrentObject(T const& initial) : cells{initial, initial, initial} {}

    ConcurrentObject(ConcurrentObject const&) = delete;
    ConcurrentObject& operator=(ConcurrentObject const&) = delete;

    /** Assigns value to every cell (a cell that is value itself is skipped). Set-up only: neither side
        may be using the object at the time. Pending publications stay pending. */
    void initialize(T const& value)
    {
        for (auto& cell : cells)
            if (&cell != &value)
                cell = value;
    }

    // ---- reader side -----------------------------------------------------------------------------

    /** Reader step: takes the latest publication when there is an unseen one. Returns whether a new
        value arrived; without one the value in use stays as it was. */
    bool update() noexcept
    {
        if ((latestSlot.load(std::memory_order_relaxed) & freshFlag) == 0)
            return false;
        std::uint8_t const previous = latestSlot.exchange(readSlot, std::memory_order_acq_rel);
        readSlot = static_cast<std::uint8_t>(previous & indexMask);
        return true;
    }

    /** The value in use by the reader. */
    T& get() noexcept { return cells[readSlot]; }
    T const& get() const noexcept { return cells[readSlot]; }

    /** Whether a publication waits to be taken. Either side may ask. */
    bool hasPending() const noexcept { return (latestSlot.load(std::memory_order_acquire) & freshFlag) != 0; }

    // ---- writer side -----------------------------------------------------------------------------

    /** Writer step: writes value into the writer's cell and publishes it. */
    void publish(T const& value)
    {
        cells[spareSlot] = value;
        publishSpare();
    }

    /** The writer's own cell, for building a value in place before publishSpare(). */
    T& getSpare() noexcept { return cells[spareSlot]; }

    /** Publishes the writer's cell as it stands. */
    void publishSpare() noexcept
    {
        std::uint8_t const published = spareSlot;
        std::uint8_t const previous =
            latestSlot.exchange(static_cast<std::uint8_t>(published | freshFlag), std::memory_order_acq_rel);
        spareSlot = static_cast<std::uint8_t>(previous & indexMask);
        lastPublished = published;
    }

    /** The most recently published value (the initial value before the first publication), for a
        writer that builds the next value from the current one. The writer never writes into this cell;
        the reader, when it has taken it, must only read it. */
    T const& getLatestPublished() const noexcept { return cells[lastPublished]; }

    /** Writer step with catch-up: a reader step, then the writer step. Only for a writer that runs on
        the reader's own thread, or while the reader is not running; the value is taken at the next
        reader step. */
    void publishWithCatchUp(T const& value)
    {
        update();
        publish(value);
    }

private:
    static constexpr std::uint8_t freshFlag = 4;
    static constexpr std::uint8_t indexMask = 3;

    T cells[3];
    std::uint8_t readSlot = 0;               // reader-owned
    std::atomic<std::uint8_t> latestSlot{1}; // shared: middle cell index, plus freshFlag when unseen
    std::uint8_t spareSlot = 2;              // writer-owned
    std::uint8_t lastPublished = 0;          // writer-owned
};

} // namespace Tavrel
