// Under test: FrequencySpectrumProcessor.
// The short-time Fourier framework: window shapes, shrunk windows, the constant W-sample delay of
// an untouched spectrum for any block sizes, in-place blocks, rate-multiplier changes and reset.

#include "models/tests/transposer/TransposerTestSupport.h"
#include "models/transposer/FrequencySpectrumProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Tavrel::ComplexVector;
using Tavrel::GenericWindowFunctionDesigner;
using Tavrel::WindowFunctionType;

// Passes every spectrum through and records the events it is told of.
class PassThrough : public Tavrel::FrequencySpectrumProcessor<double>
{
public:
    using FrequencySpectrumProcessor::FrequencySpectrumProcessor;
    int frames = 0;
    int configChanges = 0;
    // Window, hop and padding as last handed to the configuration hook, in that order.
    int lastConfig[3] = {0, 0, 0};
    // Stays 0.0 until the rate hook fires, which lets a test tell that a call to setSampleRate did
    // not reach it.
    double lastRate = 0.0;

protected:
    void processFrequencySpectrum(ComplexVector* in, ComplexVector* out, int bins) override
    {
        ++frames;
        for (int k = 0; k < bins; ++k)
        {
            // Real and imaginary parts are copied unscaled, so a gain or delay found in the output
            // comes from the framework and not from this class.
            out->real[k] = in->real[k];
            out->imag[k] = in->imag[k];
        }
    }
    void onProcessingConfigChange(int w, int h, int p) override
    {
        ++configChanges;
        lastConfig[0] = w;
        lastConfig[1] = h;
        lastConfig[2] = p;
    }
    void onSampleRateChange(double rate) override { lastRate = rate; }
};

std::vector<double> window(int n, WindowFunctionType::Value type, double parameter = 3.0)
{
    // The fill of -7.0 is a value none of the expected windows contain, so an element that
    // getWindow leaves alone stays recognisable.
    std::vector<double> w(static_cast<std::size_t>(n), -7.0);
    GenericWindowFunctionDesigner::getWindow(w.data(), n, type, parameter);
    return w;
}

// Runs x through p in blocks whose sizes cycle through `sizes`.
std::vector<double> run(Tavrel::FrequencySpectrumProcessor<double>& p, std::vector<double> const& x,
                        std::vector<int> const& sizes, bool inPlace = false)
{
    std::vector<double> y(x.size()), block;
    std::size_t done = 0;
    // Sizes must hold at least one entry and each entry must be positive: an empty list makes the
    // modulo divide by zero, and a list of zeros never advances done.
    for (std::size_t b = 0; done < x.size(); ++b)
    {
        // The last block is cut to what remains. With 20000 samples in blocks of 441, 45 full
        // blocks cover 19845 and the last one has 155.
        int const n =
            static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(sizes[b % sizes.size()]), x.size() - done));
        // The block is a copy, so x survives in-place processing and can still be compared with
        // the output.
        block.assign(x.begin() + static_cast<long>(done), x.begin() + static_cast<long>(done) + n);
        if (inPlace)
            p.process(block.data(), block.data(), n);
        else
        {
            // Filled with 99.0 so that output samples the processor fails to write show up as
            // wrong values instead of passing for silence.
            std::vector<double> out(static_cast<std::size_t>(n), 99.0);
            p.process(block.data(), out.data(), n);
            block = out;
        }
        std::copy(block.begin(), block.end(), y.begin() + static_cast<long>(done));
        done += static_cast<std::size_t>(n);
    }
    return y;
}
} // namespace

