// Under test: BrevantiLumoOverdrive, SimpleCompressor, BrevantiReverb, DualDelay, MultiChorus,
// AnalogManKingOfTone, ProcoRat and TS7.
// The eight rack models: a host thread sets every parameter (the on/off switches and the tail
// spill-over among them) and every model metadata value to random values while the audio thread
// processes blocks and, as the chain does, now and then resets the memory and switches the section
// on and off. Run under ThreadSanitizer in CI: no setting and no processing-mode change reaches the
// state the audio thread works on except at a block start, and the output stays finite throughout.

#include "models/amplifier/gen1/BrevantiLumoOverdriveAmplifier.h"
#include "models/dynamics/SimpleCompressor.h"
#include "models/effects/BrevantiReverb.h"
#include "models/effects/DualDelay.h"
#include "models/effects/MultiChorus.h"
#include "models/pedals/AnalogManKingOfTone.h"
#include "models/pedals/ProcoRat.h"
#include "models/pedals/TS7.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using namespace Tavrel;
using Mode = AudioProcessor::ProcessingMode;

// A host thread writes random settings in a loop while the calling thread plays audio blocks
// through the same processor, and the output must stay finite. The first test does this for each
// model in a table. The second uses the same run to leave a delay and an amplifier in an arbitrary
// state, then writes known settings, processes a single sample and checks that those last values
// took effect. A metadata choice pairs a key with the values the host thread may pick for it.
struct MetadataChoice
{
    String key;
    std::vector<String> values;
};

/** Runs 400 blocks of 64 stereo samples while another thread sets random parameter and metadata
    values; returns whether every output sample was finite. */
bool processWhileHostMovesSettings(ProgrammableSpecializedAudioProcessor<double>& p,
                                   std::vector<MetadataChoice> const& metadata)
{
    constexpr int n = 64;
    bool const stereo = p.isRoutingModeSupported(AudioProcessor::RoutingMode::Stereo);
    p.setSampleRate(48000.0f);
    p.setBlockSize(n);
    p.setRoutingMode(stereo ? AudioProcessor::RoutingMode::Stereo : AudioProcessor::RoutingMode::Mono);
    p.resetMemory();

    // Relaxed ordering is enough for this flag: it only ends the loop and publishes no other data,
    // and the join orders everything the thread wrote before what follows.
    std::atomic<bool> stop{false};
    std::thread host([&] {
        // The fixed seed repeats the sequence of values from run to run, though not how it
        // interleaves with the blocks.
        std::mt19937 random(46u);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        while (!stop.load(std::memory_order_relaxed))
        {
            for (int i = 0; i < p.getNumParameters(); ++i)
                p.setParameterValue(i, unit(random));
            // Each value list must hold at least one entry, since its size is the divisor of the
            // remainder.
            for (auto const& m : metadata)
                p.setMetadataValue(m.key, Variant(m.values[random() % m.values.size()]));
            std::this_thread::yield();
        }
    });

    std::vector<double> l(n), r(n);
    bool finite = true;
    for (int block = 0; block < 400; ++block)
    {
        for (int i = 0; i < n; ++i)
        {
            // The phase runs on from block to block, so the input has no jump at a block edge.
            // Both buffers are refilled each time because processing overwrites them in place.
            l[static_cast<std::size_t>(i)] = 0.5 * std::sin(0.031 * (block * n + i));
            r[static_cast<std::size_t>(i)] = 0.5 * std::sin(0.047 * (block * n + i));
        }
        // Resets fall on blocks 50, 147, 244 and 341, apart from the mode changes below.
        if (block % 97 == 50)
            p.resetMemory();
        // Bypass comes at blocks 30, 91, 152 and so on, Normal ten blocks later. The flag
        // alternates from one round to the next and is opposite for the two calls: true then false
        // in the first round, false then true in the second.
        if (block % 61 == 30)
            p.setMasterProcessingMode(Mode::Bypass, (block / 61) % 2 == 0);
        if (block % 61 == 40)
            p.setMasterProcessingMode(Mode::Normal, (block / 61) % 2 == 1);
        if (stereo)
            p.processStereo(l.data(), r.data(), l.data(), r.data(), n);
        else
            p.processMono(l.data(), l.data(), n);
        // A mono model never touches the right buffer, which still holds the finite sine, so there
        // only the left one decides. Once false, the result stays false.
        for (int i = 0; i < n; ++i)
            finite = finite && std::isfinite(l[static_cast<std::size_t>(i)])
                     && std::isfinite(r[static_cast<std::size_t>(i)]);
    }
    // The flag must be set before the join, or the thread would loop forever; the join must come
    // before returning, as the thread uses references to this function's locals and arguments.
    stop.store(true);
    host.join();
    // The last bypass falls on block 396 and its return to Normal would be block 406, past the
    // end, so the processor is put back here for callers that go on using it.
    p.setMasterProcessingMode(Mode::Normal, true);
    return finite;
}

