/*
 * Runs a signal through host-rate stomp boxes, an oversampled section with the remaining boxes and
 * the amplifier, two blended cabinets, a graphic equalizer and an effects graph, in mono,
 * mono-to-stereo or stereo. Slot changes rebuild the graphs in refreshGraphs(), which removes
 * first, waits for a running block and then adds. The audio thread marks each block in blockCount,
 * and that wait reads the mark. Section switches travel the other way: a parameter change stores
 * the value and raises a flag, and the next block applies it. Cabinet processors sit in arrays
 * indexed by cabinet * 2 + side, and parameter and metadata changes go to both sides.
 */
#include "Source/core/SarvikAudioProcessor.h"

#include "models/amplifier/gen1/AmpSimulatorProcessor.h"
#include "tavrel_audio/processors/SampleBlocks.h"
#include "tavrel_audio/processors/SpecializedAudioProcessorCrossfader.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <thread>

using Tavrel::AudioProcessor;
using Tavrel::Range;
using Tavrel::Result;
using Tavrel::String;
using Tavrel::Variant;

String const SarvikAudioProcessor::Metadata::Cab1Model("Cab1Model");
String const SarvikAudioProcessor::Metadata::Cab2Model("Cab2Model");
String const SarvikAudioProcessor::Metadata::Cab1IRPath("Cab1IRPath");
String const SarvikAudioProcessor::Metadata::Cab2IRPath("Cab2IRPath");
String const SarvikAudioProcessor::Metadata::Cab1Type("Cab1Type");
String const SarvikAudioProcessor::Metadata::Cab2Type("Cab2Type");
// Both cabinets store these same two values under their type keys; the "Cab1" in the text does not
// tie them to the first cabinet.
String const SarvikAudioProcessor::Metadata::Value::CabTypeInternal("Cab1TypeInternal");
String const SarvikAudioProcessor::Metadata::Value::CabTypeExternal("Cab1TypeExternal");

namespace
{

using Mode = AudioProcessor::ProcessingMode;

/** The loaders' key of their first (only) impulse-response file. */
String const& loaderPathKey()
{
    // Built at the first call and not during static initialization, when the loader's IRPath, a
    // global of another class, might not be constructed yet.
    static String const key = SarvikAudioProcessor::Loader::Metadata::IRPath + "0";
    return key;
}

// Targets of the per-cabinet parameters (offset from the cabinet's first parameter): the positional
// cabinet's parameter and the loaders' one (−1: none).
struct CabinetTarget
{
    int positional;
    int loader;
};

using LoaderParameters = SarvikAudioProcessor::Loader::Parameters;

// Indexed by parameter number minus the cabinet's first parameter, so the rows must keep the order
// of the parameter list. Offset 6, for example, sets positional parameter 6 and the loader's
// high-pass, while offset 5 sets positional parameter 24 and no loader. Positional parameters 7,
// 11 and 15 are absent because they are reached through peakStatusTargets.
constexpr CabinetTarget cabinetTargets[20] = {
    {1, -1},                              // microphone X
    {2, -1},                              // Y
    {3, -1},                              // Z
    {4, -1},                              // angle W
    {5, LoaderParameters::Resonance},     // resonance
    {24, -1},                             // room (late reflections)
    {6, LoaderParameters::HPFFrequency},  // high-pass
    {19, LoaderParameters::LPFFrequency}, // low-pass
    {21, LoaderParameters::Phase},        // phase
    {22, LoaderParameters::InputLevel},   // level
    {23, LoaderParameters::Panning},      // panning
    {8, -1},
    {12, -1},
    {16, -1}, // peak frequencies
    {9, -1},
    {13, -1},
    {17, -1}, // peak gains
    {10, -1},
    {14, -1},
    {18, -1}, // peak widths
};

// Each status comes right before its peak's frequency, gain and width in the positional cabinet: 7
// goes with 8, 9 and 10, 11 with 12, 13 and 14, and 15 with 16, 17 and 18.
constexpr int peakStatusTargets[3] = {7, 11, 15};

// The same positional parameter as in the level row of the table above, so the range set for it in
// the constructor governs what the cabinets' level parameters can reach.
constexpr int ombrelLevel = 22;

} // namespace

//==================================================================================================

Tavrel::Array<Tavrel::PolyphaseIIRPrototype<double>> const& SarvikAudioProcessor::Oversampling::prototypes()
{
    // The lambda runs once, on the first call; later calls return the same table, so the reference
    // outlives the oversampler that is built from it.
    static Tavrel::Array<Tavrel::PolyphaseIIRPrototype<double>> const table = [] {
        Tavrel::Array<Tavrel::PolyphaseIIRPrototype<double>> t;
        t.add({0.01, 0.0, 8});
        t.add({0.025, 0.0, 4});
        t.add({0.05, 0.0, 2});
        return t;
    }();
    return table;
}

// Picks the smallest power of two, at most 8, that lifts the rate to at least four times 44100. At
// 48000 the quotient is 3.675, rounded up to 4, so the factor is 4; 96000 gives 1.84 and a factor
// of 2; 192000 gives 0.92 and a factor of 1.
int SarvikAudioProcessor::Oversampling::factorForSampleRate(float sampleRate)
{
    // Written as a negation so that a NaN rate ends here too, along with zero and negative ones.
    if (!(sampleRate > 0.0f))
        return 1;
    double const exact = std::ceil(44100.0 / static_cast<double>(sampleRate) * 4.0);
    // The limit is tested on the double, before the cast: a tiny rate gives a quotient too large
    // for an int, and converting that would be undefined.
    int const wanted = exact >= 8.0 ? 8 : static_cast<int>(exact);
    int factor = 1;
    // Rounds up to a power of two. A rate of 32000 gives 5.51, hence 6 wanted, and the loop goes
    // 1, 2, 4, 8.
    while (factor < wanted && factor < 8)
        factor *= 2;
    return factor;
}

//==================================================================================================

