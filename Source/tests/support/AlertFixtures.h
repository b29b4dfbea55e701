#pragma once

// For the tests of alert boxes over a window: a plug-in object that does nothing and an editor of
// the plug-in's reference size in the plug-in's look, put on the desktop by the test.

#include <juce_audio_processors/juce_audio_processors.h>

namespace SarvikTestSupport
{
/** A plug-in object with no buses, programs or state, for an editor to belong to. */
struct NullProcessor : juce::AudioProcessor
{
    juce::String const getName() const override;
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    juce::String const getProgramName(int) override { return {}; }
    void changeProgramName(int, juce::String const&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(void const*, int) override {}
};

/** An editor of the plug-in's reference size (1600 x 900) in the plug-in's look. */
struct PluginSizedEditor : juce::AudioProcessorEditor
{
    /** What the editor paints itself: nothing, or the theme's background over all of it. */
    enum class Background
    {
        none,
        theme
    };

    PluginSizedEditor(juce::AudioProcessor& processor, Background background);
    ~PluginSizedEditor() override;
    void paint(juce::Graphics& g) override;

private:
    Background const background;
};
} // namespace SarvikTestSupport
