// Under test: Host.
// What a host learns from the plug-in's VST3 bundle besides audio: the latency it must compensate
// (and that the signal really is that late), and the bus layouts the plug-in takes.

#include "../OfflineHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

const juce::File bundle{juce::String(VELMORA_VST3_BUNDLE)};

// Host parameter indices of the plug-in (fixed once released).
constexpr int noiseGateThreshold = 1;
constexpr int sectionSwitches[] = {2, 3, 4, 5}; // stomp boxes, amplifier, cabinets, effects
constexpr int graphicEqualizerStatus = 981;

void setParameter(offline_host::Host& host, int index, float value)
{
    host.instance()->getParameters()[index]->setValueNotifyingHost(value);
}

// Where the output's largest magnitude lies, refined between samples by a parabola.
double peakPosition(const std::vector<float>& y)
{
    size_t best = 0;
    for (size_t i = 1; i < y.size(); ++i)
        if (std::abs(y[i]) > std::abs(y[best]))
            best = i;
    if (best == 0 || best + 1 >= y.size())
        return static_cast<double>(best);
    const double a = std::abs(y[best - 1]), b = std::abs(y[best]), c = std::abs(y[best + 1]);
    const double denominator = a - 2.0 * b + c;
    return static_cast<double>(best) + (denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0);
}

} // namespace

TEST(BundleHostSide, TheHostSeesTheRigsLatencyAndAnImpulseArrivesThatLate)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        offline_host::Host host;
        ASSERT_EQ(host.load(bundle, rate, 512), juce::String());
        host.prepare(rate, 512);
        const int latency = host.instance()->getLatencySamples();
        // The oversampler's stages (about 7 samples at 44.1 to 96 kHz) and the transposer before
        // the chain: its default filter bank delays by about 27 ms, even while it shifts nothing.
        EXPECT_NEAR(latency, 7 + 0.0272 * rate, 0.0008 * rate + 1) << rate;

        // Everything but the oversampler's stages and the transposer out of the way: no gate, the
        // sections and the equaliser off. A band-limited click (well inside the stages' pass band)
        // after half a second of silence in which the switches take effect.
        setParameter(host, noiseGateThreshold, 0.0f);
        for (int index : sectionSwitches)
            setParameter(host, index, 0.0f);
        setParameter(host, graphicEqualizerStatus, 0.0f);
        offline_host::AudioClip input;
        input.sampleRate = rate;
        input.data.assign(1, std::vector<float>(static_cast<size_t>(rate), 0.0f));
        const int clickAt = static_cast<int>(rate / 2);
        const int half = static_cast<int>(rate / 4000.0); // a raised cosine 0.5 ms long
        for (int i = -half; i <= half; ++i)
            input.data[0][static_cast<size_t>(clickAt + i)] =
                static_cast<float>(0.25 * (1.0 + std::cos(M_PI * i / (half + 1))));
        const auto output = host.render(input, offline_host::fixedBlocks(128));
        ASSERT_EQ(output.numChannels(), 2);
        for (const auto& channel : output.data)
        {
            std::vector<float> after(channel.begin() + clickAt - half - 8, channel.end());
            const double arrival = peakPosition(after) + (clickAt - half - 8) - clickAt;
            EXPECT_NEAR(arrival, latency, 0.5) << rate << ": the click arrives " << arrival << " samples late";
        }
    }
}

TEST(BundleHostSide, OnlyStereoInStereoOutIsTaken)
{
    offline_host::Host host;
    ASSERT_EQ(host.load(bundle, 48000.0, 512), juce::String());
    auto* plugin = host.instance();
    using Set = juce::AudioChannelSet;
    // (A VST3 host may switch a bus off whatever the plug-in says, as JUCE's wrapper allows:
    // the arrangements are what the plug-in declares.)
    struct Case
    {
        const char* name;
        Set in, out;
        bool taken;
    };
    const Case cases[] = {
        {"stereo in, stereo out", Set::stereo(), Set::stereo(), true},
        {"mono in, stereo out", Set::mono(), Set::stereo(), false},
        {"mono in, mono out", Set::mono(), Set::mono(), false},
        {"stereo in, mono out", Set::stereo(), Set::mono(), false},
        {"LCR in, LCR out", Set::createLCR(), Set::createLCR(), false},
        {"quadraphonic in, stereo out", Set::quadraphonic(), Set::stereo(), false},
        {"5.1 in, 5.1 out", Set::create5point1(), Set::create5point1(), false},
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(plugin->checkBusesLayoutSupported(layout), c.taken) << c.name;
    }
    // What the host ends up with is stereo on both sides whatever it asked for before.
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add(Set::mono());
    mono.outputBuses.add(Set::stereo());
    EXPECT_FALSE(plugin->setBusesLayout(mono));
    EXPECT_EQ(plugin->getBusesLayout().getMainInputChannelSet(), Set::stereo());
    EXPECT_EQ(plugin->getBusesLayout().getMainOutputChannelSet(), Set::stereo());
}