class SarvikAudioProcessor::BlockScope
{
public:
    // Makes the counter odd for the length of a block. The increment is sequentially consistent
    // because it pairs with the load in waitForRunningBlock(): either the waiting thread sees the
    // odd count, or the block sees the graph change made before that load. Two scopes must not
    // nest or overlap, since a second increment would make the count even in the middle of a
    // block.
    explicit BlockScope(std::atomic<std::uint64_t>& counter) : count(counter)
    {
        count.fetch_add(1, std::memory_order_seq_cst);
    }
    // The release keeps the block's last accesses ahead of the increment, so a thread that sees
    // the new count knows that they are over.
    ~BlockScope() { count.fetch_add(1, std::memory_order_release); }
    // A copy would run the destructor twice for one increment in the constructor and leave the
    // parity inverted from then on.
    BlockScope(BlockScope const&) = delete;
    BlockScope& operator=(BlockScope const&) = delete;

private:
    std::atomic<std::uint64_t>& count;
};

SarvikAudioProcessor::SarvikAudioProcessor(SarvikCabinetSource& cabinetSource, float sampleRate)
    : Tavrel::ProgrammableSpecializedAudioProcessor<double>("Sarvik", numParameters, 2, 2, sampleRate),
      cabinets(cabinetSource),
      preStageLeft(1, 1, sampleRate),
      preStageRight(1, 1, sampleRate),
      monoEffects(1, 1, sampleRate),
      monoToStereoEffects(1, 2, sampleRate),
      stereoEffects(2, 2, sampleRate),
      oversampler(Oversampling::prototypes(), sampleRate),
      cabinetStageLeft(2, 2, sampleRate),
      cabinetStageRight(2, 2, sampleRate),
      equalizerLeft("Brevanti GEQ-9", sampleRate),
      equalizerRight("Brevanti GEQ-9", sampleRate),
      slots(numSlots)
{
    for (int side = 0; side < 2; ++side)
    {
        auto graph =
            std::make_unique<Graph>(1, 1, sampleRate * static_cast<float>(oversampler.getOversamplingFactor()));
        // The oversampler owns the graph from the next line on; the plain pointer is taken first
        // because the unique_ptr is empty after the move. Index 0 is the left path and 1 the
        // right.
        innerGraphs[side] = graph.get();
        oversampler.addProcessor(std::move(graph));
    }

    Tavrel::RadialIR4DGrid const* transparent = cabinets.getTransparentGrid();
    static char const* const loaderNames[4] = {"Convolver1L", "Convolver1R", "Convolver2L", "Convolver2R"};
    for (int i = 0; i < 4; ++i)
    {
        // Entries 0 and 1 are the left and right sides of the first cabinet, 2 and 3 those of the
        // second. The loaders follow the same layout, so one index expression serves both arrays.
        positional[i] = std::make_unique<Cabinet>(transparent, sampleRate);
        positional[i]->setParameterRange(ombrelLevel, Range<float>(-36.0f, 0.0f));
        // The last argument is the same for both sides of one cabinet and differs between the two
        // cabinets.
        positional[i]->setLateReflectionsSettings(400.0f, 16000, 0.23f, i < 2 ? 1u : 2u);
        loaders[i] = std::make_unique<Loader>(loaderNames[i], sampleRate);
        loaders[i]->setParameterRange(LoaderParameters::InputLevel, Range<float>(-18.0f, 18.0f));
    }
    speakerLoads[0] = SarvikCabinetSource::transparentLoad();
    speakerLoads[1] = SarvikCabinetSource::transparentLoad();

    // The default of 0.5 counts as on for a section switch, because sectionMode() tests for 0.5 or
    // more. The cabinets' processing mode uses the same threshold, so it needs its own default of
    // 0 to start outside pan mode.
    for (int i = 0; i < numParameters; ++i)
    {
        if (i == Parameters::CabsProcessingMode)
            registerParameter(i, "Cabs Processing Mode", 0.0f, Range<float>(0.0f, 1.0f));
        else
            registerParameter(i, String("Parameter ") + i, 0.5f, Range<float>(0.0f, 1.0f));
    }
    registerMetadata(Metadata::Cab1Model, Variant());
    registerMetadata(Metadata::Cab2Model, Variant());
    registerMetadata(Metadata::Cab1IRPath, Variant());
    registerMetadata(Metadata::Cab2IRPath, Variant());
    registerMetadata(Metadata::Cab1Type, Variant(Metadata::Value::CabTypeInternal));
    registerMetadata(Metadata::Cab2Type, Variant(Metadata::Value::CabTypeInternal));

    // The starting factor, which suits 44100 and 48000; onSampleRateChange() replaces it with one
    // worked out from the rate.
    oversampler.setOversamplingFactor(4);

    // A stage's member number is the cabinet and the stage itself is the side, so the left stage
    // takes entries 0 and 2 and the right one 1 and 3.
    placeIntoStage(cabinetStageLeft, 0, positional[0].get());
    placeIntoStage(cabinetStageRight, 0, positional[1].get());
    placeIntoStage(cabinetStageLeft, 1, positional[2].get());
    placeIntoStage(cabinetStageRight, 1, positional[3].get());
    refreshCabinetFadeOffsets();

    // Starting sizes, until onBlockSizeChange() adapts the buffers to the real block size.
    for (auto& buffer : scratch)
        buffer.assign(512, 0.0);
    for (int i = 0; i < 2; ++i)
    {
        sidechain[i].assign(512, 0.0);
        sidechainSize[i] = 512;
    }

    // Comes last, when the parameters, metadata, stages and buffers exist, so that a change
    // handler it sets off finds them in place.
    reloadProgram();
}

SarvikAudioProcessor::~SarvikAudioProcessor()
{
    // The stages point at the cabinet processors, which go first.
    for (int member = 0; member < 2; ++member)
    {
        cabinetStageLeft.setProcessor(member, nullptr);
        cabinetStageRight.setProcessor(member, nullptr);
    }
}

//==================================================================================================
// Slots and graphs

void SarvikAudioProcessor::setProcessor(int slot, Instance* instance)
{
    // The slot table is updated before refreshGraphs(), which works out the whole layout from it.
    slots.set(slot, instance);
    if (slot == Sarvik::Slot::Amplifier)
    {
        amplifier.store(instance, std::memory_order_release);
        forgetGivenSpeakerLoads(); // a placed amplifier always takes the load
    }
    refreshGraphs();
    if (slot == Sarvik::Slot::Amplifier)
        refreshCabinetSpeakerLoad();
}

