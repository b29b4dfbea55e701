#include "tavrel_dsp/convolution/NonUniformFFTConvolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

typedef float Float4 __attribute__((vector_size(16)));

inline Float4 load4(float const* p) noexcept
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float* p, Float4 v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

// acc += a × b over bins [from, to), both multiples of four inside the padded storage.
void multiplyAccumulate(AlignedComplexVector<float, 16>& acc, AlignedComplexVector<float, 16> const& a,
                        AlignedComplexVector<float, 16> const& b, int from, int to) noexcept
{
    for (int k = from; k < to; k += 4)
    {
        Float4 const ar = load4(a.real + k);
        Float4 const ai = load4(a.imag + k);
        Float4 const br = load4(b.real + k);
        Float4 const bi = load4(b.imag + k);
        store4(acc.real + k, load4(acc.real + k) + (ar * br - ai * bi));
        store4(acc.imag + k, load4(acc.imag + k) + (ar * bi + ai * br));
    }
}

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
    std::unique_ptr<OouraFFTProcessor> transform(new OouraFFTProcessor(static_cast<unsigned long>(2 * block)));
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

    spread = block >= spreadBlocksPerHeadBlock * headBlock && block >= 4 * spreadWays;
    forwardStage = forwardStages;
    inverseStage = inverseStages;
    if (spread)
    {
        int const m = 2 * block;
        subSize = m / spreadWays;
        subFft.reset(new OouraFFTProcessor(static_cast<unsigned long>(subSize)));
        staged = Vector<float>(block);
        subBuffer = Vector<float>(subSize);
        for (auto& spectrum : subSpectra)
            spectrum.resizeAndReset(subSize / 2 + 1);
        subInverse.resizeAndReset(subSize / 2 + 1);
        pending.resizeAndReset(bins);
        twiddleReal.reset(new double[static_cast<std::size_t>(m)]);
        twiddleImag.reset(new double[static_cast<std::size_t>(m)]);
        double const step = 2.0 * 3.14159265358979323846 / m;
        for (int k = 0; k < m; ++k)
        {
            twiddleReal[k] = std::cos(step * k);
            twiddleImag[k] = -std::sin(step * k);
        }
    }
    else
    {
        subSize = 0;
        subFft.reset();
        staged = Vector<float>();
        subBuffer = Vector<float>();
        for (auto& spectrum : subSpectra)
            spectrum = Spectrum();
        subInverse = Spectrum();
        pending = Spectrum();
        twiddleReal.reset();
        twiddleImag.reset();
    }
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
        if (forwardStage < forwardStages)
            runForward(fill >= half ? forwardStages : forwardStages * fill / half);
        if (inverseStage < inverseStages && fill > half)
            runInverse(inverseStages * (fill - half) / (b - half));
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
        if (fill > half || forwardStage < forwardStages)
            due = std::min(due, work - paddedBins);
        sumProducts(due);
    }

    if (fill == b)
    {
        // The block is complete: the output prepared for it plays during the next one, and its
        // spectrum joins the ring.
        if (spread)
        {
            runInverse(inverseStages);
            output.swapWith(next);
            staged.swapWith(input);
            forwardStage = 0;
        }
        else
        {
            output.swapWith(next);
            std::memcpy(fftBuffer.data, input.data, sizeof(float) * static_cast<std::size_t>(b));
            std::memset(fftBuffer.data + b, 0, sizeof(float) * static_cast<std::size_t>(b));
            fft->fft(fftBuffer.data, inputSpectra[base].real, inputSpectra[base].imag);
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

void NonUniformFFTConvolver::Level::runForward(int upTo) noexcept
{
    while (forwardStage < upTo)
        forwardStep(forwardStage++);
}

void NonUniformFFTConvolver::Level::runInverse(int upTo) noexcept
{
    while (inverseStage < upTo)
        inverseStep(inverseStage++);
}

void NonUniformFFTConvolver::Level::forwardStep(int stage) noexcept
{
    // The block's 2b-point transform X (its second half zero) from the transforms X_p of its
    // samples p, p + P, p + 2P, ... (P = spreadWays, L = 2b / P points each, of which the first
    // L / 2 are in the block): X[k] = sum_p w^(p k) X_p[k mod L], w = exp(-2 pi i / 2b).
    int const p = spreadWays;
    int const l = subSize;
    int const halfL = l / 2;
    if (stage < p)
    {
        for (int j = 0; j < halfL; ++j)
            subBuffer.data[j] = staged.data[p * j + stage];
        std::memset(subBuffer.data + halfL, 0, sizeof(float) * static_cast<std::size_t>(l - halfL));
        subFft->fft(subBuffer.data, subSpectra[stage].real, subSpectra[stage].imag);
        *workCounter += transformUnits(l);
        return;
    }
    int const m = 2 * blockSize;
    int const bins = blockSize + 1;
    int const chunk = (bins + p - 1) / p;
    int const from = (stage - p) * chunk;
    int const to = std::min(bins, from + chunk);
    Spectrum& target = inputSpectra[base];
    for (int k = from; k < to; ++k)
    {
        int j = k % l;
        double sign = 1.0;
        if (j > halfL)
        {
            j = l - j;
            sign = -1.0;
        }
        double re = 0.0, im = 0.0;
        int t = 0; // p k modulo m, one sub-transform at a time
        for (int q = 0; q < p; ++q)
        {
            double const xr = subSpectra[q].real[j];
            double const xi = sign * subSpectra[q].imag[j];
            re += twiddleReal[t] * xr - twiddleImag[t] * xi;
            im += twiddleReal[t] * xi + twiddleImag[t] * xr;
            t += k;
            if (t >= m)
                t -= m;
        }
        target.real[k] = static_cast<float>(re);
        target.imag[k] = static_cast<float>(im);
    }
    target.imag[0] = 0.0f;
    if (to == bins)
        target.imag[bins - 1] = 0.0f;
    *workCounter += static_cast<long long>(to - from) * p;
}

void NonUniformFFTConvolver::Level::inverseStep(int stage) noexcept
{
    // The inverse of the 2b-point spectrum X (pending) on the samples p, p + P, ...: the inverse
    // L-point transform of Y_p[j] = sum_r X[j + r L] w^(-(j + r L) p), divided by P.
    int const p = spreadWays;
    int const l = subSize;
    int const halfL = l / 2;
    int const m = 2 * blockSize;
    int const b = blockSize;
    if (stage == 2 * p)
    {
        for (int j = 0; j < b; ++j)
            next.data[j] = fftBuffer.data[j] + overlap.data[j];
        std::memcpy(overlap.data, fftBuffer.data + b, sizeof(float) * static_cast<std::size_t>(b));
        *workCounter += b / 2;
        return;
    }
    int const which = stage / 2;
    if (stage % 2 == 0)
    {
        int const step = (l * which) % m; // the twiddle index's step from r to r + 1
        int first = 0;                    // j · which modulo m
        for (int j = 0; j <= halfL; ++j, first = first + which >= m ? first + which - m : first + which)
        {
            double re = 0.0, im = 0.0;
            int t = first;
            for (int r = 0; r < p; ++r, t = t + step >= m ? t + step - m : t + step)
            {
                int k = j + r * l;
                double xr, xi;
                if (k <= b)
                {
                    xr = pending.real[k];
                    xi = pending.imag[k];
                }
                else
                {
                    k = m - k;
                    xr = pending.real[k];
                    xi = -pending.imag[k];
                }
                // × conj(w^t)
                double const wr = twiddleReal[t];
                double const wi = -twiddleImag[t];
                re += xr * wr - xi * wi;
                im += xr * wi + xi * wr;
            }
            subInverse.real[j] = static_cast<float>(re);
            subInverse.imag[j] = static_cast<float>(im);
        }
        *workCounter += static_cast<long long>(halfL + 1) * p;
        return;
    }
    subFft->ifft(subBuffer.data, subInverse.real, subInverse.imag);
    float const scale = 1.0f / static_cast<float>(p);
    for (int j = 0; j < l; ++j)
        fftBuffer.data[p * j + which] = subBuffer.data[j] * scale;
    *workCounter += transformUnits(l);
}

void NonUniformFFTConvolver::Level::clearHistory() noexcept
{
    for (int i = 0; i < segmentCount; ++i)
        inputSpectra[i].clear();
    sum.clear();
    // A forward transform under way would bring the forgotten input back.
    forwardStage = forwardStages;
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
    // In head blocks: the slot, plus 16 for each partition before. Two boundaries meet only when
    // their counts agree modulo the smaller partition's blocks, so the large partitions of up to 16
    // slots side by side, and of one convolver, complete in different calls.
    int const blocks = levelBlock / headBlock;
    unsigned const slot = static_cast<unsigned>(stagger) + 16u * static_cast<unsigned>(level);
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
