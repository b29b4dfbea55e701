/*
 * Turns blocks of audio into the sum of the cabinet slots, or into a convolution with responses
 * rendered beforehand from the same settings. Parameter and metadata hooks write gains, filters
 * and kernels into the live chains and into the consolidator's copies, so a later rendering
 * matches what was heard. The audio side first applies the requested processing modes, then calls
 * the full or the consolidated function through a table of member pointers. Both kinds of function
 * cut the block into pieces that fit the scratch buffers. Switching to consolidated processing
 * needs the responses rendered before the table is exchanged.
 */
#include "models/cabinet/Quilon.h"

#include "models/cabinet/ImpulseResponseLoader.h"
#include "tavrel_audio/processors/SampleBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>

namespace Tavrel
{

namespace
{

/** The parameter ranges; "Delay" has the slow-start curve, every range includes both ends. */
Range<float> linearRange(float minimum, float maximum)
{
    return Range<float>(minimum, maximum, ScaleType::Linear, 0.0f, 0.0f, true, true);
}

// Adds rather than overwrites, so the caller must clear `out` before the first slot is added.
void addInto(float* out, float const* add, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] += add[i];
}

/** 64 zeros: the kernel of a silent impulse response. */
float const silentKernel[64] = {};

} // namespace

template <typename T, int N, InstructionSet Set>
String const Quilon<T, N, Set>::Metadata::IRPath = "IRPath";

// The entries are matched by position with the fields of ProcessPaths. The two stereo-input
// functions have the same signature, so swapping them would still compile and send one layout
// through the other's processing.
template <typename T, int N, InstructionSet Set>
typename Quilon<T, N, Set>::ProcessPaths const Quilon<T, N, Set>::fullPaths = {
    &Quilon::onProcessMonoFull, &Quilon::onProcessMonoToStereoFull, &Quilon::onProcessStereoFull,
    &Quilon::onProcessStereoToDualMonoFull};

template <typename T, int N, InstructionSet Set>
typename Quilon<T, N, Set>::ProcessPaths const Quilon<T, N, Set>::consolidatedPaths = {
    &Quilon::onProcessMonoConsolidated, &Quilon::onProcessMonoToStereoConsolidated,
    &Quilon::onProcessStereoConsolidated, &Quilon::onProcessStereoToDualMonoConsolidated};

template <typename T, int N, InstructionSet Set>
int Quilon<T, N, Set>::Metadata::getSlotId(String const& key)
{
    // Must stay the same text as Metadata::IRPath, with which the constructor builds the keys; the
    // 6 in the substring call below is its length.
    static String const prefix("IRPath");
    if (!key.startsWith(prefix))
        return -1;
    std::string const rest = key.substring(6).toStdString();

    // The whole remainder must read as a number, read with the classic locale whatever the user's.
    std::istringstream asNumber(rest);
    asNumber.imbue(std::locale::classic());
    double number = 0.0;
    asNumber >> number;
    // Reaching the end of the text shows that nothing follows the number. For "IRPath0" the
    // remainder "0" is read to its end and accepted; "0 " leaves a space unread and is refused,
    // and an empty remainder fails to read at all.
    if (asNumber.fail() || !asNumber.eof())
        return -1;

    // The second reading stops at the first character that cannot belong to an int, so "1.5"
    // passes the check above and gives slot 1. The caller still has to compare the result with the
    // number of slots.
    std::istringstream asInteger(rest);
    asInteger.imbue(std::locale::classic());
    int slot = -1;
    asInteger >> slot;
    return slot;
}

//==================================================================================================

