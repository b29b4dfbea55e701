/*
 * Runs the looper's engine: while enabled, it mixes the input with the tracks, applies the master
 * level, adds the metronome and steps the play head through the loop. Setters hand plain values to
 * the audio thread through atomics. The track order and the metronome bar are published as
 * pointers, and the old object is freed only after a wait on the audio gate. Head and count-in
 * changes travel as one-shot requests that the next processed piece picks up. A sample rate change
 * converts the takes and rebuilds the clicks, and the metronome bar is rebuilt whenever rate,
 * tempo or signature change.
 */
#include "Source/integrations/kobal/core/KobalAudioProcessor.h"

#include "models/utilities/MetronomeAudioData.h"
#include "tavrel_dsp/resampling/R8BrainResampler.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>

juce::String const KobalAudioProcessor::Action::TempoChanged{"KobalAudioProcessor_TempoChanged"};
juce::String const KobalAudioProcessor::Action::ProjectLoadStarted{"KobalAudioProcessor_ProjectLoadStarted"};
juce::String const KobalAudioProcessor::Action::ProjectLoadEnded{"KobalAudioProcessor_ProjectLoadEnded"};
juce::String const KobalAudioProcessor::Action::ProjectSaveStarted{"KobalAudioProcessor_ProjectSaveStarted"};
juce::String const KobalAudioProcessor::Action::ProjectSaveEnded{"KobalAudioProcessor_ProjectSaveEnded"};
juce::String const KobalAudioProcessor::Action::ProjectRenderStarted{"KobalAudioProcessor_ProjectRenderStarted"};
juce::String const KobalAudioProcessor::Action::ProjectRenderEnded{"KobalAudioProcessor_ProjectRenderEnded"};

