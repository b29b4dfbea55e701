#pragma once

#include "tavrel_audio/juce_ext/AudioApplication.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cfenv>
#include <optional>
#include <vector>

namespace Tavrel
{
namespace testing
{

/** A small application on the bridge: four parameters (three continuous, one choice), two
    program metadata keys and, when asked, two session metadata keys. It records every hook call
    and can veto chosen keys. */
class TestApplication : public juce_ext::AudioApplication
{
public:
    struct Properties : AudioApplicationDescriptor
    {
        Properties()
        {
            setName("Test Application");
            setVendor("Test Vendor");
            setVersion(1000);
        }
    };

    static Program makePrototype()
    {
        Program prototype("Default", 4, "Test Application", String());
        prototype.registerParameter(0, "Gain", 0.5f, Range<float>(0.0f, 1.0f));
        prototype.registerParameter(1, "Level", 0.25f, Range<float>(0.0f, 1.0f));
        ParametricComponent::Parameter::Descriptor delay(Range<float>(0.0f, 1000.0f));
        delay.unit = "ms";
        prototype.registerParameter(2, "Delay", 0.1f, delay);
        ParametricComponent::Parameter::Descriptor mode(Range<float>(0.0f, 1.0f));
        mode.type = 3;
        mode.labels.add("Clean");
        mode.labels.add("Crunch");
        mode.labels.add("Lead");
        prototype.registerParameter(3, "Mode", 0.0f, mode);
        prototype.registerMetadata("Cabinet", Variant("Open 1x12"));
        prototype.registerMetadata("Routing", Variant("STEREO"));
        return prototype;
    }

    /** `register` false leaves the bridge as constructed, for tests of the registration steps. */
    explicit TestApplication(bool registerEverything = true, File const& banksFolder = File(), bool withSession = true)
        : juce_ext::AudioApplication(sharedProperties())
    {
        if (!registerEverything)
            return;
        Program const prototype = makePrototype();
        registerParameters(prototype);
        registerProgramBanks(banksFolder, ".bank", "Factory", prototype, true);
        if (withSession)
        {
            registerSessionMetadata("Tempo", Variant(120.0));
            registerSessionMetadata("Looper Project", Variant(""));
        }
        updateProgramBanksToLatestVersion();
        reloadCurrentProgram();
    }

    /** One descriptor per process, as the application's own is; built before any bridge. */
    static Properties& sharedProperties()
    {
        static Properties instance;
        return instance;
    }

    AudioApplicationDescriptor const& getProperties() const override { return sharedProperties(); }
    /** Any layout, as a processor that declares none: the tests (and the test bundle's host
        tests) reach the bridge's handling of output channels beyond the inputs through layouts
        that the bridge itself refuses. */
    bool isBusesLayoutSupported(BusesLayout const&) const override { return true; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    void onProcessBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        ++blocks;
        if (routeMidiInBlock)
            routeMidiMessages(midi);
        // Surplus outputs must already be silent here.
        surplusWasSilent = true;
        for (int c = getTotalNumInputChannels(); c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (buffer.getSample(c, i) != 0.0f)
                    surplusWasSilent = false;
        // A denormal product flushes to zero only with flush-to-zero on.
        volatile float tiny = 1.0e-30f;
        volatile float product = tiny * 1.0e-10f;
        denormalsFlushed = (product == 0.0f);
    }

    void onParameterValueChanged(int index, float value) override { parameterCalls.push_back({index, value}); }
    Result onMetadataValueChangeRequested(String const& key, Variant const& value) const override
    {
        if (vetoedKey.equals(key))
            return Result::failure("Refused");
        return Result::ok();
    }
    Result onSessionMetadataValueChangeRequested(String const& key, Variant const& value) const override
    {
        if (vetoedKey.equals(key))
            return Result::failure("Refused");
        return Result::ok();
    }
    void onMetadataValueChanged(String const& key, Variant const&) override { metadataCalls.push_back(key); }
    void onSessionMetadataValueChanged(String const& key, Variant const&) override { sessionCalls.push_back(key); }
    void onCurrentStateProvided() override { ++stateProvided; }
    void onCurrentProgramChange() override { ++programChanges; }
    void onProgramBanksRegistered() override { ++banksRegistered; }

    /** Taps at the chosen time instead of the tap clock's, when one is set. */
    void onMidiMessageTap(MidiBinding const& binding) override
    {
        if (tapTime.has_value())
            postMidiTap(binding, *tapTime);
        else
            juce_ext::AudioApplication::onMidiMessageTap(binding);
    }

    void clearCalls()
    {
        parameterCalls.clear();
        metadataCalls.clear();
        sessionCalls.clear();
        stateProvided = 0;
        programChanges = 0;
    }

    Program const& current() { return getProgramBanks().getDefaultProgramBank().getDefaultProgram(); }

    struct ParameterCall
    {
        int index;
        float value;
    };

    String vetoedKey;
    std::vector<ParameterCall> parameterCalls;
    std::vector<String> metadataCalls;
    std::vector<String> sessionCalls;
    int stateProvided = 0;
    int programChanges = 0;
    std::atomic<int> banksRegistered{0};
    int blocks = 0;
    bool surplusWasSilent = false;
    bool denormalsFlushed = false;
    /** The block hook passes the block's MIDI to the bridge's routing (learning, then dispatch),
        as the application does. */
    bool routeMidiInBlock = false;
    std::optional<long long> tapTime;
};

} // namespace testing
} // namespace Tavrel