template <typename T, int N, InstructionSet Set>
Quilon<T, N, Set>::Quilon(String const& name, float sampleRate)
    : ProgrammableSpecializedAudioProcessor<T>(name, Parameters::PerSlot * N + 1, 2, 2, sampleRate)
{
    for (int s = 0; s < N; ++s)
    {
        slotProcessors[s] = std::make_unique<SlotProcessor>(44100.0f);
        // The chains are built at 44100 Hz; they take the mixer's own rate now, so that a mixer built
        // at another rate (which a later equal-rate call would not change) does not run them at 44100.
        slotProcessors[s]->setSampleRate(sampleRate);
        requestedModes[s].store(ProcessingMode::Normal);
    }
    consolidator.processor.setSampleRate(sampleRate);

    for (int s = 0; s < N; ++s)
    {
        int const base = Parameters::PerSlot * s;
        // Defaults are normalised positions from 0 to 1, not values in the range: 0.5 for "Input
        // Level" below means -18 + 0.5 * 36 = 0 dB. Only slot 0 starts switched on.
        this->registerParameter(base + Parameters::Status, String("Status") + s, s == 0 ? 1.0f : 0.0f,
                                linearRange(0, 1));
        this->registerParameter(base + Parameters::InputLevel, String("Input Level") + s, 0.5f, linearRange(-18, 18));
        this->registerParameter(base + Parameters::Resonance, String("Resonance") + s, 0.0f, linearRange(0, 100));
        this->registerParameter(base + Parameters::HPFFrequency, String("HPF Frequency") + s, 0.0f,
                                linearRange(10, 400));
        this->registerParameter(base + Parameters::LPFFrequency, String("LPF Frequency") + s, 1.0f,
                                linearRange(6000, 22000));
        this->registerParameter(base + Parameters::Delay, String("Delay") + s, 0.0f,
                                Range<float>(0.0f, 20.0f, ScaleType::SlowStart, 9.0f, 0.0f, true, true));
        // Even slots default to position 0, which is -100, and odd slots to position 1, which is
        // 100.
        this->registerParameter(base + Parameters::Panning, String("Panning") + s, static_cast<float>(s % 2),
                                linearRange(-100, 100));
        this->registerParameter(base + Parameters::OutputLevel, String("Output Level") + s, 0.5f, linearRange(0, 1));
        this->registerParameter(base + Parameters::Phase, String("Phase") + s, 0.0f, linearRange(0, 1));
        this->registerParameter(base + Parameters::Solo, String("Solo") + s, 0.0f, linearRange(0, 1));
        this->registerMetadata(Metadata::IRPath + s, Variant(String::empty));
        // These flags repeat the defaults registered above, because updateProcessingModes() works
        // from the flags and not from the parameters.
        slotStatus[s] = s == 0;
        slotSolo[s] = false;
    }
    this->registerParameter(Parameters::Consolidate, String("Consolidate"), 0.0f, linearRange(0, 1));

    // The first call only records the wanted modes; the second hands them to the slot processors
    // at once, so the modes are already right before the first block is processed.
    updateProcessingModes();
    applyRequestedModes();
}

template <typename T, int N, InstructionSet Set>
Quilon<T, N, Set>::~Quilon() = default;

// Visits the two chains that process live audio, then the two that serve as the source for
// rendering. Going through this function for each chain setting keeps both pairs equal; a setting
// given only to the slot processor would be absent from the consolidated sound.
template <typename T, int N, InstructionSet Set>
template <typename Function>
void Quilon<T, N, Set>::forEachChain(int slot, Function&& function)
{
    SlotProcessor& processor = *slotProcessors[slot];
    function(processor.firstChain);
    function(processor.secondChain);
    function(consolidator.processor.firstChain);
    function(consolidator.processor.secondChain);
}

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::updateProcessingModes()
{
    for (int s = 0; s < N; ++s)
    {
        // Either flag is enough to make the slot sound: a soloed slot plays even with its status
        // off, and it is muted only when both are off.
        auto const mode = slotSolo[s] || slotStatus[s] ? ProcessingMode::Normal : ProcessingMode::Mute;
        // The slot processor is not touched here, since it may be in the middle of a block;
        // applyRequestedModes() picks the value up at the start of the next one.
        requestedModes[s].store(mode);
    }
    // The consolidator's copy is used only by the thread that renders, which is this one.
    consolidator.processor.setProcessingMode(slotSolo[0] || slotStatus[0] ? ProcessingMode::Normal
                                                                          : ProcessingMode::Mute);
}

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::applyRequestedModes()
{
    for (int s = 0; s < N; ++s)
    {
        // Relaxed order is enough because the mode is a single number and no other data is read on
        // the strength of it.
        auto const mode =
            static_cast<typename ProcessingMode::Value>(requestedModes[s].load(std::memory_order_relaxed));
        // Runs for every block, so the mode is set only when it differs from the current one.
        if (slotProcessors[s]->getProcessingMode() != mode)
            slotProcessors[s]->setProcessingMode(mode);
    }
}

