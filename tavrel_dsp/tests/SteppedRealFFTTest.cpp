// Under test: SteppedRealFFT.

#include "tavrel_dsp/convolution/SteppedRealFFT.h"

#include "ConvolverTestSupport.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

using Tavrel::OouraFFTProcessor;
using Tavrel::SteppedRealFFT;
using namespace ConvolverTesting;

struct Case
{
    int points, maxSubSize, ways;
};

// Sizes from the smallest to the largest partition transform, as two to 256 interleaved sequences.
Case const cases[] = {{64, 16, 4},     {64, 1024, 4},    {256, 16, 16},    {512, 128, 4},   {1024, 64, 16},
                      {4096, 256, 16}, {16384, 256, 64}, {32768, 512, 64}, {32768, 64, 256}};

double largestMagnitude(std::vector<float> const& re, std::vector<float> const& im)
{
    double peak = 0.0;
    for (std::size_t k = 0; k < re.size(); ++k)
        peak = std::max(peak, std::hypot(static_cast<double>(re[k]), static_cast<double>(im[k])));
    return peak;
}

// The forward transform of a block followed by as many zeros is the whole-size real transform,
// to float rounding, with zero imaginary parts at the first and last bins.
TEST(SteppedRealFFT, ForwardIsTheRealTransformOfTheZeroPaddedBlock)
{
    for (Case const c : cases)
    {
        SteppedRealFFT stepped;
        stepped.prepare(c.points, c.maxSubSize);
        ASSERT_EQ(stepped.getWays(), c.ways) << c.points << " " << c.maxSubSize;
        ASSERT_EQ(stepped.getSubSize() * stepped.getWays(), c.points);

        int const bins = c.points / 2 + 1;
        auto const block = noise(c.points / 2, static_cast<unsigned>(c.points + c.maxSubSize));
        std::vector<float> padded(static_cast<std::size_t>(c.points), 0.0f);
        std::copy(block.begin(), block.end(), padded.begin());
        OouraFFTProcessor whole(static_cast<unsigned long>(c.points));
        std::vector<float> refRe(static_cast<std::size_t>(bins)), refIm(static_cast<std::size_t>(bins));
        whole.fft(padded.data(), refRe.data(), refIm.data());

        std::vector<float> re(static_cast<std::size_t>(bins + 4), 99.0f), im(static_cast<std::size_t>(bins + 4), 99.0f);
        stepped.forward(block.data(), re.data(), im.data());
        double const peak = largestMagnitude(refRe, refIm);
        double err = 0.0;
        for (int k = 0; k < bins; ++k)
            err =
                std::max(err, std::hypot(static_cast<double>(re[k] - refRe[k]), static_cast<double>(im[k] - refIm[k])));
        EXPECT_LE(err / peak, 5e-7) << c.points << " " << c.maxSubSize;
        EXPECT_EQ(im[0], 0.0f);
        EXPECT_EQ(im[static_cast<std::size_t>(bins - 1)], 0.0f);
    }
}

// The inverse transform undoes the forward one: it is the whole-size inverse real transform, to
// float rounding, whatever the first and last bins' imaginary parts hold.
TEST(SteppedRealFFT, InverseIsTheInverseRealTransform)
{
    for (Case const c : cases)
    {
        SteppedRealFFT stepped;
        stepped.prepare(c.points, c.maxSubSize);
        int const bins = c.points / 2 + 1;
        auto re = noise(bins, static_cast<unsigned>(c.points) + 1);
        auto im = noise(bins, static_cast<unsigned>(c.points) + 2);
        im[0] = 0.0f;
        im[static_cast<std::size_t>(bins - 1)] = 0.0f;
        OouraFFTProcessor whole(static_cast<unsigned long>(c.points));
        std::vector<float> ref(static_cast<std::size_t>(c.points));
        whole.ifft(ref.data(), re.data(), im.data());

        im[0] = 5.0f; // ignored, as by the whole-size transform
        im[static_cast<std::size_t>(bins - 1)] = -3.0f;
        std::vector<float> out(static_cast<std::size_t>(c.points), 99.0f);
        stepped.inverse(re.data(), im.data(), out.data());
        double peak = 0.0, err = 0.0;
        for (int i = 0; i < c.points; ++i)
        {
            peak = std::max(peak, std::fabs(static_cast<double>(ref[i])));
            err = std::max(err, std::fabs(static_cast<double>(out[i] - ref[i])));
        }
        EXPECT_LE(err / peak, 5e-7) << c.points << " " << c.maxSubSize;
    }
}

// A forward and an inverse transform taken step by step, their steps interleaved as an owner
// spreads them over its calls, give what each gives alone, and the steps allocate nothing; the
// work of the steps adds up to the totals the owner paces them by.
TEST(SteppedRealFFT, InterleavedStepsGiveTheWholeTransformsWithoutAllocating)
{
    for (Case const c : cases)
    {
        SteppedRealFFT stepped;
        stepped.prepare(c.points, c.maxSubSize);
        int const bins = c.points / 2 + 1;
        auto const block = noise(c.points / 2, 3);
        auto const re = noise(bins, 4);
        auto const im = noise(bins, 5);
        std::vector<float> wholeRe(static_cast<std::size_t>(bins + 4)), wholeIm(static_cast<std::size_t>(bins + 4));
        std::vector<float> wholeOut(static_cast<std::size_t>(c.points));
        stepped.forward(block.data(), wholeRe.data(), wholeIm.data());
        stepped.inverse(re.data(), im.data(), wholeOut.data());

        std::vector<float> stepRe(wholeRe.size()), stepIm(wholeIm.size()), stepOut(wholeOut.size());
        int const forwardSteps = stepped.getForwardSteps();
        int const inverseSteps = stepped.getInverseSteps();
        long long forwardWork = 0, inverseWork = 0;
        long allocations = 0;
        {
            TestAllocations::Scope scope;
            for (int f = 0, i = 0; f < forwardSteps || i < inverseSteps;)
            {
                if (i < inverseSteps)
                {
                    inverseWork += stepped.getStepWork(inverseSteps - 1 - i);
                    stepped.inverseStep(i++, re.data(), im.data(), stepOut.data());
                }
                for (int k = 0; k < 2 && f < forwardSteps; ++k)
                {
                    forwardWork += stepped.getStepWork(f);
                    stepped.forwardStep(f++, block.data(), stepRe.data(), stepIm.data());
                }
            }
            allocations = scope.allocations();
        }
        EXPECT_EQ(allocations, 0) << c.points;
        EXPECT_EQ(forwardWork, stepped.getForwardWorkBefore(forwardSteps));
        EXPECT_EQ(inverseWork, stepped.getInverseWorkBefore(inverseSteps));
        for (int k = 0; k < bins; ++k)
        {
            ASSERT_EQ(stepRe[k], wholeRe[k]) << c.points << " bin " << k;
            ASSERT_EQ(stepIm[k], wholeIm[k]) << c.points << " bin " << k;
        }
        for (int i = 0; i < c.points; ++i)
            ASSERT_EQ(stepOut[i], wholeOut[i]) << c.points << " sample " << i;
    }
}

} // namespace
