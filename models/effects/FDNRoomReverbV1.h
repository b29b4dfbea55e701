#pragma once

#include "models/effects/FDN.h"
#include "models/effects/MultiChorus.h"
#include "models/effects/NestedAllPassDecorrelator.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_audio/processors/TemporaryBufferHolder.h"
#include "tavrel_dsp/delay/DelayLine.h"
#include "tavrel_dsp/filters/VicanekFilter.h"

#include <atomic>

namespace Tavrel
{

/** Room reverb built on a feedback delay network. Per channel: pre-delay → pre-modulator → the
    network → nested all-pass decorrelator → high-pass → low-pass → stereo width → dry/wet mix.

    Line and all-pass lengths are primes from a table of the first 1000 primes: "Time" picks the
    lines' lengths with the time offset and step, "Diffusion 1" the network all-passes' with the
    diffusion offset and step, both scaled from 44100 Hz to the current rate. The owner sets
    offsets and steps; each setter picks the lengths again at once.

    |  0 | "Status"               | 0..1        | 1.0 | on at 0.5 and above                |
    |  1 | "Dry Level"            | 0..1        | 1.0 |                                    |
    |  2 | "Wet Level"            | 0..2        | 0.5 |                                    |
    |  3 | "Pre Delay"            | 0..200 ms   | 0.1 |                                    |
    |  4 | "Time"                 | 0..1        | 0.5 | line lengths                       |
    |  5 | "Diffusion 1"          | 0..1        | 0.5 | network all-pass lengths           |
    |  6 | "Diffusion 2"          | 0..1        | 0.5 | decorrelator mix                   |
    |  7 | "Density"              | 0..1        | 0.5 | gain of every network all-pass     |
    |  8 | "Regeneration"         | 0..0.69     | 0.5 | feedback matrix scale              |
    |  9 | "Spread"               | 0.5..1.5    | 0.5 | stereo width                       |
    | 10 | "High Bandwidth"       | 100..36000  | 1.0 | input low-pass, Hz (slow start 9)  |
    | 11 | "Low Bandwidth"        | 1..10000    | 0.0 | input DC blocker, Hz (slow start 9)|
    | 12 | "HPF Frequency"        | 20..1000    | 0.0 | output high-pass, Hz (slow start 9)|
    | 13 | "LPF Frequency"        | 4000..22050 | 1.0 | output low-pass, Hz (slow start 9) |
    | 14 | "Pre Modulation Rate"  | 0.1..10 Hz  | 0.0 |                                    |
    | 15 | "Pre Modulation Depth" | 0..1        | 0.0 |                                    |
    | 16 | "Tail Spillover"       | 0..1        | 0.0 | ring out for 30 s when switched off|

    Blocks longer than the announced block size are processed in pieces of that size. Processing
    allocates nothing. The room is driven by its owner only, from within the owner's calls.

    A memory reset skips the clear when nothing may have written the memory since the last one:
    every block marks it written (a flag store, nothing else), and so do rate and block-size
    changes and a parameter change that grows a ring. */
class FDNRoomReverbV1 : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    struct Parameters
    {
        enum : int
        {
            Status = 0,
            DryLevel = 1,
            WetLevel = 2,
            PreDelay = 3,
            Time = 4,
            Diffusion1 = 5,
            Diffusion2 = 6,
            Density = 7,
            Regeneration = 8,
            Spread = 9,
            HighBandwidth = 10,
            LowBandwidth = 11,
            HpfFrequency = 12,
            LpfFrequency = 13,
            PreModulationRate = 14,
            PreModulationDepth = 15,
            TailSpillover = 16,
            count = 17
        };
    };

    using ProcessingMode = AudioProcessor::ProcessingMode;
    using Filter = VicanekFilter<double>;

    static constexpr int numPrimes = 1000;
    /** The first 1000 primes, 2 to 7919. */
    static int const primes[numPrimes];
    /** How long a switched-off room rings with "Tail Spillover" on. */
    static constexpr float tailMs = 30000.0f;

    FDNRoomReverbV1(int numLines, String const& name, float sampleRate);
    ~FDNRoomReverbV1() override;

    void setTimeOffset(int offset);
    void setTimeStep(int step);
    void setDiffusionOffset(int offset);
    void setDiffusionStep(int step);