//==================================================================================================

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::onParameterValueChange(int index, float v)
{
    // This index is 10 * N, just past the last slot parameter, so it has to be handled before the
    // range check below would drop it.
    if (index == Parameters::Consolidate)
    {
        bool const on = v >= 0.5f;
        // Rendering happens only on the change from off to on; repeating "on" keeps the responses
        // already there. It must come before the table is stored below, or a block could take the
        // consolidated functions while the convolvers still held older responses.
        if (on && !consolidated.load())
            consolidator.consolidate();
        consolidated.store(on);
        processPaths.store(on ? &consolidatedPaths : &fullPaths);
        return;
    }
    if (index < 0 || index >= Parameters::PerSlot * N)
        return;

    // The quotient is the slot and the remainder the control within it: index 7 is slot 0, control
    // 7, the output level.
    int const s = index / Parameters::PerSlot;
    int const k = index % Parameters::PerSlot;
    // From here on `v` is the normalised position and `m` the same setting in its own unit, such
    // as dB, Hz or milliseconds. Each case picks the one its target expects.
    float const m = this->getParameterValueInRange(index);
    switch (k)
    {
        case Parameters::Status:
            // The flags are plain bools for the controlling side; block processing reads the modes
            // derived from them through the atomics instead.
            slotStatus[s] = v >= 0.5f;
            updateProcessingModes();
            break;
        case Parameters::InputLevel:
        {
            // Dividing the decibels by 20 gives the amplitude exponent: 0 dB is a gain of 1, and
            // 18 dB about 7.94. Polarity is stored as the sign of inputGain, so a new level has to
            // keep the sign of an inverted chain.
            float const g = std::pow(10.0f, 0.05f * m);
            forEachChain(s, [g](Chain& chain) { chain.inputGain = chain.phaseInverted ? -g : g; });
            break;
        }
        case Parameters::Resonance:
            // The mix takes the normalised position, so 50 on the 0 to 100 scale arrives as 0.5.
            forEachChain(s, [v](Chain& chain) { chain.resonanceMix = v; });
            break;
        case Parameters::HPFFrequency:
            // The lowest position switches the filter off through the second argument, while the
            // frequency is still passed on. At exactly 0 the call is (10, 0); any higher position
            // passes 1.
            forEachChain(s, [m, v](Chain& chain) { chain.setHighPass(m, v == 0.0f ? 0.0f : 1.0f); });
            break;
        case Parameters::LPFFrequency:
            // Mirrors the high-pass case with off at the top of the range: position 1 passes 22000
            // Hz with 0.
            forEachChain(s, [m, v](Chain& chain) { chain.setLowPass(m, v == 1.0f ? 0.0f : 1.0f); });
            break;
        case Parameters::Delay:
            forEachChain(s, [m](Chain& chain) { chain.setDelayInMillis(m); });
            break;
        case Parameters::Panning:
            // Panning belongs to the pair of chains and not to one of them, so it is set on both
            // processors directly. It stays normalised: 0 is hard left, and 0.5 corresponds to 0
            // on the -100 to 100 scale.
            slotProcessors[s]->panning = v;
            consolidator.processor.panning = v;
            break;
        case Parameters::OutputLevel:
            forEachChain(s, [v](Chain& chain) { chain.outputGain = v; });
            break;
        case Parameters::Phase:
        {
            bool const inverted = v >= 0.5f;
            forEachChain(s, [inverted](Chain& chain) {
                // The sign is flipped only when the polarity really changes. Without this test,
                // setting the same value twice would turn the gain back while phaseInverted still
                // said inverted. The magnitude set by "Input Level" is kept.
                if (chain.phaseInverted != inverted)
                {
                    chain.phaseInverted = inverted;
                    chain.inputGain = -chain.inputGain;
                }
            });
            break;
        }
        case Parameters::Solo:
            slotSolo[s] = v >= 0.5f;
            updateProcessingModes();
            break;
        default:
            break;
    }
}

