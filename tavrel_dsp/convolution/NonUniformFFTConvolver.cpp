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

} // namespace

NonUniformFFTConvolver::NonUniformFFTConvolver() : inputCopy(64)
{
    setKernel(Convolver::dirac, Convolver::diracLength, 64);
}

NonUniformFFTConvolver::NonUniformFFTConvolver(NonUniformFFTConvolver const& other)
    : kernel(other.kernel), head(other.head), levelCount(other.levelCount), inputCopy(other.inputCopy)
{
    for (int i = 0; i < levelCount; ++i)
    {
        levels[i].convolver.copyFrom(other.levels[i].convolver);
        levels[i].blockSize = other.levels[i].blockSize;
        levels[i].input = Vector<float>(other.levels[i].blockSize);
        levels[i].output = Vector<float>(other.levels[i].blockSize);
    }
}

NonUniformFFTConvolver& NonUniformFFTConvolver::operator=(NonUniformFFTConvolver const& other)
{
    if (this != &other)
        setKernel(other.kernel.data, other.kernel.size, other.getBlockSize());
    return *this;
}

int NonUniformFFTConvolver::plan(int length, int blockSize, int (&sizes)[maxLevels]) noexcept
{
    int const b = nextPowerOfTwo(std::max(blockSize, 1));
    // Candidate block sizes: the powers of two above b up to the bound, and below the kernel length.
    int candidates[31];
    int count = 0;
    for (int s = 2 * b; s <= maxLevelBlockSize && s < length && count < 31; s *= 2)
        candidates[count++] = s;

    // Every increasing choice among the candidates (at most maxLevels of them): partition i covers
    // [s_i, s_(i+1)), the head [0, s_1).
    double bestCost = partitionCost(length, b);
    int best = 0;
    int bestCount = 0;
    for (int mask = 1; mask < (1 << count); ++mask)
    {
        int chosen[31];
        int m = 0;
        for (int k = 0; k < count; ++k)
            if ((mask >> k) & 1)
                chosen[m++] = candidates[k];
        if (m > maxLevels)
            continue;
        double cost = partitionCost(chosen[0], b);
        for (int k = 0; k < m; ++k)
        {
            int const end = k + 1 < m ? chosen[k + 1] : length;
            cost += partitionCost(end - chosen[k], chosen[k]);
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

void NonUniformFFTConvolver::setKernel(float const* source, int length, int blockSize)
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

    int const b = nextPowerOfTwo(std::max(blockSize, 1));
    int sizes[maxLevels];
    levelCount = plan(length, b, sizes);

    int const headLength = levelCount > 0 ? sizes[0] : length;
    head.setKernel(kernel.data, headLength, b, 0.0f);
    for (int i = 0; i < levelCount; ++i)
    {
        int const start = sizes[i];
        int const end = i + 1 < levelCount ? sizes[i + 1] : length;
        Level& level = levels[i];
        level.blockSize = sizes[i];
        level.convolver.setKernel(kernel.data + start, end - start, level.blockSize, 0.0f);
        level.input = Vector<float>(level.blockSize);
        level.output = Vector<float>(level.blockSize);
    }
    for (int i = levelCount; i < maxLevels; ++i)
        levels[i] = Level();

    int const piece = levelCount > 0 ? sizes[0] : b; // pieces end at the smallest partition's blocks
    if (inputCopy.size < piece)
        inputCopy = Vector<float>(piece);
    phase = 0;
}

void NonUniformFFTConvolver::resetMemory() noexcept
{
    head.clearOverlap();
    for (int i = 0; i < levelCount; ++i)
    {
        levels[i].convolver.clearOverlap();
        levels[i].input.clear();
        levels[i].output.clear();
    }
    phase = 0;
}

void NonUniformFFTConvolver::process(float const* in, float* out, int n) noexcept
{
    if (levelCount == 0)
    {
        head.process(in, out, n); // the calls as they come, exactly as the uniform convolver
        return;
    }
    // The input is copied before the head may overwrite it (in and out may be one buffer); pieces
    // end at the boundaries of the smallest partition block, where the partitions take their
    // input blocks.
    int const step = levels[0].blockSize;
    for (int done = 0; done < n;)
    {
        int const k = std::min(n - done, step - phase % step);
        processPiece(in + done, out + done, k);
        done += k;
    }
}

void NonUniformFFTConvolver::processPiece(float const* in, float* out, int n) noexcept
{
    std::memcpy(inputCopy.data, in, sizeof(float) * static_cast<std::size_t>(n));
    head.process(in, out, n);
    int const largest = levels[levelCount - 1].blockSize;
    for (int i = 0; i < levelCount; ++i)
    {
        Level& level = levels[i];
        int const fill = phase % level.blockSize;
        addInto(out, level.output.data + fill, n);
        std::memcpy(level.input.data + fill, inputCopy.data, sizeof(float) * static_cast<std::size_t>(n));
        if (fill + n == level.blockSize)
            level.convolver.process(level.input.data, level.output.data, level.blockSize);
    }
    phase = (phase + n) % largest;
}

} // namespace Tavrel
