#pragma once

#include "models/cabinet/IRCabinetProcessor.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_audio/processors/TemporaryBufferHolder.h"
#include "tavrel_core/json/Variant.h"
#include "tavrel_core/runtime/Result.h"
#include "tavrel_core/text/String.h"
#include "tavrel_dsp/convolution/SwappableFFTConvolver.h"

#include <atomic>
#include <memory>

namespace Tavrel
{

/** Plays a user's own impulse-response file as a cabinet.

    Each slot runs the file through the two chains of an IRCabinetDualChannelProcessor with level,
    resonance, filters, delay, panning, polarity, status and solo controls; the slots' outputs are
    summed. The file of slot s is named by the metadata key "IRPath" + s: setting it checks the file
    (a failed check refuses the change with its message), reads at most 20000 frames of its first
    channel, resamples them to the processor's rate, normalises them and installs the kernel on the
    slot's chains. "Consolidate" replaces the whole chain by impulse responses rendered from it.

    Each slot has four chains that always get the same settings and kernel: the two of its slot
    processor and the two of the consolidator's processor.

    Parameters (index 10 × s + k for slot s, names followed by the slot number; 10 × N is
    "Consolidate"): 0 "Status", 1 "Input Level" (−18..18 dB), 2 "Resonance" (0..100), 3 "HPF
    Frequency" (10..400 Hz, off at 0), 4 "LPF Frequency" (6000..22000 Hz, off at 1), 5 "Delay"
    (0..20 ms), 6 "Panning" (−100..100), 7 "Output Level" (0..1), 8 "Phase", 9 "Solo". Until a
    parameter is set the chains keep their construction values (unit gains, both filters on, no
    delay, panning hard left) and hold the unit impulse.

    Threads. The metadata hooks read files and build kernels on the thread that sets the metadata;
    kernels reach the audio thread through the chains' lock-free hand-over. Parameter hooks store
    into atomics and latest-value cells; processing modes and the choice between the full and the
    consolidated paths are taken at the start of the next block. "Consolidate" renders on the thread
    that sets it. Processing allocates nothing and locks nothing. */
template <typename T = float, int N = 1, InstructionSet Set = InstructionSet::SSE>
class Quilon : public ProgrammableSpecializedAudioProcessor<T>
{
    static_assert(N == 1, "the consolidation renders one slot: only the one-slot mixer is built");

public:
    using SlotProcessor = IRCabinetDualChannelProcessor<T, Set>;
    using Chain = IRCabinetProcessor<T, Set>;
    using ProcessingMode = typename AudioProcessor::ProcessingMode;

    struct Metadata
    {
        /** "IRPath": the key of slot s is this followed by s. */
        static String const IRPath;

        /** The slot number of an "IRPath" key: the remainder after "IRPath" must read completely as
            a decimal number (leading white space allowed) and is then read as an int; −1 for any
            other key, an empty remainder or trailing characters. */
        static int getSlotId(String const& key);
    };

    /** Offsets of a slot's parameters. */
    struct Parameters
    {
        enum : int
        {
            Status = 0,
            InputLevel = 1,
            Resonance = 2,
            HPFFrequency = 3,
            LPFFrequency = 4,
            Delay = 5,
            Panning = 6,
            OutputLevel = 7,
            Phase = 8,
            Solo = 9,
            PerSlot = 10,
            Consolidate = 10 * N
        };
    };

    /** Length of the rendered responses in samples. */
    static constexpr int consolidationLength = 20000;

    /** A copy of slot 0's chain, rendered into impulse responses when "Consolidate" goes on, and the
        four convolvers of the consolidated processing. */
    class Consolidator
    {
    public:
        Consolidator();
        Consolidator(Consolidator const&) = delete;
        Consolidator& operator=(Consolidator const&) = delete;
        ~Consolidator();

        /** Re-partitions the four convolvers for blocks of n (nothing when n is unchanged). */
        void setBlockSize(int n);

        /** Renders the responses and publishes them to the four convolvers (calling thread). */
        void consolidate();

