#include "Source/integrations/kobal/core/AudioTrack.h"

#include "Source/integrations/kobal/core/KobalAudioProcessor.h"

#include <algorithm>
#include <cmath>

juce::String const AudioTrack::Action::SoloStateChanged{"AudioTrack_soloStateChanged"};
juce::String const AudioTrack::Action::AudioTakesUpdated{"AudioTrack_audioTakesUpdated"};

int AudioTrack::recordingChunkFrames(double sampleRate) noexcept
{
    double const frames = sampleRate * 30.0;
    if (!(frames >= 1.0))
        return 1;
    return frames > double(1 << 28) ? (1 << 28) : static_cast<int>(frames);
}

AudioTrack::AudioTrack(int trackIndex, KobalAudioProcessor& owner)
    : processor(owner),
      index(trackIndex),
      name("Track " + juce::String(trackIndex + 1))
{
    meterFilter.setReleaseTime(2000.0f);
    setSampleRate(processor.sampleRate); // the meter runs before the first prepare too
    publishAudioTakes();
}

AudioTrack::~AudioTrack()
{
    // The engine destroys its tracks only once no block runs any more.
    audioView.store(nullptr);
    audioRecording.store(nullptr);
}

void AudioTrack::setSoloState(bool state)
{
    soloed.store(state);
    sendActionMessage(Action::SoloStateChanged);
}

void AudioTrack::setRecordingState(bool armed)
{
    bool const old = recordingArmed.exchange(armed);
    if (old && !armed)
        consolidateLastTake();
    if (armed && processor.getPlayingState() == KobalAudioProcessor::PlayingState::recording)
        initializeNewTake();
}

void AudioTrack::setLevelNormalized(float position)
{
    levelNormalized = position;
    gain.store(KobalAudioProcessor::GainFunction::getVoltageGain(position));
}

void AudioTrack::setPan(float p)
{
    p = std::isnan(p) ? 0.0f : std::min(1.0f, std::max(-1.0f, p));
    pan = p;
    panGains[0].store(p < 0.0f ? 1.0f : 1.0f - p);
    panGains[1].store(p < 0.0f ? 1.0f + p : 1.0f);
}

void AudioTrack::setSampleRate(float rate)
{
    meterFilter.prepare({static_cast<double>(rate), 512u, 2u});
}

void AudioTrack::publishAudioTakes()
{
    auto next = std::make_unique<PlaybackView>();
    next->takes.reserve(static_cast<std::size_t>(audioTakes.size()));
    for (auto* take : audioTakes)
    {
        if (!isPlayable(*take))
            continue;
        next->takes.push_back({take->startIndex,
                               static_cast<int>(take->getVisibleStart()),
                               static_cast<int>(take->getVisibleEnd()),
                               {take->getReadPointer(0), take->getReadPointer(1)}});
        next->audio.push_back(take->buffer);
    }
    audioView.store(next.get());
    processor.waitForAudioBlock();
    view = std::move(next); // frees the old view, which no block can still be reading
}

bool AudioTrack::isPlayable(AudioTake const& take) noexcept
{
    // Only valid takes whose visible span lies inside their audio play.
    if (!take.isValid() || take.buffer == nullptr || take.buffer->getNumChannels() < 2 || take.audioRate != 0.0)
        return false;
    return take.startIndexOffset >= 0 && take.endIndexOffset <= 0
           && std::int64_t(take.endIndex) - take.startIndex + 1 == take.getNumFrames();
}

void AudioTrack::replaceAudioTakes(std::vector<std::unique_ptr<AudioTake>> takes)
{
    AudioTake* pending = pendingTake();
    juce::OwnedArray<AudioTake> old;
    for (int i = audioTakes.size(); --i >= 0;)
        if (audioTakes.getUnchecked(i) != pending)
            old.add(audioTakes.removeAndReturn(i));
    int at = 0;
    for (auto& take : takes)
    {
        take->trackIndex = index;
        audioTakes.insert(at++, take.release());
    }
    publishAudioTakes();
    processor.noteTakesReplaced();
    // The old takes go once the audio thread reads the new view (their audio lived on in the old
    // view through its shared references until then).
}

void AudioTrack::setStatesFromProject(bool solo, bool mute, bool armed)
{
    soloed.store(solo);
    muted.store(mute);
    recordingArmed.store(armed);
}

