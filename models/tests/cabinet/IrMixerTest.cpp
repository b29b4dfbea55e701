// Under test: Quilon.
// The IR mixer: its parameters and their effect on the four chains of the slot, the "IRPath"
// metadata (validation, loading, clearing, slot numbers), status and solo, the processing paths,
// and the reload at a new rate.

#include "models/cabinet/ImpulseResponseLoader.h"
#include "models/tests/cabinet/IrTestSupport.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Tavrel::Result;
using Tavrel::String;
using Tavrel::Variant;
using namespace IrTest;
using P = Mixer::Parameters;
using Chain = Mixer::Chain;

namespace
{

/** The mixer's mono response to a unit impulse, `n` samples. */
std::vector<float> monoResponse(Mixer& mixer, int n, int block = 256)
{
    // Earlier audio is flushed first, so every call measures only the current kernel and
    // parameters. Without this, the tail of a previous response would be added to the new one, and
    // comparing two responses taken from one mixer would mean nothing.
    mixer.resetMemory();
    return runMono(mixer, impulse(n), block);
}

} // namespace

TEST(IrMixer, ParametersAndMetadataAreRegistered)
{
    Mixer mixer("Convolver1L", 44100.0f);
    // A fatal check, because the loop below reads eleven table entries by parameter index and
    // cannot go on with a different count.
    ASSERT_EQ(mixer.getNumParameters(), 11);
    struct Entry
    {
        char const* name;
        float defaultValue;
        float minimum, maximum;
        Tavrel::ScaleType curve;
        float curveParameter;
    };
    // The order of the rows is the parameter index. Defaults are normalised while the limits are
    // physical: 0.5 on −18..18 is 0 dB for the input level, and 1.0 on 6000..22000 is 22000 Hz for
    // the low-pass.
    Entry const entries[] = {
        {"Status0", 1.0f, 0, 1, Tavrel::ScaleType::Linear, 0},
        {"Input Level0", 0.5f, -18, 18, Tavrel::ScaleType::Linear, 0},
        {"Resonance0", 0.0f, 0, 100, Tavrel::ScaleType::Linear, 0},
        {"HPF Frequency0", 0.0f, 10, 400, Tavrel::ScaleType::Linear, 0},
        {"LPF Frequency0", 1.0f, 6000, 22000, Tavrel::ScaleType::Linear, 0},
        {"Delay0", 0.0f, 0, 20, Tavrel::ScaleType::SlowStart, 9},
        {"Panning0", 0.0f, -100, 100, Tavrel::ScaleType::Linear, 0},
        {"Output Level0", 0.5f, 0, 1, Tavrel::ScaleType::Linear, 0},
        {"Phase0", 0.0f, 0, 1, Tavrel::ScaleType::Linear, 0},
        {"Solo0", 0.0f, 0, 1, Tavrel::ScaleType::Linear, 0},
        {"Consolidate", 0.0f, 0, 1, Tavrel::ScaleType::Linear, 0},
    };
    for (int i = 0; i < 11; ++i)
    {
        SCOPED_TRACE(entries[i].name);
        EXPECT_STREQ(mixer.getParameterName(i).getCharPointer(), entries[i].name);
        EXPECT_EQ(mixer.getParameterDefaultValue(i), entries[i].defaultValue);
        Tavrel::Range<float> const& range = mixer.getParameterRange(i);
        EXPECT_EQ(range.min, entries[i].minimum);
        EXPECT_EQ(range.max, entries[i].maximum);
        EXPECT_EQ(range.scaleType, entries[i].curve);
        EXPECT_EQ(range.curveParameter1, entries[i].curveParameter);
        EXPECT_TRUE(range.includesMin);
        EXPECT_TRUE(range.includesMax);
    }
    Variant const& path = mixer.getMetadataValue(key0());
    // Fatal, since the next line reads the value as a string. The registered default is an empty
    // path, not a missing value.
    ASSERT_TRUE(path.isString());
    EXPECT_STREQ(path.stringValue().getCharPointer(), "");
    EXPECT_STREQ(Mixer::Metadata::IRPath.getCharPointer(), "IRPath");

    // The defaults are not pushed through the hooks: the chains keep their construction values.
    forEachChain(mixer, [](Chain& chain) {
        EXPECT_EQ(chain.inputGain.load(), 1.0f);
        EXPECT_EQ(chain.outputGain.load(), 1.0f);
        EXPECT_EQ(chain.resonanceMix.load(), 0.0f);
        // The mixes and the output gain are what tell construction values from pushed defaults. A
        // high-pass value of 0 sent through its hook gives mix 0, and an output level of 0.5 gives
        // gain 0.5, yet both read 1 here. That is also why tests that want a neutral chain call
        // filtersOff first.
        EXPECT_EQ(chain.getHighPassSetting().mix, 1.0f);
        EXPECT_EQ(chain.getLowPassSetting().mix, 1.0f);
        // 64 is the length of the unit-impulse kernel, the same length that appears after an empty
        // path is set.
        EXPECT_EQ(chain.getKernelLength(), 64);
    });
    EXPECT_EQ(mixer.getSlotProcessor(0).panning.load(), 0.0f);
    EXPECT_EQ(mixer.getSlotProcessor(0).getProcessingMode(), Tavrel::AudioProcessor::ProcessingMode::Normal);
    EXPECT_FALSE(mixer.isConsolidated());
}

