#pragma once

#include "Source/integrations/kobal/core/AudioTake.h"
#include "Source/integrations/kobal/core/RecordingBuffer.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class KobalAudioProcessor;

/** One of the looper's eight tracks: an ordered list of takes (later ones on top), recording into a
    pending take, level, pan, mute, solo and a meter.

    Threads. The take list and the takes belong to the message thread. After every change of the
    list or of a take's fields the track publishes an immutable playback view of its valid takes
    (publishAudioTakes; every take operation of this class does it itself, a view that changes take
    fields directly calls it afterwards). The audio thread reads only that view, the recording
    buffer it is handed and the atomic mixing fields; an old view is freed once the audio thread has
    left the block that may read it. A recording writes into chunks that the message thread adds
    ahead of it (provideRecordingSpace), so processAudio never allocates. */
class AudioTrack : public juce::ActionBroadcaster
{
public:
    struct Action
    {
        static juce::String const SoloStateChanged;
        static juce::String const AudioTakesUpdated;
    };

    /** Frames pre-allocated for a recording, and added each time it runs short: 30 s. */
    static int recordingChunkFrames(double sampleRate) noexcept;

    AudioTrack(int index, KobalAudioProcessor& processor);
    ~AudioTrack() override;

    void setIndex(int newIndex) { index = newIndex; }
    void setName(juce::String const& newName) { name = newName; }
    int getIndex() const noexcept { return index; }
    juce::String const& getName() const noexcept { return name; }

    void setMuteState(bool state) { muted.store(state); }
    void setSoloState(bool state);
    void setRecordingState(bool armed);
    bool isMuted() const noexcept { return muted.load(); }
    bool isSoloed() const noexcept { return soloed.load(); }
    bool isRecordingArmed() const noexcept { return recordingArmed.load(); }

    /** No clamping: the fader law takes any position. */
    void setLevelNormalized(float position);
    float getLevelNormalized() const noexcept { return levelNormalized; }
    float getGain() const noexcept { return gain.load(); }
    /** Clamped to -1 … +1; the near side stays at unity. */
    void setPan(float p);
    float getPan() const noexcept { return pan; }
    float getPanGain(int channel) const noexcept { return panGains[channel].load(); }
    float getMeterLevel(int channel) const noexcept { return meterLevels[channel].load(std::memory_order_relaxed); }

    /** The take list itself; after changing it or a take's fields directly call publishAudioTakes(). */
    juce::OwnedArray<AudioTake>& getAudioTakes() noexcept { return audioTakes; }
    juce::OwnedArray<AudioTake> const& getAudioTakes() const noexcept { return audioTakes; }
    /** Hands the audio thread a new view of the valid takes; returns after the old view is freed. */
    void publishAudioTakes();
    /** Whether a take plays: valid, two channels, and its visible span inside its audio. */
    static bool isPlayable(AudioTake const& take) noexcept;
    /** Replaces every take but a pending one with the given takes (bottom first), publishing once
        and without broadcast (loading a project). */
    void replaceAudioTakes(std::vector<std::unique_ptr<AudioTake>> takes);
    /** A take of a loaded project whose audio could not be loaded (its file is missing, unreadable,
        or cannot be converted or held at the engine's rate). It stays in the project: saves name it
        again and never touch its file, until the user deletes it. Indices at indexRate. */
    struct UnloadedTake
    {
        juce::File file;
        bool imported = false;
        double indexRate = 0.0;
        std::int64_t start = 0, end = 0, startOffset = 0, endOffset = 0;
        /** Its place in the project's list of the track's takes. */
        int position = 0;
        juce::String reason;
    };
    std::vector<UnloadedTake> const& getUnloadedTakes() const noexcept { return unloadedTakes; }
    /** Replaces the unloaded takes (loading a project, saving it into another folder). */
    void setUnloadedTakes(std::vector<UnloadedTake> takes) { unloadedTakes = std::move(takes); }
    /** The user's delete of an unloaded take: the project stops naming it. */
    void removeUnloadedTake(int i)
    {
        if (i >= 0 && i < static_cast<int>(unloadedTakes.size()))
            unloadedTakes.erase(unloadedTakes.begin() + i);
    }