TEST(WindowShapes, MatchTheirDefiningFormulas)
{
    constexpr double pi = TransposerTestSupport::pi;
    // An odd length puts a sample exactly on the centre, index 4, and makes t run from 0 to 2π in
    // steps of π/4.
    int const n = 9;
    auto const hann = window(n, WindowFunctionType::Hann);
    auto const hamming = window(n, WindowFunctionType::Hamming);
    auto const blackman = window(n, WindowFunctionType::Blackman);
    auto const bartlett = window(n, WindowFunctionType::Bartlett);
    auto const welch = window(n, WindowFunctionType::Welch);
    auto const bh4 = window(n, WindowFunctionType::BlackmanHarris4);
    auto const bh3 = window(n, WindowFunctionType::BlackmanHarris3);
    for (int i = 0; i < n; ++i)
    {
        double const t = 2.0 * pi * i / (n - 1);
        EXPECT_NEAR(hann[static_cast<std::size_t>(i)], 0.5 * (1.0 - std::cos(t)), 1e-15);
        EXPECT_NEAR(hamming[static_cast<std::size_t>(i)], 0.54 - 0.46 * std::cos(t), 1e-15);
        EXPECT_NEAR(blackman[static_cast<std::size_t>(i)], 0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2 * t), 1e-15);
        EXPECT_NEAR(bartlett[static_cast<std::size_t>(i)], 1.0 - 2.0 * std::fabs(i - 4.0) / 8.0, 1e-15);
        // The divisor is n + 1 = 10, not n - 1, so the ends do not reach zero: at i = 0 the value
        // is 1 - 0.8² = 0.36.
        EXPECT_NEAR(welch[static_cast<std::size_t>(i)], 1.0 - std::pow((2.0 * i - 8.0) / 10.0, 2.0), 1e-15);
        // The polynomial forms equal the cosine-series Blackman–Harris windows.
        EXPECT_NEAR(bh4[static_cast<std::size_t>(i)],
                    0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t), 1e-5);
        EXPECT_NEAR(bh3[static_cast<std::size_t>(i)], 0.42323 - 0.49755 * std::cos(t) + 0.07922 * std::cos(2 * t),
                    1e-5);
        // Mirrored elements must match bit for bit, a stricter demand than the tolerances used
        // against the formulas.
        EXPECT_EQ(bh4[static_cast<std::size_t>(i)], bh4[static_cast<std::size_t>(n - 1 - i)]);
    }
    for (double v : window(17, WindowFunctionType::Rectangular))
        EXPECT_EQ(v, 1.0);
    // The centre of a Lanczos window is sinc(0), a 0/0 that needs its own case to come out as
    // exactly 1.
    EXPECT_EQ(window(9, WindowFunctionType::Lanczos)[4], 1.0);
    // With one point, n - 1 is zero and the position formula above cannot be used. The three
    // coefficients add up to 1 on paper; the expected value is the double just below it.
    EXPECT_EQ(window(1, WindowFunctionType::BlackmanHarris3)[0], 0.9999999999999999);
    EXPECT_EQ(window(1, WindowFunctionType::BlackmanHarris4)[0], 1.0);

    // Kaiser: 1 at the centre, I0(β)^−1 at the ends.
    auto const kaiser = window(11, WindowFunctionType::Kaiser, 3.0);
    EXPECT_NEAR(kaiser[5], 1.0, 1e-15);
    // The parameter is given in units of π: 3.0 stands for β = 3π, hence the argument here.
    EXPECT_NEAR(kaiser[0], 1.0 / GenericWindowFunctionDesigner::besselI0(3.0 * pi), 1e-15);
    EXPECT_NEAR(GenericWindowFunctionDesigner::besselI0(1.0), 1.2660658777520082, 1e-14);

    // An unknown type writes nothing.
    for (double v : window(5, static_cast<WindowFunctionType::Value>(16)))
        EXPECT_EQ(v, -7.0);
}