namespace
{

// Casting an out-of-range or NaN double to int is undefined, so NaN becomes 0 and anything beyond
// the int range sticks to its nearer end.
int clampToInt(double value) noexcept
{
    if (std::isnan(value))
        return 0;
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

/** Frames the work buffer holds before the first prepare; longer blocks run in pieces of its size. */
constexpr int defaultWorkFrames = 512;

} // namespace

// Keeps the recording tracks ahead of their chunks while the engine records.
class KobalAudioProcessor::RecordingTimer : public juce::Timer
{
public:
    explicit RecordingTimer(KobalAudioProcessor& p) : engine(p) {}
    // Juce timers fire on the message thread, the thread that has to add the recording chunks.
    void timerCallback() override { engine.serviceRecording(); }

private:
    KobalAudioProcessor& engine;
};

//==================================================================================================
float KobalAudioProcessor::GainFunction::getDbGain(float position)
{
    // Below 0 (and NaN) the law has no value: the fader's bottom, -90 dB.
    if (!(position >= 0.0f))
        position = 0.0f;
    if (position <= 0.75f)
    {
        // Lower part of the fader law: position 0 gives ratio 0 and so -90 dB, position 0.75 gives
        // ratio 1 and so 0 dB.
        double const ratio = static_cast<double>(position) / 0.75;
        return static_cast<float>((1.0 - std::pow(ratio, static_cast<double>(0.29048872f))) * -90.0);
    }
    // Upper part, joined to the lower one at 0.75: 0.75 to the power 0.29048872 is about 0.91983,
    // which gives 0 dB, and position 1 gives +12 dB. Positions above 1 are not clamped and go on
    // rising.
    return (std::pow(position, 0.29048872f) - 0.9198282f) / 0.08017182f * 12.0f;
}

float KobalAudioProcessor::GainFunction::getVoltageGain(float position)
{
    // Decibels to a linear factor: 0 dB gives 1, +12 dB about 3.98. The fader's bottom of -90 dB
    // gives about 0.00003, so it is very quiet but not exactly zero.
    return std::pow(10.0f, getDbGain(position) * 0.05f);
}

//==================================================================================================
KobalAudioProcessor::KobalAudioProcessor() : recordingTimer(std::make_unique<RecordingTimer>(*this))
{
    for (auto& silenced : soloSilenced)
        silenced.store(false);
    for (int i = 0; i < numTracks; ++i)
    {
        // The track's constructor already reads this engine's sampleRate and waits on its audio
        // block, so both have to be usable before this loop runs.
        auto* track = tracks.add(new AudioTrack(i, *this));
        track->addActionListener(this);
    }
    publishTrackOrder();
    masterMeterFilter.setReleaseTime(2000.0f);
    masterMeterFilter.prepare({static_cast<double>(sampleRate), 512u, 2u});
    // The capacity must never be 0: process advances by at most this many frames per piece and
    // would loop forever.
    workBuffer.setSize(2, defaultWorkFrames);
    resampleMetronomeSampleBuffers();
}

KobalAudioProcessor::~KobalAudioProcessor()
{
    // The jobs first: they may still be using everything below.
    stopping.store(true);
    {
        // Set under the lock, so that a job in callOnMessageThread cannot test the flag, miss the
        // change and then sleep through the notification.
        std::lock_guard<std::mutex> const hold(waits->lock);
        waits->stopping = true;
    }
    waits->changed.notify_all();
    std::vector<Job> running;
    {
        // The list is taken out under the lock but joined outside it: a job that is just calling
        // launchJob needs this lock to finish, and joining it while holding the lock would
        // deadlock.
        std::lock_guard<std::mutex> const hold(jobsLock);
        running.swap(jobs);
    }
    for (auto& job : running)
        if (job.thread.joinable())
            job.thread.join();

    // No timer callback may reach the tracks once their destruction begins.
    recordingTimer->stopTimer();
    for (auto* track : tracks)
        track->removeActionListener(this);
    audioTrackOrder.store(nullptr);
    audioBar.store(nullptr);
}

void KobalAudioProcessor::launchJob(std::function<void()> job)
{
    // The stopping flag is tested under the same lock the destructor takes after setting it. A new
    // job is therefore either in the list the destructor joins or refused here.
    std::lock_guard<std::mutex> const hold(jobsLock);
    if (stopping.load() || !job)
        return;
    // Jobs that have ended are joined here, so the list stays short.
    for (auto it = jobs.begin(); it != jobs.end();)
        if (it->finished->load())
        {
            // The finished flag is the last thing a job sets, so this join hardly waits. A job
            // that launches another one has not set its own flag yet and so never joins itself.
            it->thread.join();
            it = jobs.erase(it);
        }
        else
            ++it;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared between thread and list entry, because the entry may move inside the
    // vector while the thread still has to reach the flag.
    jobs.push_back({std::thread([finished, run = std::move(job)] {
                        run();
                        finished->store(true);
                    }),
                    finished});
}

// Runs fn on the message thread and waits for it. Returns true once fn has run to its end, false
// when the call could not be posted or the engine is shutting down before fn began.
bool KobalAudioProcessor::callOnMessageThread(std::function<void()> const& fn) const
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    // On the message thread itself fn runs directly: waiting there for a posted call would block
    // the very thread that has to run it.
    if (manager == nullptr || manager->isThisTheMessageThread())
    {
        fn();
        return true;
    }
    // Posted rather than juce's blocking call, so that the engine's destructor can end the wait:
    // the call, once it runs, checks under the lock that nobody has given up on it.
    struct Call
    {
        // Both flags are guarded by the lock in Waits. Once running is set the caller has to stay
        // until finished, since fn and whatever it refers to belong to the caller.
        bool running = false, finished = false;
    };
    auto call = std::make_shared<Call>();
    // The posted call may run after the engine is gone, so it holds this shared state and the call
    // record, and never touches the engine itself.
    std::shared_ptr<Waits> const shared = waits;
    {
        std::lock_guard<std::mutex> const hold(shared->lock);
        if (shared->stopping)
            return false;
    }
    // A bare pointer to the caller's function is enough: it is followed only after running was
    // set, and from then on the caller does not return before finished.
    std::function<void()> const* target = &fn;
    bool const posted = juce::MessageManager::callAsync([shared, call, target] {
        {
            std::lock_guard<std::mutex> const hold(shared->lock);
            if (shared->stopping)
                return;
            call->running = true;
        }
        (*target)();
        {
            std::lock_guard<std::mutex> const hold(shared->lock);
            call->finished = true;
        }
        shared->changed.notify_all();
    });
    if (!posted)
        return false;
    std::unique_lock<std::mutex> hold(shared->lock);
    // Shutdown ends the wait only for a call that has not begun. If the destructor sets stopping
    // while the call is still queued, this returns false, and the call later sees stopping and
    // leaves without touching fn.
    shared->changed.wait(hold, [&] { return call->finished || (shared->stopping && !call->running); });
    return call->finished;
}

void KobalAudioProcessor::publishTrackOrder()
{
    auto next = std::make_unique<TrackOrder>();
    for (int i = 0; i < numTracks && i < tracks.size(); ++i)
        next->tracks[static_cast<std::size_t>(i)] = tracks.getUnchecked(i);
    // The sequence matters: publish the new order, wait until no block can hold the old pointer,
    // and only then let the move free the old order.
    audioTrackOrder.store(next.get());
    audioGate.synchronize();
    trackOrder = std::move(next);
}

