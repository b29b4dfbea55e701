// Under test: Quilon.
// Consolidation: the rendered responses against the full chain, the unit-impulse and muted cases,
// the delay in the response, the 20000-sample cut, panning in the consolidated layouts, when a
// rendering happens, re-partitioning, and no allocation in the consolidated paths.

#include "models/tests/cabinet/IrTestSupport.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

using Tavrel::String;
using Tavrel::Variant;
using namespace IrTest;
using P = Mixer::Parameters;

namespace
{

// Only a change from off to on renders the responses; sending "on" while already on leaves them as
// they are. A test that wants a rendering of the current settings therefore has to pass through
// "off" first.
void consolidate(Mixer& mixer, bool on)
{
    mixer.setParameterValue(P::Consolidate, on ? 1.0f : 0.0f);
}

/** The mixer's mono output for `in`, full path then consolidated, from fresh state each time. */
struct Both
{
    std::vector<float> full, consolidated;
};

// Switching off first does two jobs: it selects the full chain, and it makes the later "on" a real
// change, so the responses are rendered from the settings in force at that point. The mixer is
// left consolidated on return, so a caller that needs the full path again must switch it off
// itself.
Both monoBothWays(Mixer& mixer, std::vector<float> const& in, int block)
{
    Both both;
    consolidate(mixer, false);
    mixer.resetMemory();
    both.full = runMono(mixer, in, block);
    consolidate(mixer, true);
    both.consolidated = runMono(mixer, in, block);
    return both;
}

} // namespace

TEST(IrConsolidation, UnitImpulseWithFiltersOffIsTransparent)
{
    Mixer mixer("Convolver1L", 44100.0f);
    mixer.setBlockSize(256);
    filtersOff(mixer);
    consolidate(mixer, true);
    EXPECT_TRUE(mixer.isConsolidated());
    // A unit impulse needs a single tap, yet the length is 64: short responses are held at this
    // minimum. The muted and all-zero cases below end at the same 64.
    EXPECT_EQ(mixer.getConsolidator().monoPair.getLatestKernelLength(), 64);
    std::vector<float> const in = noise(2000, 40);
    std::vector<float> const out = runMono(mixer, in, 256);
    EXPECT_LT(maxDifference(out, in), 2e-6f);
}

TEST(IrConsolidation, EqualsTheFullPathAtDefaultSettings)
{
    Files files;
    for (float rate : {44100.0f, 48000.0f})
    {
        SCOPED_TRACE(rate);
        Mixer mixer("Convolver1L", rate);
        mixer.setBlockSize(512);
        ASSERT_TRUE(
            mixer.setMetadataValue(key0(), pathValue(files.floatWav("ir.wav", decayingNoise(4000, 41, 0.999f), 44100)))
                .success);
        // 6000 samples of input outlast the 4000 samples of the file, so the end of the response
        // contributes to the comparison too.
        std::vector<float> const in = noise(6000, 42);
        Both const both = monoBothWays(mixer, in, 512);
        // Two silent outputs would also agree, so the level is checked before the difference.
        EXPECT_GT(maxAbs(both.full), 0.05f);
        EXPECT_LT(maxDifference(both.full, both.consolidated), 1e-5f);
    }
}

