#pragma once

#include "models/effects/BaseCombFilter.h"
#include "models/effects/FractionalTappedDelayLine.h"
#include "tavrel_dsp/delay/DelayLine.h"
#include "tavrel_dsp/memory/AlignedVector.h"
#include "tavrel_dsp/modulation/Oscillator.h"

namespace Tavrel
{

/** Plate reverberator in the figure-of-eight topology: a pre-delay, a one-pole band limit and a
    high-pass on the input, four input diffusers (all-passes in series), and a tank of two
    cross-coupled branches, each a modulated stage, a delay, a damping low-pass, a decay-diffusion
    all-pass and a second delay. Each output is a signed sum of seven fractional taps into the
    tank. Beside the tank: five early-reflection taps a side, each side low-passed, and a dry/wet
    mix. Every length is configured in milliseconds, so the plate sounds the same at any rate.

    A plain DSP object driven by its owner through setParameter(), setSampleRate(),
    resetMemory(), copyMemory() and the three process() forms; no locks, no atomics: calls that
    change lengths or state must not overlap processing.

    Parameter ids of setParameter():
    | 0 | pre-delay ms (at least 5)   | 6  | density (modulated-stage feedback)  |
    | 1 | early-reflections level     | 7  | time scale of the all-passes, taps  |
    | 2 | input high-pass corner, Hz  | 8  | modulation depth (of the maximum)   |
    | 3 | input low-pass corner, Hz   | 9  | modulation rate (of the maximum)    |
    | 4 | decay                       | 10 | dry gain                            |
    | 5 | damping                     | 11 | wet gain                            |

    Stability: at low frequencies (and at every tooth of its comb) a modulated stage has gain
    1 / (1 − |density|), so one branch, with decay applied twice, has gain decay² / (1 − |density|)
    and the loop of both branches its square. The plate keeps the branch gain at or below
    maximumBranchGain whatever it is given: decay is limited to ±√maximumBranchGain and the density
    that the modulated stages use to ±(1 − decay² / maximumBranchGain). The stored values stay as
    given.

    Allocation: at construction, when a rate change or a longer pre-delay or time scale grows a
    line (reservePreDelay() grows the pre-delay line in advance), never in process(). */
template <typename T>
class GriesingerPlateReverb
{
public:
    struct Properties
    {
        struct EarlyReflections
        {
            EarlyReflections();
            Vector<double> leftDelaysMs;
            Vector<double> rightDelaysMs;
            Vector<double> leftGains;
            Vector<double> rightGains;
        };

        int lfoWaveform = 0;
        double maxModulationRate = 5.0;
        double maxModulationDepth = 0.5;
        double preDelayMs = 10.0;
        double tankDelaysMs[4] = {149.62534, 124.99579, 141.6955, 106.28003};
        double inputDiffuserGains[4] = {0.75, 0.75, 0.625, 0.625};
        double inputDiffuserDelaysMs[4] = {4.77134, 3.5953, 12.7348, 9.30748};
        double tankAllPassGains[4] = {-0.7, 0.5, -0.7, 0.5};
        /** The modulated stages' lengths include the excursion. */
        double tankAllPassDelaysMs[4] = {23.11749, 60.48183, 31.04733, 89.24431};
        double outputGain = 0.6;
        EarlyReflections earlyReflections;
        /** Seven taps of the left output, then seven of the right. */
        double outputTapsMs[14] = {8.93787,  99.92943, 64.27875, 67.06763, 66.86603, 6.28339,  35.81868,
                                   11.86116, 121.8709, 41.26205, 89.81553, 70.93175, 11.25634, 4.06572};
        double excursionMs = 0.53761;
    };

    struct Parameters
    {
        enum : int
        {
            PreDelay = 0,
            EarlyReflectionsLevel = 1,
            HighPassFrequency = 2,
            LowPassFrequency = 3,
            Decay = 4,
            Damping = 5,
            Density = 6,
            TimeScale = 7,
            ModulationDepth = 8,
            ModulationRate = 9,
            DryGain = 10,
            WetGain = 11
        };
    };

    static constexpr double minimumPreDelayMs = 5.0;
    static constexpr double maximumBranchGain = 0.8;

    GriesingerPlateReverb(Properties properties, float sampleRate);
    GriesingerPlateReverb(GriesingerPlateReverb const&) = delete;
    GriesingerPlateReverb& operator=(GriesingerPlateReverb const&) = delete;

    void setParameter(int id, double value);
    /** The value last given for an id (the pre-delay as clamped); 0 for an unknown id. */
    double getParameter(int id) const;

    /** The eight all-passes take their configured lengths × scale, then calculateTaps(). */
    void setTimeScale(double scale);
    /** Output tap positions, excursion and modulated centres for the time scale at a rate. */
    void calculateTaps(float sampleRate);
    /** Every line keeps its time, every filter its corner; taps follow; then resetMemory(). */
    void setSampleRate(float sampleRate);
    /** Makes the pre-delay line hold maximumMs at its rate, so that pre-delays up to that never grow
        it (growing clears the line). */
    void reservePreDelay(double maximumMs);

