#pragma once

#include "models/transposer/WindowFunctions.h"
#include "tavrel_core/containers/HeapBlock.h"
#include "tavrel_dsp/fft/OouraFFTProcessor.h"
#include "tavrel_dsp/memory/AlignedVector.h"

namespace Tavrel
{

/** A view of a spectrum: B bins of real and imaginary parts. */
struct ComplexVector
{
    double* real = nullptr;
    double* imag = nullptr;
    int size = 0;
};

/** Regroups a stream of blocks of any size into chunks of a fixed size H, with a constant delay of
    exactly H samples whatever the block sizes (they may change from call to call).

    The incoming samples fill one chunk; while they do, the output of the previous chunk is emitted
    at the same positions, so the emitted stream never has gaps. When a chunk is full it is handed
    to the chunk routine, which replaces it by H output samples. Nothing here allocates after
    setChunkSize(). */
template <typename T, typename Allocator = StandardAllocator>
class FixedSizeBufferConverter
{
public:
    FixedSizeBufferConverter() { setChunkSize(64); }
    virtual ~FixedSizeBufferConverter() = default;

    FixedSizeBufferConverter(FixedSizeBufferConverter const&) = delete;
    FixedSizeBufferConverter& operator=(FixedSizeBufferConverter const&) = delete;

    /** Allocates both chunks for H samples (zeros) and empties the converter. */
    void setChunkSize(int h)
    {
        chunkSize = h > 0 ? h : 1;
        input = Vector<T>(chunkSize);
        output = Vector<T>(chunkSize);
        fill = 0;
    }

    int getChunkSize() const noexcept { return chunkSize; }
    /** Samples of the chunk being filled. */
    int getFill() const noexcept { return fill; }

    /** Zeros both chunks and empties the converter. */
    void reset() noexcept
    {
        input.clear();
        output.clear();
        fill = 0;
    }

    /** Runs n samples through; `chunkRoutine(T* chunk, int h)` turns each full chunk into its
        output in place. `in` and `out` may be the same array. */
    template <typename ChunkRoutine>
    void process(T const* in, T* out, int n, ChunkRoutine&& chunkRoutine)
    {
        int done = 0;
        while (done < n)
        {
            int const piece = n - done < chunkSize - fill ? n - done : chunkSize - fill;
            for (int i = 0; i < piece; ++i)
            {
                T const x = in[done + i];
                out[done + i] = output.data[fill + i];
                input.data[fill + i] = x;
            }
            fill += piece;
            done += piece;
            if (fill == chunkSize)
            {
                chunkRoutine(input.data, chunkSize);
                input.swapWith(output);
                fill = 0;
            }
        }
    }

private:
    Vector<T> input;
    Vector<T> output;
    int chunkSize = 0;
    int fill = 0;
};

/** Overlap-add store of a short-time Fourier processor: the last W input samples, the inverse
    transform of the current frame (W × P samples) and the W − H not yet emitted frame tails. */
template <typename T, typename Allocator = StandardAllocator>
class OverlapAddBuffer
{
public:
    OverlapAddBuffer() : frame(1024), time(1024), accumulator(512) {}
    virtual ~OverlapAddBuffer() = default;

    /** Grows a buffer (zero-filled) only where the new sizes need more; the others keep their
        contents. An accumulator of size 0 is released. */
    void resize(int windowSize, int hopSize, int padding)
    {
        if (windowSize > frame.size)
            frame = Vector<T>(windowSize);
        if (windowSize * padding > time.size)
            time = Vector<T>(windowSize * padding);
        int const tail = windowSize - hopSize;
        if (tail <= 0)
            accumulator = Vector<T>();
        else if (tail > accumulator.size)
            accumulator = Vector<T>(tail);
        this->windowSize = windowSize;
        this->hopSize = hopSize;
        this->padding = padding;
    }