TEST(WindowShapes, AShrunkWindowIsCentredAndScaled)
{
    std::vector<double> w(8, -1.0);
    // Shrink 0.5 turns 8 points into a 4-point window at indices 2 to 5. The 4-point Hann is 0,
    // 0.75, 0.75, 0, so with the gain √2 only indices 3 and 4 are non-zero, at about 1.06. The
    // gain roughly makes up for the energy lost with the shorter window.
    GenericWindowFunctionDesigner::getWindowShrunk(w.data(), 8, 0.5f, WindowFunctionType::Hann, 3.0);
    auto const four = window(4, WindowFunctionType::Hann);
    // Computed in float on purpose: a double square root differs by far more than the few units in
    // the last place that EXPECT_DOUBLE_EQ allows.
    float const g = std::sqrt(1.0f / 0.5f);
    for (int i = 0; i < 8; ++i)
    {
        double const expected = i >= 2 && i <= 5 ? four[static_cast<std::size_t>(i - 2)] * g : 0.0;
        EXPECT_DOUBLE_EQ(w[static_cast<std::size_t>(i)], expected) << i;
    }

    // Shrink 1 is the plain window; a wider window keeps its middle.
    std::vector<double> plain(16);
    // The gain is √1 = 1 here, so the comparison can be exact.
    GenericWindowFunctionDesigner::getWindowShrunk(plain.data(), 16, 1.0f, WindowFunctionType::Hann, 3.0);
    EXPECT_EQ(plain, window(16, WindowFunctionType::Hann));
    std::vector<double> wide(8);
    // Shrink 2 asks for 16 points in room for 8: indices 4 to 11 are kept, four are dropped on
    // each side, and the gain is √0.5.
    GenericWindowFunctionDesigner::getWindowShrunk(wide.data(), 8, 2.0f, WindowFunctionType::Hann, 3.0);
    auto const sixteen = window(16, WindowFunctionType::Hann);
    for (int i = 0; i < 8; ++i)
        EXPECT_DOUBLE_EQ(wide[static_cast<std::size_t>(i)],
                         sixteen[static_cast<std::size_t>(i + 4)] * std::sqrt(1.0f / 2.0f));

    // Nothing sensible to draw: zeros.
    std::vector<double> none(8, 5.0);
    GenericWindowFunctionDesigner::getWindowShrunk(none.data(), 8, 0.0f, WindowFunctionType::Hann, 3.0);
    for (double v : none)
        EXPECT_EQ(v, 0.0);
}

TEST(SpectralFrameProcessor, AnUntouchedSpectrumComesBackDelayedByTheWindowForAnyBlockSizes)
{
    int const W = 1024, H = 128;
    auto const x = TransposerTestSupport::noise(20000);
    struct Case
    {
        std::vector<int> sizes;
        bool inPlace;
    };
    // The sizes cover one hop, a fraction and a multiple of it, sizes that do not divide into hops
    // (441 = 3 × 128 + 57), and blocks longer than the whole window. The in-place cases have the
    // output overwrite the input as it is consumed.
    std::vector<Case> const cases = {{{H}, false},
                                     {{H / 4}, false},
                                     {{2 * H}, false},
                                     {{441}, false},
                                     {{480}, false},
                                     {{1000}, true},
                                     {{1, 77, 441, 3000, 128, 5}, false},
                                     {{4096}, true}};
    for (auto const& c : cases)
    {
        // A new processor for each case, so that no case starts with samples left in the buffers
        // by the one before.
        PassThrough p(W, H, 4, 44100.0f);
        EXPECT_EQ(p.getLatency(), W);
        auto const y = run(p, x, c.sizes, c.inPlace);
        // The first W outputs come before the first input sample can appear. They are compared
        // with a tolerance because transform rounding may leave tiny residues.
        for (int i = 0; i < W; ++i)
            ASSERT_NEAR(y[static_cast<std::size_t>(i)], 0.0, 1e-12) << "block " << c.sizes[0] << " at " << i;
        for (std::size_t i = W; i < x.size(); ++i)
            ASSERT_NEAR(y[i], x[i - W], 1e-12) << "block " << c.sizes[0] << " at " << i;
    }
}

