// Under test: VelvetNoiseReverbProcessor.
// The velvet-noise late-reflection processor: its parameters and construction, the dry/wet mix, the
// status switch, rate and block-size changes, and block processing without allocation.

#include "models/cabinet/VelvetNoiseReverbProcessor.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using namespace Tavrel;
using Processor = VelvetNoiseReverbProcessor<float>;

// Runs the processor on short decaying sine bursts and compares its output with dry × input + wet
// × convolution, computed directly in double from the processor's own kernel. The burst lasts at
// most 300 samples and the rest is silence, which leaves room for the reverb to ring out.
// Parameters are set by index: 0 is the status, 1 the dry level and 2 the wet level. The other
// tests cover bypass, changes of block size and rate, and allocation, with a new processor for
// each so that no history is shared.
std::vector<float> burst(int n)
{
    std::vector<float> x(static_cast<std::size_t>(n), 0.0f);
    for (int i = 0; i < std::min(n, 300); ++i)
        x[static_cast<std::size_t>(i)] = std::sin(0.37f * i) * (1.0f - i / 300.0f);
    return x;
}

// Direct convolution of x with the processor's kernel, in double.
std::vector<double> convolved(const std::vector<float>& x, const Processor& p)
{
    const float* k = p.getConvolver().getKernel();
    int const nk = p.getConvolver().getKernelLength();
    std::vector<double> y(x.size(), 0.0);
    // Skipping zero inputs keeps the direct sum affordable: at most 300 samples of the burst meet
    // the kernel instead of all 22000. Products that would fall beyond the end of x are dropped,
    // as the processor's output is cut there too.
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            for (int j = 0; j < nk && i + static_cast<std::size_t>(j) < y.size(); ++j)
                y[i + static_cast<std::size_t>(j)] += static_cast<double>(x[i]) * k[j];
    return y;
}

// x is taken by value, so the caller's input survives the in-place processing and can be compared
// later. The last block may be short: 22000 samples in blocks of 256 end with one of 240.
std::vector<float> run(Processor& p, std::vector<float> x, int block)
{
    for (std::size_t done = 0; done < x.size(); done += static_cast<std::size_t>(block))
    {
        int const n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), x.size() - done));
        p.processMono(x.data() + done, x.data() + done, n); // in place
    }
    return x;
}

TEST(VelvetNoiseProcessor, ParametersAndConstruction)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
    {
        // The kernel must be ready after construction alone, with no parameter update or rate
        // change.
        Processor p("Late", rate);
        EXPECT_EQ(std::string(p.getName().getCharPointer()), "Late");
        ASSERT_EQ(p.getNumParameters(), 3);
        EXPECT_EQ(std::string(p.getParameterName(0).getCharPointer()), "Status");
        EXPECT_EQ(std::string(p.getParameterName(1).getCharPointer()), "Dry Level");
        EXPECT_EQ(std::string(p.getParameterName(2).getCharPointer()), "Wet Level");
        EXPECT_EQ(p.getParameterDefaultValue(0), 1.0f);
        EXPECT_EQ(p.getParameterDefaultValue(1), 1.0f);
        EXPECT_EQ(p.getParameterDefaultValue(2), 0.5f);
        EXPECT_EQ(p.getDryLevel(), 1.0f);
        EXPECT_EQ(p.getWetLevel(), 0.5f);

        auto const& c = p.getConvolver();
        EXPECT_EQ(c.density, 16000);
        EXPECT_EQ(c.seed, 1u);
        EXPECT_EQ(c.decay, 0.23f);
        // The milliseconds get a tolerance but the sample count below does not. The layout rounds
        // up, so a length slightly above 400 ms could give 17641 samples instead of 17640.
        EXPECT_NEAR(c.lengthMs, 400.0f, 1e-3f);
        EXPECT_EQ(c.getKernelLength(), static_cast<int>(std::trunc(0.4f * rate))) << rate;
    }
}