    /** Sets solo, mute and recording arm as stored in a project: no broadcast, no recording started
        or consolidated. */
    void setStatesFromProject(bool solo, bool mute, bool armed);

    /** Prepares the meter (called while playback is being prepared). */
    void setSampleRate(float rate);

    /** Audio thread: the output sample of this track for one channel at a timeline index,
        recording the input while armed and the engine records. */
    float processAudio(float sample, int sampleIndex, int channel) noexcept;
    /** The playback value at a timeline index, before level and pan (no recording, no meter). */
    float getPlaybackValue(int sampleIndex, int channel) const noexcept;
    /** Playback value mixed with level, pan, mute and solo: processAudio without recording and
        metering, for rendering. Reads the published view: call it on the audio thread (inside a
        block) or on the thread that publishes, never on a third thread while takes change. */
    float getMixedPlaybackValue(int sampleIndex, int channel) const noexcept;

    void playingStateIsAboutToChange(int newState);
    void playingStateChanged(int newState, int oldState);

    void initializeNewTake();
    void consolidateLastTake();
    bool addAudioTake(AudioTake* take, bool notify);
    AudioTake* removeAudioTakeAndReturn(AudioTake const* take, bool notify);
    bool deleteAudioTake(AudioTake const* take, bool deleteObject, bool notify);
    bool cutAudioTakeAtSampleIndex(int sampleIndex);
    /** For edits of many takes at once: add a take on top (below a pending one) or take one out
        (returned, not deleted; never the pending take) without publishing or broadcast. Call
        publishAudioTakes() once the edit is done; until then the audio thread plays the last
        published view, which holds its own references to the audio. */
    bool insertAudioTakeUnpublished(AudioTake* take);
    AudioTake* removeAudioTakeUnpublished(AudioTake const* take);
    /** Whether this is the take being recorded into (not consolidated yet). */
    bool isPendingTake(AudioTake const* take) const noexcept { return take != nullptr && take == pendingTake(); }
    AudioTake* getAudioTakeAtPlayHeadIndex(int sampleIndex, bool useFullExtent, bool inclusive) const;

    /** Message thread: keeps a running recording ahead of its chunks. Returns whether space was added. */
    bool provideRecordingSpace();
    /** The recording in progress (null when none): frames written, start index. */
    RecordingBuffer const* getRecording() const noexcept { return recording.get(); }

private:
    struct PlaybackTake
    {
        int startIndex;
        int visibleStart;
        int visibleEnd;
        float const* channels[2];
    };
    struct PlaybackView
    {
        std::vector<PlaybackTake> takes;
        std::vector<SharedTakeAudio> audio; // keeps every buffer the view points into alive
    };

    AudioTake* pendingTake() const noexcept;

    KobalAudioProcessor& processor;
    int index;
    juce::String name;
    std::atomic<float> meterLevels[2] = {{0.0f}, {0.0f}};
    juce::OwnedArray<AudioTake> audioTakes;
    std::vector<UnloadedTake> unloadedTakes;
    std::atomic<bool> recordingArmed{false};
    std::atomic<bool> muted{false};
    std::atomic<bool> soloed{false};
    float levelNormalized = 0.75f;
    std::atomic<float> gain{1.0f};
    float pan = 0.0f;
    std::atomic<float> panGains[2] = {{1.0f}, {1.0f}};
    juce::dsp::BallisticsFilter<float> meterFilter;

    std::unique_ptr<PlaybackView> view; // message thread's owner of the published view
    std::atomic<PlaybackView const*> audioView{nullptr};
    std::unique_ptr<RecordingBuffer> recording; // the pending take's audio while it records
    std::atomic<RecordingBuffer*> audioRecording{nullptr};
    // Audio thread only: what channel 0 of the current frame decided.
    RecordingBuffer* frameRecording = nullptr;
    bool frameRecords = false;

    JUCE_DECLARE_NON_COPYABLE(AudioTrack)
};
