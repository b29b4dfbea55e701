#pragma once

#include "models/cabinet/IRCabinetProcessor.h"
#include "models/cabinet/RadialIR4DGrid.h"
#include "models/cabinet/RadialIR4DKernelSource.h"
#include "tavrel_audio/processors/SpecializedAudioProcessor.h"
#include "tavrel_core/containers/Uncopyable.h"

#include <atomic>

namespace Tavrel
{

/** A cabinet modelled by a radial impulse-response grid: one microphone position turns into one
    impulse response (the blend of the 16 grid IRs around it, filtered by the grid's filter IR and
    brought to the processing rate), which an IR chain convolves the signal with, together with the
    distance delay of the position.

    The owner moves the microphone by writing getPosition() (x and y in the area, z, w) and calling
    refreshState(). That, grid changes, rate changes and memory resets only post a kernel request: the
    kernel is built on the cabinet rebuild thread and the chain takes it at its next block, so the
    audio thread never builds or allocates. The grid's gain at the position is part of the kernel; the
    chain's input gain keeps only the polarity, which therefore survives every rebuild.

    Threads: refreshState(), refreshIR(), setIRHandler() and the framework's hooks belong to the
    processing thread (the audio thread, or the preparing thread while no block runs);
    setIRHandlerAsync() is the single writer of the grid hand-over; setUserDelayInMillis() may come
    from any one thread. */
class RadialIR4DCabinetProcessor : public SpecializedAudioProcessor<float>,
                                   private Uncopyable,
                                   private RadialIR4DKernelSource::Target
{
public:
    using IRHandler = RadialIR4DGrid;
    using Chain = IRCabinetProcessor<float>;

    /** Longest delay the chain is given: room for the owner's delay (up to 20 ms) plus the time of
        flight over about 10 m. The delay lines are sized for it when playback is prepared, so that no
        delay change grows them on the audio thread; longer delays are held at this value. */
    static constexpr float maximumDelayInMillis = 50.0f;

    /** Builds the chain at the rate (with fractional delays) and the kernel of the centre position
        of `handler` on the calling thread; the grid's render settings stay neutral until another grid
        is handed over. */
    RadialIR4DCabinetProcessor(const IRHandler* handler, float sampleRate, float areaSize, float originX,
                               float originY);
    ~RadialIR4DCabinetProcessor() override;

    /** The microphone position; write it, then call refreshState(). */
    RadialIR4DPosition& getPosition() noexcept { return source.position; }
    RadialIR4DPosition const& getPosition() const noexcept { return source.position; }

    /** Brackets, weighs and requests the IR of the current position; updates the delay. */
    void refreshState();
    /** Recomputes the weights from the current positions and brackets (no new IR yet). */
    void refreshWeights();
    /** Requests the IR of the current state and updates the delay. */
    void refreshIR();

    /** Makes handler the grid in use at once; the grid already in use changes nothing. */
    void setIRHandler(const IRHandler* handler);
    /** Publishes a grid, taken at the start of the next processed block. */
    void setIRHandlerAsync(const IRHandler* handler) { source.setIRHandlerAsync(handler); }
    const IRHandler* getIRHandler() const noexcept { return source.getIRHandler(); }

    /** The owner's delay, added to the distance delay of the position; applied at the next block. */
    void setUserDelayInMillis(float ms);
    /** Distance delay plus the owner's delay, as last given to the chain. */
    float getDelayInMillis() const noexcept { return appliedDelay; }

    /** Gain of the grid at the current position (built into the kernel). */
    float getGain() const noexcept { return source.getGain(); }

    Chain& getChain() noexcept { return chain; }
    Chain const& getChain() const noexcept { return chain; }

    /** Whether a requested IR has not reached the chain yet. */
    bool isRebuildPending() const noexcept { return source.isRebuildPending(); }
    /** Number of IR requests so far (a request is a rebuild). */
    unsigned getRequestCount() const noexcept { return source.getRequestCount(); }
    /** IR requests will come from the audio thread soon (RadialIR4DKernelSource::expectRequests()). */
    void expectRequests() noexcept { source.expectRequests(); }
    /** Builds a pending IR on the calling thread (never the audio thread). */
    void rebuildNow() { source.rebuildNow(); }
    /** Takes a grid published by setIRHandlerAsync() now rather than at the next block (and
        requests its IR); processing thread, like setIRHandler(). True when there was one. */
    bool takePendingIRHandler();

protected:
    void onSampleRateChange(float rate) override;
    void onBlockSizeChange(int n) override;
    void onMemoryReset() override;
    /** The response request at step 0, the chain's steps from there on. */
    bool onMemoryResetStep(int step) override;
    void onProcessMono(float* in, float* out, int n) override;

private:
    void setKernel(const float* kernel, int length) override;
    void applyDelay();
    void prepareDelayLines();

    Chain chain;
    RadialIR4DKernelSource source;
    std::atomic<float> userDelay{0.0f};
    std::atomic<bool> userDelayChanged{false};
    float appliedDelay = 0.0f;
};

} // namespace Tavrel
