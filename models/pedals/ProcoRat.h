#pragma once

// The Rattus distortion: the op-amp gain stage, clipping diodes and "Filter" low-pass solved as one
// circuit per sample (ProcoRatFullCircuit), then the output coupling and volume network
// (ProcoRatOutputFilter), whose "Volume" changes glide through a FilterParameterChangeSmoother.
// Mono, double samples treated as volts.
//
// Parameters (normalised 0..1, linear ranges, both ends included):
//   0 "Status"     1.0  processing from 0.5, bypassed below
//   1 "Distortion" 0.5  feedback pot 100 kΩ·taper10(x) + 1 Ω; from 0.5 the input is also boosted
//                       by x + x (so up to 2 at full travel)
//   2 "Filter"     0.5  filter resistor 100 kΩ·taper10(x) + 1.5 kΩ
//   3 "Volume"     0.5  volume pot position (taper10, kept inside 0.005..0.995); glides 1 % of the
//                       remaining way once every max(1, int(rate / 44100)) samples until within
//                       0.001, the network redesigned at each step; a memory reset ends a glide
//                       at its target
//
// Threads: parameter hooks may run on any thread. Except "Status" (a processing-mode change),
// they store the knob values in atomics and mark them pending; the audio thread writes the
// component values into the circuit and the glide target into the smoother at the start of its
// next block. Processing, parameter changes, rate changes and resets allocate nothing.

#include "models/common/PendingParameterChanges.h"
#include "models/pedals/ProcoRatStages.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_core/text/String.h"
#include "tavrel_dsp/filters/FilterParameterChangeSmoother.h"

namespace Tavrel
{

class ProcoRat : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    struct Parameters
    {
        enum : int
        {
            Status = 0,
            Distortion = 1,
            Filter = 2,
            Volume = 3,
            count = 4
        };
    };

    using OutputSmoother = FilterParameterChangeSmoother<double, ProcoRatOutputFilter>;
    static constexpr float glideTolerance = 0.001f;
    static constexpr float glideCoefficient = 0.01f;

    ProcoRat(const String& name, float sampleRate);
    ~ProcoRat() override = default;

    // Component laws of the knobs.
    static double feedbackConductanceFor(float distortion);
    static double inputGainFor(float distortion);
    static double filterConductanceFor(float filter);

    const ProcoRatFullCircuit& getCircuit() const { return circuit; }
    const OutputSmoother& getOutputFilter() const { return outputFilter; }

    /** Newton bookkeeping; clearing must not overlap processing. */
    void clearSolveStatistics() { circuit.statistics.clear(); }

protected:
    using ProgrammableSpecializedAudioProcessor<double>::onSampleRateChange;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessMono;

    void onParameterValueChange(int index, float value) override;
    void onSampleRateChange(float sampleRate) override;
    void onMemoryReset() override;
    void onProcessMono(double* in, double* out, int n) override;

private:
    void applyPendingSettings();

    ProcoRatFullCircuit circuit;
    OutputSmoother outputFilter;

    PendingParameterChanges<Parameters::count> pending;
};

} // namespace Tavrel
