#pragma once

#include <mutex>

#include <juce_audio_processors/juce_audio_processors.h>

#include "Source/PluginVersionChecker.h"
#include "Source/SarvikController.h"
#include "Source/core/SarvikAudioApplicationDefinitions.h"
#include "Source/core/SarvikAudioProcessor.h"
#include "Source/core/SarvikBlockRouting.h"
#include "Source/integrations/kobal/core/KobalAudioProcessor.h"
#include "Source/integrations/kobal/graphics/LooperJobRunner.h"
#include "models/dynamics/NoiseGate.h"
#include "models/transposer/Transposer.h"
#include "models/utilities/GuitarTuner.h"
#include "models/utilities/Metronome.h"
#include "tavrel_audio/juce_ext/AudioApplication.h"
#include "tavrel_audio/processors/StereoWrappers.h"
#include "tavrel_components/parameters/ParameterBinder.h"
#include "tavrel_core/runtime/MessageBroadcaster.h"
#include "tavrel_dsp/analysis/PeakDetector.h"

#include <array>
#include <atomic>
#include <memory>

class PluginProperties;

/** The plug-in object the host creates. It owns the processing side: the front end (tuner, two
    noise gates, the pre-chain transposer pair), the main chain, the back end (the post-chain
    transposer pair, the looper, the metronome), the four level meters and the host-to-chain
    parameter binder. It keeps the 992 host parameters, the preset-scoped metadata and the 16
    session keys in step with the processors through the bridge's hooks, and tells the rest of the
    system about its life through messages of the category "SarvikAudioApplication".

    The module controller attaches itself as a message listener; it places the slots' modules on
    message 0, writes them into the program on message 1 and sets slot parameters on message 7
    (which is sent only while `parameterBroadcastEnabled` is set).

    Threads: constructed, given editors and destroyed on the message thread; blocks run on the
    host's audio thread; hooks run on the thread of the change. The threads other than the audio
    thread set parameters and metadata on the processors under `parameterSetterLock`, one at a
    time, and deliver messages under it. Host parameter values that arrive on the audio thread
    (automation delivered with a block, MIDI bindings) go without a lock to the bridge's
    hand-over thread (the one that also wakes the message thread for posted MIDI calls), which
    sets them and sends their message 7; it runs from prepareToPlay until the resources are
    released (nothing starts in the constructor). See docs/threads.md. Other work the audio thread hands over
    (tempo changes, MIDI special targets) is posted to the message thread and dropped when the
    application is gone by the time it runs. */
