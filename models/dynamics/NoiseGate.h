#pragma once

#include "models/common/PendingParameterChanges.h"
#include "models/dynamics/Gate.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_core/text/String.h"

namespace Tavrel
{

/** The front end's noise gate: one channel, keyed on itself, around a Gate<double>.

    The gain opens (with the attack time) while the signal's magnitude lies above the threshold and
    closes (with the decay time) while it does not. Parameters (linear ranges, both ends included):

    | 0 "Status"    | 0 … 1       | 1.0  | normal at 0.5 and above, bypassed below |
    | 1 "Threshold" | −90 … 0 dB  | 0.4  | −54 dB                                  |
    | 2 "Attack"    | 0.01 … 50 ms| 0.1  | 5.009 ms                                |
    | 3 "Decay"     | 1 … 200 ms  | 0.25 | 50.75 ms                                |

    The constructor ends with a program reload, so the gate runs on those defaults from the start.
    Only the mono layout is provided: one gate serves one channel.

    Threads: parameter hooks may run on any thread. They post the settings for the audio thread,
    which hands changed ones to the core at the start of each block, so a change takes effect from
    the next block, continuing from the current gain. Processing allocates and locks nothing. */
class NoiseGate : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    struct Parameters
    {
        enum : int
        {
            Status = 0,
            Threshold = 1,
            Attack = 2,
            Decay = 3,
            count = 4
        };
    };

    NoiseGate(String const& name, float sampleRate);
    ~NoiseGate() override = default;

    /** The gate core as the audio thread last configured it. */
    Gate<double> const& getGate() const noexcept { return gate; }

protected:
    using ProgrammableSpecializedAudioProcessor<double>::onProcessMono;

    void onParameterValueChange(int index, float normalisedValue) override;
    void onSampleRateChange(float sampleRate) override;
    void onProcessMono(double* in, double* out, int n) override;
    void onMemoryReset() override;

private:
    void applySettings();

    Gate<double> gate;
    PendingParameterChanges<Parameters::count> pending;
};

} // namespace Tavrel