void KobalAudioProcessor::moveTrack(int from, int to)
{
    if (from < 0 || from >= tracks.size() || to < 0 || to >= tracks.size() || from == to)
        return;
    tracks.move(from, to);
    for (int i = 0; i < tracks.size(); ++i)
    {
        // Shifting one track renumbers its neighbours too: moving 0 to 2 turns 1 into 0 and 2 into
        // 1. The takes carry their track's index and have to follow.
        AudioTrack* track = tracks.getUnchecked(i);
        track->setIndex(i);
        for (auto* take : track->getAudioTakes())
            take->trackIndex = i;
    }
    publishTrackOrder();
    // The solo flags belong to positions rather than to tracks, so they are worked out again for
    // the new order.
    refreshSoloStates();
}

//==================================================================================================
void KobalAudioProcessor::process(float const* inL, float const* inR, float* outL, float* outR, int n) noexcept
{
    if (n <= 0)
        return;
    // Held for the whole call, so that the pointers loaded further down (track order, metronome
    // bar, playback views) stay valid until the last frame is done.
    AudioThreadGate::Block block(audioGate);
    if (processingMode.load(std::memory_order_relaxed) == ProcessingMode::bypassed)
    {
        processBypassed(inL, inR, outL, outR, n);
        return;
    }
    int const capacity = workBuffer.getNumSamples();
    for (int done = 0; done < n;)
    {
        // Blocks longer than the work buffer run in pieces instead of allocating: 1200 frames with
        // a capacity of 512 run as 512, 512 and 176. Each piece reads the transport anew and
        // continues from the head the previous one stored.
        int const part = std::min(n - done, capacity);
        processEnabled(inL + done, inR + done, outL + done, outR + done, part);
        done += part;
    }
}

void KobalAudioProcessor::processBypassed(float const* inL, float const* inR, float* outL, float* outR, int n) noexcept
{
    // A host that processes in place passes the same pointer twice, and then there is nothing to
    // copy.
    if (outL != inL)
        std::copy_n(inL, n, outL);
    if (outR != inR)
        std::copy_n(inR, n, outR);
}

int KobalAudioProcessor::nextIndex(int p) const noexcept
{
    int const start = loopStartIndex.load(std::memory_order_relaxed);
    int const end = loopEndIndex.load(std::memory_order_relaxed);
    // The head wraps only when it stands exactly on the loop end. With a loop from 100 to 199, 199
    // is followed by 100, while 200 goes on to 201. A loop whose start equals its end never wraps.
    if (loopArmed.load(std::memory_order_relaxed) && start != end && p == end && start <= p)
        return start;
    // At the largest int the head stands still, because adding 1 would overflow.
    return p < std::numeric_limits<int>::max() ? p + 1 : p;
}