    /** The length in samples of element j that a normalised value selects with an offset and a
        step at a rate: primes[o + j × step] × rate / 44100, o being the first prime above
        trunc(2 × value × offset). Indices beyond the table take its last prime. */
    static int selectLength(float value, int offset, int step, int j, float rate);

    FDN<double>& getNetwork() noexcept { return network; }
    NestedAllPassDecorrelator<double>& getDecorrelator() noexcept { return decorrelator; }
    DelayLine<double> const& getPreDelay(int channel) const noexcept { return preDelays[channel]; }
    PitchModulator<double>& getPreModulator(int channel) noexcept { return preModulators[channel]; }
    Filter const& getHighPass(int channel) const noexcept { return filters[channel]; }
    Filter const& getLowPass(int channel) const noexcept { return filters[2 + channel]; }
    double getDryLevel() const noexcept { return dryLevel; }
    double getWetLevel() const noexcept { return wetLevel; }
    double getSpread() const noexcept { return spread; }
    int getTimeOffset() const noexcept { return timeOffset; }
    int getTimeStep() const noexcept { return timeStep; }
    int getDiffusionOffset() const noexcept { return diffusionOffset; }
    int getDiffusionStep() const noexcept { return diffusionStep; }
    int getDryBufferCapacity() const noexcept { return dryBuffers.getCapacity(); }

    /** True while the memory is as a reset leaves it: cleared, and neither processed nor resized
        since. Read it only where no block of this room runs. */
    bool isMemoryClean() const noexcept { return memoryClean.load(std::memory_order_acquire); }

protected:
    void onParameterValueChange(int index, float value) override;
    void onProcessMono(double* input, double* output, int n) override;
    void onProcessMonoToStereo(double* input, double* outputLeft, double* outputRight, int n) override;
    void onProcessStereo(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight,
                         int n) override;
    void onSampleRateChange(float rate) override;
    void onBlockSizeChange(int n) override;
    void onMemoryReset() override;
    void onMasterProcessingModeAboutToChange(ProcessingMode::Value mode, bool immediate) override;

    using AudioComponent::onBlockSizeChange;
    using AudioComponent::onSampleRateChange;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessMono;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessMonoToStereo;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessStereo;

private:
    /** Everything but the network to a rate, keeping times and corners. */
    void moveUnitsToRate(float rate);
    void applyLineLengths(float value);
    void applyAllPassLengths(float value);
    /** Pre-delay and pre-modulator of one channel over a piece, in place on out. */
    void runFront(int channel, double const* input, double* output, int n);
    /** Decorrelators, filters and width on both channels of a piece. */
    void runBackStereo(double* left, double* right, int n);
    void processMonoPiece(double* input, double* output, int n);
    void processMonoToStereoPiece(double* input, double* outputLeft, double* outputRight, int n);
    void processStereoPiece(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight, int n);
    int pieceLength() const noexcept;
    /** From any call that may write the memory (on the audio thread: a flag store only). */
    void markMemoryWritten() noexcept
    {
        if (memoryClean.load(std::memory_order_relaxed))
            memoryClean.store(false, std::memory_order_release);
    }
    /** The rings' total length, which only grows: a change means a ring was replaced. */
    long long ringSizes() const noexcept;

    FDN<double> network;
    NestedAllPassDecorrelator<double> decorrelator;
    DelayLine<double> preDelays[2];
    PitchModulator<double> preModulators[2];
    /** The given lengths of the pre-delays and the pre-modulators' lines (rate changes start from them). */
    NominalDelayLength preDelayLengths[2], preModulatorLengths[2];
    /** Left high-pass, right high-pass, left low-pass, right low-pass. */
    Filter filters[4];
    double dryLevel = 1.0;
    double wetLevel = 0.5;
    double spread = 1.0;
    TemporaryBufferHolder<double, 2, StandardAllocator> dryBuffers;
    int timeOffset = 1500;
    int timeStep = 1;
    int diffusionOffset = 1500;
    int diffusionStep = 1;
    /** Cleared and not written since (see isMemoryClean()). */
    std::atomic<bool> memoryClean{false};
};

} // namespace Tavrel
