#pragma once

// TS7: circuit-level model of a transistor-buffered op-amp overdrive pedal, mono, double samples
// treated as volts at the pedal's input jack. Five stages in series, sample by sample:
//
//   input buffer (emitter follower, TS7InputBuffer)
//   → DC blocker removing the 4.5 V bias (10 ms time constant)
//   → clipper: non-inverting op-amp with antiparallel diodes in its feedback path, whose gain
//     resistor follows "Drive" (DiodeClippingOpAmpStage)
//   → tone and level network, one order-4 filter whose knob changes glide (TS7ToneLevelCircuit
//     inside a FilterParameterChangeSmoother)
//   → output buffer (emitter follower fed with the tone output plus 4.5 V, TS7OutputBuffer)
//
// The output is the voltage across the output buffer's 100 kΩ load, unscaled.
//
// Parameters (normalised 0..1, linear ranges):
//   0 "Status"  1.0  processing from 0.5, bypassed below
//   1 "Drive"   0.0  gain resistor 51 kΩ + 500 kΩ·taper10(value)
//   2 "Tone"    0.5  tone pot position (glides)
//   3 "Level"   0.5  level pot position (glides)
//   4 "Hot"     0.0  from 0.5: the clipper's high-pass leg becomes 1 kΩ and 470 nF at once, and the
//                    tone network's shunt capacitor switches once its gliding value passes 0.5
//
// The glide moves the network's three values 1 % of the remaining way once every
// max(1, int(rate / 44100)) samples until all are within 0.001 of their targets, redesigning the
// network at each step; redesigns happen only inside processing.
//
// Threads: parameter hooks may run on any thread. Except "Status" (a processing-mode change, as in
// every model), they post the knob values; the audio thread writes the changed ones into the
// clipper and the glide targets at the start of the next block, so a knob takes effect from the
// next block. No locks; processing, parameter changes, rate changes and resets allocate nothing.

#include "models/common/PendingParameterChanges.h"
#include "models/diodes/DiodeClippingOpAmpStage.h"
#include "models/pedals/TS7Stages.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_dsp/filters/DCFilter.h"
#include "tavrel_dsp/filters/FilterParameterChangeSmoother.h"

namespace Tavrel
{

class TS7 : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    struct Parameters
    {
        enum : int
        {
            Status = 0,
            Drive = 1,
            Tone = 2,
            Level = 3,
            Hot = 4,
            count = 5
        };
    };

    using ToneLevelSmoother = FilterParameterChangeSmoother<double, TS7ToneLevelCircuit>;

    static constexpr double dcBlockerFrequency = 15.915494309189533; // 10 ms time constant
    static constexpr float glideTolerance = 0.001f;
    static constexpr float glideCoefficient = 0.01f;

    TS7(const String& name, float sampleRate);
    ~TS7() override = default;

    /** The gain resistor for a "Drive" value. */
    static double gainResistorForDrive(float drive);

    // Stages as the audio thread last configured them, for inspection.
    const TS7InputBuffer& getInputBuffer() const { return inputBuffer; }
    const DiodeClippingOpAmpStage& getClipper() const { return clipper; }
    const ToneLevelSmoother& getToneLevel() const { return toneLevel; }
    const TS7OutputBuffer& getOutputBuffer() const { return outputBuffer; }
    const DCFilter& getDCBlocker() const { return dcBlocker; }

protected:
    void onParameterValueChange(int index, float value) override;
    void onSampleRateChange(float sampleRate) override;
    void onMemoryReset() override;
    void onProcessMono(double* in, double* out, int n) override;
    using ProgrammableSpecializedAudioProcessor<double>::onSampleRateChange;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessMono;

private:
    /** Writes the knob changes posted since the last call into the stages. Audio thread (or the
        constructor). */
    void applyPendingSettings();

    TS7InputBuffer inputBuffer;
    DiodeClippingOpAmpStage clipper;
    ToneLevelSmoother toneLevel;
    TS7OutputBuffer outputBuffer;
    DCFilter dcBlocker;
    PendingParameterChanges<Parameters::count> pending;
};

} // namespace Tavrel