void KobalAudioProcessor::processEnabled(float const* inL, float const* inR, float* outL, float* outR, int n) noexcept
{
    // Transport as of this block: requests from the message thread first.
    PlayingState::Value const state = playingState.load();
    // Taking the request by exchange uses it exactly once. Storing playHeadPosition alone would
    // not be enough, since a block in progress overwrites it at its end; the request survives
    // until the next piece.
    std::int64_t const placed = headRequest.exchange(noRequest);
    int const headAtStart = placed != noRequest ? static_cast<int>(placed) : playHeadPosition.load();
    std::int64_t const countIn = countInRequest.exchange(noRequest);
    // The request packs the frames left into the upper 32 bits and the position into the lower 32,
    // the reverse of requestCountIn.
    int left = countIn != noRequest ? static_cast<int>(countIn >> 32) : countInSamplesLeft.load();
    int position = countIn != noRequest ? static_cast<int>(countIn & 0xffffffff) : countInPosition.load();
    left = std::max(left, 0);
    // Frames of this piece that still belong to the count-in. With 300 left and n = 512, c is 300:
    // clicks sound on frames 0 to 299 and the tracks start at frame 300.
    int const c = std::min(left, n);

    float* work0 = workBuffer.getWritePointer(0);
    float* work1 = workBuffer.getWritePointer(1);
    // The mix is built in the work buffer because every track reads the input again, and the
    // output may be the same memory as the input.
    std::copy_n(inL, n, work0);
    std::copy_n(inR, n, work1);

    bool const running = state == PlayingState::playing || state == PlayingState::recording;
    if (running && left < n)
    {
        if (TrackOrder const* order = audioTrackOrder.load(std::memory_order_acquire))
        {
            for (std::size_t t = 0; t < order->tracks.size(); ++t)
            {
                AudioTrack* track = order->tracks[t];
                // A track silenced by another's solo is skipped whole, so processAudio neither
                // plays, records nor meters it.
                if (track == nullptr || soloSilenced[t].load(std::memory_order_relaxed))
                    continue;
                // Each track walks the same path from the same starting index, so all tracks wrap
                // on the same frame.
                int p = headAtStart;
                for (int j = c; j < n; ++j)
                {
                    // Channel 0 has to be called first: processAudio decides there, for both
                    // channels, whether the frame is recorded.
                    work0[j] += track->processAudio(inL[j], p, 0);
                    work1[j] += track->processAudio(inR[j], p, 1);
                    p = nextIndex(p);
                }
            }
        }
    }

    float const master = masterGain.load(std::memory_order_relaxed);
    juce::FloatVectorOperations::multiply(work0, master, n);
    juce::FloatVectorOperations::multiply(work1, master, n);
    std::copy_n(work0, n, outL);
    std::copy_n(work1, n, outR);

    float level0 = 0.0f, level1 = 0.0f;
    // Metering comes before the clicks are added, so the metronome affects neither the master
    // meter nor is it scaled by the master level.
    for (int j = 0; j < n; ++j)
    {
        level0 = masterMeterFilter.processSample(0, outL[j]);
        level1 = masterMeterFilter.processSample(1, outR[j]);
    }
    masterMeterLevels[0].store(level0, std::memory_order_relaxed);
    masterMeterLevels[1].store(level1, std::memory_order_relaxed);

    // When stopped, only values that came by request are written back. Storing them each time
    // could undo a position the message thread has set in the meantime.
    if (!running)
    {
        if (placed != noRequest)
            playHeadPosition.store(headAtStart);
        if (countIn != noRequest)
        {
            countInSamplesLeft.store(left);
            countInPosition.store(position);
        }
        return;
    }

    juce::AudioBuffer<float> const* bar = audioBar.load(std::memory_order_acquire);
    int const barLength = bar != nullptr ? bar->getNumSamples() : 0;
    float const* clicks = barLength > 0 ? bar->getReadPointer(0) : nullptr;
    float const click = metronomeGain.load(std::memory_order_relaxed);
    // The double modulo keeps the index inside the bar for negative positions as well: with a bar
    // of 100 frames, -1 gives 99. It may only be called while clicks is set, since barLength is
    // otherwise 0.
    auto barSample = [&](std::int64_t i) {
        return clicks[static_cast<int>(((i % barLength) + barLength) % barLength)];
    };

    // Count-in clicks sound whether or not the metronome is switched on.
    if (clicks != nullptr)
        for (int i = 0; i < c; ++i)
        {
            float const s = barSample(std::int64_t(position) + i) * click;
            outL[i] += s;
            outR[i] += s;
        }
    left -= c;
    position = static_cast<int>(std::min<std::int64_t>(std::int64_t(position) + c, std::numeric_limits<int>::max()));

    bool const clicking = clicks != nullptr && metronomeEnabled.load(std::memory_order_relaxed);
    // The head is stepped again even without clicks, because the p this loop ends on is stored as
    // the new head. Clicks follow the timeline index, so they jump with the head when the loop
    // wraps.
    int p = headAtStart;
    for (int k = c; k < n; ++k)
    {
        if (clicking)
        {
            float const s = barSample(p) * click;
            outL[k] += s;
            outR[k] += s;
        }
        p = nextIndex(p);
    }

    previousPlayHeadPosition.store(headAtStart);
    playHeadPosition.store(p);
    countInSamplesLeft.store(left);
    countInPosition.store(position);
}

//==================================================================================================
void KobalAudioProcessor::setProcessingMode(ProcessingMode::Value mode)
{
    if (mode == processingMode.load())
        return;
    if (mode == ProcessingMode::enabled || mode == ProcessingMode::bypassed)
        processingMode.store(mode);
}

void KobalAudioProcessor::setSampleRate(float rate)
{
    if (!std::isfinite(rate) || rate <= 0.0f)
        return;
    float const old = sampleRate;
    sampleRate = rate;
    if (rate != old)
    {
        // Takes that cannot be converted are collected for a single message. They get a non-zero
        // audioRate, which isPlayable rejects, so they fall silent instead of playing at the wrong
        // speed.
        juce::StringArray refused;
        for (int t = 0; t < tracks.size(); ++t)
        {
            auto& takes = tracks.getUnchecked(t)->getAudioTakes();
            // The pending take is left out, since it has no audio of its own until it is
            // consolidated.
            for (int k = 0; k < takes.size(); ++k)
                if (takes.getUnchecked(k)->consolidated && !convertTakeToEngineRate(*takes.getUnchecked(k), old, rate))
                    refused.add("Track " + juce::String(t + 1) + ", take " + juce::String(k + 1));
            // Conversion gives a take a new buffer. Blocks keep reading the old view, which holds
            // its own references to the old audio, until this publishes the new one.
            tracks.getUnchecked(t)->publishAudioTakes();
        }
        if (!refused.isEmpty())
            postMessage("Warning",
                        "Some takes couldn't be converted to " + juce::String(rate)
                            + " Hz. They keep their audio "
                              "as recorded and stay silent until the looper runs at a rate they can be converted to; "
                              "saving keeps them at their own rate:\n\n"
                            + refused.joinIntoString("\n"));
    }
    for (auto* track : tracks)
        track->setSampleRate(rate);
    masterMeterFilter.prepare({static_cast<double>(rate), 512u, 2u});
    // The clicks are decoded from their embedded data again rather than converted from the
    // previous rate, so repeated changes add no loss.
    resampleMetronomeSampleBuffers();
}

