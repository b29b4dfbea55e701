/*
 * Moves audio between files and the planar AudioClip, reporting problems as text instead of
 * throwing. Reading checks the format, channel count, rate and length before it allocates the
 * sample buffer, and fills the caller's clip only once the samples are in, so a failed read leaves
 * that clip as it was. Writing goes to a temporary file that replaces the target as the last step,
 * so a failure before that leaves an existing target untouched.
 */
#include "WavFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace offline_host
{

juce::String readAudioFile(const juce::File& file, AudioClip& clip)
{
    if (!file.existsAsFile())
        return "Input file not found: " + file.getFullPathName();

    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(manager.createReaderFor(file));
    if (reader == nullptr)
        return "Not a readable WAV or AIFF file: " + file.getFullPathName();

    const auto channels = static_cast<int>(reader->numChannels);
    if (channels < 1 || channels > 2)
        return "Only mono or stereo input is supported (" + juce::String(channels) + " channels)";
    if (reader->sampleRate < 8000.0 || reader->sampleRate > 768000.0)
        return "Unsupported sample rate: " + juce::String(reader->sampleRate);
    // The limit is 1382400000 samples, which still fits an int, so the narrowing of the length
    // below cannot overflow.
    constexpr juce::int64 maxSamples = 768000LL * 60 * 30; // half an hour at the highest rate
    if (reader->lengthInSamples <= 0 || reader->lengthInSamples > maxSamples)
        return "Unsupported length: " + juce::String(reader->lengthInSamples) + " samples";

    const auto length = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> buffer(channels, length);
    if (!reader->read(&buffer, 0, length, 0, true, true))
        return "Could not read the samples of " + file.getFullPathName();

    clip.sampleRate = reader->sampleRate;
    clip.data.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(length)));
    for (int ch = 0; ch < channels; ++ch)
        std::copy(buffer.getReadPointer(ch), buffer.getReadPointer(ch) + length,
                  clip.data[static_cast<size_t>(ch)].begin());
    return {};
}

juce::String writeWavFile(const juce::File& file, const AudioClip& clip)
{
    if (clip.numChannels() < 1)
        return "Nothing to write";
    if (!file.getParentDirectory().createDirectory())
        return "Cannot create folder " + file.getParentDirectory().getFullPathName();

    // The inner block ends before the target is replaced: destroying the writer completes and
    // closes the file, which must happen before it is moved.
    juce::TemporaryFile temp(file);
    {
        std::unique_ptr<juce::OutputStream> stream(temp.getFile().createOutputStream().release());
        if (stream == nullptr)
            return "Cannot write " + temp.getFile().getFullPathName();

        juce::WavAudioFormat wav;
        // At 32 bits JUCE's WAV writer stores floating-point samples, so values beyond full scale
        // are kept.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), clip.sampleRate, static_cast<unsigned>(clip.numChannels()), 32, {}, 0));
        // The stream still belongs to the local pointer here, so it is closed when this returns.
        if (writer == nullptr)
            return "Cannot create a WAV writer";
        stream.release(); // the writer owns the stream now

        std::vector<const float*> channels;
        for (const auto& ch : clip.data)
            channels.push_back(ch.data());
        // A view over the clip's own memory, without a copy. The cast only satisfies the buffer's
        // constructor, since the samples are just read. Each channel must be as long as the first,
        // which sets the length.
        juce::AudioBuffer<float> view(const_cast<float* const*>(channels.data()), clip.numChannels(),
                                      clip.numSamples());
        if (!writer->writeFromAudioSampleBuffer(view, 0, clip.numSamples()))
            return "Writing samples failed";
        if (!writer->flush())
            return "Writing samples failed";
    }
    if (!temp.overwriteTargetFileWithTemporary())
        return "Cannot replace " + file.getFullPathName();
    return {};
}

} // namespace offline_host