TEST(IrConsolidation, EqualsTheFullPathWithEverySettingUsed)
{
    Files files;
    Mixer mixer("Convolver1L", 48000.0f);
    mixer.setBlockSize(128);
    ASSERT_TRUE(
        mixer.setMetadataValue(key0(), pathValue(files.floatWav("ir.wav", decayingNoise(3000, 43, 0.998f), 48000)))
            .success);
    mixer.setParameterValue(P::InputLevel, normalised(-3.0f, -18, 18));
    mixer.setParameterValue(P::Resonance, 0.6f);
    mixer.setParameterValue(P::HPFFrequency, 0.3f);
    mixer.setParameterValue(P::LPFFrequency, 0.4f);
    mixer.setParameterValue(P::Delay, 0.4f);
    mixer.setParameterValue(P::OutputLevel, 0.7f);
    mixer.setParameterValue(P::Phase, 1.0f);
    mixer.setParameterValue(P::Panning, 0.3f);

    std::vector<float> const in = noise(8000, 44);
    // Let the delay crossfade of the full path settle, then load the file again so that the full
    // path's convolution starts from silence like the rendered one.
    std::string const path = mixer.getMetadataValue(key0()).stringValue().toStdString();
    std::vector<float> const settle = noise(2048, 45);
    // 2048 samples at 48 kHz are about 43 ms, well past the 10 ms fade. The stereo layout is
    // needed because a mono run would leave the second chain's fade unfinished, and the stereo
    // comparison further down uses that chain.
    runTwo(mixer, Layout::stereo, settle, settle, 128); // both chains
    ASSERT_TRUE(mixer.setMetadataValue(key0(), pathValue(path)).success);
    Both const both = monoBothWays(mixer, in, 128);
    EXPECT_GT(maxAbs(both.full), 0.05f);
    EXPECT_LT(maxDifference(both.full, both.consolidated), 1e-5f);

    // Stereo: the left input through the first chain with 1 − panning, the right through the
    // second with panning.
    std::vector<float> const right = noise(8000, 46);
    // The mono comparison left the mixer consolidated. The full path is selected again, and the
    // reload together with the reset clears what the settling run left in both chains.
    consolidate(mixer, false);
    ASSERT_TRUE(mixer.setMetadataValue(key0(), pathValue(path)).success);
    mixer.resetMemory();
    Stereo const full = runTwo(mixer, Layout::stereo, in, right, 128);
    consolidate(mixer, true);
    // Nothing is reset between switching on and this run, so the match also depends on freshly
    // rendered pairs starting from silence.
    Stereo const rendered = runTwo(mixer, Layout::stereo, in, right, 128);
    EXPECT_LT(maxDifference(full.left, rendered.left), 1e-5f);
    EXPECT_LT(maxDifference(full.right, rendered.right), 1e-5f);
    // Panning of 0.3 scales the right side by 0.3, hence a lower floor than for the mono output.
    // Without this check a silent second chain would pass in both paths.
    EXPECT_GT(maxAbs(rendered.right), 0.01f);
}

TEST(IrConsolidation, DelayShowsInTheResponse)
{
    Mixer mixer("Convolver1L", 44100.0f);
    mixer.setBlockSize(64);
    filtersOff(mixer);
    // 1 ms on the slow-start curve x / (9 − 8x) over 0..20 ms: x = 9 / 28.
    mixer.setParameterValue(P::Delay, 9.0f / 28.0f);
    // The curve gives (9/28) / (9 − 72/28) = 9/180 = 0.05, and 0.05 of 20 ms is 1 ms. It is read
    // from the consolidator's own copy of the chain before anything is rendered, so the parameter
    // has to reach that copy while consolidation is still off.
    EXPECT_NEAR(mixer.getConsolidator().processor.firstChain.getDelayInMillis(), 1.0f, 1e-5f);
    consolidate(mixer, true);
    std::vector<float> const h = runMono(mixer, impulse(256), 64);
    // 1 ms at 44.1 kHz is 44.1 samples, rounded up to 45: samples 0 to 44 are silent and the
    // impulse lands on 45.
    for (int i = 0; i < 45; ++i)
        ASSERT_NEAR(h[static_cast<std::size_t>(i)], 0.0f, 1e-6f) << i;
    EXPECT_NEAR(h[45], 1.0f, 1e-6f);
}

