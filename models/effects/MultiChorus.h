#pragma once

#include "models/common/PendingParameterChanges.h"
#include "models/effects/LfoStep.h"
#include "models/effects/NoteValueTable.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_dsp/delay/DelayLine.h"
#include "tavrel_dsp/filters/VicanekFilter.h"
#include "tavrel_dsp/modulation/Oscillator.h"

#include <atomic>

namespace Tavrel
{

/** One chorus voice: a delay line whose read position an oscillator sweeps. With the line's delay
    D and the oscillator's value v (0 … 1), the output lies (D − 1) × (1 − v) samples behind the
    input, by linear interpolation: v = 0 gives the full D − 1, v = 1 the input itself. */
template <typename T>
class PitchModulator
{
public:
    PitchModulator() = default;
    PitchModulator(PitchModulator const&) = delete;
    PitchModulator& operator=(PitchModulator const&) = delete;
    virtual ~PitchModulator() = default;

    /** Writes x into the line and returns the swept, interpolated delayed sample. */
    virtual T modulate(T x)
    {
        line.process(x);
        double const v = static_cast<double>(nextLfoValue(oscillator));
        double const d = static_cast<double>(line.getDelayInSamples());
        return line.getFractional(static_cast<T>(d - (d - 1.0) * v));
    }

    virtual void onSampleRateChanged(float) {}
    virtual void onMemoryReset() {}

    LFO<T> oscillator;
    DelayLine<T> line{44100.0f, 92, 46};
};

/** The rack's chorus: two, four or eight voices at evenly spread sweep phases, split into a left
    and a right group, optionally pulled toward the other side ("Diffusion"), amplitude-modulated
    ("Tremolo"), widened or narrowed ("Spread"), band-limited and mixed with the dry signal. The
    sweep rate is free or follows the tempo by note value. Two inputs, two outputs; in mono the
    voices are summed and "Diffusion" and "Spread" do nothing.

    | 0  | "Status"        | 0 … 1        | 1.0  | on at 0.5 and above                       |
    | 1  | "Voices"        | 0 … 1        | 0.5  | 2, 4 or 8 voices by thirds (4)            |
    | 2  | "Waveform"      | 0 … 1        | 0.9  | sine, square, saw up, saw down, triangle  |
    | 3  | "Depth"         | 0 … 1        | 0.1  | sweep depth                               |
    | 4  | "Rate"          | 0.1 … 5 Hz   | 0.67 | slow-start taper (≈ 1 Hz)                 |
    | 5  | "Tempo"         | 0 … 1        | 0.5  | note value while synced (1/4)             |
    | 6  | "Diffusion"     | 0 … 1        | 0.0  |                                           |
    | 7  | "Spread"        | 0 … 2        | 0.5  | gain of the side signal (1)               |
    | 8  | "Tremolo"       | 0 … 1        | 0.0  | tremolo depth                             |
    | 9  | "HPF Frequency" | 5 … 10000 Hz | 0.0  | slow-start taper                          |
    | 10 | "LPF Frequency" | 500 … 24000  | 1.0  | slow-start taper                          |
    | 11 | "BPM Sync"      | 0 … 1        | 0.0  | on at 0.5 and above                       |
    | 12 | "Dry"           | 0 … 1        | 1.0  |                                           |
    | 13 | "Wet"           | 0 … 1        | 0.5  |                                           |

    Each voice delays by up to 30 ms (D = 1324 samples at 44.1 kHz, the read sweeping between
    D − 1 samples and D − 1 − (D − 1) × depth); its tremolo runs at ten times the sweep rate.
    Inactive voices keep their oscillators in step, so a voice that becomes active joins at its
    phase with the content its line had.

    Blocks are processed in runs of up to 128 samples: the oscillators' values of a run are made
    first, all oscillators side by side, a sine by rotating its value from the run's start phase
    (one sine and cosine per run, the step's rotation kept until the increment changes); then the
    voices run sample by sample. The phases step exactly as the oscillators step them; a rotated
    sine stays within about 1e-14 of the sine of its phase.

    Threads: parameter and tempo hooks may run on any thread. Settings go through a lock-free
    hand-over and are applied at the start of the next block on the audio thread, where the
    oscillators and filters live. Processing allocates and locks nothing; the lines grow only at
    construction and at rate changes. */
class MultiChorus : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    struct Parameters
    {
        enum : int
        {
            Status = 0,
            Voices = 1,
            Waveform = 2,
            Depth = 3,
            Rate = 4,
            Tempo = 5,
            Diffusion = 6,
            Spread = 7,
            Tremolo = 8,
            HpfFrequency = 9,
            LpfFrequency = 10,
            BpmSync = 11,
            Dry = 12,
            Wet = 13,
            count = 14
        };
    };