void KobalAudioProcessor::setBlockSize(int n)
{
    blockSize = n;
    // The buffer only grows. Resizing may replace the memory processEnabled writes into, so no
    // block may run during this call.
    if (n > workBuffer.getNumSamples())
        workBuffer.setSize(2, n, false, false, true);
}

void KobalAudioProcessor::setBpm(float newBpm)
{
    if (!std::isfinite(newBpm) || newBpm <= 0.0f)
        return;
    newBpm = std::min(maximumBpm, std::max(minimumBpm, newBpm));
    if (newBpm == bpm)
        return;
    bpm = newBpm;
    refreshMetronomeBuffer();
    sendActionMessage(Action::TempoChanged);
}

void KobalAudioProcessor::setTimeSignature(int numerator, int denominator)
{
    if (numerator < minimumBeatsPerBar || numerator > maximumBeatsPerBar || denominator < minimumBeatsPerBar
        || denominator > maximumBeatsPerBar)
        return;
    if (numerator == timeSignatureNumerator && denominator == timeSignatureDenominator)
        return;
    timeSignatureNumerator = numerator;
    timeSignatureDenominator = denominator;
    refreshMetronomeBuffer();
    sendActionMessage(Action::TempoChanged);
}

void KobalAudioProcessor::refreshMetronomeBuffer()
{
    float const units = static_cast<float>(timeSignatureDenominator) * bpm;
    // Frames per beat of the signature's denominator. At 48000 Hz and 120 bpm a denominator of 4
    // gives 0.5 s or 24000 frames, and a denominator of 8 gives 12000.
    double const beat = static_cast<double>(sampleRate) * (60.0 / (static_cast<double>(units) * 0.25));
    int const barLength = std::min(maximumBarFrames, std::max(0, clampToInt(timeSignatureNumerator * beat)));
    int const m = std::max(0, clampToInt(beat));

    auto bar = std::make_unique<juce::AudioBuffer<float>>(1, barLength);
    bar->clear();
    auto place = [&](juce::AudioBuffer<float> const& clickSound, int at) {
        // A click is cut at one beat, at its own end or at the end of the bar, whichever comes
        // first. A start beyond a capped bar gives a negative count and places nothing.
        int const n = std::min({m, clickSound.getNumSamples(), barLength - at});
        if (n > 0 && at >= 0)
            bar->copyFrom(0, at, clickSound, 0, 0, n);
    };
    place(primaryClickBuffer, 0);
    // Each position is computed from the bar's start, so the fractions do not add up: at 44100 Hz
    // and 130 bpm the fourth click falls on 61061, whereas adding truncated beats would give
    // 61059.
    for (int i = 1; i < timeSignatureNumerator; ++i)
        place(secondaryClickBuffer, clampToInt(i * beat));

    audioBar.store(bar.get());
    audioGate.synchronize();
    metronomeBarBuffer = std::move(bar);
}

void KobalAudioProcessor::resampleMetronomeSampleBuffers()
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto open = [&](unsigned char const* data) {
        return std::unique_ptr<juce::AudioFormatReader>(formats.createReaderFor(
            std::make_unique<juce::MemoryInputStream>(data, Tavrel::MetronomeAudioData::wavSize, false)));
    };
    auto accent = open(Tavrel::MetronomeAudioData::metronomeprimary_wav);
    auto beat = open(Tavrel::MetronomeAudioData::metronomesecondary_wav);
    // The accent's length sizes both buffers; the other click is cut or padded with silence to
    // match.
    int const frames = accent != nullptr ? static_cast<int>(accent->lengthInSamples) : 0;
    auto load = [frames, this](juce::AudioFormatReader* reader, juce::AudioBuffer<float>& buffer) {
        buffer.setSize(2, frames);
        buffer.clear();
        if (reader == nullptr)
            return;
        reader->read(&buffer, 0, std::min(frames, static_cast<int>(reader->lengthInSamples)), 0, true, true);
        if (reader->numChannels == 1)
            buffer.copyFrom(1, 0, buffer, 0, 0, frames);
        resample(buffer, reader->sampleRate, sampleRate);
    };
    load(accent.get(), primaryClickBuffer);
    load(beat.get(), secondaryClickBuffer);
    refreshMetronomeBuffer();
}