// The slot number is read from what follows the "IRPath" prefix, which is case-sensitive and must
// open the key. −1 is the answer for a key that does not fit, but it is not the only negative
// result, so a caller has to check the range and not just compare with −1.
TEST(IrMixer, SlotNumbersOfKeys)
{
    struct Case
    {
        char const* key;
        int slot;
    };
    // A space before the number is accepted and one after it is not. A fraction or exponent is cut
    // at the integer part, so "IRPath1e1" is slot 1 and not 10, while a trailing letter as in
    // "IRPath0x" rejects the key. "IRPath-2" yields −2.
    for (Case c : {Case{"IRPath0", 0},
                   {"IRPath5", 5},
                   {"IRPath 3", 3},
                   {"IRPath12", 12},
                   {"IRPath", -1},
                   {"IRPathA", -1},
                   {"IRPath0 ", -1},
                   {"IRPath0x", -1},
                   {"IRPath1.5", 1},
                   {"IRPath1e1", 1},
                   {"IRPath-2", -2},
                   {"Cab1IRPath", -1},
                   {"irpath0", -1},
                   {"", -1}})
        EXPECT_EQ(Mixer::Metadata::getSlotId(String(c.key)), c.slot) << c.key;
}

// The steps share one mixer and build on each other: each starts from the kernel the previous one
// left, and the kernel length (3000, 500 or 64) shows which file, if any, was installed.
TEST(IrMixer, FilePathValidationAndLoading)
{
    Files files;
    // 3000 samples at the mixer's own rate, so no conversion changes the length and the chains
    // must report exactly 3000.
    std::vector<float> ir = decayingNoise(3000, 11, 0.9995f);
    std::string const good = files.floatWav("cab.wav", ir, 44100);
    std::string const missing = files.path("gone.wav");

    Mixer mixer("Convolver1L", 44100.0f);
    mixer.setBlockSize(256);
    // Both filters start with mix 1 after construction. With them left on, the neutral response
    // further down would not be a clean unit impulse.
    filtersOff(mixer);

    // A good file is installed on all four chains.
    Result ok = mixer.setMetadataValue(key0(), pathValue(good));
    EXPECT_TRUE(ok.success);
    forEachChain(mixer, [](Chain& chain) { EXPECT_EQ(chain.getKernelLength(), 3000); });
    // Kept as the reference for the refused path: the response must still match it afterwards,
    // which shows that the kernel itself survived and not just its length.
    std::vector<float> const withFile = monoResponse(mixer, 4096);
    EXPECT_GT(maxAbs(withFile), 1e-3f);

    // A missing file is refused with the message; the value and the kernel stay.
    Result const refused = mixer.setMetadataValue(key0(), pathValue(missing));
    EXPECT_FALSE(refused.success);
    // The code is 0 even though the call failed, so a caller must look at `success` and not at the
    // code.
    EXPECT_EQ(refused.code, 0);
    EXPECT_EQ(std::string(refused.message.getCharPointer()), "File: " + missing + " does not exist");
    EXPECT_EQ(std::string(mixer.getMetadataValue(key0()).stringValue().getCharPointer()), good);
    EXPECT_LT(maxDifference(monoResponse(mixer, 4096), withFile), 1e-6f);

    // A key that is not an impulse-response path.
    Result const unknown = mixer.setMetadataValue(String("Cab1Model"), pathValue(good));
    EXPECT_FALSE(unknown.success);
    EXPECT_STREQ(unknown.message.getCharPointer(), "Unknown Metadata key: Cab1Model");

    // "IRPath5" passes the check but this mixer has no slot 5: nothing is loaded.
    std::string const other = files.floatWav("other.wav", decayingNoise(500, 12), 44100);
    EXPECT_TRUE(mixer.setMetadataValue(String("IRPath5"), pathValue(other)).success);
    forEachChain(mixer, [](Chain& chain) { EXPECT_EQ(chain.getKernelLength(), 3000); });

    // An empty string always succeeds and installs the unit impulse everywhere.
    EXPECT_TRUE(mixer.setMetadataValue(key0(), Variant(String::empty)).success);
    forEachChain(mixer, [](Chain& chain) { EXPECT_EQ(chain.getKernelLength(), 64); });
    std::vector<float> const neutral = monoResponse(mixer, 256);
    EXPECT_NEAR(neutral[0], 1.0f, 1e-6f);
    // The first sample is skipped because it carries the impulse; everything behind it must be
    // silent.
    EXPECT_LT(maxAbs(std::vector<float>(neutral.begin() + 1, neutral.end())), 1e-6f);

    // A file that passes the check but is not decodable (its samples are 64-bit) gives the unit
    // impulse rather than keeping the previous kernel.
    ASSERT_TRUE(mixer.setMetadataValue(key0(), pathValue(good)).success);
    // 800 bytes of 64-bit samples make 100 frames, so the data is not empty and it is the sample
    // format that stops the decoding.
    std::string const doubles =
        files.write("doubles.wav", AudioFileImages::wav(AudioFileImages::fmtBody(3, 1, 44100, 64), Bytes(800, 0x3F)));
    EXPECT_TRUE(mixer.setMetadataValue(key0(), pathValue(doubles)).success);
    forEachChain(mixer, [](Chain& chain) { EXPECT_EQ(chain.getKernelLength(), 64); });

    // A silent file installs a silent kernel.
    std::string const zeros = files.floatWav("zeros.wav", std::vector<float>(500, 0.0f), 44100);
    EXPECT_TRUE(mixer.setMetadataValue(key0(), pathValue(zeros)).success);
    // Exactly zero, not merely small. This separates a silent file, which is used as it is, from
    // an undecodable one, which would let the impulse through at full level.
    EXPECT_EQ(maxAbs(monoResponse(mixer, 512)), 0.0f);
}