void SarvikAudioProcessor::removeProcessor(int slot)
{
    slots.set(slot, nullptr);
    if (slot == Sarvik::Slot::Amplifier)
    {
        amplifier.store(nullptr, std::memory_order_release);
        forgetGivenSpeakerLoads();
    }
    // When this returns, the graphs have let go of the removed instance and any block that was
    // using it has ended.
    refreshGraphs();
}

void SarvikAudioProcessor::moveProcessor(int from, int to)
{
    slots.move(from, to, true);
    // A move can take the amplifier out of its slot, bring one in or shift it, so the slot is read
    // back instead of being worked out from the two indices.
    amplifier.store(slots[Sarvik::Slot::Amplifier], std::memory_order_release);
    forgetGivenSpeakerLoads();
    refreshGraphs();
}

void SarvikAudioProcessor::refreshGraphs()
{
    // Finds the first non-linear module. Without one, j stays at the amplifier and slots 0 to 3
    // all run at the host rate. With a non-linear box in slot 1, slot 0 runs at the host rate and
    // slots 1, 2 and 3 run oversampled: a linear box behind it has to stay behind it, and the
    // host-rate stage comes first in the signal.
    int j = Sarvik::Slot::Amplifier;
    for (int k = 0; k < numSlots; ++k)
    {
        if (slots[k] != nullptr && slots[k]->isNonLinear())
        {
            j = k;
            break;
        }
    }

    // Where each slot runs: a stomp box in slots 0 to 3 ahead of the first non-linear module runs at
    // the host rate; every other stomp box and the amplifier run oversampled.
    auto inPreStage = [&](int k) { return slots[k] != nullptr && k <= Sarvik::Slot::Stompbox4 && k < j; };
    // This holds for an occupied effect slot as well, so the loops that use it must stop at the
    // amplifier.
    auto inOversampled = [&](int k) { return slots[k] != nullptr && !inPreStage(k); };

    // Everything leaves first, so that no processor is ever in two graphs at once; the additions wait
    // until no block that may still use a removed processor is running.
    for (int k = 0; k <= Sarvik::Slot::Stompbox4; ++k)
    {
        // A processor that keeps its place is left alone and plays on without a gap. The test of
        // inPreStage() must come first, as it also rules out an empty slot before slots[k] is
        // dereferenced.
        if (!inPreStage(k) || preStageLeft.getProcessorAt(k) != slots[k]->getProcessor(0))
            removeFromGraph(preStageLeft, k);
        if (!inPreStage(k) || preStageRight.getProcessorAt(k) != slots[k]->getProcessor(1))
            removeFromGraph(preStageRight, k);
    }
    for (int k = 0; k <= Sarvik::Slot::Amplifier; ++k)
    {
        if (!inOversampled(k) || innerGraphs[0]->getProcessorAt(k) != slots[k]->getProcessor(0))
            removeFromGraph(*innerGraphs[0], k);
        if (!inOversampled(k) || innerGraphs[1]->getProcessorAt(k) != slots[k]->getProcessor(1))
            removeFromGraph(*innerGraphs[1], k);
    }
    for (int k = Sarvik::Slot::Effect1; k <= Sarvik::Slot::Effect8; ++k)
    {
        // An effect's processor 0 serves the mono graph and its processor 1 serves both the
        // mono-to-stereo and the stereo graph. Sharing it works because one block runs just one of
        // these graphs.
        bool const occupied = slots[k] != nullptr;
        if (!occupied || monoEffects.getProcessorAt(k) != slots[k]->getProcessor(0))
            removeFromGraph(monoEffects, k);
        if (!occupied || monoToStereoEffects.getProcessorAt(k) != slots[k]->getProcessor(1))
            removeFromGraph(monoToStereoEffects, k);
        if (!occupied || stereoEffects.getProcessorAt(k) != slots[k]->getProcessor(1))
            removeFromGraph(stereoEffects, k);
    }
    // A box that moves between the host-rate and the oversampled graph could otherwise be run by
    // the old graph, in a block already under way, after it was placed in the new one.
    waitForRunningBlock();

    for (int k = 0; k <= Sarvik::Slot::Stompbox4; ++k)
    {
        if (inPreStage(k))
        {
            placeInGraph(preStageLeft, k, slots[k]->getProcessor(0));
            placeInGraph(preStageRight, k, slots[k]->getProcessor(1));
        }
    }
    for (int k = 0; k <= Sarvik::Slot::Amplifier; ++k)
    {
        if (inOversampled(k))
        {
            placeInGraph(*innerGraphs[0], k, slots[k]->getProcessor(0));
            placeInGraph(*innerGraphs[1], k, slots[k]->getProcessor(1));
        }
    }
    for (int k = Sarvik::Slot::Effect1; k <= Sarvik::Slot::Effect8; ++k)
    {
        if (slots[k] != nullptr)
        {
            placeInGraph(monoEffects, k, slots[k]->getProcessor(0));
            placeInGraph(monoToStereoEffects, k, slots[k]->getProcessor(1));
            placeInGraph(stereoEffects, k, slots[k]->getProcessor(1));
        }
    }

    // Raised after the additions, so that the pass in the next block also reaches the nodes just
    // placed.
    refreshMasterProcessingMode();
    // The offsets are handed out in slot order, so a new, removed or moved effect can change those
    // of the others.
    refreshEffectFadeOffsets();
}

void SarvikAudioProcessor::removeFromGraph(Graph& graph, int index)
{
    if (graph.getProcessorAt(index) != nullptr)
        graph.removeProcessor(index);
}

bool SarvikAudioProcessor::isInAnyGraph(AudioProcessor const* processor) const
{
    // The casts give the braced list a single element type: in this const method the members yield
    // Graph const*, but the stored pointers are still Graph*, and the list's type could not be
    // deduced from a mixture.
    for (Graph const* graph :
         {&preStageLeft, &preStageRight, const_cast<Graph const*>(innerGraphs[0]),
          const_cast<Graph const*>(innerGraphs[1]), &monoEffects, &monoToStereoEffects, &stereoEffects})
    {
        for (Graph::Node* node = graph->getInputNode()->getNextNode(); node != nullptr; node = node->getNextNode())
            if (node->getType() == Graph::Node::Type::Processor && node->getProcessor() == processor)
                return true;
    }
    return false;
}

