#pragma once

#include "models/utilities/SamplePlayer.h"
#include "tavrel_audio/audiofile/AudioFile.h"
#include "tavrel_audio/processors/AudioComponent.h"
#include "tavrel_core/runtime/Result.h"
#include "tavrel_dsp/memory/ConcurrentObject.h"

namespace Tavrel
{

/** A mono sample player: decodes a WAV or AIFF image, converts its first channel to the
    component's rate and plays its play range as a one-shot or a loop.

    The playable buffer reaches the reading side through a lock-free hand-over: loading and
    rate changes build the new buffer (decoding, resampling, allocating) and publish it; the
    next getAndAdvance() takes it over, keeping the play position. getAndAdvance() neither
    allocates nor locks. Start point, end point and length are sample counts together with the
    rate they refer to, so they keep their time across rate changes. */
template <typename T>
class AudioPlayerMono : public AudioComponent
{
public:
    /** A sample count and the rate it refers to. */
    struct Samples
    {
        int count = 0;
        float rate = 0.0f;
    };

    AudioPlayerMono(float sampleRate, bool looping);
    ~AudioPlayerMono() override = default;

    /** Decodes the image (which is only read) and prepares the player; fails with "Error loading
        file", changing nothing else, when the image does not decode. With setLengthFromFile the
        buffer's length becomes the sound's duration; with resetPlayRange the play range becomes
        the whole sound. */
    Result setAudioFileFromMemory(unsigned char const* data, unsigned size, bool setLengthFromFile,
                                  bool resetPlayRange);

    /** Set-up only (not while the audio side plays): the playable length in milliseconds. */
    void setAudioFileLength(float ms);

    /** Builds the playable buffer from the decoded sound at the component's rate and publishes it.
        Nothing when no sound is decoded. */
    void refreshSamplePlayer();

    /** Audio side: the next n samples of the play range (silence after a one-shot ended). */
    void getAndAdvance(T* out, int n) noexcept;

    /** The buffer the audio side plays (for inspection on the audio side or while it is idle). */
    SamplePlayer<T> const& getReadingPlayer() const noexcept { return players.get(); }
    Samples getStartPoint() const noexcept { return startPoint; }
    Samples getEndPoint() const noexcept { return endPoint; }
    Samples getLength() const noexcept { return length; }

protected:
    void onSampleRateChange(float newRate) override;
    using AudioComponent::onSampleRateChange;
    /** Rewinds to the start of the play range. */
    void onMemoryReset() override;

private:
    /** Takes over a pending publication, keeping the play position. */
    void takeOverPublished() noexcept;
    static int samplesFor(double ms, double rate);

    AudioFile audioFile;
    ConcurrentObject<SamplePlayer<T>> players;
    Samples startPoint;
    Samples endPoint;
    Samples length;
    bool looping;
};

extern template class AudioPlayerMono<double>;

} // namespace Tavrel