TEST(VelvetNoiseProcessor, OutputIsDryPlusWetConvolution)
{
    struct Case
    {
        float dry, wet;
    };
    // The default mix, dry alone, wet alone, and both levels scaled.
    for (Case const& c : std::vector<Case>{{1.0f, 0.5f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {0.3f, 0.8f}})
    {
        Processor p("Late", 48000.0f);
        p.setBlockSize(256);
        p.setParameterValue(1, c.dry);
        p.setParameterValue(2, c.wet);
        // The kernel has 19200 samples and the burst 300, so 22000 reach past the end of the
        // reverb.
        std::vector<float> const x = burst(22000);
        std::vector<double> const conv = convolved(x, p);
        std::vector<float> const y = run(p, x, 256);
        for (std::size_t i = 0; i < y.size(); ++i)
        {
            double const expected = c.dry * static_cast<double>(x[i]) + c.wet * conv[i];
            ASSERT_NEAR(y[i], expected, 2e-4) << c.dry << " " << c.wet << " " << i;
        }
    }
}

TEST(VelvetNoiseProcessor, StatusOffBypasses)
{
    Processor p("Late", 44100.0f);
    p.setBlockSize(64);
    // The switch turns on at 0.5: 0.49 still bypasses, and 0.5 below processes again.
    p.setParameterValue(0, 0.49f);
    EXPECT_EQ(p.getProcessingMode(), AudioProcessor::ProcessingMode::Bypass);
    std::vector<float> const x = burst(1000);
    // Bypass has to return the input bit for bit, not merely within a tolerance.
    EXPECT_EQ(run(p, x, 64), x);
    p.setParameterValue(0, 0.5f);
    EXPECT_EQ(p.getProcessingMode(), AudioProcessor::ProcessingMode::Normal);
    EXPECT_NE(run(p, x, 64), x);
}

TEST(VelvetNoiseProcessor, BlockSizeChangeKeepsTheOutput)
{
    Processor p("Late", 44100.0f);
    p.setBlockSize(64);
    // After the burst come 19700 zeros, more than the 17640 samples of the kernel. Each run
    // therefore ends with its tail played out and leaves nothing audible for the next.
    std::vector<float> const x = burst(20000);
    std::vector<float> const before = run(p, x, 64);
    for (int n : {1024, 100, 512})
    {
        p.setBlockSize(n);
        std::vector<float> const after = run(p, x, n);
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(after[i], before[i], 2e-4f) << n << " " << i;
    }
    // Blocks longer than announced still work (in pieces) and give the same result.
    p.setBlockSize(64);
    p.resetMemory();
    std::vector<float> const longer = run(p, x, 5000);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(longer[i], before[i], 2e-4f) << i;
}

TEST(VelvetNoiseProcessor, RateChangeRebuildsTheKernel)
{
    Processor p("Late", 44100.0f);
    // Sets exactly 400 ms, since the constructor's value is only known to lie near it. The
    // expected lengths then hold at both rates despite rounding up.
    p.getConvolver().lengthMs = 400.0f;
    p.getConvolver().onParametersUpdate();
    EXPECT_EQ(p.getConvolver().getKernelLength(), 17640);
    p.setSampleRate(96000.0f);
    EXPECT_EQ(p.getConvolver().getKernelLength(), 38400);
    EXPECT_EQ(p.getConvolver().getLayout().cellLength, 6.0);
}

TEST(VelvetNoiseProcessor, ProcessingAllocatesNothing)
{
    Processor p("Late", 48000.0f);
    p.setBlockSize(512);
    std::vector<float> input(512, 0.1f), buffer(512);
    // Processes one block before counting, so that the first block's work stays outside the scope.
    p.processMono(input.data(), buffer.data(), 512);
    TestAllocations::Scope scope;
    // Every third block has 17 samples, so block borders drift against the announced size of 512.
    for (int i = 0; i < 100; ++i)
        p.processMono(input.data(), buffer.data(), i % 3 ? 512 : 17);
    // A level change and a reset may also happen while audio runs, so they are counted too.
    p.setParameterValue(2, 0.7f);
    p.resetMemory();
    p.processMono(input.data(), buffer.data(), 512);
    EXPECT_EQ(scope.allocations(), 0);
}

} // namespace