void SarvikAudioProcessor::placeInGraph(Graph& graph, int index, Instance::Processor* processor)
{
    // A missing processor for this side leaves the place empty, and one that is already here is
    // not inserted a second time.
    if (processor == nullptr || graph.getProcessorAt(index) == processor)
        return;
    // A processor that runs nowhere yet takes its section's switch before it starts; one that runs
    // in another graph gets it from the audio thread (refreshMasterProcessingMode()).
    int const section = sectionOfSlot(index);
    // An effect's processor 1 gets its mode when it enters the mono-to-stereo graph; at the stereo
    // graph it is found there already and is not touched again from this thread.
    if (section >= 0 && !isInAnyGraph(processor))
        processor->setMasterProcessingMode(sectionMode(section), true);
    graph.insertProcessor(index, processor);
}

void SarvikAudioProcessor::waitForRunningBlock() const
{
    // Call this after the removals, since a block that starts later must see them. It must not be
    // called from inside a BlockScope on the same thread: the count could not change and the loop
    // would not end.
    std::uint64_t const stamp = blockCount.load(std::memory_order_seq_cst);
    if ((stamp & 1u) == 0)
        return;
    // Waits for a different count, not for an even one. With a stamp of 7, both 8 (block over) and
    // 9 (next block begun) end the wait; a test for an even count could keep missing the short
    // gaps between blocks.
    while (blockCount.load(std::memory_order_seq_cst) == stamp)
        std::this_thread::yield();
}

//==================================================================================================
// Section switches

int SarvikAudioProcessor::sectionOfSlot(int slot) noexcept
{
    // The result is a parameter number and at the same time the index into sectionValues. Slots
    // outside the three sections give -1, which callers must filter out before they call
    // sectionMode().
    if (slot >= Sarvik::Slot::Stompbox1 && slot <= Sarvik::Slot::Stompbox8)
        return Parameters::StompsStatus;
    if (slot == Sarvik::Slot::Amplifier)
        return Parameters::AmplifierStatus;
    if (slot >= Sarvik::Slot::Effect1 && slot <= Sarvik::Slot::Effect8)
        return Parameters::EffectsStatus;
    return -1;
}

AudioProcessor::ProcessingMode::Value SarvikAudioProcessor::sectionMode(int section) const noexcept
{
    return sectionValues[section].load(std::memory_order_acquire) >= 0.5f ? Mode::Normal : Mode::Bypass;
}

void SarvikAudioProcessor::refreshMasterProcessingMode()
{
    // Only raises the flag, so that processors already running change mode on the audio thread,
    // between blocks. Several changes before the next block merge into one pass over the graphs.
    sectionSwitchesPending.store(true, std::memory_order_release);
}

void SarvikAudioProcessor::applyPendingSectionSwitches()
{
    // The flag is cleared before the values are read. A change that arrives during the pass raises
    // it again and is handled in the next block; clearing it afterwards would lose that change.
    if (!sectionSwitchesPending.exchange(false, std::memory_order_acq_rel))
        return;
    for (Graph* graph : {&preStageLeft, &preStageRight, innerGraphs[0], innerGraphs[1], &monoEffects,
                         &monoToStereoEffects, &stereoEffects})
        applySectionSwitchesTo(*graph);
    // The cabinets are in no graph, so their switch acts on each stage as a whole, and at once as
    // for the amplifier.
    Mode::Value const cabinetMode = sectionMode(Parameters::CabinetStatus);
    cabinetStageLeft.setMasterProcessingMode(cabinetMode, true);
    cabinetStageRight.setMasterProcessingMode(cabinetMode, true);
}

void SarvikAudioProcessor::applySectionSwitchesTo(Graph& graph)
{
    for (Graph::Node* node = graph.getInputNode()->getNextNode(); node != nullptr; node = node->getNextNode())
    {
        if (node->getType() != Graph::Node::Type::Processor)
            continue;
        Instance::Processor* const processor = node->getProcessor();
        // placeInGraph() uses the slot number as graph index, so a node's virtual index leads
        // straight back to its section.
        int const section = sectionOfSlot(node->getVirtualIndex());
        if (processor == nullptr || section < 0)
            continue;
        // The amplifier switches at once; stomp boxes and effects let a running temporary mode end.
        processor->setMasterProcessingMode(sectionMode(section), section == Parameters::AmplifierStatus);
    }
}

//==================================================================================================
// Rate, block size, tempo, reset, latency

void SarvikAudioProcessor::onSampleRateChange(float rate)
{
    preStageLeft.setSampleRate(rate);
    preStageRight.setSampleRate(rate);
    // The factor follows the host rate so that the oversampled section keeps a similar rate: 48000
    // times 4 and 96000 times 2 both give 192000.
    oversampler.setOversamplingFactor(Oversampling::factorForSampleRate(rate));
    oversampler.setSampleRate(rate);
    cabinetStageLeft.setSampleRate(rate);
    cabinetStageRight.setSampleRate(rate);
    equalizerLeft.setSampleRate(rate);
    equalizerRight.setSampleRate(rate);
    monoEffects.setSampleRate(rate);
    monoToStereoEffects.setSampleRate(rate);
    stereoEffects.setSampleRate(rate);
    // Staggering depends on how long a block lasts, which changes with the rate: 64 samples take
    // 1.33 ms at 48000 but 0.67 ms at 96000.
    refreshCabinetFadeOffsets();
    refreshEffectFadeOffsets();
}

void SarvikAudioProcessor::onBlockSizeChange(int size)
{
    preStageLeft.setBlockSize(size);
    preStageRight.setBlockSize(size);
    oversampler.setBlockSize(size);
    cabinetStageLeft.setBlockSize(size);
    cabinetStageRight.setBlockSize(size);
    equalizerLeft.setBlockSize(size);
    equalizerRight.setBlockSize(size);
    monoEffects.setBlockSize(size);
    monoToStereoEffects.setBlockSize(size);
    stereoEffects.setBlockSize(size);
    for (auto& buffer : scratch)
        buffer.assign(static_cast<std::size_t>(size), 0.0);
    for (int i = 0; i < 2; ++i)
    {
        // The buffer grows but does not shrink, and sidechainSize holds the number of samples
        // accepted. Going from 512 to 128 keeps 512 elements and accepts 128.
        if (static_cast<int>(sidechain[i].size()) < size)
            sidechain[i].resize(static_cast<std::size_t>(size), 0.0);
        sidechainSize[i] = size;
    }
    refreshCabinetFadeOffsets();
    refreshEffectFadeOffsets();
}

