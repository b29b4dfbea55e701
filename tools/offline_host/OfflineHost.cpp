/*
 * Takes one plug-in instance from a bundle on disk to rendered audio, with no audio device
 * involved. The calls build on each other: load creates the instance and sets its main buses,
 * prepare fixes the rate and the largest block, and render then pushes a clip through block by
 * block. The rate and block size stored by prepare are what render works from, so it asserts that
 * prepare has run. State and program calls need only a loaded instance. Block schedules decide how
 * render cuts its input, and resample brings a clip to the prepared rate beforehand.
 */
#include "OfflineHost.h"

#include <soxr.h>

#include <ctime>

namespace offline_host
{
namespace
{

// Counts the calling thread only, so work a plug-in hands to other threads is not in the figure,
// nor is time spent asleep. For example, 2 s and 500000000 ns give 2.5.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

} // namespace

BlockSchedule fixedBlocks(int size)
{
    return [size](int) { return size; };
}

BlockSchedule varyingBlocks(int maxSize)
{
    return [maxSize](int blockIndex) {
        // A fixed, irregular pattern: tiny, odd, full-size and in-between blocks.
        static const int pattern[] = {1, 7, 64, 3, 511, 2, 100, 4096, 33, 1000, 256, 17};
        // The pattern repeats after twelve blocks, and the limit clips its larger entries: with
        // maxSize 512, blocks 7 and 9 (4096 and 1000) both become 512.
        const int n = pattern[blockIndex % 12];
        return juce::jlimit(1, maxSize, n);
    };
}

Host::Host()
{
    formats.addFormat(new juce::VST3PluginFormat());
}

Host::~Host()
{
    unload();
}

void Host::unload()
{
    // The plug-in gives up its prepared resources before it is deleted. With nothing loaded this
    // does nothing, so the destructor may follow an explicit unload.
    if (plugin != nullptr)
        plugin->releaseResources();
    plugin.reset();
}

juce::String Host::openAndCloseEditor(int times, int showMs)
{
    if (plugin == nullptr)
        return "No plug-in is loaded";
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return "Opening the editor needs a display";
    auto* messages = juce::MessageManager::getInstance();
    for (int i = 0; i < times; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        if (editor == nullptr)
            return "The plug-in has no editor";
        editor->setOpaque(true);
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible(true);
        messages->runDispatchLoopUntil(showMs);
        if (editor->getWidth() <= 0 || editor->getHeight() <= 0)
            return "The editor has no size";
        // Deleted while still on the desktop, as hosts close their windows: the embedded view is
        // taken out of the window before the window goes.
        plugin->editorBeingDeleted(editor.get());
        // The processor has just been told to forget this editor, so the next pass gets a newly
        // created one instead of a dangling pointer.
        editor.reset();
        // Lets window messages left over from the closing run before the next editor opens or the
        // caller unloads the plug-in.
        messages->runDispatchLoopUntil(50);
    }
    return {};
}

juce::String Host::load(const juce::File& bundle, double sampleRate, int maxBlockSize)
{
    if (!bundle.exists())
        return "Plug-in bundle not found: " + bundle.getFullPathName();

    juce::OwnedArray<juce::PluginDescription> types;
    for (auto* format : formats.getFormats())
        format->findAllTypesForFile(types, bundle.getFullPathName());
    if (types.isEmpty())
        return "No VST3 plug-in found in " + bundle.getFullPathName();

    juce::String error;
    // When the bundle holds several plug-ins, the first one found is used.
    plugin = formats.createPluginInstance(*types[0], sampleRate, maxBlockSize, error);
    if (plugin == nullptr)
        return "Could not instantiate the plug-in: " + error;

    // Only bus 0 in each direction is changed, and further buses such as a side chain keep their
    // layout. A plug-in without an input bus skips that step and can still load.
    auto layout = plugin->getBusesLayout();
    if (layout.inputBuses.size() > 0)
        layout.inputBuses.getReference(0) = juce::AudioChannelSet::stereo();
    if (layout.outputBuses.size() > 0)
        layout.outputBuses.getReference(0) = juce::AudioChannelSet::stereo();
    if (!plugin->setBusesLayout(layout))
        return "The plug-in refused a stereo-in, stereo-out layout";
    return {};
}

BusReport Host::report() const
{
    BusReport r;
    if (plugin == nullptr)
        return r;
    r.numInputBuses = plugin->getBusCount(true);
    r.numOutputBuses = plugin->getBusCount(false);
    r.mainInputChannels = plugin->getMainBusNumInputChannels();
    r.mainOutputChannels = plugin->getMainBusNumOutputChannels();
    r.acceptsMidi = plugin->acceptsMidi();
    r.producesMidi = plugin->producesMidi();
    r.name = plugin->getName();
    return r;
}

bool Host::restoreState(const juce::MemoryBlock& chunk)
{
    if (plugin == nullptr)
        return false;
    // The plug-in reports nothing back here, so true means the chunk was handed over, not that it
    // was accepted.
    plugin->setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    return true;
}

bool Host::selectProgram(int index)
{
    if (plugin == nullptr || index < 0 || index >= plugin->getNumPrograms())
        return false;
    plugin->setCurrentProgram(index);
    return true;
}

int Host::numPrograms() const
{
    return plugin != nullptr ? plugin->getNumPrograms() : 0;
}

void Host::prepare(double sampleRate, int maxBlockSize)
{
    jassert(plugin != nullptr);
    // A positive block size marks an earlier prepare, whose resources are released before the
    // plug-in is prepared again.
    if (preparedBlock > 0)
        plugin->releaseResources();
    plugin->setRateAndBufferSizeDetails(sampleRate, maxBlockSize);
    plugin->prepareToPlay(sampleRate, maxBlockSize);
    preparedRate = sampleRate;
    preparedBlock = maxBlockSize;
    // What the plug-in announces while it is prepared (its latency among others) comes back as a
    // restart request on the message thread, as in any host: it is handled before the first block.
    if (auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        messages != nullptr && messages->isThisTheMessageThread())
        messages->runDispatchLoopUntil(20);
}

AudioClip Host::render(const AudioClip& input, const BlockSchedule& schedule, double* cpuSeconds,
                       const std::function<void(int, juce::MidiBuffer&)>& midiForBlock)
{
    jassert(plugin != nullptr && preparedBlock > 0);
    const int numIn = plugin->getTotalNumInputChannels();
    const int numOut = plugin->getTotalNumOutputChannels();
    // Processing is in place, so the one buffer must hold whichever side has more channels: one in
    // and two out need two.
    const int channels = juce::jmax(numIn, numOut, 1);
    const int total = input.numSamples();

    AudioClip output;
    output.sampleRate = preparedRate;
    // The output is exactly as long as the input: no tail is rendered past its end, and the
    // plug-in's latency is not compensated.
    output.data.assign(static_cast<size_t>(numOut), std::vector<float>(static_cast<size_t>(total)));

    juce::AudioBuffer<float> buffer(channels, preparedBlock);
    juce::MidiBuffer midi;
    double cpu = 0.0;

    int position = 0;
    for (int block = 0; position < total; ++block)
    {
        // Limits the schedule's answer to the prepared size and then to what is left: 1200 samples
        // in blocks of 512 run as 512, 512 and 176. The lower limit of 1 keeps the loop moving
        // even if a schedule returns 0.
        const int n = juce::jmin(juce::jlimit(1, preparedBlock, schedule(block)), total - position);
        buffer.setSize(channels, n, false, false, true);
        // The buffer still holds the previous block's output, which must not leak into channels
        // that receive no input.
        buffer.clear();
        for (int ch = 0; ch < numIn; ++ch)
        {
            const auto& src = input.data[static_cast<size_t>(juce::jmin(ch, input.numChannels() - 1))];
            buffer.copyFrom(ch, 0, src.data() + position, n);
        }
        // The plug-in may have left its own MIDI output here, which would otherwise come back as
        // input.
        midi.clear();
        if (midiForBlock)
            midiForBlock(block, midi);

        // Only the processing call sits between the two readings, so copying and the MIDI callback
        // are not charged to the plug-in.
        const double before = threadCpuSeconds();
        plugin->processBlock(buffer, midi);
        cpu += threadCpuSeconds() - before;

        for (int ch = 0; ch < numOut; ++ch)
            std::copy(buffer.getReadPointer(ch), buffer.getReadPointer(ch) + n,
                      output.data[static_cast<size_t>(ch)].begin() + position);
        position += n;
    }
    if (cpuSeconds != nullptr)
        *cpuSeconds = cpu;
    return output;
}

AudioClip resample(const AudioClip& clip, double targetRate)
{
    if (clip.sampleRate == targetRate || clip.numSamples() == 0)
        return clip;

    AudioClip out;
    out.sampleRate = targetRate;
    const auto inLength = static_cast<size_t>(clip.numSamples());
    // Rounded to the nearest sample: 1000 samples from 44100 to 48000 Hz become 1088 (1088.44
    // before rounding).
    const auto outLength =
        static_cast<size_t>(std::llround(static_cast<double>(inLength) * targetRate / clip.sampleRate));
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ | SOXR_LINEAR_PHASE, 0);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    for (const auto& channel : clip.data)
    {
        // Zero-filled at full length, so if the resampler delivers fewer samples the rest is
        // silence and the channels stay equally long.
        std::vector<float> converted(outLength);
        size_t done = 0;
        const soxr_error_t error = soxr_oneshot(clip.sampleRate, targetRate, 1, channel.data(), inLength, nullptr,
                                                converted.data(), outLength, &done, &io, &quality, nullptr);
        if (error != nullptr)
            converted.assign(outLength, 0.0f);
        out.data.push_back(std::move(converted));
    }
    return out;
}

} // namespace offline_host