struct ModelCase
{
    char const* name;
    // A plain function pointer, so a model is built only when its case runs.
    std::unique_ptr<ProgrammableSpecializedAudioProcessor<double>> (*make)();
    std::vector<MetadataChoice> metadata;
};

// Gives every model the same signature, so its address fits the table. The 44.1 kHz given here is
// replaced by 48 kHz before any block runs.
template <typename Model>
std::unique_ptr<ProgrammableSpecializedAudioProcessor<double>> make()
{
    return std::make_unique<Model>("Model", 44100.0f);
}

// Models with an empty list get random parameters only; the metadata loop then does nothing.
std::vector<ModelCase> modelCases()
{
    std::vector<ModelCase> cases;
    cases.push_back({"Comp", &make<SimpleCompressor>, {}});
    cases.push_back({"King", &make<AnalogManKingOfToneDual>, {}});
    cases.push_back({"Scream", &make<TS7>, {}});
    cases.push_back({"Rattus", &make<ProcoRat>, {}});
    cases.push_back({"Amplifier", &make<BrevantiLumoOverdrive>, {}});
    cases.push_back({"DualDelay",
                     &make<DualDelay>,
                     {{DualDelay::Metadata::Model,
                       {DualDelay::Metadata::Value::ModelAnalog, DualDelay::Metadata::Value::ModelDigital, "Tape"}}}});
    cases.push_back({"Chorus", &make<MultiChorus>, {}});
    cases.push_back({"Reverb",
                     &make<BrevantiReverb>,
                     {{BrevantiReverb::Metadata::Model,
                       {BrevantiReverb::Metadata::Value::Digital, BrevantiReverb::Metadata::Value::Studio,
                        BrevantiReverb::Metadata::Value::Chamber}}}});
    return cases;
}

TEST(ModelParametersConcurrency, HostSettingsNeverRaceTheAudioThread)
{
    for (auto const& c : modelCases())
    {
        SCOPED_TRACE(c.name);
        auto model = c.make();
        EXPECT_TRUE(processWhileHostMovesSettings(*model, c.metadata));
    }
}

} // namespace

namespace
{

// One sample is the shortest block, and enough to make the processor take up settings that wait
// for a block start.
void runOneStereoBlock(Tavrel::DualDelay& d)
{
    double l = 0.0, r = 0.0;
    d.processStereo(&l, &r, &l, &r, 1);
}

} // namespace

TEST(ModelParametersConcurrency, DelayAndAmplifierSettleOnTheLastHostValuesAtTheNextBlock)
{
    using namespace Tavrel;
    {
        DualDelay d("Dual Delay", 44100.0f);
        // Analog is the only model value the host thread writes, so the digital one set below
        // differs from it.
        processWhileHostMovesSettings(d, {{DualDelay::Metadata::Model, {DualDelay::Metadata::Value::ModelAnalog}}});
        d.setParameterValue(DualDelay::Parameters::Status, 1.0f);
        d.setParameterValue(DualDelay::Parameters::Mode, 1.0f);
        d.setParameterValue(DualDelay::Parameters::BpmSync, 0.0f);
        d.setParameterValue(DualDelay::Parameters::Offset, 0.0f);
        d.setParameterValue(DualDelay::Parameters::DelayTimeB, 0.0f);
        d.setParameterValue(DualDelay::Parameters::FeedbackB, 1.0f);
        d.setMetadataValue(DualDelay::Metadata::Model, Variant(DualDelay::Metadata::Value::ModelDigital));
        runOneStereoBlock(d);
        // Compares addresses: the active engine must be engine A itself, not one with equal
        // settings.
        EXPECT_EQ(&d.getActiveEngine(), &d.getEngineA());
        // The rate is the one set during the random run, not the constructor's: 0.005 × 48000 =
        // 240.
        EXPECT_EQ(d.getEngineA().getDelayLine(1).getDelayInSamples(), 240); // 5 ms at 48 kHz
        EXPECT_EQ(d.getFeedbackScale(), 1.0f);
        EXPECT_FLOAT_EQ(d.getEngineA().getParameterValue(LabDelayV2::Parameters::FeedbackRight), 1.0f);
    }
    {
        using P = BrevantiLumoOverdrive::Parameters;
        std::unique_ptr<BrevantiLumoOverdrive> amp(new BrevantiLumoOverdrive("Amp", 44100.0f));
        processWhileHostMovesSettings(*amp, {});
        amp->setParameterValue(P::Status, 1.0f);
        amp->setParameterValue(P::Channel, 0.0f);
        amp->setParameterValue(P::Circuit, 0.5f);
        amp->setParameterValue(P::BleedDelay, 1.0f);
        double sample = 0.0;
        // The getters below are read only after this block, since the settings above take effect
        // at its start.
        amp->processMono(&sample, &sample, 1);
        EXPECT_EQ(amp->getChannel(), BrevantiLumoOverdrive::ChannelIndex::Crunch);
        EXPECT_EQ(amp->getCircuitMode(), BrevantiLumoOverdrive::CircuitMode::Preamp);
        EXPECT_EQ(amp->getBleedReadDistance(), 21);
    }
}
