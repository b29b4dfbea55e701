#pragma once

#include "models/cabinet/CabinetRebuildThread.h"
#include "models/cabinet/RadialIR4DKernelBuilder.h"
#include "models/cabinet/RadialIR4DPosition.h"
#include "tavrel_core/containers/Uncopyable.h"
#include "tavrel_dsp/memory/ConcurrentObject.h"

#include <atomic>
#include <mutex>

namespace Tavrel
{

/** The impulse response of one microphone over a radial grid, kept up to date without work on the
    audio thread.

    The owner moves the microphone (writes position.x, .y, .z or .w, then calls refreshState()), hands
    over new grids and changes the rate. Those calls only do arithmetic: they bracket the position,
    weigh the 16 surrounding grid IRs and post a kernel request. The kernel itself (blend, filter IR,
    resampling to the processing rate, gain) is built on the rebuild thread, or on the calling thread
    by rebuildNow(), and handed to the target, which takes it over at its next block. The grid's gain
    at the position is part of the kernel, so kernel and gain always change together.

    Threads: refreshState(), refreshIR(), setIRHandler(), takePendingHandler() and setSampleRate() are
    for the one thread that processes (the audio thread, or the preparing thread while no block
    runs); they never allocate or lock. setIRHandlerAsync() is the single writer of the grid hand-over
    and runs on any other thread. rebuildNow() and startRebuildThread() allocate and lock: never on
    the audio thread. Target::setKernel() is called on the rebuild thread or in rebuildNow(), one call
    at a time. */
class RadialIR4DKernelSource final : private CabinetRebuildThread::Job, private Uncopyable
{
public:
    class Target
    {
    public:
        virtual ~Target() = default;
        /** Takes a copy of a new kernel; the audio thread switches to it at its next block. */
        virtual void setKernel(const float* kernel, int length) = 0;
    };

    /** Takes grid as the grid in use, leaves the render settings neutral (no distance delay, 0 dB; a
        grid's own settings are copied only when it is handed over later) and builds the kernel of the
        centre position on the calling thread. */
    RadialIR4DKernelSource(const RadialIR4DGrid* grid, float sampleRate, float areaSize, float originX, float originY,
                           Target& target, CabinetRebuildThread& thread = CabinetRebuildThread::getShared());
    ~RadialIR4DKernelSource() override;

    /** The microphone's position and the state derived from it. */
    RadialIR4DPosition position;

    /** Derives axis positions, brackets and weights from the position, then refreshIR(). */
    void refreshState() noexcept;

    /** Requests a kernel for the current state. */
    void refreshIR() noexcept;

    /** Makes grid the grid in use (copying its render settings) and refreshes the state. The grid
        already in use, or none, changes nothing and requests nothing. Returns whether it changed. */
    bool setIRHandler(const RadialIR4DGrid* grid) noexcept;

    /** Reader step of the grid hand-over: applies a grid published by setIRHandlerAsync(). Returns
        whether one arrived. */
    bool takePendingHandler() noexcept;

    /** Publishes a grid for the processing thread, which takes it at its next takePendingHandler(). */
    void setIRHandlerAsync(const RadialIR4DGrid* grid);

    /** Stores the processing rate and requests a kernel for it. */
    void setSampleRate(float rate) noexcept;
    float getSampleRate() const noexcept { return sampleRate; }

    /** Builds the latest request on the calling thread, if it has not been built yet. */
    void rebuildNow();

    /** Starts the rebuild thread if it does not run yet (playback is being prepared). */
    void startRebuildThread();

    /** Whether a requested kernel has not reached the target yet. */
    bool isRebuildPending() const noexcept
    {
        return requested.load(std::memory_order_acquire) != built.load(std::memory_order_acquire);
    }

    /** Number of kernel requests made so far. */
    unsigned getRequestCount() const noexcept { return requested.load(std::memory_order_acquire); }

    /** Requests will come from the audio thread soon: the rebuild thread looks for them by itself
        for a while (CabinetRebuildThread::expectSchedules()). Not on the audio thread. */
    void expectRequests() noexcept { thread.expectSchedules(); }

    const RadialIR4DGrid* getIRHandler() const noexcept { return handler; }

    /** Delay for the current position (time of flight when the grid enables it, else 0). */
    float getDelayInMillis() const noexcept { return position.getDelayInMillis(); }

    /** Gain of the grid at the current position, as built into the kernel. */
    float getGain() const noexcept { return position.getGain(); }

    /** The request most recently built (for inspection while nothing is being rebuilt). */
    RadialIR4DKernelRequest getLastBuiltRequest() const;

    /** Blend and resample buffer capacities of the builder (while nothing is being rebuilt). */
    int getBufferCapacity() const;
    int getFilterKernelLength() const;

private:
    void rebuild() override;
    void buildLatest();

    const RadialIR4DGrid* handler;
    float sampleRate;
    Target& target;
    CabinetRebuildThread& thread;

    ConcurrentObject<const RadialIR4DGrid*> pendingHandler;
    ConcurrentObject<RadialIR4DKernelRequest> requests;
    std::atomic<unsigned> requested{0};
    std::atomic<unsigned> built{0};

    mutable std::mutex buildLock; // serialises builds; never taken on the audio thread
    RadialIR4DKernelBuilder builder;
    RadialIR4DKernelRequest lastBuilt;
};

} // namespace Tavrel
