#include "tavrel_dsp/convolution/NonUniformFFTConvolver.h"

#include "tavrel_dsp/fft/FloatLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Tavrel
{

namespace
{

int nextPowerOfTwo(int n) noexcept
{
    int p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

// Work per sample of a partition of `length` kernel samples at `block`: a forward and an inverse
// transform of 2·block per block ((m/2)·log2(m) butterflies each, m = 2·block) and block + 1
// complex products per kernel block. Measured on this code (0.5 s and 2 s kernels at blocks of 64
// to 512), a butterfly costs about three complex products.
double partitionCost(int length, int block) noexcept
{
    if (length <= 0)
        return 0.0;
    double const m = 2.0 * block;
    double const transforms = 3.0 * m * std::log2(m);
    double const products = static_cast<double>((length + block - 1) / block) * (block + 1);
    return (transforms + products) / block;
}

void addInto(float* out, float const* in, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] += in[i];
}

using FloatLanes::Float4;
using FloatLanes::load4;
using FloatLanes::store4;

using FloatLanes::multiplyAccumulate;

bool allFinite(float const* p, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(p[i]))
            return false;
    return true;
}

} // namespace

//==================================================================================================

void NonUniformFFTConvolver::Level::build(float const* source, int length, int block, int phase, int headBlock,
                                          long long* counter)
{
    int const segments = (length + block - 1) / block;
    int const bins = block + 1;
    int const padded = (bins + 3) & ~3;
    std::unique_ptr<FloatRealFFT> transform(new FloatRealFFT(static_cast<unsigned long>(2 * block)));
    std::unique_ptr<Spectrum[]> freshKernel(new Spectrum[static_cast<std::size_t>(segments)]);
    std::unique_ptr<Spectrum[]> freshInput(new Spectrum[static_cast<std::size_t>(segments)]);
    Vector<float> buffer(2 * block);
    for (int i = 0; i < segments; ++i)
    {
        freshKernel[i].resizeAndReset(bins);
        freshInput[i].resizeAndReset(bins);
        int const start = i * block;
        int const m = std::min(block, length - start);
        std::memcpy(buffer.data, source + start, sizeof(float) * static_cast<std::size_t>(m));
        std::memset(buffer.data + m, 0, sizeof(float) * static_cast<std::size_t>(2 * block - m));
        transform->fft(buffer.data, freshKernel[i].real, freshKernel[i].imag);
    }
    buffer.clear();

    blockSize = block;
    offset = phase;
    segmentCount = segments;
    paddedBins = padded;
    work = static_cast<long long>(segments) * padded;
    kernelSpectra = std::move(freshKernel);
    inputSpectra = std::move(freshInput);
    sum.resizeAndReset(bins);
    input = Vector<float>(block);
    output = Vector<float>(block);
    next = Vector<float>(block);
    overlap = Vector<float>(block);
    fftBuffer.swapWith(buffer);
    fft = std::move(transform);
    workCounter = counter;

    spread = block >= spreadBlocksPerHeadBlock * headBlock && block >= 32;
    if (spread)
    {
        std::unique_ptr<SteppedRealFFT> steps(new SteppedRealFFT);
        steps->prepare(2 * block, std::max(64, spreadPointsPerHeadBlock * headBlock));
        staged = Vector<float>(block);
        pending.resizeAndReset(bins);
        stepped = std::move(steps);
        forwardStage = stepped->getForwardSteps();
        inverseStages = stepped->getInverseSteps() + 1;
    }
    else
    {
        stepped.reset();
        staged = Vector<float>();
        pending = Spectrum();
        forwardStage = 0;
        inverseStages = 0;
    }
    inverseStage = inverseStages;
    current = 0;
    // Processing starts `phase` samples before a block boundary, as if silence had been collected
    // up to there, so every product with the history is zero. Before the middle of the block, the
    // output being prepared is that of the silent block before it: nothing is left to sum. From the
    // middle on, it is that of the block completing next (it holds the first input): only its
    // products with the newest block are still due.
    fill = phase == 0 ? 0 : block - phase;
    if (fill < block / 2)
    {
        base = 0;
        done = work;
    }
    else
    {
        base = segments - 1;
        done = work - padded;
    }
}