    int windowSize = 1024;
    int hopSize = 512;
    int padding = 1;
    Vector<T> frame;
    Vector<T> time;
    Vector<T> accumulator;
};

/** Short-time Fourier framework (weighted overlap-add) for spectral effects.

    Blocks of any size are regrouped into hops of H samples; every hop, the last W input samples are
    windowed, zero-padded to W × P points and transformed; the subclass writes an output spectrum
    from the input spectrum; that is transformed back, windowed again and overlap-added. The
    synthesis window is normalised so that an untouched spectrum gives back the input exactly.

    The output is the input delayed by exactly W samples (W − H from the overlap-add and H from the
    regrouping), whatever the block sizes: getLatency() reports it.

    Sizes follow the sample rate: W, H and P are multiplied by the rate multiplier, the smallest
    power of two not below trunc(rate / 44100). Not thread-safe: one owner calls everything from
    its processing thread; setSampleRate() and construction allocate, process() never does. */
template <typename T>
class FrequencySpectrumProcessor
{
public:
    FrequencySpectrumProcessor(int windowSize, int hopSize, int padding, float sampleRate);
    virtual ~FrequencySpectrumProcessor() = default;

    FrequencySpectrumProcessor(FrequencySpectrumProcessor const&) = delete;
    FrequencySpectrumProcessor& operator=(FrequencySpectrumProcessor const&) = delete;

    void setSampleRate(float sampleRate);
    /** Block sizes need no preparation; the hook is told of them. */
    void setBlockSize(int blockSize);
    void resetMemory();
    /** One block of any size; in and out may be the same array. */
    void process(T* in, T* out, int n);

    void initialize();
    void transformAndProcess(T* hopIn, T* out, int hop);
    void demodulateWindows();

    static int rateMultiplierFor(float sampleRate);

    float getSampleRate() const noexcept { return sampleRate; }
    int getRateMultiplier() const noexcept { return rateMultiplier; }
    int getWindowSize() const noexcept { return windowSize; }
    int getHopSize() const noexcept { return hopSize; }
    int getPadding() const noexcept { return padding; }
    int getOverlapFactor() const noexcept { return overlapFactor; }
    int getBinCount() const noexcept { return binCount; }
    /** The delay of the output behind the input, in samples: the window length. */
    int getLatency() const noexcept { return windowSize; }
    double getOutputScale() const noexcept { return outputScale; }
    T const* getAnalysisWindow() const noexcept { return analysisWindow.data; }
    T const* getSynthesisWindow() const noexcept { return synthesisWindow.data; }

    /** With the flag cleared before initialize(), the windows stay as designed and the output is
        scaled by 2H / W instead. */
    bool demodulate = true;
    WindowFunctionType::Value analysisWindowType = WindowFunctionType::Hann;
    WindowFunctionType::Value synthesisWindowType = WindowFunctionType::Hann;
    double analysisShrink = 1.0;
    double synthesisShrink = 1.0;

protected:
    virtual void preProcessInput(T* frame, int n) {}
    virtual void processFrequencySpectrum(ComplexVector* in, ComplexVector* out, int bins) = 0;
    virtual void postProcessOutput(T* out, int n) {}
    virtual void onSampleRateChange(double sampleRate) {}
    virtual void onBlockSizeChange(int blockSize) {}
    virtual void onMemoryReset() {}
    virtual void onProcessingConfigChange(int windowSize, int hopSize, int padding) {}

    FixedSizeBufferConverter<T> converter;
    OverlapAddBuffer<T> overlapAdd;
    OouraFFTProcessor transform;
    float sampleRate;
    int rateMultiplier = 1;
    int windowSize = 0;
    int hopSize = 0;
    int padding = 0;
    int overlapFactor = 0;
    int binCount = 0;
    Vector<T> windowed;
    Vector<T> analysisWindow;
    Vector<T> synthesisWindow;
    AlignedComplexVector<T, 16> inputSpectrum;
    AlignedComplexVector<T, 16> outputSpectrum;
    double outputScale = 1.0;
};

extern template class FrequencySpectrumProcessor<double>;

} // namespace Tavrel
