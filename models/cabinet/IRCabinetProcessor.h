#pragma once

#include "tavrel_audio/processors/DelayMixer.h"
#include "tavrel_audio/processors/ProcessorCrossfader.h"
#include "tavrel_audio/processors/SpecializedAudioProcessor.h"
#include "tavrel_dsp/convolution/SwappableNonUniformConvolver.h"
#include "tavrel_dsp/factorizer/FilterFactorizerWrapper.h"
#include "tavrel_dsp/filters/IIRFilter.h"
#include "tavrel_dsp/filters/SpeakerResonanceFilter.h"
#include "tavrel_dsp/filters/VicanekFilter.h"
#include "tavrel_dsp/memory/ConcurrentObject.h"

#include <atomic>
#include <type_traits>

namespace Tavrel
{

/** One impulse response as a cabinet: a mono chain of

        speaker-resonance colouring (blended by resonanceMix) → delay → input gain (its sign is the
        polarity) → convolution → high-pass → low-pass → output gain.

    A new chain passes its signal through the 10 Hz high-pass and the 22000 Hz low-pass only: unit
    impulse as kernel, no resonance, no delay, unit gains.

    Threads. The audio thread runs processMono() and, through the framework, the rate, block-size
    and reset hooks. Everything an owner changes while audio runs is handed over without locks and
    taken at the start of the next block:
      - the kernel (setKernel / setDiracKernel): built on the caller's thread into a spare convolver
        and published; the next block starts the new convolver from silence, nothing is crossfaded.
        The convolver is partitioned non-uniformly for the block size and the kernel length,
        so a long response costs little more per sample than a short one, without latency;
      - the gains, the resonance mix and the polarity flag: atomic fields that owners store into;
      - the filters (setHighPass / setLowPass): a frequency and a mix (0 switches a filter off);
      - the delay (setDelayInMillis): a 10 ms crossfade between two delay stages, or, with the
        crossfade switched off (setDelayCrossfadeEnabled(false), for chains that are only rendered
        offline), both stages at once.
    One thread at a time may change a chain's settings. Processing allocates nothing and takes no
    lock; a block longer than the announced block size is processed in pieces. */
template <typename T, InstructionSet Set = InstructionSet::SSE>
class IRCabinetProcessor : public SpecializedAudioProcessor<T>
{
    static_assert(std::is_same<T, float>::value, "the impulse-response chain is built for float samples");

public:
    using ResonancePrototype = IIRFilter<T, 4, TDFII, ZTransformMethod::Bilinear, Set>;
    using ResonanceFilter = FilterFactorizerWrapper<T, ResonancePrototype, 4, Set>;
    using DelayStage = ProcessorCrossfader<DelayMixer<T>, T>;

    /** A filter's setting: the corner frequency in Hz and the wet share (0 = off, 1 = on). */
    struct FilterSetting
    {
        float frequency = 0.0f;
        float mix = 1.0f;
    };

    static constexpr float defaultHighPassFrequency = 10.0f;
    static constexpr float defaultLowPassFrequency = 22000.0f;
    static constexpr float filterQ = 0.70710677f;

    explicit IRCabinetProcessor(float sampleRate);
    ~IRCabinetProcessor() override;

    /** Makes a copy of `kernel` (length ≥ 1) the new impulse response; trailing samples below 1e-6
        are trimmed, never below 64 samples. Taken at the next block. */
    void setKernel(T const* kernel, int length);

    /** The 64-sample unit impulse, untrimmed: the convolution passes its input unchanged. */
    void setDiracKernel();

    /** 0: the delay stages go dry at the next block (the delay length itself stays). Otherwise the
        stages go fully wet and take the new delay, through a crossfade when that is enabled. */
    void setDelayInMillis(float ms);

    /** Whether a delay change crossfades between the stages (true for a new chain). */
    void setDelayCrossfadeEnabled(bool enabled) noexcept { delayCrossfadeEnabled = enabled; }
    bool isDelayCrossfadeEnabled() const noexcept { return delayCrossfadeEnabled; }

    /** New high-pass or low-pass setting for the next block: frequency in Hz, mix 1 (on) or 0 (off). */
    void setHighPass(float frequency, float mix);
    void setLowPass(float frequency, float mix);

