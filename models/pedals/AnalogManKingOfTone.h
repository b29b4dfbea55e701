#pragma once

// The King overdrive: one channel (AnalogManKingOfTone) and the dual pedal of two channels in
// series (AnalogManKingOfToneDual), mono, double samples treated as volts.
//
// One channel: input coupling filter (5 kΩ source) → input stage (non-inverting, gain set by
// "Gain" and "HiGain Mode", ±2 V rails) → gain stage (inverting, input resistance set by "Gain" in
// the opposite sense; feedback diodes with "Switch 1", rail limiting without) → clipping, tone and
// presence network (diodes to ground with "Switch 2") × volume factor → × output gain. The block
// runs stage by stage, each stage over the whole block.
//
// Parameters of one channel (normalised 0..1, linear ranges, both ends included):
//   0 "Status"      1.0  processing from 0.5, bypassed below
//   1 "Gain"        0.5  ganged linear pot: input-stage feedback 1/(100 kΩ·g + 1 kΩ) S
//                        (1/(100 kΩ·g + 100 kΩ) S in "HiGain Mode"), gain-stage input
//                        1/(100 kΩ·(1 − g) + 10 kΩ) S
//   2 "Tone"        0.5  tone pot halves 1/(25 kΩ·(1 − x) + 1 Ω) and 1/(25 kΩ·x + 1 Ω) S
//   3 "Presence"    0.0  1/(50 kΩ·taper10(x) + 1 Ω) S
//   4 "Volume"      0.5  100 kΩ pot (20 % at mid-travel) whose wiper is loaded by 333.33 kΩ
//   5 "Switch 1"    0.0  gain-stage diodes in (rails out) from 0.5
//   6 "Switch 2"    0.0  clipping-stage diodes in from 0.5
//   7 "HiGain Mode" 0.0  from 0.5
// The output gain levels the switch combinations: both off 10^−0.07, "Switch 1" only 10^0.09,
// "Switch 2" only 10^−0.065, both on 1.
//
// Threads: parameter hooks may run on any thread. Except "Status" (a processing-mode change, as
// in every model), they store the knob values in atomics and mark them pending; the audio thread
// writes the derived component values into the stages at the start of its next block, so a
// change never lands in the middle of a solve. Processing, parameter changes, rate changes and
// resets allocate nothing.

#include "models/common/PendingParameterChanges.h"
#include "models/pedals/AnalogManKingOfToneStages.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_core/text/String.h"

namespace Tavrel
{

class AnalogManKingOfTone : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    struct Parameters
    {
        enum : int
        {
            Status = 0,
            Gain = 1,
            Tone = 2,
            Presence = 3,
            Volume = 4,
            Switch1 = 5,
            Switch2 = 6,
            HiGainMode = 7,
            count = 8
        };
    };

    static constexpr double sourceResistance = 5000.0;

    AnalogManKingOfTone(const String& name, float sampleRate);
    ~AnalogManKingOfTone() override = default;

    // Component laws of the knobs.
    static double feedbackConductanceFor(float gain, float hiGainMode);
    static double gainStageInputConductanceFor(float gain);
    static double toneConductance1For(float tone);
    static double toneConductance2For(float tone);
    static double presenceConductanceFor(float presence);
    static double volumeFactorFor(float volume);
    static double outputGainFor(float switch1, float switch2);

    // Stages and output gain as the audio thread last configured them.
    const AnalogManKingOfToneInputFilter& getInputFilter() const { return inputFilter; }
    const AnalogManKingOfToneInputStage& getInputStage() const { return inputStage; }
    const AnalogManKingOfToneGainStage& getGainStage() const { return gainStage; }
    const AnalogManKingOfToneClippingStage& getClippingStage() const { return clippingStage; }
    double getOutputGain() const { return outputGain; }

    /** Newton bookkeeping of the three solved stages; clearing is for tests and benchmarks and
        must not overlap processing. */
    void clearSolveStatistics();

protected:
    using ProgrammableSpecializedAudioProcessor<double>::onSampleRateChange;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessMono;

    void onParameterValueChange(int index, float value) override;
    void onSampleRateChange(float sampleRate) override;
    void onMemoryReset() override;
    void onProcessMono(double* in, double* out, int n) override;

private:
    friend class AnalogManKingOfToneDual;

    /** Writes the knob changes stored since the last call into the stages. Audio thread (or the
        constructor of the channel or of its dual). */
    void applyPendingSettings();

    AnalogManKingOfToneInputFilter inputFilter;
    AnalogManKingOfToneInputStage inputStage;
    AnalogManKingOfToneGainStage gainStage;
    AnalogManKingOfToneClippingStage clippingStage;
    double outputGain = 1.0;

    PendingParameterChanges<Parameters::count> pending;
};

/** Channels A and B in series, each with its own "Status" and seven controls: index i of the dual
    is index i of channel A (0..7) or index i − 8 of channel B (8..15). A channel whose "Status" is
    off passes its input through. */
class AnalogManKingOfToneDual : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    struct Parameters
    {
        enum : int
        {
            StatusA = 0,
            GainA,
            ToneA,
            PresenceA,
            VolumeA,
            Switch1A,
            Switch2A,
            HiGainModeA,
            StatusB = 8,
            GainB,
            ToneB,
            PresenceB,
            VolumeB,
            Switch1B,
            Switch2B,
            HiGainModeB,
            count = 16
        };
    };

    AnalogManKingOfToneDual(const String& name, float sampleRate);
    ~AnalogManKingOfToneDual() override = default;

    const AnalogManKingOfTone& getChannelA() const { return channelA; }
    const AnalogManKingOfTone& getChannelB() const { return channelB; }
    void clearSolveStatistics();

protected:
    using ProgrammableSpecializedAudioProcessor<double>::onSampleRateChange;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessMono;

    void onParameterValueChange(int index, float value) override;
    void onSampleRateChange(float sampleRate) override;
    void onMemoryReset() override;
    void onProcessMono(double* in, double* out, int n) override;

private:
    AnalogManKingOfTone channelA;
    AnalogManKingOfTone channelB;
};

} // namespace Tavrel