template <typename T, int N, InstructionSet Set>
Result Quilon<T, N, Set>::onMetadataValueChangeRequested(String const& key, Variant const& value) const
{
    // Only the prefix is tested here, and nothing is installed; the slot number is worked out in
    // onMetadataValueChange().
    if (!key.startsWith(Metadata::IRPath))
        return Result(false, String("Unknown Metadata key: ") + key, 0);
    return ImpulseResponseLoader::validate(value);
}

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::onMetadataValueChange(String const& key, Variant const& value)
{
    int const s = Metadata::getSlotId(key);
    // Keys without a readable slot number arrive as -1 and are ignored together with numbers past
    // the last slot.
    if (s < 0 || s >= N)
        return;
    installKernel(s, value);
}

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::installKernel(int slot, Variant const& value)
{
    // The kernel is prepared once, at the processor's current rate, and the same result goes to
    // all four chains, so the live and the rendered sound start from identical samples.
    ImpulseResponseLoader::Kernel const kernel = ImpulseResponseLoader::prepare(value, this->getSampleRate());
    switch (kernel.kind)
    {
        case ImpulseResponseLoader::Kernel::Kind::samples:
            forEachChain(slot, [&kernel](Chain& chain) { chain.setKernel(kernel.samples.data, kernel.samples.size); });
            break;
        case ImpulseResponseLoader::Kernel::Kind::silence:
            // The length must not exceed the size of silentKernel.
            forEachChain(slot, [](Chain& chain) { chain.setKernel(silentKernel, 64); });
            break;
        case ImpulseResponseLoader::Kernel::Kind::unitImpulse:
            forEachChain(slot, [](Chain& chain) { chain.setDiracKernel(); });
            break;
    }
}

//==================================================================================================

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::onSampleRateChange(float rate)
{
    // Order matters in this function: the chains take the new rate first, then the kernel is
    // prepared again, and rendering comes last because it uses both.
    for (int s = 0; s < N; ++s)
        slotProcessors[s]->setSampleRate(rate);
    consolidator.processor.setSampleRate(rate);

    // The file is checked again, reloaded and resampled at the new rate.
    String const key = Metadata::IRPath + 0;
    Variant const current = this->getMetadataValue(key);
    this->setMetadataValue(key, current);

    // Rendered responses belong to the rate they were rendered at.
    if (consolidated.load())
        consolidator.consolidate();
}

// The three holders are always sized together. pieceSize() asks only inputScratch for its
// capacity, so a smaller slot buffer would be overrun by the processing functions.
template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::ensureTempBuffersSize(int n)
{
    inputScratch.setBlockSize(n);
    slotScratchLeft.setBlockSize(n);
    slotScratchRight.setBlockSize(n);
}

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::onBlockSizeChange(int n)
{
    // Sizes below 1 are dropped and the previous buffers stay in use.
    if (n < 1)
        return;
    ensureTempBuffersSize(n);
    for (int s = 0; s < N; ++s)
        slotProcessors[s]->setBlockSize(n);
    consolidator.setBlockSize(n);
}

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::onMemoryReset()
{
    for (int s = 0; s < N; ++s)
        slotProcessors[s]->resetMemory();
}

//==================================================================================================

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::onProcessMono(T* input, T* output, int n)
{
    // Modes are settled before any sample is processed, and the table is loaded once, so a block
    // never changes between full and consolidated processing halfway. The acquire load pairs with
    // the store in onParameterValueChange(): a block that sees the consolidated table also sees
    // the rendering done before it.
    applyRequestedModes();
    (this->*(processPaths.load(std::memory_order_acquire)->mono))(input, output, n);
}

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::onProcessMonoToStereo(T* input, T* outputLeft, T* outputRight, int n)
{
    applyRequestedModes();
    (this->*(processPaths.load(std::memory_order_acquire)->monoToStereo))(input, outputLeft, outputRight, n);
}

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::onProcessStereo(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n)
{
    applyRequestedModes();
    (this->*(processPaths.load(std::memory_order_acquire)->stereo))(inputLeft, inputRight, outputLeft, outputRight, n);
}

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::onProcessStereoToDualMono(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n)
{
    applyRequestedModes();
    (this->*(processPaths.load(std::memory_order_acquire)->stereoToDualMono))(inputLeft, inputRight, outputLeft,
                                                                              outputRight, n);
}

