#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

/** File helpers shared by project saving, loading and rendering (off the audio thread). */
namespace LooperFiles
{

/** A stereo 24-bit WAV without metadata, written piece by piece (RF64 beyond 4 GB), then checked. */
class Wav24Writer
{
public:
    Wav24Writer(juce::File const& file, double rate);
    ~Wav24Writer();
    bool isOpen() const noexcept { return writer != nullptr; }
    /** Appends frames of two channels. */
    bool write(float const* const* channels, int frames);
    /** Completes the header and closes the file, then reads the header back and checks channels,
        bit depth, rate and length against what was written. */
    bool finish();

private:
    juce::File file;
    double rate;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::int64_t frames = 0;
    bool failed = false;
};

/** Writes two channels of audio as a 24-bit WAV, in pieces (stopping early, with false, once stop
    is set), then checks it as Wav24Writer does. */
bool writeWav24(juce::File const& file, juce::AudioBuffer<float> const& audio, double rate,
                std::atomic<bool> const* stop = nullptr);

/** rename(2): atomic, replaces a file target, never deletes a folder's contents. */
bool renameEntry(juce::File const& from, juce::File const& to);

/** A not yet existing hidden sibling of target: "." + name + "." + purpose (+ a number). */
juce::File scratchSibling(juce::File const& target, juce::String const& purpose);

} // namespace LooperFiles