// A program change gives the four positional cabinets their new microphone positions in one block,
// the block that already runs the incoming modules with cold caches, and each cabinet's fade runs
// its idle core, cold as well, in the fade's first block. While blocks are short (and their budget
// small), the four fades start one a block over the four blocks after it, so that each of those
// first blocks falls in a block of its own: a fade starts at most four blocks (3 ms) late.
bool SarvikAudioProcessor::areFadesStaggered() const noexcept
{
    int const size = getBlockSize();
    float const rate = getSampleRate();
    // The tests for a size and rate above zero come first: until both are known the fades are not
    // staggered, and the division by the rate is not reached.
    return size > 0 && rate > 0.0f
           && static_cast<double>(size) * 1000.0 / static_cast<double>(rate) <= maxStaggeredBlockMs;
}

void SarvikAudioProcessor::refreshCabinetFadeOffsets()
{
    // With staggering, the first cabinet's left side gets offset 1, the second's left 2, the
    // first's right 3 and the second's right 4. Without it, all four get 0.
    bool const staggered = areFadesStaggered();
    // The left sides first: the routings with one cabinet path run only those.
    for (int cabinet = 0; cabinet < 2; ++cabinet)
        for (int side = 0; side < 2; ++side)
            positional[cabinet * 2 + side]->getCrossfader().setFadeStartOffset(staggered ? 1 + cabinet + 2 * side : 0);
}

// The effects taken in with a program change run their first block cold in the block of the
// change, and a crossfading effect whose value changed (a chorus depth, a delay time) would run
// its standby instance, cold as well, in that block too. While blocks are short, each crossfading
// effect's fade starts in a block of its own after the cabinets' four, in slot order (a slot's two
// processors alike: one of them runs in a routing): a fade starts at most twelve blocks (8 ms) late.
void SarvikAudioProcessor::refreshEffectFadeOffsets()
{
    using Crossfader = Tavrel::SpecializedAudioProcessorCrossfader<double>;
    bool const staggered = areFadesStaggered();
    int next = firstEffectFadeOffset;
    for (int k = Sarvik::Slot::Effect1; k <= Sarvik::Slot::Effect8; ++k)
    {
        Instance* const instance = slots[k];
        // An empty slot uses up no offset, so gaps between the effects do not delay later fades.
        if (instance == nullptr)
            continue;
        bool crossfades = false;
        for (int side = 0; side < 2; ++side)
        {
            // The cast gives null both for a missing processor and for one that does not
            // crossfade, so neither takes part.
            if (auto* const fader = dynamic_cast<Crossfader*>(instance->getProcessor(side)))
            {
                fader->setFadeStartOffset(staggered ? next : 0);
                crossfades = true;
            }
        }
        // Advances once per slot, not per processor. If the first and third effect crossfade and
        // the second does not, they get firstEffectFadeOffset and the number after it.
        if (crossfades)
            ++next;
    }
}

void SarvikAudioProcessor::onBpmChange(float bpm)
{
    preStageLeft.setBpm(bpm);
    preStageRight.setBpm(bpm);
    oversampler.setBpm(bpm);
    cabinetStageLeft.setBpm(bpm);
    cabinetStageRight.setBpm(bpm);
    equalizerLeft.setBpm(bpm);
    equalizerRight.setBpm(bpm);
    monoEffects.setBpm(bpm);
    monoToStereoEffects.setBpm(bpm);
    stereoEffects.setBpm(bpm);
}

void SarvikAudioProcessor::finishPendingCabinetRebuilds()
{
    // A grid handed over since the last block (a state or a cabinet change) is taken first: its
    // request would otherwise come with the next block and be built in the background.
    for (auto& cabinet : positional)
        for (int core = 0; core < 2; ++core)
        {
            // Both cores are handled, not just the one being heard, because a fade brings in the
            // idle core.
            auto& radial = cabinet->getCore(core).getRadial();
            radial.takePendingIRHandler();
            radial.rebuildNow();
        }
}

bool SarvikAudioProcessor::isCabinetRebuildPending()
{
    for (auto& cabinet : positional)
        for (int core = 0; core < 2; ++core)
            if (cabinet->getCore(core).getRadial().isRebuildPending())
                return true;
    return false;
}

void SarvikAudioProcessor::onMemoryReset()
{
    // Clears in one call the same list that resetMemoryPart() works through one entry at a time.
    Tavrel::AudioComponent* parts[maxMemoryResetParts];
    int const count = collectMemoryResetParts(parts);
    for (int i = 0; i < count; ++i)
        parts[i]->resetMemory();
}

int SarvikAudioProcessor::collectMemoryResetParts(Tavrel::AudioComponent* (&parts)[maxMemoryResetParts]) const
{
    // The list hands out pointers for resetting, while this method itself changes nothing, so it
    // can be const and still return non-const parts.
    auto* const self = const_cast<SarvikAudioProcessor*>(this);
    // The fixed parts fill indices 0 to 6 without a check against the array's size, so
    // maxMemoryResetParts must be at least seven.
    int count = 0;
    for (Tavrel::AudioComponent* part : std::initializer_list<Tavrel::AudioComponent*>{
             &self->preStageLeft, &self->preStageRight, &self->oversampler, &self->cabinetStageLeft,
             &self->cabinetStageRight, &self->equalizerLeft, &self->equalizerRight})
        parts[count++] = part;
    // The effects' graphs hold nothing but their processors; each processor is cleared once.
    for (int k = Sarvik::Slot::Effect1; k <= Sarvik::Slot::Effect8; ++k)
    {
        for (Graph const* graph : {&monoEffects, &monoToStereoEffects, &stereoEffects})
        {
            Tavrel::AudioComponent* const p = graph->getProcessorAt(k);
            // Once the array is full, further processors are left out instead of being written
            // past its end.
            if (p == nullptr || count >= maxMemoryResetParts)
                continue;
            bool seen = false;
            // The search starts at 7, behind the fixed parts, and that number must follow the
            // length of the list above. One effect adds its mono processor at 7 and its other one
            // at 8; the stereo graph then offers the latter again, it is found at 8, and the count
            // stays at 9.
            for (int i = 7; i < count && !seen; ++i)
                seen = parts[i] == p;
            if (!seen)
                parts[count++] = p;
        }
    }
    return count;
}

