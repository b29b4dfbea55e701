/*
 * Passes audio through in place: the buffer arrives holding the input and leaves as the output, so
 * processBlock only has to fill output channels that have no input. Nothing is prepared beforehand
 * or carried from block to block.
 */
#include "PluginProcessor.h"

VelmoraPluginProcessor::VelmoraPluginProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
}

bool VelmoraPluginProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto monoOrStereo = [](const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };
    // Each side is checked on its own, so mono to stereo and stereo to mono are accepted too,
    // while a disabled side is refused.
    return monoOrStereo(in) && monoOrStereo(out);
}

void VelmoraPluginProcessor::prepareToPlay(double, int) {}

void VelmoraPluginProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int numIn = getTotalNumInputChannels();
    // With stereo in and mono out the loop does not run, and the output is channel 0 alone.
    const int numOut = getTotalNumOutputChannels();
    // A mono input feeds both outputs; channels without an input are cleared.
    for (int ch = numIn; ch < numOut; ++ch)
    {
        if (numIn == 1)
            buffer.copyFrom(ch, 0, buffer, 0, 0, buffer.getNumSamples());
        else
            buffer.clear(ch, 0, buffer.getNumSamples());
    }
}

void VelmoraPluginProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    destData.reset();
}

void VelmoraPluginProcessor::setStateInformation(const void*, int) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller takes ownership.
    return new VelmoraPluginProcessor();
}
