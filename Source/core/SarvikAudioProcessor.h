#pragma once

#include "Source/core/SarvikCabinetSource.h"
#include "Source/core/SarvikModuleInstance.h"
#include "Source/core/SarvikSlot.h"
#include "models/amplifier/gen1/SpeakerReactiveLoad.h"
#include "models/cabinet/Ombrel4.h"
#include "models/cabinet/Quilon.h"
#include "models/effects/BrevantiGEQ9.h"
#include "tavrel_audio/processors/PolyphaseIIROversamplerWrapper.h"
#include "tavrel_audio/processors/ProcessorGraph.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_audio/processors/SplitterMerger.h"
#include "tavrel_core/containers/PointersArray.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

/** The main signal chain: 18 slots of module instances between the front end and the back end.

    Stomp boxes (slots 0 to 7) and the amplifier (slot 8) run in the left and right pre-stages (host
    rate, only slots 0 to 3 ahead of the first non-linear module) or, from the first non-linear module
    on, in the two inner graphs of the oversampler. Then come the cabinet stage (two cabinets, each a
    positional cabinet or an external impulse-response loader, mixed by the balance; single
    precision), the 9-band graphic EQ and the effects (slots 10 to 17) in the graph of the routing in
    use. Processing is in double precision.

    Threads. Slots, section switches, parameters and metadata are changed from other threads while
    the audio thread processes; nothing takes a lock and nothing allocates on the audio thread:
    - slot processors enter and leave the graphs through the graphs' lock-free insertion; the slot
      operations return only once no block that may still use a removed processor is running, so
      the caller may free it afterwards;
    - a cabinet's processors enter a cabinet stage by one atomic store; all cabinet processors live
      as long as the chain;
    - cabinet grids reach the positional cabinets through their lock-free hand-over, gains and path
      choices are atomics read once per block, and section switches are applied by the audio
      thread at the start of the next block (at once on processors that are not in a graph yet).
    Rate, block-size, tempo and reset calls must not overlap processing.

    The chain does not own its modules: an instance must stay alive while it is in a slot (remove it
    before deleting it; the graphs still refer to its processors until then, also when the chain is
    destroyed). */
class SarvikAudioProcessor : public Tavrel::ProgrammableSpecializedAudioProcessor<double>
{
public:
    using Graph = Tavrel::ProgrammableSpecializedAudioProcessorGraph<double>;
    using Oversampler = Tavrel::PolyphaseIIROversamplerWrapper<double>;
    using CabinetStage = Tavrel::SpecializedAudioProcessorSplitterMerger<float, 2>;
    using Cabinet = Tavrel::Ombrel4;
    using Loader = Tavrel::Quilon<float>;
    using Equalizer = Tavrel::BrevantiGEQ9;
    using Instance = SarvikModule::Instance;

    static constexpr int numParameters = 63;
    static constexpr int numSlots = Sarvik::Slot::count;

    struct Parameters
    {
        enum : int
        {
            StompsStatus = 0,
            AmplifierStatus = 1,
            CabinetStatus = 2,
            EffectsStatus = 3,
            Cab1First = 4,  ///< 4 … 23: microphone, filters, level, panning and peaks of cabinet 1
            Cab2First = 24, ///< 24 … 43: the same for cabinet 2
            CabsBalance = 44,
            CabsProcessingMode = 45,
            Cab1PeakStatusFirst = 46, ///< 46 … 48
            Cab2PeakStatusFirst = 49, ///< 49 … 51
            GEQStatus = 52,
            GEQGainFirst = 53, ///< 53 … 61
            GEQLevel = 62
        };
    };

    struct Metadata
    {
        static Tavrel::String const Cab1Model;
        static Tavrel::String const Cab2Model;
        static Tavrel::String const Cab1IRPath;
        static Tavrel::String const Cab2IRPath;
        static Tavrel::String const Cab1Type;
        static Tavrel::String const Cab2Type;

        struct Value
        {
            static Tavrel::String const CabTypeInternal; ///< "Cab1TypeInternal"
            static Tavrel::String const CabTypeExternal; ///< "Cab1TypeExternal"
        };
    };

    /** The three half-band stages of the oversampler, from the host rate up. */
    struct Oversampling
    {
        static Tavrel::Array<Tavrel::PolyphaseIIRPrototype<double>> const& prototypes();

        /** ceil(4 × 44100 / rate), at most 8, raised to a power of two. */
        static int factorForSampleRate(float sampleRate);
    };

    /** The load the amplifier sees in blend mode. */
    static Tavrel::SpeakerReactiveLoad defaultSpeakerLoad() noexcept
    {
        return {32, 4.1, 117.5, 117.5, 1e-12, 14382, 0.0105, 0.0002, 0.000135, 0.0135, 1.0};
    }