bool SarvikAudioProcessor::resetMemoryPart(int index)
{
    // Counts as a block, so that a thread changing the graphs waits until the list and the part
    // are no longer in use. For the same reason it must not run at the same time as a process
    // call.
    BlockScope const block(blockCount);
    Tavrel::AudioComponent* parts[maxMemoryResetParts];
    int const count = collectMemoryResetParts(parts);
    // A caller can count up from 0 until it gets false. The list is collected anew on each call,
    // so an index may mean another part once the effects have changed.
    if (index < 0 || index >= count)
        return false;
    parts[index]->resetMemory();
    return true;
}

float SarvikAudioProcessor::onLatencyRequested() const
{
    // Adds up stages that run in series on the left path. The mono effects graph stands in for the
    // effects whichever routing is running.
    return preStageLeft.getLatency() + oversampler.getLatency() + cabinetStageLeft.getLatency()
           + monoEffects.getLatency();
}

void SarvikAudioProcessor::onSidechainInputChange(int index, AudioProcessor::SidechainBuffer const& buffer)
{
    if (index < 0 || index > 1 || buffer.data == nullptr)
        return;
    // Takes no more than the sender offers, the current block size allows and the buffer holds:
    // 1024 offered samples with a size of 512 give 512. Elements behind the copied part keep their
    // earlier samples.
    int const n =
        std::min(buffer.numSamples, std::min(sidechainSize[index], static_cast<int>(sidechain[index].size())));
    if (n <= 0)
        return;
    double* const target = sidechain[index].data();
    // Samples are stored as double whatever their source, which is why setSidechainOf() can mark
    // its buffers as double without asking.
    if (buffer.isDouble)
        std::copy_n(static_cast<double const*>(buffer.data), n, target);
    else
        Tavrel::SampleBlocks::convert(target, static_cast<float const*>(buffer.data), n);
}

void SarvikAudioProcessor::setSidechainOf(Graph& graph, int channels, int n)
{
    // There are two sidechain buffers, so channels must not exceed 2. The graph is given a pointer
    // into the stored samples, and this has to happen before it processes the block.
    for (int c = 0; c < channels; ++c)
    {
        AudioProcessor::SidechainBuffer buffer;
        buffer.data = sidechain[c].data();
        buffer.numSamples = std::min(n, static_cast<int>(sidechain[c].size()));
        buffer.sampleRate = getSampleRate();
        buffer.isDouble = true;
        graph.setSidechainInput(c, buffer);
    }
}

//==================================================================================================
// Processing

void SarvikAudioProcessor::onProcessMono(double* in, double* out, int n)
{
    // The scope opens before the switches are applied, since that pass walks the graphs' nodes and
    // they must not be edited meanwhile.
    BlockScope const block(blockCount);
    applyPendingSectionSwitches();
    // The first stage carries the signal from in to out and the later ones work in place on out.
    // Mono uses the left objects alone.
    preStageLeft.processMono(in, out, n);
    oversampler.processMono(out, out, n);
    cabinetStageLeft.processMono(out, out, n);
    equalizerLeft.processMono(out, out, n);
    setSidechainOf(monoEffects, 1, n);
    monoEffects.processMono(out, out, n);
}

void SarvikAudioProcessor::onProcessMonoToStereo(double* in, double* outL, double* outR, int n)
{
    BlockScope const block(blockCount);
    applyPendingSectionSwitches();
    // Read once per block, so the whole block keeps one routing even if the parameter changes
    // while it runs.
    if (panMode.load(std::memory_order_acquire))
        processMonoToStereoWithMonoToStereoCabinet(in, outL, outR, n);
    else
        processMonoToStereoWithMonoCabinet(in, outL, outR, n);
}

void SarvikAudioProcessor::onProcessStereo(double* inL, double* inR, double* outL, double* outR, int n)
{
    BlockScope const block(blockCount);
    applyPendingSectionSwitches();
    if (panMode.load(std::memory_order_acquire))
        processStereoWithMonoToStereoCabinet(inL, inR, outL, outR, n);
    else
        processStereoWithMonoCabinet(inL, inR, outL, outR, n);
}

void SarvikAudioProcessor::processMonoToStereoWithMonoCabinet(double* in, double* outL, double* outR, int n)
{
    preStageLeft.processMono(in, outL, n);
    oversampler.processMono(outL, outL, n);
    cabinetStageLeft.processMono(outL, outL, n);
    equalizerLeft.processMono(outL, outL, n);
    setSidechainOf(monoToStereoEffects, 1, n);
    // The signal stays mono in outL up to here; outR gets its first samples from this graph.
    monoToStereoEffects.processMonoToStereo(outL, outL, outR, n);
}

void SarvikAudioProcessor::processMonoToStereoWithMonoToStereoCabinet(double* in, double* outL, double* outR, int n)
{
    preStageLeft.processMono(in, outL, n);
    oversampler.processMono(outL, outL, n);
    cabinetStageLeft.processMonoToStereo(outL, outL, outR, n);
    // Both cabinets enter at 0.5: each ends at unity.
    for (int i = 0; i < n; ++i)
    {
        outL[i] *= 2.0;
        outR[i] *= 2.0;
    }
    equalizerLeft.processMono(outL, outL, n);
    equalizerRight.processMono(outR, outR, n);
    setSidechainOf(monoToStereoEffects, 1, n);
    // The cabinets have already made the signal stereo, so this graph runs with two inputs, though
    // it is still given one sidechain channel.
    monoToStereoEffects.processStereo(outL, outR, outL, outR, n);
}