//==================================================================================================
int KobalAudioProcessor::countInLength() const noexcept
{
    if (!countInArmed)
        return 0;
    double const beat = static_cast<double>(sampleRate) * (60.0 / static_cast<double>(bpm));
    // Four beats at 120 bpm and 48000 Hz with one bar of count-in give 4 * 24000 = 96000 frames.
    return std::max(0, clampToInt(static_cast<double>(timeSignatureNumerator) * beat * countInBars));
}

void KobalAudioProcessor::requestCountIn(int left, int position)
{
    countInSamplesLeft.store(left);
    countInPosition.store(position);
    // Both halves go into one atomic, so the audio thread never pairs a new length with an old
    // position. The unsigned cast keeps a negative position from spilling its sign into the upper
    // half.
    countInRequest.store((std::int64_t(left) << 32) | std::int64_t(static_cast<std::uint32_t>(position)));
}

void KobalAudioProcessor::setPlayingState(PlayingState::Value state)
{
    if (state == playingState.load())
        return;
    // Stopping prepares the count-in for the next start.
    if (state == PlayingState::stopped)
        requestCountIn(countInLength(), 0);
    // Before the state changes, so that each track's recording buffer is already published when
    // the first block sees the recording state.
    for (auto* track : tracks)
        track->playingStateIsAboutToChange(state);
    PlayingState::Value const old = playingState.exchange(state);
    // After the change: consolidateLastTake hands an empty recording back to the audio thread if
    // the engine still appears to be recording.
    for (auto* track : tracks)
        track->playingStateChanged(state, old);
    if (state == PlayingState::recording)
        recordingTimer->startTimer(100);
    else
        recordingTimer->stopTimer();
}

void KobalAudioProcessor::serviceRecording()
{
    // Tracks without a recording in progress return at once.
    for (auto* track : tracks)
        track->provideRecordingSpace();
}

void KobalAudioProcessor::refreshCountIn(bool rewind)
{
    requestCountIn(countInLength(), rewind ? 0 : countInPosition.load());
}

void KobalAudioProcessor::placePlayHead(int index)
{
    index = std::max(index, 0);
    // Stored twice: here for readers on other threads right away, and as a request so that a block
    // in progress cannot overwrite it for good.
    playHeadPosition.store(index);
    headRequest.store(index);
}

void KobalAudioProcessor::resetPlayHeadPosition()
{
    placePlayHead(0);
}

void KobalAudioProcessor::resetPlayHeadPositionToLoopStartIndex()
{
    if (isLoopSizeValid())
        placePlayHead(loopStartIndex.load());
}

int KobalAudioProcessor::toIndex(float seconds) const noexcept
{
    return clampToInt(std::trunc(seconds * sampleRate));
}

int KobalAudioProcessor::snap(int index) const
{
    if (!snapEnabled)
        return index;
    float const beat = static_cast<float>(static_cast<double>(sampleRate) * (60.0 / static_cast<double>(bpm)));
    float const q = static_cast<float>(index) / beat;
    float const whole = std::trunc(q);
    // Rounds to the nearest beat, halves upwards. With 24000 frames per beat, 35000 (1.458 beats)
    // goes to 24000 and 36000 (1.5 beats) to 48000.
    double const n = static_cast<double>(whole) + (q - whole >= 0.5f ? 1.0 : 0.0);
    return clampToInt(std::trunc(static_cast<float>(n) * beat));
}

void KobalAudioProcessor::setPlayHeadPositionSeconds(float seconds)
{
    previousPlayHeadPosition.store(playHeadPosition.load());
    int i = toIndex(seconds);
    if (snapEnabled)
        i = snap(i);
    // A head placed exactly on the loop end would jump back to the start after one frame. One
    // frame further it lies outside the loop and plays on.
    if (isLoopEnabled() && i == loopEndIndex.load() && i < std::numeric_limits<int>::max())
        ++i;
    placePlayHead(i);
}

void KobalAudioProcessor::setLoopRegionSeconds(float a, float b, bool keepLength)
{
    int const i = toIndex(a), j = toIndex(b);
    // The two ends may come in either order, as when a region is dragged backwards.
    int const lo = std::min(i, j), hi = std::max(i, j);
    if (!snapEnabled)
    {
        loopStartIndex.store(std::max(lo, 0));
        loopEndIndex.store(hi);
        return;
    }
    int const start = std::max(snap(lo), 0);
    // With 24000 frames per beat, a region from 30000 to 60000 starts at 24000. Keeping its length
    // ends it at 54000; snapping the end as well puts it at 72000. The sum is done in double so
    // that it cannot overflow an int.
    int const end = keepLength ? clampToInt(double(hi) - lo + start) : snap(hi);
    loopStartIndex.store(start);
    loopEndIndex.store(end);
}

