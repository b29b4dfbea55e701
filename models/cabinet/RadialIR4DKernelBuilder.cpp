/*
 * Passes a request through blending, filtering, resampling and gain to get one kernel. Blending
 * and filtering work in place in blendBuffer, resampling writes to resampleBuffer, and kernel
 * points into whichever holds the latest good result. Both buffers are reused, so a kernel is
 * valid only until the next build.
 */
#include "models/cabinet/RadialIR4DKernelBuilder.h"

#include "tavrel_dsp/resampling/R8BrainResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tavrel
{

// For example, 5 gives 8 and 8 stays 8. Doubling stops at 2^30, since the next step would not fit
// an int.
int RadialIR4DKernelBuilder::nextPowerOfTwo(int n) noexcept
{
    int p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

int RadialIR4DKernelBuilder::filterKernelLengthFor(const float* filterIR, int length) noexcept
{
    if (filterIR == nullptr || length < 1)
        return 0;
    // With 2048 samples, a last loud one at index 299 gives 300; at index 19 the loop stops at 64.
    // A 40-sample filter IR keeps all 40.
    int n = length;
    while (n > filterBlockSize && std::fabs(filterIR[n - 1]) < filterTrimThreshold)
        --n;
    if (n <= filterBlockSize)
        n = std::min(filterBlockSize, length);
    return n;
}

void RadialIR4DKernelBuilder::growBuffers(int irLength)
{
    // An irLength of 3000 gives a blend buffer of 4096 and a resample buffer of 65536. Growing
    // discards the old contents, so this must run before blend().
    int const p = nextPowerOfTwo(irLength);
    if (bufferCapacity >= p)
        return;
    // Both buffers come zero-filled; they never shrink.
    blendBuffer = Vector<float>(p);
    resampleBuffer = Vector<float>(16 * p);
    bufferCapacity = p;
}

void RadialIR4DKernelBuilder::blend(const RadialIR4DKernelRequest& request)
{
    const RadialIR4DGrid& grid = *request.grid;
    int const n = grid.irLength;
    float* const out = blendBuffer.data;
    // The buffer still holds the previous build, and the loop below only adds.
    std::fill(out, out + n, 0.0f);
    // Summed neighbour by neighbour in order, so each sample is w0·T0[i] + w1·T1[i] + … + w15·T15[i].
    for (int k = 0; k < RadialIR4DKernelRequest::neighbourCount; ++k)
    {
        int available = 0;
        const float* ir = grid.getIR(request.cells[k], available);
        // The weight of an empty cell is not shared out: if a cell weighted 0.25 is empty, the
        // others still sum to 0.75 and the blend is quieter.
        if (ir == nullptr)
            continue;
        float const weight = request.weights[k];
        for (int i = 0; i < available; ++i)
            out[i] += weight * ir[i];
    }
}

void RadialIR4DKernelBuilder::filter(const RadialIR4DGrid& grid)
{
    filterKernelLength = filterKernelLengthFor(grid.filterIR, grid.irLength);
    if (filterKernelLength == 0)
        return; // no filter IR: the stage would be a unit impulse
    // A freshly set kernel starts from silence, so the blend is filtered without memory of an earlier
    // build; the convolution is cut to the blend's length.
    filterStage.setKernel(grid.filterIR, filterKernelLength, filterBlockSize, 0.0f);
    filterStage.process(blendBuffer.data, blendBuffer.data, grid.irLength);
}

bool RadialIR4DKernelBuilder::resample(const RadialIR4DGrid& grid, float sampleRate)
{
    float const sourceRate = grid.irSampleRate;
    // The negated comparisons also reject NaN.
    if (!(sourceRate > 0.0f) || !(sampleRate > 0.0f) || !std::isfinite(sourceRate) || !std::isfinite(sampleRate))
        return false;
    float const r = sampleRate / sourceRate;
    float const product = static_cast<float>(grid.irLength) * r;
    // Checked while still a float, because converting an out-of-range value to int is undefined.
    if (!(product >= 0.0f) || product >= static_cast<float>(R8BrainResampler::maxLength))
        return false;
    // For example, 1000 samples from 44100 to 48000 Hz give a product of about 1088.4, so L is
    // 1088 and the kernel has 1089 samples.
    int const L = static_cast<int>(std::trunc(product));
    if (L + 1 > resampleBuffer.size)
        resampleBuffer = Vector<float>(nextPowerOfTwo(L + 1)); // the smallest power of two above L
    if (!R8BrainResampler::resample<float, float>(blendBuffer.data, grid.irLength, resampleBuffer.data, L + 1,
                                                  sourceRate, sampleRate))
        return false;
    // At r = 2 there are twice as many samples to sum in the convolution, so each is halved.
    float const scale = 1.0f / r;
    for (int i = 0; i <= L; ++i)
        resampleBuffer.data[i] *= scale;
    kernel = resampleBuffer.data;
    kernelLength = L + 1;
    return true;
}

void RadialIR4DKernelBuilder::build(const RadialIR4DKernelRequest& request)
{
    // Reset first, so that a build without a usable grid does not report the previous filter
    // length.
    filterKernelLength = 0;
    const RadialIR4DGrid* grid = request.grid;
    if (grid == nullptr || !grid->isUsable())
    {
        growBuffers(FFTConvolver<float>::diracLength);
        std::memcpy(blendBuffer.data, FFTConvolver<float>::dirac, sizeof(FFTConvolver<float>::dirac));
        kernel = blendBuffer.data;
        kernelLength = FFTConvolver<float>::diracLength;
    }
    else
    {
        growBuffers(grid->irLength);
        blend(request);
        filter(*grid);
        kernel = blendBuffer.data;
        kernelLength = grid->irLength;
        if (request.sampleRate != grid->irSampleRate && !resample(*grid, request.sampleRate))
        {
            kernel = blendBuffer.data;
            kernelLength = grid->irLength;
        }
    }

    // Scaling in place does not accumulate, since each build refills the buffer first.
    if (request.gain != 1.0f)
    {
        for (int i = 0; i < kernelLength; ++i)
            kernel[i] *= request.gain;
    }
}

} // namespace Tavrel