    SarvikAudioProcessor(SarvikCabinetSource& cabinets, float sampleRate);
    ~SarvikAudioProcessor() override;

    /** Places an instance (not owned) into a slot (0 to 17) and redistributes the graphs; the
        amplifier slot gets the current speaker load. */
    void setProcessor(int slot, Instance* instance);
    void removeProcessor(int slot);
    /** Moves a slot's contents to `to`; the entries between shift by one towards the nearest empty
        slot (all of them when there is none). */
    void moveProcessor(int from, int to);
    Instance* getInstance(int slot) const { return slots[slot]; }

    void refreshGraphs();
    void refreshMasterProcessingMode();
    void refreshCabinetBalance();
    void refreshCabinetSpeakerLoad();

    bool isPanMode() const noexcept { return panMode.load(std::memory_order_acquire); }
    int getOversamplingFactor() const noexcept { return oversampler.getOversamplingFactor(); }
    Tavrel::SpeakerReactiveLoad const& getCabinetSpeakerLoad(int cabinet) const { return speakerLoads[cabinet & 1]; }

    // Members, for the owner's views and for tests.
    Graph& getPreStage(int side) { return side == 0 ? preStageLeft : preStageRight; }
    Graph& getOversampledStage(int side) { return *innerGraphs[side & 1]; }
    Oversampler& getOversampler() { return oversampler; }
    Graph& getMonoEffects() { return monoEffects; }
    Graph& getMonoToStereoEffects() { return monoToStereoEffects; }
    Graph& getStereoEffects() { return stereoEffects; }
    CabinetStage& getCabinetStage(int side) { return side == 0 ? cabinetStageLeft : cabinetStageRight; }
    /** Positional cabinet of cabinet 0 or 1, side 0 (left) or 1 (right). */
    Cabinet& getPositionalCabinet(int cabinet, int side) { return *positional[(cabinet & 1) * 2 + (side & 1)]; }
    Loader& getLoader(int cabinet, int side) { return *loaders[(cabinet & 1) * 2 + (side & 1)]; }
    /** Builds, on the calling thread, every impulse response the positional cabinets have requested
        and not received yet (a memory reset, a rate or a position change requests one), so that the
        next block plays with it instead of whenever the shared rebuild thread gets there. While no
        block runs (playback being prepared; it takes the grids handed over like a block's start),
        never on the audio thread: it builds, and waits for a build the rebuild thread is running. */
    void finishPendingCabinetRebuilds();
    /** Whether a positional cabinet has requested an impulse response it has not received yet. */
    bool isCabinetRebuildPending();
    Equalizer& getEqualizer(int side) { return side == 0 ? equalizerLeft : equalizerRight; }

    /** The longest block (ms) for which the positional cabinets' fades start staggered, one a
        block in the four blocks after the one that takes their values (see the crossfader's
        fade start offset), and the crossfading effects' fades one a block after those, in slot
        order; longer blocks start them in that block. */
    static constexpr double maxStaggeredBlockMs = 0.75;

    /** The fade start offset of the first crossfading effect while blocks are short: the block
        after the cabinets' four. */
    static constexpr int firstEffectFadeOffset = 5;

    /** The most parts a memory reset of the chain has. */
    static constexpr int maxMemoryResetParts = 7 + 2 * (Sarvik::Slot::Effect8 - Sarvik::Slot::Effect1 + 1);

    /** The parts a memory reset of the chain clears, in order, each component once: the two
        pre-stages, the oversampler (with the stomp boxes and the amplifier it runs), the two
        cabinet stages, the two equalisers, then each effect slot's processors as the effects'
        graphs hold them (a slot's stereo side sits in two graphs and is counted once). Returns
        the count. Audio thread (inside a block of the chain) or while no block runs. */
    int collectMemoryResetParts(Tavrel::AudioComponent* (&parts)[maxMemoryResetParts]) const;

    /** Clears part `index` of collectMemoryResetParts()'s order, counted as a block of the chain
        (so that a slot operation waits for it as for a block), for a reset spread over several
        blocks. Returns false, clearing nothing, when `index` is past the last part. Audio thread,
        between blocks of the chain. */
    bool resetMemoryPart(int index);

protected:
    using Tavrel::AudioComponent::onBlockSizeChange;
    using Tavrel::AudioComponent::onSampleRateChange;
    using Tavrel::ProgrammableSpecializedAudioProcessor<double>::onProcessMono;
    using Tavrel::ProgrammableSpecializedAudioProcessor<double>::onProcessMonoToStereo;
    using Tavrel::ProgrammableSpecializedAudioProcessor<double>::onProcessStereo;