void KobalAudioProcessor::setLoopStartPositionSeconds(float seconds)
{
    int i = toIndex(seconds);
    if (i > loopEndIndex.load())
        return;
    if (snapEnabled)
        i = snap(i);
    loopStartIndex.store(std::max(i, 0));
}

void KobalAudioProcessor::setLoopEndPositionSeconds(float seconds)
{
    int i = toIndex(seconds);
    if (i < loopStartIndex.load())
        return;
    if (snapEnabled)
        i = snap(i);
    loopEndIndex.store(i);
}

void KobalAudioProcessor::setLoopStrictMode(bool on)
{
    loopStrictMode = on;
    // Only switching the mode on while the loop is enabled moves the head.
    if (!on || !isLoopEnabled())
        return;
    previousPlayHeadPosition.store(playHeadPosition.load());
    int s = loopStartIndex.load();
    if (snapEnabled)
        s = snap(s);
    placePlayHead(s == loopEndIndex.load() ? s + 1 : s);
}

int KobalAudioProcessor::getLoopSize() const noexcept
{
    // Both ends belong to the loop, so 100 to 199 is 100 frames. Double arithmetic avoids int
    // overflow before the clamp.
    return clampToInt(double(loopEndIndex.load()) - loopStartIndex.load() + 1.0);
}

float KobalAudioProcessor::getLoopSizeSeconds() const noexcept
{
    return static_cast<float>(double(loopEndIndex.load()) - loopStartIndex.load() + 1.0) / sampleRate;
}

void KobalAudioProcessor::setMasterLevelNormalized(float position)
{
    masterLevelNormalized = position;
    masterGain.store(GainFunction::getVoltageGain(position));
}

void KobalAudioProcessor::setMetronomeLevelNormalized(float position)
{
    metronomeLevelNormalized = position;
    metronomeGain.store(GainFunction::getVoltageGain(position));
}

void KobalAudioProcessor::refreshSoloStates()
{
    bool any = false;
    for (auto* track : tracks)
        any = any || track->isSoloed();
    // A position is silenced when some track is soloed and its own is not. Without any solo all
    // flags are cleared.
    for (int i = 0; i < numTracks; ++i)
        soloSilenced[static_cast<std::size_t>(i)].store(i < tracks.size() && any
                                                        && !tracks.getUnchecked(i)->isSoloed());
}

void KobalAudioProcessor::actionListenerCallback(juce::String const& message)
{
    // Action messages arrive later on the message thread, so the flags follow shortly after
    // setSoloState returns. AudioTrack::setStatesFromProject sends none, so refreshSoloStates has
    // to be called after it.
    if (message == AudioTrack::Action::SoloStateChanged)
        refreshSoloStates();
}

//==================================================================================================
std::int64_t KobalAudioProcessor::resampledLength64(std::int64_t length, double from, double to) noexcept
{
    double const product = double(length) * to / from;
    if (!std::isfinite(product) || product <= 0.0 || product >= 9.0e18)
        return 0;
    // Rounded up so that the tail is not cut: 1000 frames from 44100 to 48000 Hz are 1088.4 and
    // become 1089. A result of 0 stands for empty input or a length that cannot be represented.
    return static_cast<std::int64_t>(std::ceil(product));
}

int KobalAudioProcessor::resampledLength(int length, double from, double to) noexcept
{
    std::int64_t const n = resampledLength64(length, from, to);
    // A take that would be too long also reports 0, which the take conversion treats as a refusal.
    return n > maximumTakeFrames ? 0 : static_cast<int>(n);
}

std::int64_t KobalAudioProcessor::scaleIndex(std::int64_t index, double from, double to, bool roundUp) noexcept
{
    // The product is exact for whole rates (index and rate far below 2^53 together), so only the
    // one division rounds, and a whole quotient stays whole.
    double const product = double(index) * to / from;
    if (!std::isfinite(product))
        return 0;
    // The limit keeps the cast defined and leaves room for adding a take's length afterwards
    // without overflowing 64 bits.
    double const rounded = std::min(4.0e18, std::max(-4.0e18, roundUp ? std::ceil(product) : std::floor(product)));
    return static_cast<std::int64_t>(rounded);
}

template <>
bool KobalAudioProcessor::resample<float, float>(float const* source, int sourceLength, float* destination,
                                                 int destinationLength, float from, float to)
{
    return Tavrel::R8BrainResampler::resample<float, float>(source, sourceLength, destination, destinationLength, from,
                                                            to);
}