// The file's rate equals the mixer's, so the three spikes stay at samples 20, 40 and 90, and the
// level parameters are untouched, so the gains are 1. What comes out is therefore the stored
// kernel itself.
TEST(IrMixer, KernelIsNormalisedAndTurnedOnEveryChain)
{
    Files files;
    std::vector<float> ir(400, 0.0f);
    ir[20] = -0.9f; // the largest negative excursion comes first
    ir[40] = 0.6f;
    ir[90] = -0.3f;
    Mixer mixer("Convolver1L", 48000.0f);
    mixer.setBlockSize(128);
    filtersOff(mixer);
    ASSERT_TRUE(mixer.setMetadataValue(key0(), pathValue(files.floatWav("turn.wav", ir, 48000))).success);
    std::vector<float> const h = monoResponse(mixer, 512, 128);
    // The three expectations are the file's samples with the sign turned, divided by 1.8 and
    // multiplied by 4: −0.9 becomes 2.0, 0.6 becomes −1.3333 and −0.3 becomes 0.6667. For this
    // file 1.8 equals 0.9 + 0.6 + 0.3. Turning applies to the whole kernel, so the spikes keep
    // their signs relative to each other.
    EXPECT_NEAR(h[20], 0.9f / 1.8f * 4.0f, 1e-5f);
    EXPECT_NEAR(h[40], -0.6f / 1.8f * 4.0f, 1e-5f);
    EXPECT_NEAR(h[90], 0.3f / 1.8f * 4.0f, 1e-5f);
}

