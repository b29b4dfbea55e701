/*
 * Filters audio through a mono cabinet chain, and for two channels through a pair of such chains
 * with linear panning. Setters leave most values in atomics, in the filter cell or in the
 * convolver, while a delay length goes straight to the delay stage. onProcessMono takes the
 * published kernel, filters and delay mix first, then cuts the block into pieces that fit the
 * resonance buffer. processPiece runs each piece through the stages, mostly in place in the
 * output. The buffer grows only in the block-size hook, never while processing.
 */
#include "models/cabinet/IRCabinetProcessor.h"

#include "tavrel_dsp/memory/AlignedVector.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Tavrel
{

namespace
{

/** The speaker-resonance prototype in the factorised form the chain runs. */
template <typename T, InstructionSet Set>
std::unique_ptr<IIRFilter<T, 4, TDFII, ZTransformMethod::Bilinear, Set>> makeResonancePrototype(float rate)
{
    return std::unique_ptr<IIRFilter<T, 4, TDFII, ZTransformMethod::Bilinear, Set>>(
        new SpeakerResonanceFilter<T, Set>(rate));
}

/** The ring every delay stage gets up front: the longest delay owners set (20 ms) at the highest
    session rate, so that no delay change ever grows a ring on the audio thread. */
constexpr int delayRingSamples = 384000 / 50 + 2;

/** A delay stage holding d = floor(rate / 100) samples (10 ms), whole-sample read, in a ring of at
    least 2 d samples. */
template <typename T>
AutoPointer<DelayMixer<T>, ObjectAllocator> makeDelayMixer(float rate)
{
    // At 44100 Hz d is 441 and the ring gets 7682 samples, since 2 * 441 is smaller. At 384000 Hz
    // d is 3840 and 2 * d is 7680, still just below the fixed size. The lower bound of 1 keeps a
    // rate under 100 Hz from giving a zero delay.
    int const d = std::max(static_cast<int>(std::floor(rate / 100.0f)), 1);
    return AutoPointer<DelayMixer<T>, ObjectAllocator>(new DelayMixer<T>(rate, std::max(2 * d, delayRingSamples), d));
}

// Smallest power of two at or above n: 480 gives 512, 512 stays 512, and anything below 2 gives 1.
// The cap at 2^30 keeps the shift from overflowing, so a larger n gets a result smaller than
// itself.
int nextPowerOfTwo(int n)
{
    int p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

// Must stay above zero: onProcessMono advances by the capacity, so a chain that processes before
// any block size is announced relies on this value to finish its loop.
constexpr int initialResonanceCapacity = 64;

} // namespace

template <typename T, InstructionSet Set>
IRCabinetProcessor<T, Set>::IRCabinetProcessor(float sampleRate)
    : SpecializedAudioProcessor<T>(1, 1, sampleRate),
      resonanceFilter(makeResonancePrototype<T, Set>(sampleRate),
                      static_cast<typename ResonanceFilter::RootsAssociationPolicy::Value>(1),
                      static_cast<typename ResonanceFilter::RootsSortingPolicy::Value>(0),
                      static_cast<typename ResonanceFilter::FilterMemoryResetPolicy::Value>(0),
                      static_cast<typename ResonanceFilter::CrossfadePolicy::Value>(1), T(1000), false),
      delayStage(makeDelayMixer<T>(sampleRate), makeDelayMixer<T>(sampleRate), 10.0f, ScaleType::Linear)
{
    highPass.initialize(sampleRate, defaultHighPassFrequency, filterQ, 1.0f, VicanekFilter<T, Set>::Type::HighPass);
    lowPass.initialize(sampleRate, defaultLowPassFrequency, filterQ, 1.0f, VicanekFilter<T, Set>::Type::LowPass);
    // The cell starts from the same corner frequencies the two filters were just given, so the
    // getters, the cell and the filters agree before the first publish.
    filterCell.initialize(requestedFilters);

    // The delay length is registered under both of its units, so setting either one fades between
    // the stages. Mix is not registered.
    delayStage.addCrossfadedParameter(DelayMixer<T>::Parameters::DelayMilliseconds);
    delayStage.addCrossfadedParameter(DelayMixer<T>::Parameters::DelaySamples);
    // A new chain passes its signal undelayed.
    delayStage.setParameter(DelayMixer<T>::Parameters::Mix, 0.0f);

    resonanceBuffer = AlignedMemory::allocate<T>(initialResonanceCapacity);
    resonanceCapacity = initialResonanceCapacity;
}

template <typename T, InstructionSet Set>
IRCabinetProcessor<T, Set>::~IRCabinetProcessor()
{
    AlignedMemory::release<16>(resonanceBuffer);
}

template <typename T, InstructionSet Set>
void IRCabinetProcessor<T, Set>::setKernel(T const* kernel, int length)
{
    // An unusable kernel is ignored and the current response keeps playing.
    if (kernel == nullptr || length < 1)
        return;
    convolver.setKernel(kernel, length);
}

template <typename T, InstructionSet Set>
void IRCabinetProcessor<T, Set>::setDiracKernel()
{
    convolver.setDiracKernel();
}

template <typename T, InstructionSet Set>
void IRCabinetProcessor<T, Set>::setDelayInMillis(float ms)
{
    if (ms == 0.0f)
    {
        requestedDelay = 0.0f;
        if (delayCrossfadeEnabled)
            delayWet.store(0.0f);
        else
            applyDelayMix(0.0f);
        return;
    }
    // Owners send every value again on a program reload: the same delay must not start a fade.
    if (ms == requestedDelay && delayWet.load(std::memory_order_relaxed) == 1.0f)
        return;
    requestedDelay = ms;
    if (delayCrossfadeEnabled)
    {
        // Only the atomic changes here. If the stages were dry, onProcessMono sees that it differs
        // from appliedDelayWet and sets the mix.
        delayWet.store(1.0f);
        delayStage.setParameter(DelayMixer<T>::Parameters::DelayMilliseconds, ms);
        return;
    }
    // Both stages at once (the caller also owns processing here).
    delayWet.store(1.0f);
    // This also updates appliedDelayWet, so the next block finds it equal to delayWet and has
    // nothing left to apply.
    applyDelayMix(1.0f);
    // Addressing each stage directly goes around the crossfader, so both hold the same length and
    // no fade is needed.
    delayStage.getActive().setParameter(DelayMixer<T>::Parameters::DelayMilliseconds, ms);
    delayStage.getStandby().setParameter(DelayMixer<T>::Parameters::DelayMilliseconds, ms);
}

template <typename T, InstructionSet Set>
void IRCabinetProcessor<T, Set>::setHighPass(float frequency, float mix)
{
    requestedFilters.highPass = FilterSetting{frequency, mix};
    // Both filters are published as one value. After setHighPass(80, 1) and then setLowPass(5000,
    // 1), the second publish carries the 80 Hz setting too, so it is not lost if no block ran in
    // between.
    publishFilters();
}

template <typename T, InstructionSet Set>
void IRCabinetProcessor<T, Set>::setLowPass(float frequency, float mix)
{
    requestedFilters.lowPass = FilterSetting{frequency, mix};
    publishFilters();
}

template <typename T, InstructionSet Set>
void IRCabinetProcessor<T, Set>::applyFilterSettings(FilterSettings const& settings)
{
    auto apply = [](VicanekFilter<T, Set>& filter, FilterSetting const& setting) {
        // Coefficients are recomputed only when the frequency moves; switching a filter on or off
        // changes just the mix and skips that work.
        if (!(filter.frequency == setting.frequency))
        {
            filter.frequency = setting.frequency;
            filter.updateCoefficients();
        }
        filter.mix = setting.mix;
    };
    apply(highPass, settings.highPass);
    apply(lowPass, settings.lowPass);
}

// Keeps appliedDelayWet in step with the stages. Changing Mix elsewhere would make onProcessMono
// compare against a stale value and miss or repeat a change.
template <typename T, InstructionSet Set>
void IRCabinetProcessor<T, Set>::applyDelayMix(float wet)
{
    delayStage.setParameter(DelayMixer<T>::Parameters::Mix, wet);
    appliedDelayWet = wet;
}

template <typename T, InstructionSet Set>
void IRCabinetProcessor<T, Set>::onSampleRateChange(float rate)
{
    // The rate has to be stored before updateCoefficients() is called. The kernel is not resampled
    // here: 4800 samples last 100 ms at 48000 Hz but 50 ms at 96000 Hz, until the owner sets a
    // kernel made for the new rate.
    highPass.sampleRate = rate;
    highPass.updateCoefficients();
    lowPass.sampleRate = rate;
    lowPass.updateCoefficients();
    resonanceFilter.setSampleRate(rate);
    delayStage.setSampleRate(rate);
}

template <typename T, InstructionSet Set>
void IRCabinetProcessor<T, Set>::onBlockSizeChange(int n)
{
    if (n < 1)
        return;
    // The convolution moves to the power of two at or above n and restarts from silence.
    convolver.takeLatest();
    convolver.setBlockSize(n);
    int const p = nextPowerOfTwo(n);
    // Grows only: 480 leads to 512, and a later 128 keeps 512. The old contents are not copied
    // because processPiece fills the buffer before reading it.
    if (resonanceCapacity < p)
    {
        T* grown = AlignedMemory::allocate<T>(p);
        AlignedMemory::release<16>(resonanceBuffer);
        resonanceBuffer = grown;
        resonanceCapacity = p;
    }
    delayStage.setBlockSize(n);
}

template <typename T, InstructionSet Set>
void IRCabinetProcessor<T, Set>::onMemoryReset()
{
    resonanceFilter.resetMemory();
    convolver.clearOverlap();
    delayStage.resetMemory();
    highPass.resetMemory();
    lowPass.resetMemory();
}

// Spreads the work of onMemoryReset over several calls. False means that more steps must follow,
// true that the reset is complete.
template <typename T, InstructionSet Set>
bool IRCabinetProcessor<T, Set>::onMemoryResetStep(int step)
{
    if (step == 0)
    {
        resonanceFilter.resetMemory();
        highPass.resetMemory();
        lowPass.resetMemory();
        return false;
    }
    if (step == 1)
    {
        delayStage.resetMemory();
        return false;
    }
    // A convolver published since replaces the one in use before the next block; otherwise that
    // one is cleared, at the latest after the wait.
    if (convolver.hasPending())
        return true;
    // With a wait of 256, steps 2 to 257 return false while nothing is published, and step 258
    // clears the overlap.
    if (step < 2 + convolutionWaitSteps)
        return false;
    convolver.clearOverlap();
    return true;
}

template <typename T, InstructionSet Set>
void IRCabinetProcessor<T, Set>::onProcessMono(T* input, T* output, int n)
{
    if (n <= 0)
        return;
    // Hand-over of everything published since the last block.
    convolver.takeLatest();
    if (filterCell.update())
        applyFilterSettings(filterCell.get());
    float const wet = delayWet.load(std::memory_order_relaxed);
    if (!(wet == appliedDelayWet))
        applyDelayMix(wet);

    // With a capacity of 512, a block of 1200 runs as 512, 512 and 176 samples. The stages keep
    // their memory between pieces.
    for (int offset = 0; offset < n; offset += resonanceCapacity)
        processPiece(input + offset, output + offset, std::min(resonanceCapacity, n - offset));
}

template <typename T, InstructionSet Set>
void IRCabinetProcessor<T, Set>::processPiece(T* input, T* output, int n)
{
    // The filtered signal needs its own buffer because the blend below still reads the dry input.
    // The filter runs even at mix 0, so its memory is current when the mix is raised.
    resonanceFilter.process(input, resonanceBuffer, n);
    T const mix = resonanceMix.load(std::memory_order_relaxed);
    T const dry = T(1) - mix;
    for (int i = 0; i < n; ++i)
        output[i] = input[i] * dry + resonanceBuffer[i] * mix;

    delayStage.process(output, output, n);

    // Read once per piece and applied without a ramp, so a new gain takes effect as a step at a
    // piece boundary.
    T const gainIn = inputGain.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
        output[i] *= gainIn;

    convolver.process(output, output, n);
    highPass.process(output, output, n);
    lowPass.process(output, output, n);

    T const gainOut = outputGain.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
        output[i] *= gainOut;
}

//==================================================================================================

template <typename T, InstructionSet Set>
IRCabinetDualChannelProcessor<T, Set>::IRCabinetDualChannelProcessor(float sampleRate)
    : SpecializedAudioProcessor<T>(2, 2, sampleRate),
      firstChain(44100.0f),
      secondChain(44100.0f)
{
    panning.store(0.0f);
    // The chains are built at 44100 Hz and then moved to the real rate by the same call that later
    // rate changes use.
    firstChain.setSampleRate(sampleRate);
    secondChain.setSampleRate(sampleRate);
}

template <typename T, InstructionSet Set>
IRCabinetDualChannelProcessor<T, Set>::~IRCabinetDualChannelProcessor() = default;

template <typename T, InstructionSet Set>
void IRCabinetDualChannelProcessor<T, Set>::onSampleRateChange(float rate)
{
    firstChain.setSampleRate(rate);
    secondChain.setSampleRate(rate);
}

template <typename T, InstructionSet Set>
void IRCabinetDualChannelProcessor<T, Set>::onBlockSizeChange(int n)
{
    firstChain.setBlockSize(n);
    secondChain.setBlockSize(n);
}

template <typename T, InstructionSet Set>
void IRCabinetDualChannelProcessor<T, Set>::onMemoryReset()
{
    firstChain.resetMemory();
    secondChain.resetMemory();
}

template <typename T, InstructionSet Set>
void IRCabinetDualChannelProcessor<T, Set>::onProcessMono(T* input, T* output, int n)
{
    // Panning plays no part here, and the second chain does not run, so its memory stays as it
    // was.
    firstChain.processMono(input, output, n);
}

template <typename T, InstructionSet Set>
void IRCabinetDualChannelProcessor<T, Set>::onProcessMonoToStereo(T* input, T* outputLeft, T* outputRight, int n)
{
    firstChain.processMono(input, outputLeft, n);
    T const right = panning.load(std::memory_order_relaxed);
    T const left = T(1) - right;
    for (int i = 0; i < n; ++i)
    {
        // The right sample must be taken first, since the next line overwrites the left one it is
        // derived from. At panning 0.25 the left output gets 0.75 of the signal and the right
        // 0.25.
        outputRight[i] = outputLeft[i] * right;
        outputLeft[i] *= left;
    }
}

template <typename T, InstructionSet Set>
void IRCabinetDualChannelProcessor<T, Set>::onProcessStereo(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight,
                                                            int n)
{
    firstChain.processMono(inputLeft, outputLeft, n);
    secondChain.processMono(inputRight, outputRight, n);
    // The shares add up to 1, so the centre halves both sides. At the default of 0 the right
    // output is silent, though its chain still runs.
    T const right = panning.load(std::memory_order_relaxed);
    T const left = T(1) - right;
    for (int i = 0; i < n; ++i)
    {
        outputLeft[i] *= left;
        outputRight[i] *= right;
    }
}

template <typename T, InstructionSet Set>
void IRCabinetDualChannelProcessor<T, Set>::onProcessStereoToDualMono(T* inputLeft, T* inputRight, T* outputLeft,
                                                                      T* outputRight, int n)
{
    firstChain.processMono(inputLeft, outputLeft, n);
    secondChain.processMono(inputRight, outputRight, n);
}

// The member definitions live in this source file, so another instruction set needs its own
// instantiation here, matched by an extern declaration in the header.
template class IRCabinetProcessor<float, InstructionSet::SSE>;
template class IRCabinetDualChannelProcessor<float, InstructionSet::SSE>;

} // namespace Tavrel