namespace
{

/** The channels of source converted into a new buffer of length frames, in pieces; null when refused. */
std::shared_ptr<juce::AudioBuffer<float>> convertAudio(juce::AudioBuffer<float> const& source, int length, double from,
                                                       double to)
{
    int const channels = source.getNumChannels();
    if (channels < 1 || channels > Tavrel::R8BrainResampler::maxChannels || length < 0)
        return nullptr;
    std::shared_ptr<juce::AudioBuffer<float>> converted;
    try
    {
        // A long take may not fit into memory; the failure is turned into a refusal, and the
        // caller keeps its original audio.
        converted = std::make_shared<juce::AudioBuffer<float>>(channels, length);
    }
    catch (std::bad_alloc const&)
    {
        return nullptr;
    }
    bool const ok = Tavrel::R8BrainResampler::resampleInPieces(
        channels, source.getNumSamples(), length, from, to,
        [&](float* const* into, int n, std::int64_t at) {
            for (int c = 0; c < channels; ++c)
                std::copy_n(source.getReadPointer(c) + at, n, into[c]);
            return true;
        },
        [&](float const* const* from_, int n, std::int64_t at) {
            for (int c = 0; c < channels; ++c)
                std::copy_n(from_[c], n, converted->getWritePointer(c) + at);
            return true;
        });
    return ok ? converted : nullptr;
}

} // namespace

bool KobalAudioProcessor::resample(juce::AudioBuffer<float>& buffer, double from, double to)
{
    if (from == to)
        return true;
    std::int64_t const length = resampledLength64(buffer.getNumSamples(), from, to);
    // An empty buffer may convert to length 0; for any other buffer 0 means the length could not
    // be worked out.
    if (length > maximumTakeFrames || (buffer.getNumSamples() > 0 && length <= 0))
        return false;
    auto converted = convertAudio(buffer, static_cast<int>(length), from, to);
    if (converted == nullptr)
        return false;
    buffer = std::move(*converted);
    return true;
}

bool KobalAudioProcessor::resample(AudioTake* take, double from, double to, bool rescale)
{
    if (from == to)
        return true;
    if (take == nullptr || take->buffer == nullptr || take->buffer->getNumChannels() < 2)
        return false;
    int const length = resampledLength(take->getNumFrames(), from, to);
    // With rescale the take keeps its place in time, so its index moves with the rate: 44100
    // becomes 48000 going from 44100 to 48000 Hz. Without it only the audio changes and the start
    // index stays.
    std::int64_t const start = rescale ? scaleIndex(take->startIndex, from, to, false) : take->startIndex;
    // Refused when the converted take would not fit the timeline.
    if (length <= 0 || start < std::numeric_limits<int>::min() || start + length - 1 > maximumTakeFrames)
        return false;
    auto converted = convertAudio(*take->buffer, length, from, to);
    if (converted == nullptr)
        return false;
    // A new buffer replaces the old one instead of being written over it, because a cut take or
    // the published view may share the old audio.
    take->buffer = std::move(converted);
    take->startIndex = static_cast<int>(start);
    take->endIndex = static_cast<int>(start + length - 1);
    if (rescale)
    {
        // The front trim rounds down and the end trim, being negative, rounds up towards 0, so
        // rounding never trims more than before. A scaled trim is taken only if the visible start
        // stays below the visible end.
        int const front = clampToInt(double(scaleIndex(take->startIndexOffset, from, to, false)));
        if (double(take->startIndex) + front < double(take->endIndex) + take->endIndexOffset)
            take->startIndexOffset = front;
        int const back = -std::abs(clampToInt(double(scaleIndex(take->endIndexOffset, from, to, true))));
        if (double(take->endIndex) + back > double(take->startIndex) + take->startIndexOffset)
            take->endIndexOffset = back;
    }
    return true;
}

bool KobalAudioProcessor::convertTakeToEngineRate(AudioTake& take, double from, double to)
{
    // A take left at its own rate by an earlier change starts from there.
    double const rate = take.audioRate > 0.0 ? take.audioRate : from;
    // Work happens on a copy, so a refusal leaves the take's audio and indices as they were.
    AudioTake converted(take);
    converted.audioRate = 0.0;
    if (resample(&converted, rate, to, true))
    {
        // A file that held the audio still does, at its own rate: saving names it again rather
        // than the converted copy, so the recording keeps its quality.
        if (take.buffer != nullptr && take.stored.audio.lock() == take.buffer)
            converted.stored.audio = converted.buffer;
        take = converted;
        return true;
    }
    // Remembers the rate the audio is really at. If a take at 48000 Hz is refused at one rate and
    // the engine later moves to 44100, it is converted straight from 48000.
    take.audioRate = rate;
    return false;
}
