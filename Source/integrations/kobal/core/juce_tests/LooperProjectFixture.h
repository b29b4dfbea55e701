#pragma once

#include "LooperFixture.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace LooperTest
{

/** A folder of its own under the temporary folder, removed with everything in it afterwards.
    Made by mkdtemp, so test programs running side by side never share one. */
struct ScratchFolder
{
    ScratchFolder() : folder(makeFolder()) {}

    static juce::File makeFolder()
    {
        std::string pattern =
            (juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName() + "/looper_project_test_XXXXXX").toStdString();
        char const* made = ::mkdtemp(pattern.data());
        return made != nullptr ? juce::File(juce::String::fromUTF8(made)) : juce::File();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }
    juce::File operator/(char const* name) const { return folder.getChildFile(name); }
    juce::File folder;
};

/** Audio inside -1 … 1 that differs per channel, frame and seed. */
inline SharedTakeAudio signalAudio(int frames, int seed)
{
    auto audio = std::make_shared<juce::AudioBuffer<float>>(2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            audio->setSample(c, i, 0.9f * std::sin(0.001f * float(i) * float(seed + 1) + float(c)));
    return audio;
}

inline AudioTake* addTake(AudioTrack& track, int start, int frames, int seed)
{
    auto* take = AudioTake::make(track.getIndex(), signalAudio(frames, seed), start).release();
    track.addAudioTake(take, false);
    return take;
}

struct Wav
{
    bool ok = false;
    int channels = 0, bits = 0;
    double rate = 0;
    juce::AudioBuffer<float> audio;
};

inline Wav readWav(juce::File const& file)
{
    Wav wav;
    if (!file.existsAsFile())
        return wav;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return wav;
    wav.ok = true;
    wav.channels = int(reader->numChannels);
    wav.bits = int(reader->bitsPerSample);
    wav.rate = reader->sampleRate;
    wav.audio.setSize(int(reader->numChannels), int(reader->lengthInSamples));
    reader->read(&wav.audio, 0, int(reader->lengthInSamples), 0, true, true);
    return wav;
}

/** The project text up to its zero byte. */
inline juce::String projectText(juce::File const& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    return juce::String::fromUTF8(static_cast<char const*>(data.getData()));
}

/** Largest difference between two stereo buffers (infinity when their shapes differ). */
inline float maxDifference(juce::AudioBuffer<float> const& a, juce::AudioBuffer<float> const& b)
{
    if (a.getNumChannels() < 2 || b.getNumChannels() < 2 || a.getNumSamples() != b.getNumSamples())
        return INFINITY;
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max(worst, std::abs(a.getSample(c, i) - b.getSample(c, i)));
    return worst;
}

/** One step of 24-bit audio, with room for the float rounding on the way. */
constexpr float quantisationStep = 1.0f / 8388607.0f * 1.01f;

} // namespace LooperTest