void SarvikAudioProcessor::processStereoWithMonoCabinet(double* inL, double* inR, double* outL, double* outR, int n)
{
    // outL is written before inR is read, so outL must not share memory with inR. An output that
    // is its own side's input is fine, as the stages work in place.
    preStageLeft.processMono(inL, outL, n);
    preStageRight.processMono(inR, outR, n);
    oversampler.processStereo(outL, outR, outL, outR, n);
    cabinetStageLeft.processMono(outL, outL, n);
    cabinetStageRight.processMono(outR, outR, n);
    equalizerLeft.processMono(outL, outL, n);
    equalizerRight.processMono(outR, outR, n);
    setSidechainOf(stereoEffects, 2, n);
    stereoEffects.processStereo(outL, outR, outL, outR, n);
}

void SarvikAudioProcessor::processStereoWithMonoToStereoCabinet(double* inL, double* inR, double* outL, double* outR,
                                                                int n)
{
    preStageLeft.processMono(inL, outL, n);
    preStageRight.processMono(inR, outR, n);
    oversampler.processStereo(outL, outR, outL, outR, n);

    // Each path's stage gives a stereo pair; the pairs add (each cabinet at 0.5 from each path).
    int const chunk =
        static_cast<int>(std::min({scratch[0].size(), scratch[1].size(), scratch[2].size(), scratch[3].size()}));
    // A step of zero would keep the loop below from ever advancing.
    if (chunk > 0)
    {
        double* const t0 = scratch[0].data();
        double* const t1 = scratch[1].data();
        double* const t2 = scratch[2].data();
        double* const t3 = scratch[3].data();
        for (int offset = 0; offset < n; offset += chunk)
        {
            // Blocks longer than the scratch buffers are split: 1000 samples with buffers of 512
            // run as 512 and 488.
            int const m = std::min(chunk, n - offset);
            cabinetStageLeft.processMonoToStereo(outL + offset, t0, t1, m);
            cabinetStageRight.processMonoToStereo(outR + offset, t2, t3, m);
            for (int i = 0; i < m; ++i)
            {
                // The sums are written after both stages have read their input from outL and outR.
                // Nothing is doubled here, unlike in the mono-to-stereo routing, because each
                // cabinet arrives twice at half level.
                outL[offset + i] = t0[i] + t2[i];
                outR[offset + i] = t1[i] + t3[i];
            }
        }
    }

    equalizerLeft.processMono(outL, outL, n);
    equalizerRight.processMono(outR, outR, n);
    setSidechainOf(stereoEffects, 2, n);
    stereoEffects.processStereo(outL, outR, outL, outR, n);
}

//==================================================================================================
// Parameters

void SarvikAudioProcessor::onParameterValueChange(int index, float value)
{
    if (index < 0 || index >= numParameters)
        return;

    // These range tests rely on the order of the parameter numbers, and each one assumes that the
    // earlier ranges have already returned.
    if (index <= Parameters::EffectsStatus)
    {
        // The value is stored before the flag is raised, so an audio thread that sees the flag
        // also sees this value.
        sectionValues[index].store(value, std::memory_order_release);
        refreshMasterProcessingMode();
        return;
    }
    if (index < Parameters::CabsBalance)
    {
        int const cabinet = index < Parameters::Cab2First ? 0 : 1;
        // Cab2First + 6, for example, gives cabinet 1 and offset 6, and so reaches entries 2 and 3
        // of both arrays.
        CabinetTarget const target =
            cabinetTargets[index - (cabinet == 0 ? Parameters::Cab1First : Parameters::Cab2First)];
        for (int side = 0; side < 2; ++side)
        {
            // The positional cabinets and the loaders are both kept up to date, whichever of them
            // is in the stage, so setCabinetType() can swap them without copying parameters.
            positional[cabinet * 2 + side]->setParameterValue(target.positional, value);
            if (target.loader >= 0)
                loaders[cabinet * 2 + side]->setParameterValue(target.loader, value);
        }
        return;
    }
    if (index == Parameters::CabsBalance)
    {
        refreshCabinetBalance();
        refreshCabinetSpeakerLoad();
        return;
    }
    if (index == Parameters::CabsProcessingMode)
    {
        // Stored ahead of the two refreshes, because both ask isPanMode() and would otherwise work
        // with the old routing.
        panMode.store(value >= 0.5f, std::memory_order_release);
        refreshCabinetBalance();
        refreshCabinetSpeakerLoad();
        return;
    }
    if (index < Parameters::GEQStatus)
    {
        int const cabinet = index < Parameters::Cab2PeakStatusFirst ? 0 : 1;
        // The second cabinet's middle peak is Cab2PeakStatusFirst + 1, so peak is 1 and positional
        // parameter 11 is set on entries 2 and 3. The loaders get no peak settings.
        int const peak = index - (cabinet == 0 ? Parameters::Cab1PeakStatusFirst : Parameters::Cab2PeakStatusFirst);
        for (int side = 0; side < 2; ++side)
            positional[cabinet * 2 + side]->setParameterValue(peakStatusTargets[peak], value);
        return;
    }
    // Graphic EQ: status, nine gains and level are the equalizer's parameters 0 to 10.
    int const target = index - Parameters::GEQStatus;
    equalizerLeft.setParameterValue(target, value);
    equalizerRight.setParameterValue(target, value);
}

void SarvikAudioProcessor::refreshCabinetBalance()
{
    // A balance of 0 leaves the first cabinet alone, 1 the second, and 0.25 gives gains of 0.75
    // and 0.25. Pan mode ignores the balance and takes both at 0.5, which the stereo cabinet
    // routings count on; the parameter keeps its value for the return to balance mode.
    float const b = isPanMode() ? 0.5f : getParameterValue(Parameters::CabsBalance);
    for (CabinetStage* stage : {&cabinetStageLeft, &cabinetStageRight})
    {
        stage->setGain(0, 1.0f - b);
        stage->setGain(1, b);
    }
}

void SarvikAudioProcessor::forgetGivenSpeakerLoads()
{
    std::lock_guard<std::mutex> const guard(speakerLoadLock);
    // With no target remembered, the next refresh gives the load again even if nothing else
    // differs. Otherwise a new simulator created at a freed one's address would pass for the old
    // one and be skipped.
    speakerLoadTarget[0] = nullptr;
    speakerLoadTarget[1] = nullptr;
}