TEST(IrConsolidation, MutedSlotRendersSilenceAndAllZeroKernelsAreSafe)
{
    Files files;
    struct Case
    {
        char const* name;
        bool mute;
        bool zeroFile;
    };
    for (Case c : {Case{"muted by status and solo", true, false}, {"file of zeros", false, true}})
    {
        SCOPED_TRACE(c.name);
        Mixer mixer("Convolver1L", 44100.0f);
        mixer.setBlockSize(256);
        std::string const path = c.zeroFile ? files.floatWav("zeros.wav", std::vector<float>(800, 0.0f), 44100)
                                            : files.floatWav("ir.wav", decayingNoise(800, 47), 44100);
        ASSERT_TRUE(mixer.setMetadataValue(key0(), pathValue(path)).success);
        if (c.mute)
        {
            // The mute has to be in place before switching on, because the responses are rendered
            // at that moment and later changes do not reach them.
            mixer.setParameterValue(P::Status, 0.0f);
            mixer.setParameterValue(P::Solo, 0.0f);
        }
        consolidate(mixer, true);
        auto& consolidator = mixer.getConsolidator();
        // All four pairs are rendered at once, whichever layout runs later. The 800 zeros of the
        // file shrink to the minimum of 64 taps, so a silent response still leaves every pair with
        // a usable kernel.
        for (Tavrel::SwappableFFTConvolver* pair :
             {&consolidator.monoPair, &consolidator.secondMonoPair, &consolidator.leftPair, &consolidator.rightPair})
            EXPECT_EQ(pair->getLatestKernelLength(), 64);
        std::vector<float> const in = noise(1000, 48);
        // A kernel of zeros gives exact zeros, so no rounding tolerance is allowed.
        EXPECT_EQ(maxAbs(runMono(mixer, in, 256)), 0.0f);
        Stereo const s = runTwo(mixer, Layout::stereo, in, in, 256);
        EXPECT_EQ(maxAbs(s.left), 0.0f);
        EXPECT_EQ(maxAbs(s.right), 0.0f);
    }
}

TEST(IrConsolidation, ResponsesAreCutAt20000Samples)
{
    Files files;
    Mixer mixer("Convolver1L", 44100.0f);
    mixer.setBlockSize(512);
    filtersOff(mixer);
    // A loud tail to the end of 20000 frames, delayed by 20 ms: longer than what is rendered.
    ASSERT_TRUE(
        mixer.setMetadataValue(key0(), pathValue(files.floatWav("long.wav", noise(20000, 49, 0.5f), 44100))).success);
    // Full scale on the delay curve is 20 ms, or 882 samples at 44.1 kHz. The response would end
    // near 20882 samples, so the cut has to take effect.
    mixer.setParameterValue(P::Delay, 1.0f);
    consolidate(mixer, true);
    EXPECT_EQ(mixer.getConsolidator().monoPair.getLatestKernelLength(), Mixer::consolidationLength);
}

TEST(IrConsolidation, MonoToStereoIgnoresPanning)
{
    Files files;
    // At 0 and 1 the stereo layout would silence one side completely. Equal and audible outputs at
    // both ends show that panning is left out here.
    for (float panning : {0.0f, 0.2f, 1.0f})
    {
        SCOPED_TRACE(panning);
        Mixer mixer("Convolver1L", 44100.0f);
        mixer.setBlockSize(256);
        ASSERT_TRUE(
            mixer.setMetadataValue(key0(), pathValue(files.floatWav("ir.wav", decayingNoise(700, 50), 44100))).success);
        mixer.setParameterValue(P::Panning, panning);
        consolidate(mixer, true);
        std::vector<float> const in = noise(1500, 51);
        Stereo const s = runTwo(mixer, Layout::monoToStereo, in, in, 256);
        EXPECT_EQ(maxDifference(s.left, s.right), 0.0f);
        EXPECT_GT(maxAbs(s.left), 0.01f);
        Stereo const dual = runTwo(mixer, Layout::stereoToDualMono, in, in, 256);
        EXPECT_EQ(maxDifference(dual.left, dual.right), 0.0f);
        EXPECT_GT(maxAbs(dual.left), 0.01f);
    }
}

TEST(IrConsolidation, RenderingHappensOnlyWhenSwitchedOn)
{
    Files files;
    Mixer mixer("Convolver1L", 44100.0f);
    mixer.setBlockSize(128);
    filtersOff(mixer);
    consolidate(mixer, true);
    std::vector<float> const in = noise(1000, 52);
    std::vector<float> const first = runMono(mixer, in, 128);

    // While on, later changes do not reach the rendered responses; on again renders nothing.
    mixer.setParameterValue(P::OutputLevel, 0.25f);
    consolidate(mixer, true);
    // With no file and the filters off the response is a single tap, so one run leaves no tail in
    // the next and no reset is needed between them.
    EXPECT_LT(maxDifference(runMono(mixer, in, 128), first), 2e-6f);

    // Off selects the full chain (which has the new level) and keeps the rendered pairs.
    consolidate(mixer, false);
    EXPECT_FALSE(mixer.isConsolidated());
    std::vector<float> const full = runMono(mixer, in, 128);
    // The full chain passes the input at a quarter of its level, so the peaks can be compared
    // directly.
    EXPECT_NEAR(maxAbs(full), 0.25f * maxAbs(in), 1e-5f);
    EXPECT_EQ(mixer.getConsolidator().monoPair.getLatestKernelLength(), 64);

    // On again renders anew.
    consolidate(mixer, true);
    EXPECT_LT(maxDifference(runMono(mixer, in, 128), full), 2e-6f);
}

