#pragma once

#include "models/utilities/Note.h"
#include "models/utilities/Tuner.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"

#include <atomic>

namespace Tavrel
{

/** The front end's tuner: analyses the first input channel and passes the audio on unchanged, or
    silences it while "Mute" is on. "Status" off bypasses it and freezes the last reading.

    The audio thread accumulates inside the processing call and analyses each window over the
    calls after it (a reading comes within half a hop of its window); the user interface polls
    getCurrentState() and getCurrentPitchSmoothed() and recalibrates from the message thread. The
    reading and the needle are relaxed atomics; the note table belongs to the polling side. */
class GuitarTuner : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    struct Parameters
    {
        enum Value : int
        {
            Status = 0,
            Mute = 1,
            Sensitivity = 2
        };
    };

    /** Without a pitch (silence, noise, before the first analysis) `hasPitch` is false, the
        frequency and position read 0 and the note 0: a view shows no note then. */
    struct State
    {
        double position = 0.0;  ///< within the note, 0 to 1, 0.5 in tune
        double frequency = 0.0; ///< Hz
        Note::Value note = 0;
        Note::Class::Value noteClass = Note::Class::A;
        bool hasPitch = false;
    };

    /** In analysed samples: above 80 kHz each stands for several input samples (Tuner), so the
        window spans about 85 to 93 ms and reads down to about 21 Hz at every rate. */
    static constexpr int windowLength = 4096;
    static constexpr int hop = 1024;

    GuitarTuner(String const& name, float sampleRate);
    ~GuitarTuner() override = default;

    double getCalibrationFrequency() const;
    /** Rebuilds the note table for A4 = f (Hz). Not range-checked: the caller limits f. */
    void setCalibrationFrequency(double f);

    /** One step of the needle's smoothing towards the current position; returns the new value. */
    double getCurrentPitchSmoothed();

    void getCurrentState(State& s) const;

    Tuner<double> const& getTuner() const noexcept { return tuner; }
    double getSmoothingCoefficient() const noexcept { return coefficient.load(std::memory_order_relaxed); }
    float getSmoothingSampleRate() const noexcept { return smoothingSampleRate; }

    void onParameterValueChange(int index, float value) override;

protected:
    void onSampleRateChange(float newRate) override;
    using ProgrammableSpecializedAudioProcessor<double>::onSampleRateChange;
    void onMemoryReset() override;

    using ProgrammableSpecializedAudioProcessor<double>::onProcessMono;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessMonoMute;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessMonoToStereo;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessMonoToStereoMute;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessStereo;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessStereoMute;

    void onProcessMono(double* input, double* output, int n) override;
    void onProcessMonoMute(double* input, double* output, int n) override;
    void onProcessMonoToStereo(double* input, double* outputLeft, double* outputRight, int n) override;
    void onProcessMonoToStereoMute(double* input, double* outputLeft, double* outputRight, int n) override;
    void onProcessStereo(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight,
                         int n) override;
    void onProcessStereoMute(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight,
                             int n) override;

    // Bypassed, nothing is analysed, but the analysis of the last window finishes: its reading is
    // the one that stays.
    using ProgrammableSpecializedAudioProcessor<double>::onProcessMonoBypass;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessMonoToDualMonoBypass;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessMonoToStereoBypass;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessStereoBypass;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessStereoToDualMonoBypass;
    void onProcessMonoBypass(double* input, double* output, int n) override;
    void onProcessMonoToDualMonoBypass(double* input, double* outputLeft, double* outputRight, int n) override;
    void onProcessMonoToStereoBypass(double* input, double* outputLeft, double* outputRight, int n) override;
    void onProcessStereoBypass(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight,
                               int n) override;
    void onProcessStereoToDualMonoBypass(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight,
                                         int n) override;

private:
    void setSmoothingFrequency(double hz);

    Tuner<double> tuner;
    std::atomic<double> coefficient{0.0};
    std::atomic<double> smoothedPosition{0.0};
    float smoothingSampleRate;
    double calibrationScale = 0.5;
};

} // namespace Tavrel
