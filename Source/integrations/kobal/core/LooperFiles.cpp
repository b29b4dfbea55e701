/*
 * Writes stereo audio to 24-bit WAV files and handles the file names around such writes.
 * Wav24Writer opens its target on construction, takes the audio in pieces and checks the file by
 * reading it back in finish(). A failed piece is remembered, so later writes are refused and
 * finish() returns false. writeWav24() runs that whole sequence over a buffer, while
 * scratchSibling() and renameEntry() serve callers that write beside a target and then replace it.
 */
#include "Source/integrations/kobal/core/LooperFiles.h"

#include <algorithm>
#include <cstdio>

namespace LooperFiles
{

Wav24Writer::Wav24Writer(juce::File const& target, double r) : file(target), rate(r)
{
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        return;
    // JUCE opens an existing file for appending, so going back to 0 and truncating keeps old bytes
    // out of the new WAV.
    stream->setPosition(0);
    stream->truncate();
    juce::WavAudioFormat wav;
    writer.reset(wav.createWriterFor(stream.get(), rate, 2, 24, {}, 0));
    if (writer != nullptr)
        stream.release(); // the writer owns it now
}

Wav24Writer::~Wav24Writer() = default;

bool Wav24Writer::write(float const* const* channels, int n)
{
    if (writer == nullptr || failed)
        return false;
    if (!writer->writeFromFloatArrays(channels, 2, n))
        failed = true;
    frames += n;
    return !failed;
}

bool Wav24Writer::finish()
{
    if (writer == nullptr)
        return false;
    bool const flushed = !failed && writer->flush();
    writer.reset(); // the writer finishes the header and closes the file here
    if (!flushed)
        return false;
    auto input = file.createInputStream();
    if (input == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(input.release(), true));
    // The size is checked apart from the header's length: two channels of 3 bytes make 6 bytes a
    // frame, so 48000 frames need at least 288044 bytes.
    return reader != nullptr && reader->numChannels == 2 && reader->bitsPerSample == 24 && reader->sampleRate == rate
           && reader->lengthInSamples == frames && file.getSize() >= 44 + 6 * frames;
}

bool writeWav24(juce::File const& file, juce::AudioBuffer<float> const& audio, double rate,
                std::atomic<bool> const* stop)
{
    if (audio.getNumChannels() < 2)
        return false;
    Wav24Writer out(file, rate);
    constexpr int piece = 1 << 16;
    for (int at = 0; at < audio.getNumSamples(); at += piece)
    {
        // Stopping here skips finish() and leaves the partial file in place.
        if (stop != nullptr && stop->load())
            return false;
        float const* channels[2] = {audio.getReadPointer(0) + at, audio.getReadPointer(1) + at};
        if (!out.write(channels, std::min(piece, audio.getNumSamples() - at)))
            return false;
    }
    return out.finish();
}

bool renameEntry(juce::File const& from, juce::File const& to)
{
    return std::rename(from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

juce::File scratchSibling(juce::File const& target, juce::String const& purpose)
{
    return target.getParentDirectory().getNonexistentChildFile("." + target.getFileName() + "." + purpose, {}, false);
}

} // namespace LooperFiles