float AudioTrack::getPlaybackValue(int sampleIndex, int channel) const noexcept
{
    PlaybackView const* current = audioView.load(std::memory_order_acquire);
    if (current == nullptr)
        return 0.0f;
    for (auto it = current->takes.rbegin(); it != current->takes.rend(); ++it)
        if (it->visibleStart <= sampleIndex && sampleIndex <= it->visibleEnd)
            return it->channels[channel][sampleIndex - it->startIndex];
    return 0.0f;
}

float AudioTrack::getMixedPlaybackValue(int sampleIndex, int channel) const noexcept
{
    if (muted.load(std::memory_order_relaxed) && !soloed.load(std::memory_order_relaxed))
        return 0.0f;
    return getPlaybackValue(sampleIndex, channel) * gain.load(std::memory_order_relaxed)
           * panGains[channel].load(std::memory_order_relaxed);
}

float AudioTrack::processAudio(float sample, int sampleIndex, int channel) noexcept
{
    float value = 0.0f;
    // Channel 0 decides for the whole frame, so that a change between the two calls of a frame
    // never records one channel without the other. Channel 1 writes only into the recording that
    // is still published (the cached pointer alone could be stale).
    if (channel == 0)
        frameRecords =
            recordingArmed.load(std::memory_order_relaxed)
            && processor.playingState.load(std::memory_order_relaxed) == KobalAudioProcessor::PlayingState::recording;
    if (frameRecords)
    {
        RecordingBuffer* target = audioRecording.load(std::memory_order_acquire);
        if (channel == 0)
            frameRecording = target;
        if (target != nullptr && target == frameRecording)
            target->write(channel, sample, sampleIndex);
    }
    else
    {
        value = getPlaybackValue(sampleIndex, channel);
    }

    float output = value * gain.load(std::memory_order_relaxed) * panGains[channel].load(std::memory_order_relaxed);
    if (muted.load(std::memory_order_relaxed) && !soloed.load(std::memory_order_relaxed))
        output = 0.0f;
    meterLevels[channel].store(meterFilter.processSample(channel, output), std::memory_order_relaxed);
    return output;
}

void AudioTrack::playingStateIsAboutToChange(int newState)
{
    if (newState == KobalAudioProcessor::PlayingState::recording)
        initializeNewTake();
}

void AudioTrack::playingStateChanged(int newState, int oldState)
{
    if (oldState == KobalAudioProcessor::PlayingState::recording && newState != oldState)
        consolidateLastTake();
}

AudioTake* AudioTrack::pendingTake() const noexcept
{
    AudioTake* last = audioTakes.getLast();
    return last != nullptr && !last->consolidated ? last : nullptr;
}

void AudioTrack::initializeNewTake()
{
    // A take that is still pending (an earlier recording left it empty) is recorded into again.
    // A consolidated take is never written: its audio may be shared with copies.
    if (pendingTake() == nullptr)
        audioTakes.add(new AudioTake(index));
    if (recording == nullptr)
        recording = std::make_unique<RecordingBuffer>(recordingChunkFrames(processor.sampleRate));
    audioRecording.store(recording.get(), std::memory_order_release);
}

bool AudioTrack::provideRecordingSpace()
{
    return recording != nullptr && recording->provideSpace();
}

void AudioTrack::consolidateLastTake()
{
    AudioTake* take = pendingTake();
    if (take == nullptr || recording == nullptr)
        return;

    // From here on the audio thread no longer writes into the recording.
    audioRecording.store(nullptr);
    processor.waitForAudioBlock();

    int const s = recording->getStartIndex();
    if (s < 0)
    {
        // Nothing recorded yet: the take stays pending and keeps receiving while recording goes on.
        if (recordingArmed.load() && processor.getPlayingState() == KobalAudioProcessor::PlayingState::recording)
            audioRecording.store(recording.get(), std::memory_order_release);
        return;
    }

    int const written = std::min(recording->getFramesWritten(0), recording->getFramesWritten(1));
    std::int64_t const lastRecorded = std::int64_t(s) + written - 1;
    int const e = processor.loopEndIndex.load();
    int const ls = processor.loopStartIndex.load();
    std::int64_t const loopSize = std::int64_t(e) - ls + 1;

    auto makeAudio = [this](int from, int n) {
        auto audio = std::make_shared<juce::AudioBuffer<float>>(2, n);
        recording->copyTo(*audio, from, n);
        return SharedTakeAudio(std::move(audio));
    };

    int firstPassFrames = written;
    if (processor.isLoopEnabled() && loopSize > 0 && s <= e && lastRecorded > e)
    {
        // The recording ran over the loop end and the head wrapped: every further pass becomes a
        // take of its own at the loop start, later passes on top.
        firstPassFrames = e - s + 1;
        std::int64_t remaining = lastRecorded - e;
        for (std::int64_t k = 0; remaining > 0; ++k)
        {
            int const n = static_cast<int>(std::min(loopSize, remaining));
            int const from = firstPassFrames + static_cast<int>(k * loopSize);
            audioTakes.add(AudioTake::make(index, makeAudio(from, n), ls).release());
            remaining -= n;
        }
    }

    take->buffer = makeAudio(0, firstPassFrames);
    take->startIndex = s;
    take->endIndex = s + firstPassFrames - 1;
    take->writePositions[0] = take->writePositions[1] = written;
    take->consolidated = true;
    recording.reset();

    publishAudioTakes();
    sendActionMessage(Action::AudioTakesUpdated);
}