TEST(IrConsolidation, BlockSizeRepartitionsWithoutRendering)
{
    Mixer mixer("Convolver1L", 44100.0f);
    auto& consolidator = mixer.getConsolidator();
    EXPECT_EQ(consolidator.getPairBlockSize(), 64);
    mixer.setBlockSize(600);
    EXPECT_EQ(consolidator.getPairBlockSize(), 600);
    // The announced size is kept as given, while the convolvers round it up to a power of two: 600
    // becomes 1024, and 100 below becomes 128.
    EXPECT_EQ(consolidator.monoPair.getLatestBlockSize(), 1024);
    EXPECT_EQ(consolidator.rightPair.getLatestBlockSize(), 1024);
    // The copy of the chain keeps its own block size.
    EXPECT_EQ(consolidator.processor.getBlockSize(), 0);

    consolidate(mixer, true);
    // Rendering sets the chain copy to the full response length. Later announced sizes
    // re-partition only the pairs, so the copy still holds this value at the end.
    EXPECT_EQ(consolidator.processor.getBlockSize(), Mixer::consolidationLength);
    EXPECT_EQ(consolidator.monoPair.getLatestBlockSize(), 1024);
    mixer.setBlockSize(100);
    EXPECT_EQ(consolidator.monoPair.getLatestBlockSize(), 128);
    EXPECT_EQ(consolidator.processor.getBlockSize(), Mixer::consolidationLength);
}

TEST(IrConsolidation, NewRateRendersAgainWhileConsolidated)
{
    Files files;
    Mixer mixer("Convolver1L", 44100.0f);
    mixer.setBlockSize(256);
    ASSERT_TRUE(
        mixer.setMetadataValue(key0(), pathValue(files.floatWav("ir.wav", decayingNoise(2000, 53, 0.999f), 44100)))
            .success);
    consolidate(mixer, true);
    mixer.setSampleRate(96000.0f);
    std::vector<float> const in = noise(5000, 54);
    // The consolidated output must be taken first: switching off and on would render anew and hide
    // a rate change that failed to do so.
    std::vector<float> const rendered = runMono(mixer, in, 256); // without switching off and on
    consolidate(mixer, false);
    mixer.resetMemory();
    std::vector<float> const full = runMono(mixer, in, 256);
    EXPECT_LT(maxDifference(full, rendered), 1e-5f);
}

TEST(IrConsolidation, ConsolidatedPathsAllocateNothing)
{
    Files files;
    Mixer mixer("Convolver1L", 44100.0f);
    mixer.setBlockSize(256);
    ASSERT_TRUE(
        mixer.setMetadataValue(key0(), pathValue(files.floatWav("ir.wav", decayingNoise(1000, 55), 44100))).success);
    consolidate(mixer, true);
    // All buffers are created before the counting scope opens, as is the rendering above, so only
    // the four process calls are counted.
    std::vector<float> l = noise(1024, 56), r = noise(1024, 57), outL(1024), outR(1024);
    long allocations = 0;
    {
        TestAllocations::Scope scope;
        mixer.processMono(l.data(), outL.data(), 256);
        mixer.processMonoToStereo(l.data(), outL.data(), outR.data(), 256);
        mixer.processStereo(l.data(), r.data(), outL.data(), outR.data(), 256);
        mixer.processStereoToDualMono(l.data(), r.data(), outL.data(), outR.data(), 1024); // longer than announced
        // The count is copied out while the scope is alive and checked after it closes, which
        // keeps the test framework's own allocations out of it.
        allocations = scope.allocations();
    }
    EXPECT_EQ(allocations, 0);
}
