#pragma once

#include "models/common/PendingParameterChanges.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_dsp/filters/VicanekFilter.h"

namespace Tavrel
{

/** The nine-band graphic equalizer of the main chain: a mono double-precision processor. Nine
    second-order sections run in series (a low shelf at 50 Hz, peaks at 100 Hz to 6400 Hz an
    octave apart, a high shelf at 8000 Hz, all with Q 1/√2), followed by an output level.

    | 0      | "Status"                  | 0..1          | 1.0 | normal at 0.5 and above, else bypassed |
    | 1 .. 9 | "Gain 50" .. "Gain 8000"  | −12..12 dB    | 0.5 | band gain (0 dB)                       |
    | 10     | "Level"                   | −12..12 dB    | 0.5 | output level (0 dB)                    |

    There is no smoothing: a gain change recomputes its band's coefficients at once, in the
    parameter call. With every band and the level at 0 dB each section's numerator equals its
    denominator and the output is the input. Nothing allocates after construction. */
class BrevantiGEQ9 : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    struct Parameters
    {
        enum : int
        {
            Status = 0,
            FirstGain = 1, ///< "Gain 50"; band b has parameter FirstGain + b
            Level = 10,
            count = 11
        };
    };

    static constexpr int numBands = 9;
    /** Centre or corner frequency of each band, Hz. */
    static constexpr float bandFrequencies[numBands] = {50.0f,   100.0f,  200.0f,  400.0f, 800.0f,
                                                        1600.0f, 3200.0f, 6400.0f, 8000.0f};

    using Section = VicanekFilter<double>;

    /** Builds the sections at the rate, registers the eleven parameters and applies their
        defaults. */
    BrevantiGEQ9(String const& name, float sampleRate);
    ~BrevantiGEQ9() override;

    /** A band as the next block runs it (values set since the last block applied first; not
        while blocks run on another thread). */
    Section const& getBand(int band)
    {
        applyPendingSettings();
        return bands[band];
    }
    /** The output level as a linear factor, as the next block applies it (same rule). */
    double getOutputLevel()
    {
        applyPendingSettings();
        return outputLevel;
    }

protected:
    void onSampleRateChange(float rate) override;
    void onMemoryReset() override;
    void onProcessMono(double* input, double* output, int n) override;
    void onParameterValueChange(int index, float value) override;

private:
    /** The gains and the level reach the sections at the start of a block (or of a rate change):
        their setters may run on any thread while a block runs. */
    void applyPendingSettings();
    void applySetting(int index, float value);

    PendingParameterChanges<Parameters::count> pending;
    Section bands[numBands];
    double outputLevel = 1.0;
};

} // namespace Tavrel
