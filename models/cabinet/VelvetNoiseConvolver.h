#pragma once

#include "tavrel_dsp/convolution/FFTConvolverDualBlock.h"
#include "tavrel_dsp/memory/AlignedVector.h"
#include "tavrel_dsp/memory/ConcurrentObject.h"

namespace Tavrel
{

/** How a velvet-noise kernel is laid out for a rate, a density and a length: N samples, one pulse in
    each of M cells of Td samples. */
struct VelvetNoiseLayout
{
    int length = 0;        ///< N = ceil(lengthMs × rate / 1000); 0 when below 1 or beyond an int
    double cellLength = 0; ///< Td = ceil(rate / density), 0 when that is not a positive number
    int pulseCount = 0;    ///< M = trunc(N / Td); 0 when the kernel is shorter than one cell

    static VelvetNoiseLayout compute(float sampleRate, int density, float lengthMs) noexcept;
};

/** The five settings of a velvet-noise kernel. The owner writes the fields, then calls
    onParametersUpdate(); setSampleRate() stores the rate and rebuilds. */
template <typename T>
class AbstractVelvetNoiseConvolver
{
public:
    float sampleRate = 44100;
    int density = 16000;   ///< pulses per second
    float lengthMs = 400;  ///< kernel length in milliseconds
    float decay = 0;       ///< envelope time constant as a fraction of the length; 0 or less: none
    unsigned int seed = 1; ///< seed of the pulse positions and signs

    virtual ~AbstractVelvetNoiseConvolver() = default;

    virtual void setSampleRate(float rate)
    {
        sampleRate = rate;
        onParametersUpdate();
    }
    virtual void setBlockSize(int n) = 0;
    virtual void resetMemory() = 0;
    virtual void onParametersUpdate() = 0;

    /** Builds the kernel of the current settings into kernel (resized to N samples):

        - one pulse of ±1 in each cell of Td samples, at a place drawn inside the cell: G1 (MT19937
          seeded with seed) gives the place, G2 (seeded with seed + 1) the sign, each draw u in [0, 1)
          made from two outputs a, b as (a + b·2^32) / 2^64;
        - normalised so that the magnitudes sum to 100 (a kernel without pulses stays silent);
        - shaped by e^(−n/T), T = N × decay, when T is positive.

        Returns the layout. The same settings always give the same kernel. */
    VelvetNoiseLayout buildKernel(Vector<T>& kernel) const;
};

/** Velvet-noise late reflections: convolution with a velvet-noise kernel through a zero-latency
    two-stage convolver.

    Every rebuild (new settings, rate or block size) fills the writer's convolver of a lock-free
    latest-value exchange, which the audio thread takes at the start of its next block; the new
    convolver starts from silence, so the tail of the previous one ends at the switch. Rebuilds
    allocate and belong on a thread other than the audio thread (or before playback starts); one
    thread rebuilds at a time. process() and resetMemory() belong to the audio thread. */
template <typename T>
class VelvetNoiseFFTConvolver : public AbstractVelvetNoiseConvolver<T>
{
public:
    /** Two-stage convolvers with block sizes 64 and 2048 holding the 64-sample unit impulse; no
        kernel is built until onParametersUpdate() or setSampleRate(). */
    VelvetNoiseFFTConvolver();
    VelvetNoiseFFTConvolver(VelvetNoiseFFTConvolver const&) = delete;
    VelvetNoiseFFTConvolver& operator=(VelvetNoiseFFTConvolver const&) = delete;

    /** Builds the kernel and publishes a fresh convolver for it, keeping the block sizes of the latest
        one. */
    void onParametersUpdate() override;

    /** Publishes a convolver for the same kernel with the block sizes n and the current tail size (the
        smaller becomes the head size). A size below 1 changes nothing. */
    void setBlockSize(int n) override;

    /** Clears the memory of the convolver in use (its overlap and stage buffers). */
    void resetMemory() override;

    /** Takes the latest convolver, then convolves n samples (in and out may be the same buffer). */
    void process(const T* in, T* out, int n) noexcept
    {
        convolvers.update();
        convolvers.get().process(in, out, n);
    }

    /** The reader step alone; returns whether a new convolver was taken. */
    bool takeLatest() noexcept { return convolvers.update(); }

    /** The convolver in use (audio thread). */
    FFTConvolverDualBlock const& getActive() const noexcept { return convolvers.get(); }

    /** The latest published convolver and its kernel (writer side). */
    FFTConvolverDualBlock const& getLatest() const noexcept { return convolvers.getLatestPublished(); }
    const T* getKernel() const noexcept { return kernel.data; }
    int getKernelLength() const noexcept { return kernel.size; }
    VelvetNoiseLayout getLayout() const noexcept { return layout; }

private:
    void publish(int headBlockSize, int tailBlockSize);

    ConcurrentObject<FFTConvolverDualBlock> convolvers;
    Vector<T> kernel; // writer side: the kernel of the latest publication
    VelvetNoiseLayout layout;
};

extern template class AbstractVelvetNoiseConvolver<float>;
extern template class VelvetNoiseFFTConvolver<float>;

} // namespace Tavrel