// The paths copy their inputs first, so inputs and outputs may be the same buffers, and work in
// pieces of the scratch capacity, so a block longer than announced needs no allocation.

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::onProcessMonoFull(T* input, T* output, int n)
{
    T* const copy = inputScratch[0];
    T* const left = slotScratchLeft[0];
    // With a capacity of 64, a block of 150 samples is processed as 64, 64 and 22. The capacity
    // must be at least 1, or `offset` would never advance; an `n` of 0 does nothing.
    for (int offset = 0; offset < n; offset += pieceSize())
    {
        int const m = std::min(pieceSize(), n - offset);
        std::memcpy(copy, input + offset, sizeof(T) * static_cast<std::size_t>(m));
        // Clearing must follow the copy, since output may be the input buffer and would otherwise
        // be wiped before it is read.
        std::fill(output + offset, output + offset + m, T(0));
        for (int s = 0; s < N; ++s)
        {
            // Every slot reads the same untouched copy and writes to scratch, so one slot's result
            // never becomes the next slot's input.
            slotProcessors[s]->processMono(copy, left, m);
            addInto(output + offset, left, m);
        }
    }
}

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::onProcessMonoToStereoFull(T* input, T* outputLeft, T* outputRight, int n)
{
    T* const copy = inputScratch[0];
    T* const left = slotScratchLeft[0];
    T* const right = slotScratchRight[0];
    for (int offset = 0; offset < n; offset += pieceSize())
    {
        int const m = std::min(pieceSize(), n - offset);
        std::memcpy(copy, input + offset, sizeof(T) * static_cast<std::size_t>(m));
        std::fill(outputLeft + offset, outputLeft + offset + m, T(0));
        std::fill(outputRight + offset, outputRight + offset + m, T(0));
        for (int s = 0; s < N; ++s)
        {
            // One input feeds both sides; the slot processor fills left and right separately, and
            // each is added to its own output.
            slotProcessors[s]->processMonoToStereo(copy, left, right, m);
            addInto(outputLeft + offset, left, m);
            addInto(outputRight + offset, right, m);
        }
    }
}

