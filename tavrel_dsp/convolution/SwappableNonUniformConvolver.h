#pragma once

#include "tavrel_dsp/convolution/NonUniformFFTConvolver.h"
#include "tavrel_dsp/memory/ConcurrentObject.h"

#include <mutex>

namespace Tavrel
{

/** A zero-latency convolver for long kernels (NonUniformFFTConvolver) whose kernel is replaced from
    another thread without locks on the audio thread and without a crossfade; the same hand-over as
    SwappableFFTConvolver.

    A new kernel is built on the caller's thread into a spare convolver and published; the audio
    thread takes the latest published convolver at the start of its next block, which then starts
    from silence (the old kernel's tail is cut there). Three convolvers take turns, so a kernel
    published before the audio thread took the previous one supersedes it without ever touching the
    convolver in use.

    Threads: process(), takeLatest() and clearOverlap() belong to the audio thread. setKernel(),
    setDiracKernel() and setBlockSize() are writers: they build (and allocate) on the calling thread
    and are serialised among themselves by a lock that the audio thread never takes in process(). The
    audio thread may call setBlockSize() itself while playback is being prepared. */
class SwappableNonUniformConvolver
{
public:
    using Convolver = NonUniformFFTConvolver;

    /** Block 64 with the 64-sample unit impulse. Each convolver made takes the next stagger slot
        (NonUniformFFTConvolver::setKernel), so that convolvers running side by side complete their
        large partition blocks in different calls. */
    SwappableNonUniformConvolver();

    SwappableNonUniformConvolver(SwappableNonUniformConvolver const&) = delete;
    SwappableNonUniformConvolver& operator=(SwappableNonUniformConvolver const&) = delete;

    /** Publishes a convolver for a copy of kernel, with the block size of the latest one; trailing
        samples below threshold are trimmed (never below 64 samples). */
    void setKernel(float const* kernel, int length,
                   float threshold = FFTConvolver<float, InstructionSet::SSE>::defaultTrimThreshold);

    /** Publishes the unit impulse (nothing trimmed): the convolution passes its input unchanged. */
    void setDiracKernel();

    /** Publishes the latest kernel again, partitioned for blocks of n (rounded up to a power of
        two); the convolution restarts from silence at the next block. */
    void setBlockSize(int n);

    /** Hand-over: takes the latest published convolver if there is a new one. Returns whether it did. */
    bool takeLatest() noexcept { return convolvers.update(); }

    /** Hand-over, then convolution of n samples (in and out may be the same buffer). */
    void process(float const* in, float* out, int n) noexcept
    {
        convolvers.update();
        convolvers.get().process(in, out, n);
    }

    /** Clears the memory of the convolver in use: overlap, pending output and input history
        (NonUniformFFTConvolver::resetMemory). */
    void clearOverlap() noexcept { convolvers.get().resetMemory(); }

    /** The convolver in use (audio thread). */
    Convolver const& getActive() const noexcept { return convolvers.get(); }

    /** Whether a published convolver waits to be taken. */
    bool hasPending() const noexcept { return convolvers.hasPending(); }

    /** Block size and kernel length of the latest published convolver (writer side). */
    int getLatestBlockSize() const;
    int getLatestKernelLength() const;

private:
    int const stagger;
    mutable std::mutex writerLock;
    ConcurrentObject<Convolver> convolvers;
};

} // namespace Tavrel