// A filter is out of the path only at the exact end of its range, 0 for the high-pass and 1 for
// the low-pass; the smallest step away from it gives mix 1. The frequency is linear in the value:
// 10 + 390 × 0.5 = 205 Hz and 6000 + 16000 × 0.5 = 14000 Hz.
TEST(IrMixer, FilterFrequencyRules)
{
    Mixer mixer("Convolver1L", 44100.0f);
    struct Case
    {
        int index;
        float value;
        bool highPass;
        float frequency;
        float mix;
    };
    for (Case c : {Case{P::HPFFrequency, 0.0f, true, 10.0f, 0.0f},
                   {P::HPFFrequency, 0.0001f, true, 10.039f, 1.0f},
                   {P::HPFFrequency, 1.0f, true, 400.0f, 1.0f},
                   {P::HPFFrequency, 0.5f, true, 205.0f, 1.0f},
                   {P::LPFFrequency, 1.0f, false, 22000.0f, 0.0f},
                   {P::LPFFrequency, 0.9999f, false, 21998.4f, 1.0f},
                   {P::LPFFrequency, 0.0f, false, 6000.0f, 1.0f},
                   {P::LPFFrequency, 0.5f, false, 14000.0f, 1.0f}})
    {
        SCOPED_TRACE(testing::Message() << c.index << " = " << c.value);
        ASSERT_TRUE(mixer.setParameterValue(c.index, c.value));
        forEachChain(mixer, [&](Chain& chain) {
            Chain::FilterSetting const s = c.highPass ? chain.getHighPassSetting() : chain.getLowPassSetting();
            EXPECT_NEAR(s.frequency, c.frequency, 0.01f);
            // Compared exactly, since the mix is a switch here and takes no value between 0 and 1,
            // even at 0.0001 or 0.9999.
            EXPECT_EQ(s.mix, c.mix);
        });
    }

    // The filters reach the audio path at the next block.
    mixer.setBlockSize(64);
    mixer.setParameterValue(P::HPFFrequency, 0.25f);
    std::vector<float> in(64, 0.5f), out(64);
    mixer.processMono(in.data(), out.data(), 64);
    // This reads the chain's own filter and not the setting checked above, hence the block
    // processed first. 10 + 390 × 0.25 = 107.5 Hz.
    EXPECT_NEAR(mixer.getSlotProcessor(0).firstChain.highPass.frequency, 107.5f, 0.01f);
    EXPECT_EQ(mixer.getSlotProcessor(0).firstChain.highPass.mix, 1.0f);
}

