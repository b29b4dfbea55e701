#pragma once

#include "Source/integrations/kobal/core/AudioThreadGate.h"
#include "Source/integrations/kobal/core/AudioTrack.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/** The looper engine: eight tracks of takes on a sample timeline, a transport (play, record, stop,
    loop region, count-in, snap to beats), its own metronome click, master level and meter. The
    application feeds it once per block (process) on the audio thread; everything else runs on the
    message thread.

    Threads. The audio thread reads the transport through atomics, reads the tracks through an
    immutable track order and each track through its published take view, and reads the click bar
    through an atomically swapped pointer. Placing the play head or re-arming the count-in from the
    message thread is a request that the next block takes over, so the audio thread's own updates
    never overwrite it. Objects the audio thread may still be reading are freed only after it has
    left its current block (AudioThreadGate). While recording, a timer on the message thread keeps
    the recording tracks ahead of their pre-allocated chunks (serviceRecording). */
class KobalAudioProcessor : public juce::ActionListener, public juce::ActionBroadcaster
{
public:
    static constexpr int numTracks = 8;

    struct PlayingState
    {
        enum Value : int
        {
            playing = 0,
            recording = 1,
            stopped = 2
        };
    };

    struct ProcessingMode
    {
        enum Value : int
        {
            enabled = 0,
            bypassed = 1
        };
    };

    /** The fader law of every level control of the looper. */
    struct GainFunction
    {
        /** -90 dB at 0, 0 dB at 0.75, +12 dB at 1; positions outside 0 … 1 are not clamped. */
        static float getDbGain(float position);
        static float getVoltageGain(float position);
    };

    struct Action
    {
        static juce::String const TempoChanged;
        static juce::String const ProjectLoadStarted;
        static juce::String const ProjectLoadEnded;
        static juce::String const ProjectSaveStarted;
        static juce::String const ProjectSaveEnded;
        static juce::String const ProjectRenderStarted;
        static juce::String const ProjectRenderEnded;
    };

    /** Accepted time signatures (the metronome's limits) and tempi. */
    static constexpr int minimumBeatsPerBar = 1;
    static constexpr int maximumBeatsPerBar = 64;
    static constexpr float minimumBpm = 1.0f;
    static constexpr float maximumBpm = 1000.0f;
    /** Longest click bar: longer bars (very slow tempi with long signatures) are silent past it. */
    static constexpr int maximumBarFrames = 1 << 24;

    KobalAudioProcessor();
    ~KobalAudioProcessor() override;

    // Hosting.
    /** Audio thread: one block of n samples; blocks longer than the prepared size run in pieces. */
    void process(float const* inL, float const* inR, float* outL, float* outR, int n) noexcept;
    void setProcessingMode(ProcessingMode::Value mode);
    ProcessingMode::Value getProcessingMode() const noexcept { return processingMode.load(); }
    void setSampleRate(float rate);
    void setBlockSize(int n);
    void resetMemory() {}
    /** Tempo from the host or tap tempo. Not finite or not above 0: refused; else clamped to
        minimumBpm … maximumBpm. */
    void setBpm(float newBpm);
    /** Numerator and denominator outside 1 … 64 are refused. */
    void setTimeSignature(int numerator, int denominator);

    // Transport and loop.
    void setPlayingState(PlayingState::Value state);
    PlayingState::Value getPlayingState() const noexcept { return playingState.load(); }
    void refreshCountIn(bool rewind);
    void resetPlayHeadPosition();
    void resetPlayHeadPositionToLoopStartIndex();
    void setPlayHeadPositionSeconds(float seconds);
    void setLoopRegionSeconds(float a, float b, bool keepLength);
    void setLoopStartPositionSeconds(float seconds);
    void setLoopEndPositionSeconds(float seconds);
    void setLoopStrictMode(bool on);
    int snap(int index) const;

    bool isLoopArmed() const noexcept { return loopArmed.load(); }
    bool isLoopStrictMode() const noexcept { return loopStrictMode; }
    bool isMetronomeEnabled() const noexcept { return metronomeEnabled.load(); }
    bool isCountInArmed() const noexcept { return countInArmed; }
    bool isLoopSizeValid() const noexcept { return loopStartIndex.load() != loopEndIndex.load(); }
    bool isLoopEnabled() const noexcept { return loopArmed.load() && isLoopSizeValid(); }
    bool isSampleIndexInsideLoop(int i) const noexcept
    {
        return loopStartIndex.load() <= i && i <= loopEndIndex.load();
    }
    bool isPlayHeadInsideLoop() const noexcept { return isSampleIndexInsideLoop(playHeadPosition.load()); }
    int getLoopSize() const noexcept;
    float getLoopSizeSeconds() const noexcept;
    /** The index after p: the loop start at the end of an enabled loop, else p + 1. */
    int nextIndex(int p) const noexcept;

    void setMasterLevelNormalized(float position);
    void setMetronomeLevelNormalized(float position);