    void process(T* input, T* output, int n);
    void process(T* input, T* outputLeft, T* outputRight, int n);
    void process(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n);

    /** One tank step fed (a + b) / 2. */
    void processTank(T a, T b);
    T calculateLeftOutput() const;
    T calculateRightOutput() const;

    /** Clears the running state: LFO phase, every line, the filter states. */
    void resetMemory();
    /** Takes the other plate's running state; both plates must have the same rate and lengths. */
    void copyMemory(GriesingerPlateReverb<T> const& other);

    // Inspection.
    Properties const& getProperties() const noexcept { return properties; }
    LFO<T> const& getLFO() const noexcept { return lfo; }
    DelayLine<T> const& getPreDelayLine() const noexcept { return preDelay; }
    /** 0 left first, 1 left second, 2 right first, 3 right second. */
    DelayLine<T> const& getTankDelay(int i) const noexcept { return *tankDelay(i); }
    /** 0 … 3 input diffusers, 4 left modulated, 5 left decay diffusion, 6 right modulated, 7 right
        decay diffusion. */
    AllPassFilter<T> const& getAllPass(int i) const noexcept { return allPasses[i]; }
    FractionalTappedDelayLine<T> const& getEarlyReflections(int side) const noexcept
    {
        return side == 0 ? earlyLeft : earlyRight;
    }
    double getOutputTap(int k) const noexcept { return taps[k]; }
    int getLeftCentre() const noexcept { return leftCentre; }
    int getRightCentre() const noexcept { return rightCentre; }
    int getExcursion() const noexcept { return excursion; }
    double getHighPassCoefficient() const noexcept { return highPass.r; }
    /** Input weight of the one-poles: 0 band limit, 1 left damping, 2 right damping, 3 left and 4
        right early-reflection low-pass. */
    double getLowPassWeight(int i) const noexcept { return lowPasses[i].a; }
    double getLowPassFeedback(int i) const noexcept { return lowPasses[i].b; }
    /** The decay the cross-feed uses after the stability limit. */
    double getEffectiveDecay() const noexcept { return effectiveDecay; }

private:
    struct HighPass
    {
        double r = 1.0;
        double x1 = 0.0;
        double y1 = 0.0;
        float sampleRate = 44100.0f;
    };

    struct OnePole
    {
        double a = 1.0; ///< input weight
        double b = 0.0; ///< feedback weight
        double state = 0.0;
        float sampleRate = 44100.0f;

        void setCorner(double hz);
        T process(T x)
        {
            state = a * static_cast<double>(x) + b * state;
            return static_cast<T>(state);
        }
    };

    enum LowPassIndex
    {
        BandLimit = 0,
        LeftDamping = 1,
        RightDamping = 2,
        LeftEarly = 3,
        RightEarly = 4
    };

    enum AllPassIndex
    {
        LeftModulated = 4,
        LeftDecay = 5,
        RightModulated = 6,
        RightDecay = 7
    };

    DelayLine<T> const* tankDelay(int i) const noexcept;
    /** The line output tap k reads. */
    DelayLine<T> const& tapLine(int k) const noexcept;
    /** Decay and modulated-stage gains within the stability limit. */
    void refreshFeedback();
    static T modulatedStep(AllPassFilter<T>& stage, T x, double position);

    Properties properties;
    LFO<T> lfo;
    FractionalTappedDelayLine<T> earlyLeft;
    FractionalTappedDelayLine<T> earlyRight;
    DelayLine<T> preDelay;
    DelayLine<T> leftFirst;
    DelayLine<T> leftSecond;
    DelayLine<T> rightFirst;
    DelayLine<T> rightSecond;
    /** The given lengths of preDelay and the tank lines, which rate changes start from. */
    NominalDelayLength lineLengths[5];
    HighPass highPass;
    OnePole lowPasses[5];
    AllPassFilter<T> allPasses[8];

    double dryGain = 1.0;
    double wetGain = 0.5;
    double preDelayMs = 10.0;
    double earlyLevel = 0.0;
    double decay = 0.5;
    double highPassHz = 10.0;
    double lowPassHz = 22050.0;
    double damping = 0.0005;
    double density = 0.7;
    double outputGain = 0.6;
    double timeScale = 1.0;
    double modulationDepth = 1.0;
    double modulationRate = 0.1;

    double effectiveDecay = 0.5;
    int leftCentre = 0;
    int rightCentre = 0;
    int excursion = 0;
    double taps[14] = {};
    /** Left and right early-reflection outputs of the current sample. */
    T earlyOutLeft = T(0);
    T earlyOutRight = T(0);
};

extern template class GriesingerPlateReverb<double>;

} // namespace Tavrel