    static constexpr int maximumVoices = 8;
    static constexpr int numVoices[3] = {2, 4, 8};
    /** The voice delay at the construction rate, 30 ms and one sample. */
    static constexpr int voiceDelaySamplesAt44100 = 1324;

    using Section = VicanekFilter<double>;

    struct TremoloUnit
    {
        LFO<double> oscillator;
        Section smoothing;
    };

    MultiChorus(String const& name, float sampleRate);
    ~MultiChorus() override;

    /** Hands waiting settings to the voices now. The audio thread does this at the start of every
        block; call it from elsewhere only while no block is processed. */
    void applyPendingSettings();

    /** The voice count a normalised "Voices" value selects. */
    static int voiceCountFor(float normalised);
    /** The waveform a normalised "Waveform" value selects (0 … 4). */
    static int waveformFor(float normalised);
    /** Sweep rate in Hz of the note value a normalised "Tempo" value selects at a tempo. */
    static double syncedRate(float tempoNormalised, float bpm);

    int getVoiceCount() const noexcept { return voiceCount; }
    double getVoiceGain() const noexcept { return voiceGain; }
    double getDiffusion() const noexcept { return diffusion; }
    double getSpread() const noexcept { return spread; }
    double getDryGain() const noexcept { return dryGain; }
    double getWetGain() const noexcept { return wetGain; }
    bool isSynced() const noexcept { return synced; }
    PitchModulator<double> const& getVoice(int i) const noexcept { return voices[i]; }
    TremoloUnit const& getTremolo(int i) const noexcept { return tremolos[i]; }
    /** 0 high-pass left, 1 high-pass right, 2 low-pass left, 3 low-pass right. */
    Section const& getOutputSection(int i) const noexcept { return sections[i]; }

protected:
    void onSampleRateChange(float sampleRate) override;
    void onMemoryReset() override;
    void onBpmChange(float bpm) override;
    void onProcessMono(double* input, double* output, int n) override;
    void onProcessMonoToStereo(double* input, double* outputLeft, double* outputRight, int n) override;
    void onProcessStereo(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight,
                         int n) override;
    void onParameterValueChange(int index, float value) override;

    using ProgrammableSpecializedAudioProcessor<double>::onProcessMono;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessMonoToStereo;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessStereo;

private:
    /** A parameter slot of the hand-over that carries tempo changes. */
    static constexpr int tempoChange = Parameters::count;

    void applySetting(int index, float normalised);
    void setVoiceCount(int n);
    /** Sets the sweep rate on the voice oscillators and ten times it on the tremolos. */
    void setRate(double hz);
    /** The free or the synced rate, as the sync flag selects. */
    void refreshRate();
    /** The next values of the active voices' sweeps and tremolos for a run of n samples. */
    void fillOscillatorValues(int n);
    double voiceContribution(int k, double x, int i);
    void advanceInactiveVoices(int n);
    double value(int index) const noexcept { return static_cast<double>(values[index]); }

    PitchModulator<double> voices[maximumVoices];
    TremoloUnit tremolos[maximumVoices];
    Section sections[4];
    int voiceCount = 2;
    double spread = 0.0;
    double diffusion = 0.0;
    double voiceGain = 1.0;
    double dryGain = 1.0;
    double wetGain = 0.5;
    bool synced = false;
    /** The latest value in range of each parameter as applied on the audio thread. */
    float values[Parameters::count] = {};
    float normalisedValues[Parameters::count] = {};
    float bpmInUse = 120.0f;
    PendingParameterChanges<Parameters::count + 1> pending;

    static constexpr int runLength = 128;
    /** One run's oscillator values: sweep[k][i] and tremolo[k][i] for voice k. */
    double sweepValues[maximumVoices][runLength] = {};
    double tremoloValues[maximumVoices][runLength] = {};
    /** Per oscillator (the voices', then the tremolos'): the increment its sine's step rotation was
        made for (−1: none yet), and the sine and cosine of 2π times it. */
    double rotations[2 * maximumVoices][3] = {{-1.0, 0.0, 1.0}, {-1.0, 0.0, 1.0}, {-1.0, 0.0, 1.0}, {-1.0, 0.0, 1.0},
                                              {-1.0, 0.0, 1.0}, {-1.0, 0.0, 1.0}, {-1.0, 0.0, 1.0}, {-1.0, 0.0, 1.0},
                                              {-1.0, 0.0, 1.0}, {-1.0, 0.0, 1.0}, {-1.0, 0.0, 1.0}, {-1.0, 0.0, 1.0},
                                              {-1.0, 0.0, 1.0}, {-1.0, 0.0, 1.0}, {-1.0, 0.0, 1.0}, {-1.0, 0.0, 1.0}};
};

} // namespace Tavrel