void NonUniformFFTConvolver::Level::sumProducts(long long upTo) noexcept
{
    // Units of work, bin by bin: first the products with the earlier input blocks (unit u is bin
    // u % paddedBins of kernel block 1 + u / paddedBins), then those of the newest block with the
    // first kernel block, which can only be summed once that block is transformed.
    long long const earlier = work - paddedBins;
    while (done < upTo)
    {
        int segment, from, to;
        if (done < earlier)
        {
            segment = 1 + static_cast<int>(done / paddedBins);
            from = static_cast<int>(done % paddedBins);
            to = static_cast<int>(std::min<long long>(paddedBins, from + (std::min(upTo, earlier) - done)));
        }
        else
        {
            segment = 0;
            from = static_cast<int>(done - earlier);
            to = static_cast<int>(upTo - earlier);
        }
        int slot = base + segment;
        if (slot >= segmentCount)
            slot -= segmentCount;
        multiplyAccumulate(sum, inputSpectra[slot], kernelSpectra[segment], from, to);
        done += to - from;
        *workCounter += to - from;
    }
}

void NonUniformFFTConvolver::Level::process(float* out, float const* in, int n) noexcept
{
    int const b = blockSize;
    int const half = b / 2;
    addInto(out, output.data + fill, n);
    std::memcpy(input.data + fill, in, sizeof(float) * static_cast<std::size_t>(n));
    fill += n;

    if (spread)
    {
        // The forward transform of the last complete block over the first half of this one (its
        // products are summed in the middle), the inverse one of the last output sum from the
        // middle to the end.
        int const forwardSteps = stepped->getForwardSteps();
        if (forwardStage < forwardSteps)
        {
            long long const total = stepped->getForwardWorkBefore(forwardSteps);
            int const end = half - finishWindow();
            runForward(fill >= end ? total : total * fill / end);
        }
        if (inverseStage < inverseStages && fill > half)
        {
            // The transform's steps until a sixteenth of the block before its end, the overlap-add
            // of the transformed block over that sixteenth.
            int const window = finishWindow();
            int const end = b - window;
            long long const total = stepped->getInverseWorkBefore(inverseStages - 1);
            runInverse(fill >= end ? total : total * (fill - half) / (end - half),
                       fill <= end ? 0 : static_cast<int>(static_cast<long long>(b) * (fill - end) / window));
        }
    }

    if (fill == half)
    {
        // The middle: the output for the next block is complete and transformed back; the one for
        // the block after starts (its newest input block is the one being collected).
        sumProducts(work);
        if (spread)
        {
            std::swap(sum.real, pending.real);
            std::swap(sum.imag, pending.imag);
            inverseStage = 0;
            overlapDone = 0;
        }
        else
        {
            fft->ifft(fftBuffer.data, sum.real, sum.imag);
            for (int j = 0; j < b; ++j)
                next.data[j] = fftBuffer.data[j] + overlap.data[j];
            std::memcpy(overlap.data, fftBuffer.data + b, sizeof(float) * static_cast<std::size_t>(b));
            *workCounter += transformUnits(2 * b);
        }
        sum.clear();
        done = 0;
        base = current == 0 ? segmentCount - 1 : current - 1;
    }
    else
    {
        // The share of the work that the samples since the middle stand for, in whole groups of
        // four bins; before the block completes, only the products with the earlier blocks, and
        // those with the newest only once its transform is complete.
        long long const since = fill > half ? fill - half : fill + half;
        long long due = (work * since / b) & ~3ll;
        if (fill > half || (spread && forwardStage < stepped->getForwardSteps()))
            due = std::min(due, work - paddedBins);
        sumProducts(due);
    }

    if (fill == b)
    {
        // The block is complete: the output prepared for it plays during the next one, and its
        // spectrum joins the ring.
        if (spread)
        {
            runInverse(std::numeric_limits<long long>::max(), b);
            output.swapWith(next);
            staged.swapWith(input);
            forwardStage = 0;
        }
        else
        {
            output.swapWith(next);
            fft->fftOfHalf(input.data, inputSpectra[base].real, inputSpectra[base].imag);
            *workCounter += transformUnits(2 * b);
        }
        current = base;
        fill = 0;
    }
}

long long NonUniformFFTConvolver::Level::transformUnits(int points) const noexcept
{
    int log = 0;
    while ((1 << log) < points)
        ++log;
    return 3ll * (points / 2) * log;
}

