#pragma once

#include "models/transposer/CorvelPitchShifter.h"
#include "models/transposer/PhaseLockedVocoder.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_audio/processors/TemporaryBufferHolder.h"

#include <atomic>
#include <cstddef>
#include <vector>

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
    While "Status" is on that delay is constant whatever the shift: a shift of 0 passes the input
    unchanged through a delay line of the same length, so a host's compensation never jumps as
    the shift crosses 0. Going from the delayed copy to the shifter and back crossfades over 5 ms;
    a shifter starts afresh and is heard once its output is valid (a vocoder once it has filled
    its window, so the change falls at the same place in the signal; the filter bank once its
    bands have rung up, about four times its delay), the delayed copy playing until then. While "Status" is off the
    transposer is out of the chain: the input passes undelayed and the latency is 0 (the
    application's pair of transposers, one before and one after the chain, hands the delay from
    one to the other so the rig's sum stays the same). */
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
    /** Runs at most the scratch capacity of samples. */
    void processPiece(double* in, double* out, int n);
    void runRoutine(Routine which, double* in, double* out, int n);
    void resetRoutine(Routine which);
    /** The audio side of a routine change: the new routine starts, the one playing fades out. */
    void engage(Routine next);
    /** Sizes the delay line for the longest latency at the current rate (rate changes only). */
    void prepareDelayLine();
    void refreshShift();
    void refreshProcessCallback();
    /** The filter-bank shifter's delay at a rate: where its impulse response peaks (measured once
        per rate in a process). */
    static int measureFilterBankDelay(float sampleRate);
    static int measureFilterBankDelayAfresh(float sampleRate);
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

    /** The delayed copy of the input: a ring of a power-of-two length, written every block. */
    std::vector<double> delayLine;
    std::size_t delayMask = 0;
    std::size_t delayWrite = 0;
    /** Samples written since the last reset (at most the ring's length). A reset only sets it to
        0 instead of zeroing the ring, which at the highest rates costs a large part of a block:
        a read of a sample older than this count gives 0, as a zeroed ring would. */
    std::size_t delayWritten = 0;
    /** The delay of the copy: the algorithm's latency while "Status" is on, else 0 (read by the
        latency request on any thread). */
    std::atomic<int> copyDelay{0};
    /** Audio thread: the routine whose output is heard or fades in, how many samples it still
        needs before its output is valid, and its fade position (0 … fadeLength); the routine that
        fades out and its remaining fade. */
    Routine engaged = Routine::NoShift;
    int engagedWait = 0;
    int engagedFade = 0;
    Routine leaving = Routine::NoShift;
    int leavingFade = 0;
    int fadeLength = 1;
    TemporaryBufferHolder<double, 2> routineScratch;
};

} // namespace Tavrel