TEST(SpectralFrameProcessor, SizesFollowTheRateMultiplier)
{
    struct Case
    {
        float rate;
        int multiplier;
    };
    // The multiplier moves in powers of two: 132300 is three times 44100 yet gives 4, while 48000
    // stays at 1 and 22050 does not go below it.
    for (Case c : {Case{22050.0f, 1}, Case{44100.0f, 1}, Case{48000.0f, 1}, Case{88200.0f, 2}, Case{96000.0f, 2},
                   Case{132300.0f, 4}, Case{176400.0f, 4}, Case{192000.0f, 4}})
        EXPECT_EQ(PassThrough::rateMultiplierFor(c.rate), c.multiplier) << c.rate;

    PassThrough p(1024, 128, 4, 44100.0f);
    // The transform length is window × padding = 4096, which gives 4096 / 2 + 1 = 2049 bins. The
    // overlap is 1024 / 128 = 8.
    EXPECT_EQ(p.getBinCount(), 2049);
    EXPECT_EQ(p.getOverlapFactor(), 8);

    // Setting the rate the processor already has must not reach the rate hook.
    p.setSampleRate(44100.0f);
    EXPECT_EQ(p.lastRate, 0.0);
    // A new rate with the same multiplier is reported, but the sizes stay and the configuration
    // hook is not called.
    p.setSampleRate(48000.0f);
    EXPECT_EQ(p.lastRate, 48000.0);
    EXPECT_EQ(p.configChanges, 0);
    // Multiplier 2 doubles window, hop and padding alike, so the transform grows fourfold: 2048 ×
    // 8 = 16384 points and 8193 bins.
    p.setSampleRate(96000.0f);
    EXPECT_EQ(p.configChanges, 1);
    EXPECT_EQ(p.lastConfig[0], 2048);
    EXPECT_EQ(p.lastConfig[1], 256);
    EXPECT_EQ(p.lastConfig[2], 8);
    EXPECT_EQ(p.getBinCount(), 8193);
    EXPECT_EQ(p.getLatency(), 2048);
    // Going back must restore the constructor's sizes; scaling the current ones again would let
    // them drift with each change.
    p.setSampleRate(44100.0f);
    EXPECT_EQ(p.getWindowSize(), 1024);
    EXPECT_EQ(p.getPadding(), 4);

    // After the change the stream is reconstructed again with the new delay.
    p.setSampleRate(96000.0f);
    auto const x = TransposerTestSupport::noise(12000);
    auto const y = run(p, x, {480});
    for (std::size_t i = 2048; i < x.size(); ++i)
        ASSERT_NEAR(y[i], x[i - 2048], 1e-12);
}

TEST(SpectralFrameProcessor, ResetReturnsToSilenceAndTheWindowsStayDemodulated)
{
    PassThrough p(2048, 256, 4, 44100.0f);
    auto const x = TransposerTestSupport::noise(6000);
    // This run only fills the processor's memory. It stops part-way through a hop, as 6000 = 23 ×
    // 256 + 112, so the reset does not meet a whole number of hops.
    run(p, x, {256});
    p.resetMemory();
    auto const y = run(p, x, {256});
    for (std::size_t i = 2048; i < x.size(); ++i)
        ASSERT_NEAR(y[i], x[i - 2048], 1e-12);

    // The overlapping window products add up to one at every position of the hop.
    for (int j = 0; j < 256; ++j)
    {
        double sum = 0.0;
        for (int q = 0; q < 8; ++q)
            sum += p.getAnalysisWindow()[q * 256 + j] * p.getSynthesisWindow()[q * 256 + j];
        ASSERT_NEAR(sum, 1.0, 1e-12);
    }
    EXPECT_EQ(p.getOutputScale(), 1.0);

    PassThrough plain(1024, 256, 1, 44100.0f);
    // The constructor has already run with the former setting, so initialize() has to follow the
    // change.
    plain.demodulate = false;
    plain.initialize();
    // Without demodulation the level is corrected by one constant, 2 × hop / window = 0.5 here.
    EXPECT_DOUBLE_EQ(plain.getOutputScale(), 2.0 * 256 / 1024);
}