void NonUniformFFTConvolver::Level::runForward(long long upTo) noexcept
{
    // A step runs once the samples' pace has reached its middle.
    int const steps = stepped->getForwardSteps();
    Spectrum& target = inputSpectra[base];
    while (forwardStage < steps)
    {
        long long const start = stepped->getForwardWorkBefore(forwardStage);
        long long const end = stepped->getForwardWorkBefore(forwardStage + 1);
        if (start + (end - start) / 2 > upTo)
            break;
        stepped->forwardStep(forwardStage++, staged.data, target.real, target.imag);
        *workCounter += end - start;
    }
}

void NonUniformFFTConvolver::Level::runInverse(long long upTo, int overlapUpTo) noexcept
{
    int const b = blockSize;
    int const steps = inverseStages - 1;
    while (inverseStage < steps)
    {
        long long const start = stepped->getInverseWorkBefore(inverseStage);
        long long const end = stepped->getInverseWorkBefore(inverseStage + 1);
        if (start + (end - start) / 2 > upTo)
            break;
        stepped->inverseStep(inverseStage++, pending.real, pending.imag, fftBuffer.data);
        *workCounter += end - start;
    }
    if (inverseStage == steps && overlapUpTo > overlapDone)
    {
        // The overlap-add of the transformed block, samples [overlapDone, overlapUpTo).
        int const to = std::min(b, overlapUpTo);
        for (int j = overlapDone; j < to; ++j)
        {
            next.data[j] = fftBuffer.data[j] + overlap.data[j];
            overlap.data[j] = fftBuffer.data[b + j];
        }
        *workCounter += (to - overlapDone) / 2;
        overlapDone = to;
        if (overlapDone == b)
            ++inverseStage;
    }
}

void NonUniformFFTConvolver::Level::clearHistory() noexcept
{
    for (int i = 0; i < segmentCount; ++i)
        inputSpectra[i].clear();
    sum.clear();
    // A forward transform under way would bring the forgotten input back.
    forwardStage = spread ? stepped->getForwardSteps() : 0;
    staged.clear();
    pending.clear();
}

void NonUniformFFTConvolver::Level::clearOverlap() noexcept
{
    overlap.clear();
    output.clear();
    next.clear();
    input.clear();
    // An inverse transform under way would only fill the cleared output; a forward one continues
    // (the input history stays) unless the history is cleared below.
    inverseStage = inverseStages;
    bool finite = allFinite(sum.real, sum.size) && allFinite(sum.imag, sum.size);
    for (int i = 0; i < segmentCount && finite; ++i)
        finite = allFinite(inputSpectra[i].real, inputSpectra[i].size)
                 && allFinite(inputSpectra[i].imag, inputSpectra[i].size);
    if (!finite)
        clearHistory();
}

//==================================================================================================

NonUniformFFTConvolver::NonUniformFFTConvolver() : inputCopy(64)
{
    setKernel(Convolver::dirac, Convolver::diracLength, 64);
}

NonUniformFFTConvolver::NonUniformFFTConvolver(NonUniformFFTConvolver const& other)
{
    setKernel(other.kernel.data, other.kernel.size, other.getBlockSize(), other.stagger);
}

NonUniformFFTConvolver& NonUniformFFTConvolver::operator=(NonUniformFFTConvolver const& other)
{
    if (this != &other)
        setKernel(other.kernel.data, other.kernel.size, other.getBlockSize(), other.stagger);
    return *this;
}

NonUniformFFTConvolver::~NonUniformFFTConvolver() = default;

int NonUniformFFTConvolver::plan(int length, int blockSize, int (&sizes)[maxLevels]) noexcept
{
    int const b = nextPowerOfTwo(std::max(blockSize, 1));
    // Candidate block sizes: the powers of two above b up to the bounds, and below the kernel length.
    int const largest = static_cast<int>(
        std::min<long long>(maxLevelBlockSize, static_cast<long long>(b) * maxLevelBlocksPerHeadBlock));
    int candidates[31];
    int count = 0;
    for (int s = 2 * b; s <= largest && 2 * s < length && count < 31; s *= 2)
        candidates[count++] = s;

    // Every increasing choice among the candidates (at most maxLevels of them): partition i covers
    // [2 s_i, 2 s_(i+1)), the head [0, 2 s_1).
    double bestCost = partitionCost(length, b);
    int best = 0;
    int bestCount = 0;
    for (int mask = 1; mask < (1 << count); ++mask)
    {
        int chosen[31] = {};
        int m = 0;
        for (int k = 0; k < count; ++k)
            if ((mask >> k) & 1)
                chosen[m++] = candidates[k];
        if (m > maxLevels)
            continue;
        double cost = partitionCost(2 * chosen[0], b);
        for (int k = 0; k < m; ++k)
        {
            int const end = k + 1 < m ? 2 * chosen[k + 1] : length;
            cost += partitionCost(end - 2 * chosen[k], chosen[k]);
        }
        if (cost < bestCost)
        {
            bestCost = cost;
            best = mask;
            bestCount = m;
        }
    }
    int m = 0;
    for (int k = 0; k < count; ++k)
        if ((best >> k) & 1)
            sizes[m++] = candidates[k];
    return bestCount;
}