        /** The copy of the slot's chains; used only while rendering. */
        SlotProcessor processor;
        /** Mono layouts, left side (and the left of stereo to dual mono). */
        SwappableFFTConvolver monoPair;
        /** The same mono response, for the right side of those layouts. */
        SwappableFFTConvolver secondMonoPair;
        /** Stereo layout: left input to left output, right input to right output. */
        SwappableFFTConvolver leftPair;
        SwappableFFTConvolver rightPair;

        int getPairBlockSize() const noexcept { return pairBlockSize; }

    private:
        void publish(SwappableFFTConvolver& pair, float const* response);

        int pairBlockSize = 64;
    };

    Quilon(String const& name, float sampleRate);
    ~Quilon() override;

    void onParameterValueChange(int index, float value) override;
    void onMetadataValueChange(String const& key, Variant const& value) override;
    Result onMetadataValueChangeRequested(String const& key, Variant const& value) const override;

    SlotProcessor& getSlotProcessor(int slot) noexcept { return *slotProcessors[slot]; }
    Consolidator& getConsolidator() noexcept { return consolidator; }
    bool isConsolidated() const noexcept { return consolidated.load(); }
    bool getSlotStatus(int slot) const noexcept { return slotStatus[slot]; }
    bool getSlotSolo(int slot) const noexcept { return slotSolo[slot]; }

    /** The full and the consolidated processing of each layout. */
    void onProcessMonoFull(T* input, T* output, int n);
    void onProcessMonoToStereoFull(T* input, T* outputLeft, T* outputRight, int n);
    void onProcessStereoFull(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n);
    void onProcessStereoToDualMonoFull(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n);
    void onProcessMonoConsolidated(T* input, T* output, int n);
    void onProcessMonoToStereoConsolidated(T* input, T* outputLeft, T* outputRight, int n);
    void onProcessStereoConsolidated(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n);
    void onProcessStereoToDualMonoConsolidated(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n);

protected:
    void onSampleRateChange(float rate) override;
    void onBlockSizeChange(int n) override;
    void onMemoryReset() override;
    void onRoutingModeChange(typename AudioProcessor::RoutingMode::Value mode) override {}
    void onProcessMono(T* input, T* output, int n) override;
    void onProcessMonoToStereo(T* input, T* outputLeft, T* outputRight, int n) override;
    void onProcessStereo(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n) override;
    void onProcessStereoToDualMono(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n) override;

private:
    struct ProcessPaths
    {
        void (Quilon::*mono)(T*, T*, int);
        void (Quilon::*monoToStereo)(T*, T*, T*, int);
        void (Quilon::*stereo)(T*, T*, T*, T*, int);
        void (Quilon::*stereoToDualMono)(T*, T*, T*, T*, int);
    };
    static ProcessPaths const fullPaths;
    static ProcessPaths const consolidatedPaths;

    /** The slot's four chains. */
    template <typename Function>
    void forEachChain(int slot, Function&& function);
    void updateProcessingModes();
    /** Audio thread, start of a block: the processing modes asked for since the last block. */
    void applyRequestedModes();
    void ensureTempBuffersSize(int n);
    void installKernel(int slot, Variant const& value);
    /** Calls of the slot processors longer than the scratch buffers are cut into pieces of this size. */
    int pieceSize() const noexcept { return inputScratch.getCapacity(); }
    /** Both stereo-input layouts of the full processing: every slot, through `route`, on a copy
        of the input, piece by piece, added into the outputs. */
    template <typename Route>
    void addSlotsOfStereoInput(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n, Route&& route);

    std::unique_ptr<SlotProcessor> slotProcessors[N];
    TemporaryBufferHolder<T, 2> inputScratch;
    TemporaryBufferHolder<T, 1> slotScratchLeft;
    TemporaryBufferHolder<T, 1> slotScratchRight;
    Consolidator consolidator;
    std::atomic<bool> consolidated{false};
    std::atomic<ProcessPaths const*> processPaths{&fullPaths};
    bool slotStatus[N] = {};
    bool slotSolo[N] = {};
    std::atomic<int> requestedModes[N];
};

extern template class Quilon<float, 1, InstructionSet::SSE>;

} // namespace Tavrel