    /** The settings last given (what the next block will use). */
    FilterSetting getHighPassSetting() const noexcept { return requestedFilters.highPass; }
    FilterSetting getLowPassSetting() const noexcept { return requestedFilters.lowPass; }
    /** The delay last given, in milliseconds (0 when the stages are dry). */
    float getDelayInMillis() const noexcept { return requestedDelay; }

    /** Block size and kernel length of the latest published convolver. */
    int getConvolutionBlockSize() const { return convolver.getLatestBlockSize(); }
    int getKernelLength() const { return convolver.getLatestKernelLength(); }

    // Settings that owners store directly (picked up at the next block).

    /** Linear gain before the convolution; its sign is the polarity. */
    std::atomic<float> inputGain{1.0f};
    /** Linear gain applied last. */
    std::atomic<float> outputGain{1.0f};
    /** 0 keeps the input, 1 takes the resonance-filtered signal. */
    std::atomic<float> resonanceMix{0.0f};
    /** Whether inputGain currently carries an inversion (kept by the owner together with its sign). */
    std::atomic<bool> phaseInverted{false};

    // The stages. The filters, the resonance section and the delay stage belong to the audio thread
    // once processing runs; read them only while it does not.

    ResonanceFilter resonanceFilter;
    SwappableNonUniformConvolver convolver;
    VicanekFilter<T, Set> highPass;
    VicanekFilter<T, Set> lowPass;
    DelayStage delayStage;

protected:
    void onSampleRateChange(float rate) override;
    void onBlockSizeChange(int n) override;
    void onMemoryReset() override;
    /** Step 0 clears the filters, 1 the delay stages; from step 2 on the convolution's memory is
        cleared, or left to the convolver published since (which starts from silence when the next
        block takes it): the step waits for one for up to convolutionWaitSteps steps. */
    bool onMemoryResetStep(int step) override;
    void onProcessMono(T* input, T* output, int n) override;

public:
    /** How many reset steps the convolution's part waits for a published convolver, one that the
        rebuild after a move brings, before it clears the one in use. */
    static constexpr int convolutionWaitSteps = 256;

private:
    struct FilterSettings
    {
        FilterSetting highPass{defaultHighPassFrequency, 1.0f};
        FilterSetting lowPass{defaultLowPassFrequency, 1.0f};
    };

    void publishFilters() { filterCell.publish(requestedFilters); }
    void applyFilterSettings(FilterSettings const& settings);
    void applyDelayMix(float wet);
    void processPiece(T* input, T* output, int n);

    T* resonanceBuffer = nullptr;
    int resonanceCapacity = 0;
    bool delayCrossfadeEnabled = true;

    // Writer side.
    FilterSettings requestedFilters;
    float requestedDelay = 0.0f;
    // Hand-over to the audio thread.
    ConcurrentObject<FilterSettings> filterCell;
    std::atomic<float> delayWet{0.0f};
    // Audio side: the wet share currently set on the delay stages.
    float appliedDelayWet = 0.0f;
};

/** Two impulse-response chains for stereo and panning: the first chain runs the mono and left
    signals, the second the right one. `panning` (0 hard left, 0.5 centre, 1 hard right) scales the
    left output by 1 − panning and the right one by panning in the mono-to-stereo and stereo layouts;
    stereo to dual mono ignores it. */
template <typename T, InstructionSet Set = InstructionSet::SSE>
class IRCabinetDualChannelProcessor : public SpecializedAudioProcessor<T>
{
public:
    using Chain = IRCabinetProcessor<T, Set>;

    explicit IRCabinetDualChannelProcessor(float sampleRate);
    ~IRCabinetDualChannelProcessor() override;

    Chain firstChain;
    Chain secondChain;
    std::atomic<float> panning{0.0f};

protected:
    void onSampleRateChange(float rate) override;
    void onBlockSizeChange(int n) override;
    void onMemoryReset() override;
    void onProcessMono(T* input, T* output, int n) override;
    void onProcessMonoToStereo(T* input, T* outputLeft, T* outputRight, int n) override;
    void onProcessStereo(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n) override;
    void onProcessStereoToDualMono(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n) override;
};

extern template class IRCabinetProcessor<float, InstructionSet::SSE>;
extern template class IRCabinetDualChannelProcessor<float, InstructionSet::SSE>;

} // namespace Tavrel