TEST(IrMixer, LevelsResonanceDelayAndPanning)
{
    Mixer mixer("Convolver1L", 44100.0f);
    // 6 dB is the normalised value 24 / 36 = 0.6667, and the chains get 10^(6/20) = 1.995 as a
    // linear gain. The lowest value, 0, is −18 dB or about 0.126, so the input level cannot mute
    // the slot.
    mixer.setParameterValue(P::InputLevel, normalised(6.0f, -18, 18));
    forEachChain(mixer, [](Chain& c) { EXPECT_NEAR(c.inputGain.load(), std::pow(10.0f, 0.3f), 1e-5f); });
    mixer.setParameterValue(P::InputLevel, 0.0f);
    forEachChain(mixer, [](Chain& c) { EXPECT_NEAR(c.inputGain.load(), std::pow(10.0f, -0.9f), 1e-6f); });

    // Resonance has a range of 0..100, but the chains receive the fraction: 0.4 stands for 40 and
    // arrives as a mix of 0.4.
    mixer.setParameterValue(P::Resonance, 0.4f);
    forEachChain(mixer, [](Chain& c) { EXPECT_EQ(c.resonanceMix.load(), 0.4f); });
    mixer.setParameterValue(P::OutputLevel, 0.3f);
    forEachChain(mixer, [](Chain& c) { EXPECT_EQ(c.outputGain.load(), 0.3f); });
    mixer.setParameterValue(P::Panning, 0.75f);
    EXPECT_EQ(mixer.getSlotProcessor(0).panning.load(), 0.75f);
    // Panning belongs to the processor and not to its chains, so forEachChain does not reach it
    // and the consolidator's copy needs its own check. Both hold the normalised 0.75, not the 50
    // it means on the −100..100 range.
    EXPECT_EQ(mixer.getConsolidator().processor.panning.load(), 0.75f);

    // Delay on the slow-start curve x / (9 − 8x): 0.5 gives 20 × 0.5 / 5 = 2 ms.
    mixer.setParameterValue(P::Delay, 0.5f);
    forEachChain(mixer, [](Chain& c) { EXPECT_NEAR(c.getDelayInMillis(), 2.0f, 1e-5f); });
    mixer.setParameterValue(P::Delay, 0.0f);
    forEachChain(mixer, [](Chain& c) { EXPECT_EQ(c.getDelayInMillis(), 0.0f); });
}

// The polarity is carried by the sign of the input gain, which the level parameter also writes.
// The level hook therefore has to put the sign back, and the phase hook must not flip a gain that
// is already inverted.
TEST(IrMixer, PhaseInvertsOnceAndSurvivesLevelChanges)
{
    Mixer mixer("Convolver1L", 44100.0f);
    mixer.setParameterValue(P::InputLevel, normalised(-6.0f, -18, 18));
    float const g = std::pow(10.0f, -0.3f);
    struct Step
    {
        int index;
        float value;
        float expectedGain; // multiple of g
        bool inverted;
    };
    // The steps run in order on one mixer and each relies on the state before it. Values from 0.5
    // upwards invert, so 0.7 after 1.0 changes nothing, 0.2 restores the sign, and the closing 0.5
    // leaves the mixer inverted for the audio check below.
    Step const steps[] = {
        {P::Phase, 1.0f, -1.0f, true},
        {P::Phase, 1.0f, -1.0f, true}, // set twice: inverted once
        {P::Phase, 0.7f, -1.0f, true},
        {P::InputLevel, normalised(-6.0f, -18, 18), -1.0f, true}, // a level while inverted stays inverted
        {P::Phase, 0.2f, 1.0f, false},
        {P::Phase, 0.0f, 1.0f, false},
        {P::Phase, 0.5f, -1.0f, true},
    };
    for (Step const& s : steps)
    {
        mixer.setParameterValue(s.index, s.value);
        forEachChain(mixer, [&](Chain& c) {
            EXPECT_NEAR(c.inputGain.load(), s.expectedGain * g, 1e-6f);
            EXPECT_EQ(c.phaseInverted.load(), s.inverted);
        });
    }

    // And the output really flips.
    mixer.setBlockSize(64);
    filtersOff(mixer);
    std::vector<float> const h = monoResponse(mixer, 64, 64);
    // No file is loaded and the filters are off, so the first output sample is the signed input
    // gain alone: −10^(−0.3), about −0.501.
    EXPECT_NEAR(h[0], -g, 1e-6f);
}

