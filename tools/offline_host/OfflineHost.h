#pragma once

// Offline host: loads a VST3 plug-in bundle, prepares it and renders audio through it without an
// audio device. Used by the command-line renderer and by the integration tests.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace offline_host
{

// Planar audio with a sample rate; channel count is data.size().
struct AudioClip
{
    double sampleRate = 0.0;
    std::vector<std::vector<float>> data;

    int numChannels() const { return static_cast<int>(data.size()); }
    int numSamples() const { return data.empty() ? 0 : static_cast<int>(data.front().size()); }
};

// What the host checked about the plug-in after loading it.
struct BusReport
{
    int numInputBuses = 0;
    int numOutputBuses = 0;
    int mainInputChannels = 0;
    int mainOutputChannels = 0;
    bool acceptsMidi = false;
    bool producesMidi = false;
    juce::String name;
};

// Gives the size of block number i; sizes must be between 1 and the prepared maximum.
using BlockSchedule = std::function<int(int blockIndex)>;

BlockSchedule fixedBlocks(int size);
// Deterministic sizes between 1 and maxSize, changing from block to block.
BlockSchedule varyingBlocks(int maxSize);

class Host
{
public:
    Host();
    ~Host();

    // Loads the bundle and sets a stereo-in, stereo-out layout. Returns an error text, empty on success.
    juce::String load(const juce::File& bundle, double sampleRate, int maxBlockSize);

    BusReport report() const;

    // Restores a state chunk; returns false when the plug-in is not loaded.
    bool restoreState(const juce::MemoryBlock& chunk);
    bool selectProgram(int index);
    int numPrograms() const;

    // Prepares at the given rate and maximum block size (the rate used when rendering), and runs
    // the message loop briefly so that what the plug-in announced meanwhile (its latency) is known.
    void prepare(double sampleRate, int maxBlockSize);

    // Renders the input (mono or stereo, already at the prepared rate) through the plug-in. Mono input
    // feeds both input channels. MIDI events from the callback are placed into the blocks.
    // cpuSeconds receives the thread CPU time spent inside the plug-in's block processing.
    AudioClip render(const AudioClip& input, const BlockSchedule& schedule, double* cpuSeconds = nullptr,
                     const std::function<void(int blockIndex, juce::MidiBuffer&)>& midiForBlock = {});

    // Opens the plug-in's editor on the desktop, runs the message loop for showMs, then closes
    // and deletes it as a host does; `times` over. Needs a display. Returns an error text, empty
    // on success.
    juce::String openAndCloseEditor(int times, int showMs);
    // Releases and deletes the plug-in instance.
    void unload();

    juce::AudioPluginInstance* instance() { return plugin.get(); }

private:
    juce::AudioPluginFormatManager formats;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    double preparedRate = 0.0;
    int preparedBlock = 0;
};

// Converts a clip to another sample rate (high quality, linear phase); the same clip when rates match.
AudioClip resample(const AudioClip& clip, double targetRate);

} // namespace offline_host