bool AudioTrack::addAudioTake(AudioTake* take, bool notify)
{
    if (take == nullptr || audioTakes.contains(take))
        return false;
    take->trackIndex = index;
    // A pending take stays the last one.
    if (AudioTake* pending = pendingTake())
        audioTakes.insert(audioTakes.indexOf(pending), take);
    else
        audioTakes.add(take);
    publishAudioTakes();
    if (notify)
        sendActionMessage(Action::AudioTakesUpdated);
    return true;
}

bool AudioTrack::insertAudioTakeUnpublished(AudioTake* take)
{
    if (take == nullptr || audioTakes.contains(take))
        return false;
    take->trackIndex = index;
    if (AudioTake* pending = pendingTake())
        audioTakes.insert(audioTakes.indexOf(pending), take);
    else
        audioTakes.add(take);
    return true;
}

AudioTake* AudioTrack::removeAudioTakeUnpublished(AudioTake const* take)
{
    int const position = audioTakes.indexOf(take);
    if (position < 0 || take == pendingTake())
        return nullptr;
    return audioTakes.removeAndReturn(position);
}

AudioTake* AudioTrack::removeAudioTakeAndReturn(AudioTake const* take, bool notify)
{
    int const position = audioTakes.indexOf(take);
    if (position < 0 || take == pendingTake())
        return nullptr;
    AudioTake* removed = audioTakes.removeAndReturn(position);
    publishAudioTakes();
    if (notify)
        sendActionMessage(Action::AudioTakesUpdated);
    return removed;
}

bool AudioTrack::deleteAudioTake(AudioTake const* take, bool deleteObject, bool notify)
{
    int const position = take != pendingTake() ? audioTakes.indexOf(take) : -1;
    if (position >= 0)
    {
        // Out of the list and of the audio thread's view first; the take's audio outlives the old
        // view through its shared reference.
        AudioTake* removed = audioTakes.removeAndReturn(position);
        publishAudioTakes();
        if (deleteObject)
            delete removed;
    }
    if (notify)
        sendActionMessage(Action::AudioTakesUpdated);
    return position >= 0;
}

bool AudioTrack::cutAudioTakeAtSampleIndex(int a)
{
    for (int i = audioTakes.size(); --i >= 0;)
    {
        AudioTake* source = audioTakes.getUnchecked(i);
        if (!source->isValid() || !(source->getVisibleStart() < a && a < source->getVisibleEnd()))
            continue;
        auto* upper = new AudioTake(*source); // shares the audio
        upper->startIndexOffset = a - source->startIndex;
        source->endIndexOffset = -std::abs(a - source->endIndex);
        audioTakes.insert(i + 1, upper);
        publishAudioTakes();
        sendActionMessage(Action::AudioTakesUpdated);
        return true;
    }
    return false;
}

AudioTake* AudioTrack::getAudioTakeAtPlayHeadIndex(int a, bool useFullExtent, bool inclusive) const
{
    for (int i = audioTakes.size(); --i >= 0;)
    {
        AudioTake* take = audioTakes.getUnchecked(i);
        if (!take->isValid())
            continue;
        std::int64_t const lo = useFullExtent ? take->startIndex : take->getVisibleStart();
        std::int64_t const hi = useFullExtent ? take->endIndex : take->getVisibleEnd();
        if (inclusive ? (lo <= a && a <= hi) : (lo < a && a < hi))
            return take;
    }
    return nullptr;
}