    void onSampleRateChange(float rate) override;
    void onBlockSizeChange(int size) override;
    void onMemoryReset() override;
    float onLatencyRequested() const override;
    void onBpmChange(float bpm) override;
    void onSidechainInputChange(int index, Tavrel::AudioProcessor::SidechainBuffer const& buffer) override;
    void onProcessMono(double* in, double* out, int n) override;
    void onProcessMonoToStereo(double* in, double* outL, double* outR, int n) override;
    void onProcessStereo(double* inL, double* inR, double* outL, double* outR, int n) override;
    void onParameterValueChange(int index, float value) override;
    void onMetadataValueChange(Tavrel::String const& key, Tavrel::Variant const& value) override;
    Tavrel::Result onMetadataValueChangeRequested(Tavrel::String const& key,
                                                  Tavrel::Variant const& value) const override;

private:
    void processMonoToStereoWithMonoCabinet(double* in, double* outL, double* outR, int n);
    void processMonoToStereoWithMonoToStereoCabinet(double* in, double* outL, double* outR, int n);
    void processStereoWithMonoCabinet(double* inL, double* inR, double* outL, double* outR, int n);
    void processStereoWithMonoToStereoCabinet(double* inL, double* inR, double* outL, double* outR, int n);

    /** Counts a block at its start and at its end: odd while a block runs. */
    class BlockScope;
    /** Returns once no block that was running at the call is still running (not on the audio thread). */
    void waitForRunningBlock() const;
    /** Applies a section-switch change that arrived since the last block. */
    void applyPendingSectionSwitches();
    /** Sets the positional cabinets' fade start offsets for the rate and block size. */
    void refreshCabinetFadeOffsets();
    /** Sets the fade start offsets of the crossfading effects in the slots for the rate and block
        size. */
    void refreshEffectFadeOffsets();
    /** Whether blocks are short enough for the fades of a program change to start staggered. */
    bool areFadesStaggered() const noexcept;
    /** The section switch (0, 1 or 3) that governs a slot; −1 for the cabinet slot. */
    static int sectionOfSlot(int slot) noexcept;
    Tavrel::AudioProcessor::ProcessingMode::Value sectionMode(int section) const noexcept;
    void applySectionSwitchesTo(Graph& graph);
    bool isInAnyGraph(Tavrel::AudioProcessor const* processor) const;

    void placeInGraph(Graph& graph, int index, Instance::Processor* processor);
    static void removeFromGraph(Graph& graph, int index);
    void setCabinetType(int cabinet, Tavrel::Variant const& value);
    void setCabinetModel(int cabinet, Tavrel::Variant const& value);
    void placeIntoStage(CabinetStage& stage, int member, CabinetStage::Branch* branch);
    void setSidechainOf(Graph& graph, int channels, int n);

    SarvikCabinetSource& cabinets;

    Graph preStageLeft;
    Graph preStageRight;
    Graph monoEffects;
    Graph monoToStereoEffects;
    Graph stereoEffects;
    Oversampler oversampler;
    Graph* innerGraphs[2] = {nullptr, nullptr};
    std::unique_ptr<Cabinet> positional[4];
    std::unique_ptr<Loader> loaders[4];
    Tavrel::SpeakerReactiveLoad speakerLoads[2];
    CabinetStage cabinetStageLeft;
    CabinetStage cabinetStageRight;
    Equalizer equalizerLeft;
    Equalizer equalizerRight;
    Tavrel::PointersArray<Instance> slots;

    /** The amplifier slot, readable from any thread. */
    std::atomic<Instance*> amplifier{nullptr};
    /** The speaker load each side of the amplifier in the slot was given last (its processor, or
        null when the slot has changed since): a program reload sends the same load again, and the
        amplifier would redesign its power stage's filters on the audio thread for nothing. */
    std::mutex speakerLoadLock;
    void const* speakerLoadTarget[2] = {nullptr, nullptr};
    Tavrel::SpeakerReactiveLoad speakerLoadGiven[2] = {};
    void forgetGivenSpeakerLoads();
    /** Values of the four section switches, for the audio thread. */
    std::atomic<float> sectionValues[4] = {{0.5f}, {0.5f}, {0.5f}, {0.5f}};
    std::atomic<bool> panMode{false};
    std::atomic<bool> sectionSwitchesPending{false};
    mutable std::atomic<std::uint64_t> blockCount{0};

    std::vector<double> scratch[4];
    std::vector<double> sidechain[2];
    int sidechainSize[2] = {0, 0};
};