TEST(IrMixer, StatusAndSolo)
{
    Mixer mixer("Convolver1L", 44100.0f);
    mixer.setBlockSize(128);
    filtersOff(mixer);
    std::vector<float> const in = noise(512, 13);
    struct Step
    {
        float status, solo;
        bool sounds;
    };
    // The slot sounds when either switch is on: solo overrides a status of 0. Both switch at 0.5,
    // so 0.49 for each is silence and a status of 0.5 alone is enough.
    for (Step s : {Step{1, 0, true},
                   {0, 0, false},
                   {0, 1, true},
                   {1, 1, true},
                   {1, 0, true},
                   {0.49f, 0.49f, false},
                   {0.5f, 0, true}})
    {
        SCOPED_TRACE(testing::Message() << "status " << s.status << " solo " << s.solo);
        mixer.setParameterValue(P::Status, s.status);
        mixer.setParameterValue(P::Solo, s.solo);
        EXPECT_EQ(mixer.getSlotStatus(0), s.status >= 0.5f);
        EXPECT_EQ(mixer.getSlotSolo(0), s.solo >= 0.5f);
        // With the unit-impulse kernel and the filters off, a sounding slot has to return its
        // input, so the same noise serves as input and as expected output.
        std::vector<float> const out = runMono(mixer, in, 128);
        if (s.sounds)
            EXPECT_LT(maxDifference(out, in), 1e-5f);
        else
            EXPECT_EQ(maxAbs(out), 0.0f);
        // The consolidator's copy follows at once (it renders on this thread).
        EXPECT_EQ(mixer.getConsolidator().processor.getProcessingMode(),
                  s.sounds ? Tavrel::AudioProcessor::ProcessingMode::Normal
                           : Tavrel::AudioProcessor::ProcessingMode::Mute);
    }
}

// Each layout of the mixer is compared with a slot processor that is set up by hand and driven
// directly. A difference points at the mixer's routing or at how it hands parameters to the slot,
// not at the convolution, which both sides share.
TEST(IrMixer, ProcessingPaths)
{
    Files files;
    std::string const path = files.floatWav("ir.wav", decayingNoise(900, 14), 48000);
    Tavrel::ImpulseResponseLoader::Kernel const k = Tavrel::ImpulseResponseLoader::prepare(pathValue(path), 48000.0f);
    // `samples` is read below, so any other kind of kernel has to stop the test here.
    ASSERT_EQ(k.kind, Tavrel::ImpulseResponseLoader::Kernel::Kind::samples);
    std::vector<float> const left = noise(1500, 15), right = noise(1500, 16);

    struct LayoutCase
    {
        char const* name;
        int layout; // -1 mono, else a Layout
        float panning;
    };
    for (LayoutCase lc : {LayoutCase{"mono", -1, 0.0f},
                          {"mono to stereo, left", static_cast<int>(Layout::monoToStereo), 0.0f},
                          {"mono to stereo, centre", static_cast<int>(Layout::monoToStereo), 0.5f},
                          {"stereo", static_cast<int>(Layout::stereo), 0.25f},
                          {"stereo to dual mono", static_cast<int>(Layout::stereoToDualMono), 0.8f}})
    {
        SCOPED_TRACE(lc.name);
        // A fresh mixer for each layout, so that no convolution tail or filter state of the
        // previous case reaches the comparison.
        Mixer mixer("Convolver1L", 48000.0f);
        mixer.setBlockSize(256);
        ASSERT_TRUE(mixer.setMetadataValue(key0(), pathValue(path)).success);
        mixer.setParameterValue(P::Resonance, 0.3f);
        mixer.setParameterValue(P::HPFFrequency, 0.2f);
        mixer.setParameterValue(P::Panning, lc.panning);

        // A pair with the same settings and kernel, run directly.
        Mixer::SlotProcessor reference(48000.0f);
        reference.setBlockSize(256);
        reference.panning = lc.panning;
        for (Chain* c : {&reference.firstChain, &reference.secondChain})
        {
            c->setKernel(k.samples.data, k.samples.size);
            c->resonanceMix = 0.3f;
            // The reference needs the frequency in hertz, which the mixer supplies from its own
            // range: 10 + 390 × 0.2 = 88 Hz. The mix is 1 because the parameter is not at 0. The
            // low-pass is touched on neither side and keeps its construction value on both.
            c->setHighPass(mixer.getParameterValueInRange(P::HPFFrequency), 1.0f);
        }

        Stereo want{std::vector<float>(left.size()), std::vector<float>(left.size())};
        std::vector<float> l = left, r = right;
        // The reference is cut into the same blocks of 256 as the mixer's run, five full ones and
        // a last one of 220 samples, so that block boundaries fall in the same places.
        for (std::size_t o = 0; o < l.size(); o += 256)
        {
            int const n = static_cast<int>(std::min<std::size_t>(256, l.size() - o));
            float* const wl = want.left.data() + o;
            float* const wr = want.right.data() + o;
            if (lc.layout < 0)
                reference.processMono(l.data() + o, wl, n);
            else if (lc.layout == static_cast<int>(Layout::monoToStereo))
                reference.processMonoToStereo(l.data() + o, wl, wr, n);
            else if (lc.layout == static_cast<int>(Layout::stereo))
                reference.processStereo(l.data() + o, r.data() + o, wl, wr, n);
            else
                reference.processStereoToDualMono(l.data() + o, r.data() + o, wl, wr, n);
        }

        if (lc.layout < 0)
        {
            EXPECT_LT(maxDifference(runMono(mixer, left, 256), want.left), 1e-6f);
            // −1 is not a Layout, so the mono case must leave before the cast below.
            continue;
        }
        Stereo const got = runTwo(mixer, static_cast<Layout>(lc.layout), left, right, 256);
        EXPECT_LT(maxDifference(got.left, want.left), 1e-6f);
        EXPECT_LT(maxDifference(got.right, want.right), 1e-6f);
        // Two silent outputs would also agree, so the left channel must carry a real signal.
        EXPECT_GT(maxAbs(got.left), 0.01f);
        if (lc.layout == static_cast<int>(Layout::monoToStereo) && lc.panning == 0.0f)
        {
            // Panning 0 is hard left, and the right channel must be exactly zero.
            EXPECT_EQ(maxAbs(got.right), 0.0f);
        }
    }
}

