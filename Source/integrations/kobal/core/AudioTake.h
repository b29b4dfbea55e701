#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>

/** Read-only take audio, shared by every copy of a take: copying a take copies the reference,
    never the samples. Audio is replaced, never changed in place. */
using SharedTakeAudio = std::shared_ptr<juce::AudioBuffer<float> const>;

/** A recorded or imported stretch of stereo audio placed on the looper's sample timeline.

    Buffer frame 0 sits at timeline index startIndex, the last frame at endIndex. The visible span
    runs from startIndex + startIndexOffset to endIndex + endIndexOffset (both inclusive); the
    offsets hide frames at the front (offset >= 0) and at the end (offset <= 0). Only consolidated
    takes play, save, cut or are found.

    Takes live on the message thread. The audio thread never reads one directly: the track hands
    it an immutable view after every change (AudioTrack::publishAudioTakes). */
struct AudioTake
{
    AudioTake() = default;
    explicit AudioTake(int track) noexcept : trackIndex(track) {}

    /** Creates a consolidated take holding audio at startIndex. */
    static std::unique_ptr<AudioTake> make(int track, SharedTakeAudio audio, int start)
    {
        auto take = std::make_unique<AudioTake>(track);
        int const frames = audio != nullptr ? audio->getNumSamples() : 0;
        take->buffer = std::move(audio);
        take->startIndex = start;
        take->endIndex = start + frames - 1;
        take->writePositions[0] = take->writePositions[1] = frames;
        take->consolidated = true;
        return take;
    }

    int getNumFrames() const noexcept { return buffer != nullptr ? buffer->getNumSamples() : 0; }
    float const* getReadPointer(int channel) const noexcept
    {
        return buffer != nullptr ? buffer->getReadPointer(channel) : nullptr;
    }

    std::int64_t getVisibleStart() const noexcept { return std::int64_t(startIndex) + startIndexOffset; }
    std::int64_t getVisibleEnd() const noexcept { return std::int64_t(endIndex) + endIndexOffset; }

    /** Consolidated, at the engine's rate, both ends of the visible span 0 or more, and the span
        not empty. */
    bool isValid() const noexcept
    {
        return consolidated && audioRate == 0.0 && getVisibleStart() >= 0 && getVisibleEnd() >= 0
               && getVisibleStart() <= getVisibleEnd();
    }
    /** Consolidated with audio that the engine could not convert to its rate (see audioRate). */
    bool isHeldAtItsOwnRate() const noexcept { return consolidated && audioRate > 0.0 && buffer != nullptr; }

    int trackIndex = 0;
    juce::File file;
    /** Two channels (0 left, 1 right); null until the take is consolidated or imported. */
    SharedTakeAudio buffer;
    int startIndex = -1;
    int endIndex = -1;
    int startIndexOffset = 0;
    int endIndexOffset = 0;
    int writePositions[2] = {0, 0};
    bool consolidated = false;
    bool imported = false;
    /** The rate of the audio when the engine could not convert it to its own on a rate change:
        the take keeps its audio as recorded, does not play, and is saved at this rate. 0: the
        audio is at the engine's rate. */
    double audioRate = 0.0;

    /** The file of a project's data folder that holds exactly this take's audio, as the engine
        wrote or read it: a save names it again instead of writing the audio anew, while the file's
        size and modification time are unchanged and the take still holds that audio. */
    struct StoredAudio
    {
        juce::File file;
        std::weak_ptr<juce::AudioBuffer<float> const> audio;
        juce::int64 size = -1;
        juce::int64 modified = 0;
    };
    StoredAudio stored;
};
