/*
 * Declares the processor that the JUCE wrappers drive through virtual calls: a bus layout is
 * agreed first, then prepareToPlay comes before processBlock. Most overrides are fixed answers
 * given inline, and the class adds no data members to its base.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's audio processor. Until the application object exists it passes audio through
// unchanged: stereo (or mono) in, the same out, MIDI accepted and ignored.
class VelmoraPluginProcessor final : public juce::AudioProcessor
{
public:
    VelmoraPluginProcessor();
    ~VelmoraPluginProcessor() override = default;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // Null agrees with hasEditor returning false; the two have to change together.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    const juce::String getName() const override { return JucePlugin_Name; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    // The output ends with the input, so a host need not render on after it.
    double getTailLengthSeconds() const override { return 0.0; }

    // One rather than zero, because some hosts cope badly with an empty program list.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmoraPluginProcessor)
};