int NonUniformFFTConvolver::levelOffset(int stagger, int level, int headBlock, int levelBlock) noexcept
{
    // In head blocks: an eighth of the partition's blocks for each of the slot's two low bits,
    // plus one for each partition before. A partition's blocks complete, and its transforms back
    // begin, every half block of its, so four slots side by side (any four in a row) take turns
    // at even distances; and two partitions, the larger's half block a multiple of the smaller's,
    // meet only when their offsets agree modulo the smaller's half block: the first partition's
    // offsets are multiples of its eighth and the second's are not, so for two partitions whose
    // first is at least 16 head blocks long none of the four slots' large blocks complete in the
    // same call.
    int const blocks = levelBlock / headBlock;
    unsigned const unit = static_cast<unsigned>(std::max(1, blocks / 8));
    unsigned const slot = (static_cast<unsigned>(stagger) & 3u) * unit + static_cast<unsigned>(level);
    return static_cast<int>(slot % static_cast<unsigned>(blocks)) * headBlock;
}

void NonUniformFFTConvolver::setKernel(float const* source, int length, int blockSize, int staggerSlot)
{
    float const silence = 0.0f;
    if (source == nullptr || length < 1)
    {
        source = &silence;
        length = 1;
    }
    Vector<float> copy(length); // the source may be this convolver's own kernel
    std::memcpy(copy.data, source, sizeof(float) * static_cast<std::size_t>(length));
    kernel = copy;
    stagger = staggerSlot;

    int const b = nextPowerOfTwo(std::max(blockSize, 1));
    int sizes[maxLevels];
    levelCount = plan(length, b, sizes);

    int const headLength = levelCount > 0 ? 2 * sizes[0] : length;
    head.setKernel(kernel.data, headLength, b, 0.0f);
    for (int i = 0; i < levelCount; ++i)
    {
        int const start = 2 * sizes[i];
        int const end = i + 1 < levelCount ? 2 * sizes[i + 1] : length;
        levels[i].build(kernel.data + start, end - start, sizes[i], levelOffset(stagger, i, b, sizes[i]), b,
                        &workCount);
    }
    for (int i = levelCount; i < maxLevels; ++i)
        levels[i] = Level();
    workCount = 0;

    if (inputCopy.size < b)
        inputCopy = Vector<float>(b);
    phase = 0;
}

void NonUniformFFTConvolver::resetMemory() noexcept
{
    head.clearOverlap();
    head.clearHistory();
    for (int i = 0; i < levelCount; ++i)
    {
        levels[i].clearOverlap();
        levels[i].clearHistory();
    }
}

void NonUniformFFTConvolver::process(float const* in, float* out, int n) noexcept
{
    if (levelCount == 0)
    {
        head.process(in, out, n); // the calls as they come, exactly as the uniform convolver
        return;
    }
    // The input is copied before the head may overwrite it (in and out may be one buffer); pieces
    // end at the head's block boundaries, where the partitions' blocks begin and end.
    int const step = head.getBlockSize();
    for (int done = 0; done < n;)
    {
        int const k = std::min(n - done, step - phase);
        processPiece(in + done, out + done, k);
        done += k;
    }
}

void NonUniformFFTConvolver::processPiece(float const* in, float* out, int n) noexcept
{
    std::memcpy(inputCopy.data, in, sizeof(float) * static_cast<std::size_t>(n));
    head.process(in, out, n);
    for (int i = 0; i < levelCount; ++i)
        levels[i].process(out, inputCopy.data, n);
    phase += n;
    if (phase == head.getBlockSize())
        phase = 0;
}

} // namespace Tavrel