class SarvikAudioApplication : public Tavrel::juce_ext::AudioApplication,
                               public Tavrel::MessageBroadcaster,
                               public juce::ActionListener,
                               public SarvikAudioApplicationDefinitions
{
public:
    using StereoPair = Tavrel::SynchronizedSpecializedAudioProcessorStereoWrapper<double>;

    /** The application's messages; the data pointer is valid only while the message is delivered. */
    struct Message
    {
        enum Type : int
        {
            ProgramReloaded = 0,
            StateRequested = 1,
            StateProvided = 2,
            SampleRate = 3, // float
            BlockSize = 4,  // int
            Tempo = 5,
            MemoryReset = 6,
            HostParameterChanged = 7, // ParameterChange
            MetadataChanged = 8,      // MetadataChange
            ToggleTunerView = 9,
            ToggleMetronome = 10,
            BanksRegistered = 11
        };

        struct ParameterChange
        {
            int index;
            float value;
        };

        struct MetadataChange
        {
            Tavrel::String const& key;
            Tavrel::Variant const& value;
        };

        static char const* getCategory() noexcept;
    };

    SarvikAudioApplication();
    ~SarvikAudioApplication() override;

    // The bridge's operations.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    Tavrel::AudioApplicationDescriptor const& getProperties() const override;
    juce::Result canQuit() override;
    void parameterValueChanged(int index, float value) override;
    void reloadCurrentProgram() override;
    /** Program changes by index, the presets MIDI bindings select (runPostedProgramSelection), and
        the state saved and restored, hold parameterSetterLock throughout: a state is never taken
        between a program becoming current and its reload, when it would hold the new program's
        stored entries with host values its modules were never given (the controller writes no
        entries into a program its slots were not built from). */
    using Tavrel::juce_ext::AudioApplication::setCurrentProgram;
    void setCurrentProgram(int bankIndex, int programIndex, bool force) override;
    void setCurrentProgram(int programIndex, bool force) override;
    void setCurrentBank(int bankIndex) override;
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(void const* data, int sizeInBytes) override;
    void onParameterValueChanged(int index, float value) override;
    Tavrel::Result onMetadataValueChangeRequested(Tavrel::String const& key,
                                                  Tavrel::Variant const& value) const override;
    Tavrel::Result onSessionMetadataValueChangeRequested(Tavrel::String const& key,
                                                         Tavrel::Variant const& value) const override;
    void prepareToPlay(double sampleRate, int blockSize) override;
    /** While the host bypasses the plug-in, its input passes delayed by the latency reported, so
        that the host's compensation holds on both sides of a bypass. */
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void onReleaseResources() override;
    void onMetadataValueChanged(Tavrel::String const& key, Tavrel::Variant const& value) override;
    void onSessionMetadataValueChanged(Tavrel::String const& key, Tavrel::Variant const& value) override;
    void onCurrentStateRequested() override;
    void onCurrentStateProvided() override;
    void onMemoryReset() override;
    void onSampleRateChange(float sampleRate) override;
    void onBlockSizeChange(int blockSize) override;
    void onProgramBanksRegistered() override;
    void onProcessBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void onMidiMessageSpecialBinding(Tavrel::MidiBinding const& binding) override;

    // juce::ActionListener: the looper's actions (message thread).
    void actionListenerCallback(juce::String const& action) override;

    /** Hands the host's new tempo to the chain, which takes it at the start of the next block on
        the audio thread, and to the message thread, where the metronome and the looper take it
        and message 5 goes out. On an audio thread it allocates nothing and takes no lock: the
        newest tempo waits for the hand-over thread, which posts it. */
    void onBpmChange(float bpm);

    /** The rig's latency in samples as the processors report it now (the transposers and the
        main chain), rounded; any thread other than the audio thread. */
    int measureRigLatency();
    /** The latency last reported to the host (setLatencySamples), or about to be. */
    int getReportedLatency() const noexcept { return reportedLatency.load(std::memory_order_relaxed); }

    /** Whether the plug-in runs inside the stand-alone holder (fixed at construction). */
    bool isRunningStandalone() const noexcept { return runningStandalone; }

    /** The routing the block uses: 0 "MONO", 1 "MONO/STEREO", 2 "STEREO". */
    int getRoutingMode() const noexcept { return routingMode.load(std::memory_order_relaxed); }
    float getInputGain() const noexcept { return inputGain.load(std::memory_order_relaxed); }
    float getOutputGain() const noexcept { return outputGain.load(std::memory_order_relaxed); }

    /** Whether the rig's memory is being cleared after a block with non-finite output (the blocks
        stay silent until it is clean). The audio thread's own state: ask on the thread that runs
        the blocks. */
    bool isClearingMemory() const noexcept { return memoryResetPart >= 0; }

    /** The editor divides the input meters' envelopes by this before showing them. */
    static constexpr float inputMeterScalingFactor = 3.0f;

    /** The four level meters, as getMeterEnvelope names them. */
    enum Meter : int
    {
        InputMeterLeft = 0,
        InputMeterRight = 1,
        OutputMeterLeft = 2,
        OutputMeterRight = 3
    };

    /** A meter's envelope as the last block left it, for the editor's idle tick (any thread; the
        audio thread publishes the four after each block). 0 for an index that names no meter. */
    float getMeterEnvelope(int meter) const noexcept
    {
        return meter >= 0 && meter < 4 ? meterEnvelopes[static_cast<size_t>(meter)].load(std::memory_order_relaxed)
                                       : 0.0f;
    }

private:
    /** The looper seen by the block routing. */
    struct LooperStage final : SarvikBlockRouting::Looper
    {
        explicit LooperStage(KobalAudioProcessor& l) : looper(l) {}
        void process(float* inL, float* inR, float* outL, float* outR, int n) override
        {
            looper.process(inL, inR, outL, outR, n);
        }
        KobalAudioProcessor& looper;
    };

    static StereoPair* makeTransposerPair();
    void setUpStartValues();
    void sendMessage(int type, void* data = nullptr);
    void applyRouting(Tavrel::Variant const& value, bool resetTransposers);
    void setStandaloneTempo(Tavrel::Variant const& value);
    /** A host parameter's value set on the processors (parameterSetterLock held). */
    void applyParameterValue(int index, float value);
    /** Audio thread, no lock, no allocation: keeps the newest value of the parameter for the
        hand-over thread, with whether message 7 goes out for it. */
    void handOverParameterValue(int index, float value, bool announce) noexcept;
    /** With parameterSetterLock held: the values handed over so far reach the processors. */
    void applyHandedOverParameterValues();
    /** The bridge's hand-over thread's round: the values handed over reach the processors, then
        what else was handed over goes out. */
    void onHandOverRound() override;
    void runPostedProgramSelection(std::function<void()> const& selectAndReload) override;
    void stopParameterHandOver();
    /** Runs one chunk (at most the prepared block size) of the block. */
    void processChunk(float* L, float* R, int numOutputs, int n);

    /** The message thread's side of a posted call; dropped once the application is gone. */
    template <typename Function>
    void postToMessageThread(Function&& function);

    PluginProperties const& properties;
    std::atomic<float> inputGain{2.0f};
    std::atomic<float> outputGain{1.0f};
    std::atomic<int> routingMode{0};
    /** The meters' envelopes, copied out of the detectors (which the audio thread alone touches). */
    std::array<std::atomic<float>, 4> meterEnvelopes{};
    void publishMeterEnvelopes() noexcept;
    bool runningStandalone = false;
    int preparedBlockSize = 0;

public:
    Tavrel::PeakHolder<float> inputPeakHolder;
    Tavrel::GuitarTuner tuner;
    Tavrel::NoiseGate noiseGateLeft;
    Tavrel::NoiseGate noiseGateRight;
    Tavrel::Metronome metronome;
    std::unique_ptr<StereoPair> preTransposer;
    std::unique_ptr<StereoPair> postTransposer;
    Tavrel::PeakDetector<float> inputMeterLeft;
    Tavrel::PeakDetector<float> inputMeterRight;
    Tavrel::PeakDetector<float> outputMeterLeft;
    Tavrel::PeakDetector<float> outputMeterRight;
    /** Places the modules into the chain's slots; built before the chain and destroyed after it. */
    SarvikController controller;
    SarvikAudioProcessor audioProcessor;
    KobalAudioProcessor looper;
    /** The looper's render, project save and project load, one at a time (declared after the
        engine: it goes first, and the engine ends a job still running). */
    LooperJobRunner looperJobs{looper};
    /** The process-wide update checker, held from the editor's first idle tick on; it goes with
        the last plug-in instance that holds it. */
    std::shared_ptr<SarvikVersionChecker const> versionChecker;
    Tavrel::ParameterBinder parameterBinder;
    /** Set by the module controller once it has pushed a placed module's values to the host;
        message 7 goes out only while it is set. */
    std::atomic<bool> parameterBroadcastEnabled{false};

    /** Marks the calling thread, while it lives, as the one that pushes a placed module's values
        to the host (the module controller, with parameterSetterLock held): the host changes it
        makes follow the module and send no message 7. Changes that other threads make meanwhile
        (host automation, the audio thread) are the host's own and still reach the module. */
    class ModuleValuesPush
    {
    public:
        ModuleValuesPush() noexcept;
        ~ModuleValuesPush();
        ModuleValuesPush(ModuleValuesPush const&) = delete;
        ModuleValuesPush& operator=(ModuleValuesPush const&) = delete;
        /** Whether the calling thread pushes a module's values now. */
        static bool isActive() noexcept;
    };
    /** Holds the parameter setters' lock for as long as the returned lock lives. It serialises
        the threads other than the audio thread (host automation threads, the message thread)
        that set parameters or metadata on the chain's and the slots' processors: their programs
        are plain values. Reentrant. The audio thread never takes it. Lock order (docs/threads.md):
        this lock first, then the bridge's state lock, the message lock and the programs lock. */
    std::unique_lock<std::recursive_mutex> lockParameterSetters() const
    {
        return std::unique_lock<std::recursive_mutex>(parameterSetterLock);
    }
    /** The same without waiting: a lock that owns nothing while another thread holds the setters. */
    std::unique_lock<std::recursive_mutex> tryLockParameterSetters() const
    {
        return std::unique_lock<std::recursive_mutex>(parameterSetterLock, std::try_to_lock);
    }

private:
    mutable std::recursive_mutex parameterSetterLock;

    LooperStage looperStage{looper};
    SarvikBlockRouting::Stages stages;

    /** Host parameter values that arrive on an audio thread (automation delivered with a block,
        MIDI bindings): the audio thread never takes parameterSetterLock, so it keeps the newest
        value of each parameter here and wakes the hand-over thread, which sets them on the
        processors under the lock. */
    struct HandedOverValue
    {
        std::atomic<float> value{0.0f};
        std::atomic<bool> announce{false};
        std::atomic<bool> waiting{false};
    };
    std::unique_ptr<HandedOverValue[]> handedOverValues;
    std::atomic<bool> valuesHandedOver{false};
    /** Any thread, no lock, no allocation: a round of the hand-over thread follows. */
    void wakeHandOver() noexcept { wakeHandOverThread(); }

    /** What the audio thread hands to the message thread besides parameter values: the newest
        host tempo, the MIDI toggles of the tuner view and the metronome (how many), the MIDI taps
        (their times, oldest first; taps beyond the capacity are dropped). The hand-over thread
        posts them to the message thread. */
    std::atomic<float> handedOverBpm{120.0f};
    std::atomic<bool> bpmHandedOver{false};
    /** The chain's tempo: whatever thread learns a new tempo hands it over here, and the audio
        thread gives it to the chain at the start of its next block, so that no processor's tempo
        changes (and no delay line is touched) while a block runs. */
    std::atomic<float> chainBpm{120.0f};
    std::atomic<bool> chainBpmHandedOver{false};
    void handOverChainTempo(float bpm) noexcept;
    void applyHandedOverChainTempo();

    /** After a block with non-finite output the rig's memory is cleared part by part over the
        blocks that follow, which stay silent until it is clean: the next part to clear (the
        application's own parts first, then the chain's), -1 when no reset runs. Audio thread. */
    int memoryResetPart = -1;
    static constexpr int applicationMemoryResetParts = 6;
    /** Set by the audio thread when the clearing ends: the hand-over thread sends message 6. */
    std::atomic<bool> memoryResetHandedOver{false};
    /** Off the audio thread: message 6 for a clearing the audio thread finished, if any. */
    void announceHandedOverMemoryReset();
    /** Clears parts until a quarter of the block's time is used (at least one part); returns
        whether the rig is clean. */
    bool continueMemoryReset(int blockSamples);
    void resetApplicationMemoryPart(int part);
    void clearMeters();
    std::atomic<int> tunerTogglesHandedOver{0};
    std::atomic<int> metronomeTogglesHandedOver{0};
    static constexpr int handedOverTapCapacity = 16;
    juce::AbstractFifo handedOverTapFifo{handedOverTapCapacity};
    std::array<long long, handedOverTapCapacity> handedOverTapTimes{};
    /** Off the audio thread (one thread at a time): posts what was handed over so far. */
    void postHandedOverEvents();
    void postTempo(float bpm);
    void postTap(long long timeMs);

    /** Start and stop of the hand-over thread (host threads), with the posting that follows a
        stop: what the thread posts is posted by one thread at a time. */
    std::mutex parameterHandOverThreadLock;

    /** Measures the rig's latency after a change that may move it (the rate, the transposers'
        algorithm or position, a program) and reports it to the host on the message thread:
        at once there, otherwise through the reporter. */
    void refreshReportedLatency();
    struct LatencyReporter final : juce::AsyncUpdater
    {
        explicit LatencyReporter(SarvikAudioApplication& owner) : application(owner) {}
        ~LatencyReporter() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { application.setLatencySamples(application.getReportedLatency()); }
        SarvikAudioApplication& application;
    };
    std::atomic<int> reportedLatency{0};
    LatencyReporter latencyReporter{*this};
    /** The bypassed input's delay line (one second, sized when playback is prepared) and its
        write position; the audio thread only, once prepared. A bypass that follows processed
        blocks starts from a silent line: it reads as zero whatever was written before the
        bypass began, up to bypassDelayFresh samples back (the samples written since, up to the
        line's length), so that starting a bypass clears nothing. */
    juce::AudioBuffer<float> bypassDelayLine;
    int bypassDelayWrite = 0;
    int bypassDelayFresh = 0;
    bool bypassing = false;

    /** Posted calls hold this; it is cleared first thing in the destructor. */
    struct AliveToken
    {
        std::atomic<SarvikAudioApplication*> application;
    };
    std::shared_ptr<AliveToken> aliveToken;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SarvikAudioApplication)
};
