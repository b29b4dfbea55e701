#pragma once

#include "models/transposer/CorvelPitchShifter.h"
#include "models/transposer/PhaseLockedVocoder.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_audio/processors/TemporaryBufferHolder.h"

namespace Tavrel
{

/** Mono pitch shifter of up to twelve semitone steps either way, in whole steps or continuously,
    with four algorithms: three phase-locked vocoders of increasing window length (smoother, but
    delayed by their window) and the filter-bank shifter (no delay).

    | 0 "Status"        | 1   | on/off; off passes the input              |
    | 1 "Shift"         | 0.5 | −12 … 12 semitone steps                   |
    | 2 "Semitone Mode" | 1   | on: the shift snaps to whole steps        |

    Metadata "Algorithm" names the algorithm (Metadata::Value).

    The reported latency is the delay the signal really gets: the window length of the selected
    vocoder, or for the filter-bank shifter the delay of its impulse response's peak (its narrow
    bands delay the signal by about 27 ms at every rate; it is measured at each rate change).
    While nothing is shifted (off, or a shift of 0) the input passes unchanged and the reported
    latency is 0, so a transposer that is not in use delays nothing. */
class Transposer : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    struct Parameters
    {
        enum : int
        {
            Status = 0,
            Shift = 1,
            SemitoneMode = 2,
            count = 3
        };
    };

    struct Metadata
    {
        static char const* const Algorithm;
        struct Value
        {
            static char const* const AlgorithmPhaseLockedVocoderLL;
            static char const* const AlgorithmPhaseLockedVocoderML;
            static char const* const AlgorithmPhaseLockedVocoderHL;
            static char const* const AlgorithmCorvelPitchShifterMQ;
        };
    };

    Transposer(String const& name, float sampleRate);
    ~Transposer() override = default;

    int getFilterBankLatency() const noexcept { return filterBankLatency; }

    /** The shift in semitone steps for a normalised "Shift" value in semitone mode. */
    static int quantiseShift(float normalisedShift) noexcept;

    PhaseLockedVocoder<double>& getVocoderLL() noexcept { return vocoderLL; }
    PhaseLockedVocoder<double>& getVocoderML() noexcept { return vocoderML; }
    PhaseLockedVocoder<double>& getVocoderHL() noexcept { return vocoderHL; }
    CorvelPitchShifter& getFilterBankShifter() noexcept { return filterBankShifter; }

    enum class Routine
    {
        NoShift,
        VocoderLL,
        VocoderML,
        VocoderHL,
        FilterBank
    };
    Routine getRoutine() const noexcept { return routine; }

protected:
    void onProcessMono(double* in, double* out, int n) override;
    void onParameterValueChange(int index, float value) override;
    Result onMetadataValueChangeRequested(String const& key, Variant const& value) const override;
    void onMetadataValueChange(String const& key, Variant const& value) override;
    float onLatencyRequested() const override;
    void onSampleRateChange(float sampleRate) override;
    void onBlockSizeChange(int blockSize) override;
    void onMemoryReset() override;

private:
    void refreshShift();
    void refreshProcessCallback();
    /** The filter-bank shifter's delay at a rate: where its impulse response peaks. */
    static int measureFilterBankDelay(float sampleRate);
    int latencyOf(Routine algorithm) const noexcept;

    void processCorvelPitchShifterLQ(double* in, double* out, int n);

    PhaseLockedVocoder<double> vocoderLL;
    PhaseLockedVocoder<double> vocoderML;
    PhaseLockedVocoder<double> vocoderHL;
    CorvelPitchShifter filterBankShifter;
    Routine routine = Routine::FilterBank;
    /** The algorithm the "Algorithm" metadata last named; the routine when something is shifted. */
    Routine algorithm = Routine::FilterBank;
    int filterBankLatency = 0;
    TemporaryBufferHolder<float, 2> floatScratch;
};

} // namespace Tavrel