// Holds the copying, clearing and summing shared by both stereo-input layouts; `route` supplies
// only the slot processor call. It is a template parameter, so a lambda can be passed without a
// std::function wrapper.
template <typename T, int N, InstructionSet Set>
template <typename Route>
void Quilon<T, N, Set>::addSlotsOfStereoInput(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n,
                                              Route&& route)
{
    T* const copyLeft = inputScratch[0];
    T* const copyRight = inputScratch[1];
    T* const left = slotScratchLeft[0];
    T* const right = slotScratchRight[0];
    for (int offset = 0; offset < n; offset += pieceSize())
    {
        int const m = std::min(pieceSize(), n - offset);
        // Both inputs are copied before either output is cleared, because the left output may
        // share memory with the right input.
        std::memcpy(copyLeft, inputLeft + offset, sizeof(T) * static_cast<std::size_t>(m));
        std::memcpy(copyRight, inputRight + offset, sizeof(T) * static_cast<std::size_t>(m));
        std::fill(outputLeft + offset, outputLeft + offset + m, T(0));
        std::fill(outputRight + offset, outputRight + offset + m, T(0));
        for (int s = 0; s < N; ++s)
        {
            route(*slotProcessors[s], copyLeft, copyRight, left, right, m);
            addInto(outputLeft + offset, left, m);
            addInto(outputRight + offset, right, m);
        }
    }
}

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::onProcessStereoFull(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n)
{
    // Each slot's stereo layout: its first chain on the left input, its second on the right, with
    // the pan gains; the slots add up side by side.
    addSlotsOfStereoInput(inputLeft, inputRight, outputLeft, outputRight, n,
                          [](SlotProcessor& slot, T* inL, T* inR, T* outL, T* outR, int m) {
                              slot.processStereo(inL, inR, outL, outR, m);
                          });
}

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::onProcessStereoToDualMonoFull(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n)
{
    // Differs from the stereo layout only in the slot processor function that is called; buffers
    // and summing are the same.
    addSlotsOfStereoInput(inputLeft, inputRight, outputLeft, outputRight, n,
                          [](SlotProcessor& slot, T* inL, T* inR, T* outL, T* outR, int m) {
                              slot.processStereoToDualMono(inL, inR, outL, outR, m);
                          });
}

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::onProcessMonoConsolidated(T* input, T* output, int n)
{
    T* const copy = inputScratch[0];
    // A newly rendered response is picked up once, ahead of the loop, so all pieces of this block
    // are convolved with the same one.
    consolidator.monoPair.takeLatest();
    for (int offset = 0; offset < n; offset += pieceSize())
    {
        int const m = std::min(pieceSize(), n - offset);
        std::memcpy(copy, input + offset, sizeof(T) * static_cast<std::size_t>(m));
        // The convolver delivers the finished sound of the slot, so there is no clearing or
        // summing as in the full path.
        consolidator.monoPair.process(copy, output + offset, m);
    }
}

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::onProcessMonoToStereoConsolidated(T* input, T* outputLeft, T* outputRight, int n)
{
    T* const copy = inputScratch[0];
    // Both convolvers are updated together, so left and right take up a new response in the same
    // block. Each then receives the same input copy and keeps its own running history.
    consolidator.monoPair.takeLatest();
    consolidator.secondMonoPair.takeLatest();
    for (int offset = 0; offset < n; offset += pieceSize())
    {
        int const m = std::min(pieceSize(), n - offset);
        std::memcpy(copy, input + offset, sizeof(T) * static_cast<std::size_t>(m));
        consolidator.monoPair.process(copy, outputLeft + offset, m);
        consolidator.secondMonoPair.process(copy, outputRight + offset, m);
    }
}

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::onProcessStereoConsolidated(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n)
{
    T* const copyLeft = inputScratch[0];
    T* const copyRight = inputScratch[1];
    // This layout has its own two responses, one for each side, apart from the mono response used
    // by the other three layouts.
    consolidator.leftPair.takeLatest();
    consolidator.rightPair.takeLatest();
    for (int offset = 0; offset < n; offset += pieceSize())
    {
        int const m = std::min(pieceSize(), n - offset);
        std::memcpy(copyLeft, inputLeft + offset, sizeof(T) * static_cast<std::size_t>(m));
        std::memcpy(copyRight, inputRight + offset, sizeof(T) * static_cast<std::size_t>(m));
        consolidator.leftPair.process(copyLeft, outputLeft + offset, m);
        consolidator.rightPair.process(copyRight, outputRight + offset, m);
    }
}

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::onProcessStereoToDualMonoConsolidated(T* inputLeft, T* inputRight, T* outputLeft,
                                                              T* outputRight, int n)
{
    T* const copyLeft = inputScratch[0];
    T* const copyRight = inputScratch[1];
    consolidator.monoPair.takeLatest();
    consolidator.secondMonoPair.takeLatest();
    for (int offset = 0; offset < n; offset += pieceSize())
    {
        int const m = std::min(pieceSize(), n - offset);
        std::memcpy(copyLeft, inputLeft + offset, sizeof(T) * static_cast<std::size_t>(m));
        std::memcpy(copyRight, inputRight + offset, sizeof(T) * static_cast<std::size_t>(m));
        // The same two convolvers serve mono to stereo, but here each gets a different input, so
        // one convolver could not stand in for both.
        consolidator.monoPair.process(copyLeft, outputLeft + offset, m);
        consolidator.secondMonoPair.process(copyRight, outputRight + offset, m);
    }
}

// The member definitions are in this source file, so other files can use only the combination
// instantiated here; the header declares it extern. Another sample type or instruction set needs a
// line of its own in both places.
template class Quilon<float, 1, InstructionSet::SSE>;

} // namespace Tavrel