    /** Moves a track to another position and renumbers every track and its takes to its position
        (message thread). */
    void moveTrack(int from, int to);
    /** How many times a track's takes were replaced as a whole (a project loaded): views holding
        pointers to takes forget them when it changes (message thread). */
    std::uint64_t getTakesReplacedCount() const noexcept { return takesReplaced; }
    void noteTakesReplaced() noexcept { ++takesReplaced; }
    /** Message thread: adds recording space ahead of every recording track (the timer calls it). */
    void serviceRecording();
    /** Returns once the audio thread has left the block it may be running. */
    void waitForAudioBlock() const noexcept { audioGate.synchronize(); }

    // Resampling, off the audio thread, in pieces (no length limit). Lengths: ceiling(length × to /
    // from) and indices floor or ceiling(index × to / from), in double precision: exact for whole
    // rates up to 1 MHz and every index a project holds.
    /** 0 when the length is not above 0 or beyond what a take can hold (maximumTakeFrames). */
    static int resampledLength(int length, double from, double to) noexcept;
    /** 0 when the result is not above 0 or not finite. */
    static std::int64_t resampledLength64(std::int64_t length, double from, double to) noexcept;
    static std::int64_t scaleIndex(std::int64_t index, double from, double to, bool roundUp) noexcept;
    /** Longest take and longest timeline: indices are ints. */
    static constexpr std::int64_t maximumTakeFrames = 0x7fffffff;
    template <typename In, typename Out>
    static bool resample(In const* source, int sourceLength, Out* destination, int destinationLength, float from,
                         float to);
    /** Converts every channel in place; false (buffer untouched) when the conversion is refused. */
    static bool resample(juce::AudioBuffer<float>& buffer, double from, double to);
    /** Converts a take's audio into a new buffer (copies sharing the old one keep it) and, with
        rescale, moves its indices to the destination rate. False, take untouched, when refused. */
    static bool resample(AudioTake* take, double from, double to, bool rescale);

    // Workers. Saving, loading and rendering may run as jobs the engine owns: its destructor asks
    // them to stop (a wait for the message thread gives up, long reads and writes stop at their
    // next piece) and joins them before anything of the engine goes.
    /** Runs job on a new worker thread owned by the engine. */
    void launchJob(std::function<void()> job);
    /** Whether the engine is being destroyed: running jobs finish early. */
    bool isStopping() const noexcept { return stopping.load(); }
    /** Runs fn on the message thread and waits for it (at once when called there, or when no
        message manager exists). False when it did not run: the engine is being destroyed or the
        message thread cannot take the call. */
    bool callOnMessageThread(std::function<void()> const& fn) const;

    // Projects and renders. Saving, loading and rendering run on worker threads (one per
    // operation) or on the message thread. A worker never reads or changes the tracks itself: it
    // asks the message thread for an immutable copy of what it needs (the project text and the
    // takes' shared audio, or the tracks' playable takes and mixing fields) and works on that;
    // loading reads and converts the audio off the message thread and hands the finished takes
    // to the message thread, which swaps them in through the tracks' published views. Waiting on
    // the message thread needs its dispatch loop running.
    /** Messages shown to the user: title, text (button "Close"). Called on the message thread; by
        default an asynchronous warning box. */
    std::function<void(juce::String const& title, juce::String const& text)> showMessage;

    /** The folder beside a project file that holds its takes: its name without extension + "_files". */
    juce::File getProjectAudioDataFolder(juce::File const& projectFile) const;
    /** Message thread. The project as a JSON object for the given project file; valid takes that
        are not imported, or whose source file is gone, get their data-folder file. */
    juce::var generateProjectJsonObject(juce::File const& file) const;
    /** Writes the data folder and the project file. A take's WAV is written (checked, then moved
        into place) under a name the previous project file does not use, unless its file already
        holds its audio; the new project file then replaces the old one in one rename, and only then
        go the take files that neither project names. A save interrupted at any point leaves the
        previous project and its takes loadable; a failed one leaves them as they were. Files in the
        data folder that are not take files are kept. On success the file becomes projectFile. */
    juce::Result saveProject(juce::File const& file);
    /** Where a save may be interrupted without loss: fault-injection tests stop the process here. */
    enum class SavePoint
    {
        takeWritten,    // after each WAV moved into place
        projectWritten, // the new project file complete beside the old one
        committed       // the new project file in place, old take files not yet removed
    };
    std::function<void(SavePoint)> savePointHook;
    /** Replaces the takes and transport settings from a project file. A project with a value out of
        range is refused as a whole, leaving the engine unchanged. Take audio is read for the take's
        span only and converted to the engine rate in pieces; a take that cannot be loaded stays in
        the project as unloaded (AudioTrack::UnloadedTake, its file untouched) and is reported. Take
        and loop indices move to the engine rate. */
    juce::Result loadProject(juce::File const& file);
    /** Message thread: whether the project differs from its file (or, without one, holds any take). */
    bool hasProjectBeenEdited();
    /** Mixes the timeline start … end (inclusive; end < 1: up to the last take's end) into a stereo
        24-bit WAV at the given rate, in pieces straight into a file beside the target that is renamed
        over it when complete. */
    juce::Result render(juce::File const& file, int start, int end, float rate);