void SarvikAudioProcessor::refreshCabinetSpeakerLoad()
{
    Instance* const amp = amplifier.load(std::memory_order_acquire);
    if (amp == nullptr)
        return;
    std::lock_guard<std::mutex> const guard(speakerLoadLock);
    for (int side = 0; side < 2; ++side)
    {
        auto* const simulator = dynamic_cast<Tavrel::AmpSimulatorProcessor<double>*>(amp->getProcessor(side));
        // An amplifier of another kind, or one without a processor for this side, takes no load.
        if (simulator == nullptr)
            continue;
        // In pan mode the left amplifier gets the first cabinet's load and the right one the
        // second's. In balance mode both get the same default load.
        Tavrel::SpeakerReactiveLoad const load = isPanMode() ? speakerLoads[side] : defaultSpeakerLoad();
        // The remembered values count only together with their simulator: if the pointer differs,
        // the loop is not entered and the load is given afresh.
        bool same = speakerLoadTarget[side] == simulator;
        for (int i = 0; same && i < Tavrel::SpeakerReactiveLoad::numValues; ++i)
            same = load[i] == speakerLoadGiven[side][i];
        if (same)
            continue; // the amplifier has this load already
        simulator->setSpeakerLoad(load);
        speakerLoadTarget[side] = simulator;
        speakerLoadGiven[side] = load;
    }
}

//==================================================================================================
// Metadata

Result SarvikAudioProcessor::onMetadataValueChangeRequested(String const& key, Variant const& value) const
{
    // The left loader answers for both sides, as both are given the same path. Keys other than the
    // two path keys are accepted as they come.
    if (key.equals(Metadata::Cab1IRPath))
        return loaders[0]->isMetadataValueChangeAllowed(loaderPathKey(), value);
    if (key.equals(Metadata::Cab2IRPath))
        return loaders[2]->isMetadataValueChangeAllowed(loaderPathKey(), value);
    return Result(true, "OK");
}

void SarvikAudioProcessor::onMetadataValueChange(String const& key, Variant const& value)
{
    if (key.equals(Metadata::Cab1Model))
        setCabinetModel(0, value);
    else if (key.equals(Metadata::Cab2Model))
        setCabinetModel(1, value);
    else if (key.equals(Metadata::Cab1IRPath) || key.equals(Metadata::Cab2IRPath))
    {
        // Both loaders of the cabinet take the path even while its positional pair is in the
        // stage, so a later change of type finds it already set.
        int const cabinet = key.equals(Metadata::Cab1IRPath) ? 0 : 1;
        loaders[cabinet * 2]->setMetadataValue(loaderPathKey(), value);
        loaders[cabinet * 2 + 1]->setMetadataValue(loaderPathKey(), value);
    }
    else if (key.equals(Metadata::Cab1Type))
        setCabinetType(0, value);
    else if (key.equals(Metadata::Cab2Type))
        setCabinetType(1, value);
}

void SarvikAudioProcessor::setCabinetModel(int cabinet, Variant const& value)
{
    // The grid stays null if the value is not a string, names no known cabinet or fails to load,
    // and each of these ends in the transparent cabinet.
    Tavrel::RadialIR4DGrid const* grid = nullptr;
    Tavrel::SpeakerReactiveLoad load = SarvikCabinetSource::transparentLoad();
    if (value.isString() && cabinets.containsCabinet(value.stringValue()))
    {
        int const index = cabinets.getCabinetIndex(value.stringValue());
        if (cabinets.loadCabinet(index).wasOk())
        {
            grid = cabinets.getCabinetGrid(index);
            load = cabinets.getCabinetLoad(index);
        }
    }
    // Also reached if a loaded cabinet has no grid. The load is then replaced along with the grid,
    // so the two keep describing the same cabinet.
    if (grid == nullptr)
    {
        grid = cabinets.getTransparentGrid();
        load = cabinets.getTransparentLoad();
    }
    positional[cabinet * 2]->setIRHandlerAsync(grid);
    positional[cabinet * 2 + 1]->setIRHandlerAsync(grid);
    // Must come before the refresh, which reads it in pan mode.
    speakerLoads[cabinet] = load;
    refreshCabinetSpeakerLoad();
}

void SarvikAudioProcessor::setCabinetType(int cabinet, Variant const& value)
{
    // A value that is not a string, or is neither of the two types, leaves the current processors
    // in the stages.
    if (!value.isString())
        return;
    String const& type = value.stringValue();
    Tavrel::SpecializedAudioProcessor<float>* left = nullptr;
    Tavrel::SpecializedAudioProcessor<float>* right = nullptr;
    if (type.equals(Metadata::Value::CabTypeInternal))
    {
        left = positional[cabinet * 2].get();
        right = positional[cabinet * 2 + 1].get();
    }
    else if (type.equals(Metadata::Value::CabTypeExternal))
    {
        left = loaders[cabinet * 2].get();
        right = loaders[cabinet * 2 + 1].get();
    }
    else
        return;
    placeIntoStage(cabinetStageLeft, cabinet, left);
    placeIntoStage(cabinetStageRight, cabinet, right);
    // On return, no block still runs the pair that was taken out.
    waitForRunningBlock();
}

void SarvikAudioProcessor::placeIntoStage(CabinetStage& stage, int member, CabinetStage::Branch* branch)
{
    // A branch already in place is not set up again. Otherwise branch must not be null, as it is
    // used below; the destructor therefore empties the stages through setProcessor() directly.
    if (stage.getProcessor(member) == branch)
        return;
    // A processor outside the stages misses changes of rate, block size and tempo, so it catches
    // up here. Values of zero are not passed on.
    if (stage.getSampleRate() > 0.0f)
        branch->setSampleRate(stage.getSampleRate());
    if (stage.getBlockSize() > 0)
        branch->setBlockSize(stage.getBlockSize());
    if (stage.getBpm() > 0.0f)
        branch->setBpm(stage.getBpm());
    // Comes last, since a block may start to run the branch as soon as it is in the stage.
    stage.setProcessor(member, branch);
}