TEST(IrMixer, InPlaceAndLongBlocks)
{
    Mixer a("A", 44100.0f), b("B", 44100.0f);
    Files files;
    std::string const path = files.floatWav("ir.wav", decayingNoise(2000, 17), 44100);
    for (Mixer* m : {&a, &b})
    {
        m->setBlockSize(64);
        ASSERT_TRUE(m->setMetadataValue(key0(), pathValue(path)).success);
    }
    std::vector<float> const in = noise(3000, 18);
    // In place equals out of place; a block far longer than announced equals small blocks.
    std::vector<float> const outOfPlace = runMono(a, in, 64);
    // 1500 samples per call is more than 23 times the announced 64, so the mixer has to cope with
    // blocks beyond the size it prepared for. The limit below is looser than in the other
    // comparisons because the two runs divide the signal differently.
    std::vector<float> const inPlaceLong = runMono(b, in, 1500, true);
    EXPECT_LT(maxDifference(outOfPlace, inPlaceLong), 2e-5f);
}

TEST(IrMixer, SampleRateChangeReloadsTheFile)
{
    Files files;
    std::string const path = files.floatWav("long.wav", decayingNoise(30000, 19, 0.9998f), 44100);
    Mixer mixer("Convolver1L", 44100.0f);
    ASSERT_TRUE(mixer.setMetadataValue(key0(), pathValue(path)).success);
    // The 30000 samples of the file are cut to 20000.
    forEachChain(mixer, [](Chain& c) { EXPECT_EQ(c.getKernelLength(), 20000); });
    mixer.setSampleRate(48000.0f);
    forEachChain(mixer, [](Chain& c) {
        EXPECT_EQ(c.getSampleRate(), 48000.0f);
        // 20000 × 48000 / 44100 = 21768.7, hence 21769 samples. The limit of 20000 thus counts
        // samples at the file's rate, before conversion; applied afterwards, it would have held
        // the length at 20000.
        EXPECT_EQ(c.getKernelLength(), 21769);
    });

    // A mixer built at 48000 Hz runs its chains at 48000 Hz from the start.
    Mixer built("Convolver1R", 48000.0f);
    forEachChain(built, [](Chain& c) { EXPECT_EQ(c.getSampleRate(), 48000.0f); });
}