    /** Name of the data-folder WAV of take position k of track position t. */
    static juce::String takeFileName(int track, int take);
    /** Whether a data-folder entry is a take file a project writes (audio_take_<t>_<k>.wav, or
        audio_take_<t>_<k>_<n>.wav when the first name still holds the previous project's audio). */
    static bool isTakeFileName(juce::String const& name);

    void actionListenerCallback(juce::String const& message) override;

    // Fields. Those the audio thread touches are atomic; the others belong to the message thread.
    float sampleRate = 44100.0f;
    int blockSize = -1;
    std::atomic<float> masterGain{1.0f};
    float masterLevelNormalized = 0.75f;
    std::atomic<float> metronomeGain{1.0f};
    float metronomeLevelNormalized = 0.75f;
    std::atomic<PlayingState::Value> playingState{PlayingState::stopped};
    std::atomic<int> playHeadPosition{0};
    std::atomic<int> previousPlayHeadPosition{0};
    std::atomic<int> countInSamplesLeft{0};
    std::atomic<int> countInPosition{0};
    std::atomic<bool> loopArmed{false};
    bool loopStrictMode = false;
    std::atomic<int> loopStartIndex{0};
    std::atomic<int> loopEndIndex{0};
    bool countInArmed = false;
    std::atomic<bool> metronomeEnabled{false};
    int countInBars = 2;
    bool snapEnabled = true;
    float bpm = 120.0f;
    int timeSignatureNumerator = 4;
    int timeSignatureDenominator = 4;
    juce::OwnedArray<AudioTrack> tracks;
    /** One channel, one bar of clicks; replaced (never changed) on a tempo, signature or rate change. */
    std::unique_ptr<juce::AudioBuffer<float> const> metronomeBarBuffer;
    juce::AudioBuffer<float> primaryClickBuffer;
    juce::AudioBuffer<float> secondaryClickBuffer;
    juce::AudioBuffer<float> workBuffer;
    std::array<std::atomic<bool>, numTracks> soloSilenced{};
    float waveformViewSizeSeconds = 20.0f;
    float waveformViewOffsetSeconds = 0.0f;
    juce::String projectName{"New Project"};
    juce::File projectFile;
    juce::dsp::BallisticsFilter<float> masterMeterFilter;
    std::atomic<float> masterMeterLevels[2] = {{0.0f}, {0.0f}};

private:
    struct TrackOrder
    {
        std::array<AudioTrack*, numTracks> tracks{};
    };
    class RecordingTimer;
    static constexpr std::int64_t noRequest = -1;

    void processEnabled(float const* inL, float const* inR, float* outL, float* outR, int n) noexcept;
    void processBypassed(float const* inL, float const* inR, float* outL, float* outR, int n) noexcept;
    void refreshMetronomeBuffer();
    void resampleMetronomeSampleBuffers();
    void refreshSoloStates();
    void publishTrackOrder();
    void placePlayHead(int index);
    int countInLength() const noexcept;
    void requestCountIn(int left, int position);
    int toIndex(float seconds) const noexcept;
    struct ProjectData;
    struct SaveSnapshot;
    struct RenderSnapshot;
    juce::var generateProjectJson(juce::File const& file, SaveSnapshot* snapshot) const;
    void applyProject(ProjectData& project, juce::File const& file, float rateUsed);
    RenderSnapshot takeRenderSnapshot() const;
    void reportMessage(juce::String const& title, juce::String const& text);
    /** Shows a message without waiting: on the message thread at once, else posted to it. */
    void postMessage(juce::String const& title, juce::String const& text);
    /** Converts a take's audio and indices from the engine rate from to to; a take whose audio
        cannot be converted keeps it at its rate (audioRate) and does not play. */
    static bool convertTakeToEngineRate(AudioTake& take, double from, double to);

    struct Waits
    {
        std::mutex lock;
        std::condition_variable changed;
        bool stopping = false;
    };
    struct Job
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::atomic<bool> stopping{false};
    std::shared_ptr<Waits> waits{std::make_shared<Waits>()};
    std::mutex jobsLock;
    std::vector<Job> jobs;

    std::atomic<ProcessingMode::Value> processingMode{ProcessingMode::enabled};
    AudioThreadGate audioGate;
    std::unique_ptr<TrackOrder> trackOrder;
    std::atomic<TrackOrder const*> audioTrackOrder{nullptr};
    std::atomic<juce::AudioBuffer<float> const*> audioBar{nullptr};
    std::atomic<std::int64_t> headRequest{noRequest};
    std::atomic<std::int64_t> countInRequest{noRequest};
    std::unique_ptr<RecordingTimer> recordingTimer;
    std::uint64_t takesReplaced = 0;

    JUCE_DECLARE_NON_COPYABLE(KobalAudioProcessor)
};

template <>
bool KobalAudioProcessor::resample<float, float>(float const* source, int sourceLength, float* destination,
                                                 int destinationLength, float from, float to);
