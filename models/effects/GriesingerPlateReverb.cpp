/*
 * Turns input samples into a plate reverb: the channels are averaged, pre-delayed, band-limited
 * and diffused, then sent into a tank whose left and right sides feed each other, while early
 * reflections come from two separate tapped lines. The wet signal is not taken from the end of the
 * tank but summed from fourteen taps inside its delay lines. Parameter changes are worked out at
 * once into coefficients, line lengths and tap positions, which the process methods use sample by
 * sample. Tap positions depend on the rate, the time scale and the sizes of the rings they read,
 * so a change to one of these must be followed by calculateTaps().
 */
#include "models/effects/GriesingerPlateReverb.h"

#include "models/effects/LfoStep.h"

#include <algorithm>
#include <cmath>

namespace Tavrel
{

namespace
{

constexpr double twoPi = 6.283185307179586;

Vector<double> vectorOf(std::initializer_list<double> values)
{
    Vector<double> v(static_cast<int>(values.size()));
    int i = 0;
    for (double x : values)
        v[i++] = x;
    return v;
}

/** The one-pole input weight for a corner at a rate: F / (F + 1), F = 2π f / rate. */
double onePoleWeight(double hz, float rate)
{
    // 1000 Hz at 44100 Hz gives F = 0.1425 and a weight of 0.1247. F can be recovered as a / (1 -
    // a), which is how setSampleRate() finds the corner again.
    double const F = twoPi * hz / static_cast<double>(rate);
    return F / (F + 1.0);
}

} // namespace

// Default taps, five a side, as delays and gains paired by index. The two sides use different
// times, so even a mono input gives different reflections left and right.
template <typename T>
GriesingerPlateReverb<T>::Properties::EarlyReflections::EarlyReflections()
    : leftDelaysMs(vectorOf({19.7, 29.3, 37.8, 42.2, 67.1})),
      rightDelaysMs(vectorOf({13.3, 18.2, 20.9, 24.3, 43.1})),
      leftGains(vectorOf({0.51, 0.44, 0.32, 0.25, 0.17})),
      rightGains(vectorOf({0.47, 0.33, 0.22, 0.15, 0.05}))
{}

// Uses the filter's own sampleRate, so that has to be set before the corner. The weights add up to
// 1.
template <typename T>
void GriesingerPlateReverb<T>::OnePole::setCorner(double hz)
{
    a = onePoleWeight(hz, sampleRate);
    b = 1.0 - a;
}

// Each plain delay line asks for a ring of twice its length, which leaves room for output taps and
// later changes beyond the nominal delay. The all-passes are listed in index order: four input
// diffusers, then the four tank stages that the named indices and setTimeScale() rely on.
template <typename T>
GriesingerPlateReverb<T>::GriesingerPlateReverb(Properties p, float R)
    : properties(p),
      earlyLeft(44100, 44100.0f),
      earlyRight(44100, 44100.0f),
      preDelay(R, 2 * DelayLengths::forMillis(p.preDelayMs, R), DelayLengths::forMillis(p.preDelayMs, R)),
      leftFirst(R, 2 * DelayLengths::forMillis(p.tankDelaysMs[0], R), DelayLengths::forMillis(p.tankDelaysMs[0], R)),
      leftSecond(R, 2 * DelayLengths::forMillis(p.tankDelaysMs[1], R), DelayLengths::forMillis(p.tankDelaysMs[1], R)),
      rightFirst(R, 2 * DelayLengths::forMillis(p.tankDelaysMs[2], R), DelayLengths::forMillis(p.tankDelaysMs[2], R)),
      rightSecond(R, 2 * DelayLengths::forMillis(p.tankDelaysMs[3], R), DelayLengths::forMillis(p.tankDelaysMs[3], R)),
      allPasses{{p.inputDiffuserDelaysMs[0], p.inputDiffuserGains[0], R},
                {p.inputDiffuserDelaysMs[1], p.inputDiffuserGains[1], R},
                {p.inputDiffuserDelaysMs[2], p.inputDiffuserGains[2], R},
                {p.inputDiffuserDelaysMs[3], p.inputDiffuserGains[3], R},
                {p.tankAllPassDelaysMs[0], p.tankAllPassGains[0], R},
                {p.tankAllPassDelaysMs[1], p.tankAllPassGains[1], R},
                {p.tankAllPassDelaysMs[2], p.tankAllPassGains[2], R},
                {p.tankAllPassDelaysMs[3], p.tankAllPassGains[3], R}}
{
    {
        int i = 0;
        // Records the length each line was given, so that rate changes start from it.
        // setSampleRate() walks the lines in the same order; a different order there would pair a
        // line with another line's length.
        for (DelayLine<T>* line : {&preDelay, &leftFirst, &leftSecond, &rightFirst, &rightSecond})
            lineLengths[i++].take(*line);
    }
    lfo.waveform = p.lfoWaveform;
    lfo.frequency = 0.1 * p.maxModulationRate;
    lfo.amplitude = p.maxModulationDepth;
    // processTank() limits the LFO value to 0 … 1, so an offset of 0.5 centres the swing in the
    // usable range.
    lfo.offset = 0.5;
    lfo.phaseOffset = 0.0;
    lfo.setSampleRate(R);
    lfo.resetMemory();

    highPass.sampleRate = R;
    // A corner of 10 Hz; at 44100 Hz this makes r about 0.99858.
    highPass.r = 1.0 / (twoPi * 10.0 / static_cast<double>(R) + 1.0);
    lowPasses[BandLimit].sampleRate = R;
    lowPasses[BandLimit].setCorner(22050.0);
    for (int i : {LeftDamping, RightDamping})
    {
        lowPasses[i].sampleRate = R;
        // The same form as the Damping parameter at 0.0005: a weighs the input and b the state, so
        // the tank starts almost undamped.
        lowPasses[i].a = 1.0 - 0.0005;
        lowPasses[i].b = 0.0005;
    }
    for (int i : {LeftEarly, RightEarly})
    {
        lowPasses[i].sampleRate = 44100.0f;
        lowPasses[i].setCorner(1000.0);
    }

    preDelayMs = p.preDelayMs;
    outputGain = p.outputGain;
    refreshFeedback();
    // Needs the tank lines and all-passes to exist already, because each tap is limited by the
    // size of the ring it reads.
    calculateTaps(R);

    auto const& er = p.earlyReflections;
    // Delays and gains may differ in number; entries without a partner are ignored.
    for (int i = 0; i < std::min(er.leftDelaysMs.size, er.leftGains.size); ++i)
        earlyLeft.addTap(er.leftDelaysMs[i], er.leftGains[i]);
    for (int i = 0; i < std::min(er.rightDelaysMs.size, er.rightGains.size); ++i)
        earlyRight.addTap(er.rightDelaysMs[i], er.rightGains[i]);
}

// The tank's plain lines in signal order, left side first; i must be 0 … 3, as nothing checks it.
template <typename T>
DelayLine<T> const* GriesingerPlateReverb<T>::tankDelay(int i) const noexcept
{
    DelayLine<T> const* const lines[4] = {&leftFirst, &leftSecond, &rightFirst, &rightSecond};
    return lines[i];
}

// Tells calculateTaps() which ring limits tap k. The mapping must agree with calculateLeftOutput()
// (taps 0 … 6) and calculateRightOutput() (taps 7 … 13); if they differ, a tap is limited by the
// wrong ring and may be read outside its own.
template <typename T>
DelayLine<T> const& GriesingerPlateReverb<T>::tapLine(int k) const noexcept
{
    switch (k)
    {
        case 0:
        case 1:
        case 11:
            return rightFirst;
        case 2:
        case 12:
            return allPasses[RightDecay].getDelayLine();
        case 3:
        case 13:
            return rightSecond;
        case 4:
        case 7:
        case 8:
            return leftFirst;
        case 5:
        case 9:
            return allPasses[LeftDecay].getDelayLine();
        default: // 6, 10
            return leftSecond;
    }
}

// Keeps the tank's loop from growing. Decay is applied twice on each side, and a modulated stage,
// being a feedback comb, can amplify by up to 1 / (1 - |density|), so decay² / (1 - |density|)
// must not exceed maximumBranchGain. If decay² is half of maximumBranchGain, density may reach
// 0.5: the comb's gain of 2 brings the product exactly to the limit. The requested decay and
// density stay untouched, so lowering one gives the other its range back.
template <typename T>
void GriesingerPlateReverb<T>::refreshFeedback()
{
    double const decayLimit = std::sqrt(maximumBranchGain);
    effectiveDecay = std::clamp(decay, -decayLimit, decayLimit);
    // The floor at 0 keeps the clamp's lower bound from passing its upper one when rounding makes
    // the difference slightly negative.
    double const densityLimit = std::max(0.0, 1.0 - effectiveDecay * effectiveDecay / maximumBranchGain);
    // Negated because modulatedStep() subtracts gain × delayed sample: a positive density thus
    // feeds back with a positive sign.
    double const g = -std::clamp(density, -densityLimit, densityLimit);
    allPasses[LeftModulated].setGain(g);
    allPasses[RightModulated].setGain(g);
}

template <typename T>
void GriesingerPlateReverb<T>::setParameter(int id, double value)
{
    switch (id)
    {
        case Parameters::PreDelay:
        {
            // The raised value is what gets stored, so getParameter() may report more than was
            // asked for.
            preDelayMs = std::max(minimumPreDelayMs, value);
            int const n = DelayLengths::forMillis(preDelayMs, preDelay.getSampleRate());
            // Small changes in milliseconds can give the same whole number of samples; the line is
            // then left alone.
            if (n != preDelay.getDelayInSamples())
                preDelay.setDelayInSamples(n);
            break;
        }
        case Parameters::EarlyReflectionsLevel:
            earlyLevel = value;
            break;
        case Parameters::HighPassFrequency:
            highPassHz = value;
            highPass.r =
                1.0
                / (twoPi * static_cast<double>(static_cast<float>(value)) / static_cast<double>(highPass.sampleRate)
                   + 1.0);
            break;
        case Parameters::LowPassFrequency:
            lowPassHz = value;
            // The damping filters are left out, since their weights belong to the Damping
            // parameter.
            for (int i : {BandLimit, LeftEarly, RightEarly})
                lowPasses[i].setCorner(value);
            break;
        case Parameters::Decay:
            decay = value;
            // The decay all-passes follow the requested decay plus 0.15, held within 0.25 … 0.5:
            // 0.05 gives 0.25, 0.2 gives 0.35 and 0.6 gives 0.5.
            allPasses[LeftDecay].setGain(std::min(0.5, std::max(0.25, value + 0.15)));
            allPasses[RightDecay].setGain(std::min(0.5, std::max(0.25, value + 0.15)));
            refreshFeedback();
            break;
        case Parameters::Damping:
        {
            // Stored as given for getParameter(); only the weights below use the limited value.
            damping = value;
            // Beyond 0 … 1 the damping filter would amplify on every round of the tank.
            double const d = std::clamp(value, 0.0, 1.0);
            for (int i : {LeftDamping, RightDamping})
            {
                lowPasses[i].a = 1.0 - d;
                lowPasses[i].b = d;
            }
            break;
        }
        case Parameters::Density:
            density = value;
            refreshFeedback();
            break;
        case Parameters::TimeScale:
            setTimeScale(value);
            break;
        case Parameters::ModulationDepth:
            modulationDepth = value;
            // The value is a fraction of the maximum depth in the properties, just as the rate
            // below is a fraction of the maximum rate.
            lfo.amplitude = value * properties.maxModulationDepth;
            break;
        case Parameters::ModulationRate:
            modulationRate = value;
            lfo.setFrequency(value * properties.maxModulationRate);
            break;
        case Parameters::DryGain:
            dryGain = value;
            break;
        case Parameters::WetGain:
            wetGain = value;
            break;
        default:
            break;
    }
}

// Returns the values as setParameter() stored them, not the limited ones in use, so a decay above
// its limit reads back unchanged. An unknown id gives 0.
template <typename T>
double GriesingerPlateReverb<T>::getParameter(int id) const
{
    switch (id)
    {
        case Parameters::PreDelay:
            return preDelayMs;
        case Parameters::EarlyReflectionsLevel:
            return earlyLevel;
        case Parameters::HighPassFrequency:
            return highPassHz;
        case Parameters::LowPassFrequency:
            return lowPassHz;
        case Parameters::Decay:
            return decay;
        case Parameters::Damping:
            return damping;
        case Parameters::Density:
            return density;
        case Parameters::TimeScale:
            return timeScale;
        case Parameters::ModulationDepth:
            return modulationDepth;
        case Parameters::ModulationRate:
            return modulationRate;
        case Parameters::DryGain:
            return dryGain;
        case Parameters::WetGain:
            return wetGain;
        default:
            return 0.0;
    }
}

template <typename T>
void GriesingerPlateReverb<T>::setTimeScale(double scale)
{
    timeScale = scale;
    for (int i = 0; i < 4; ++i)
    {
        allPasses[i].setLengthInMillis(properties.inputDiffuserDelaysMs[i] * scale);
        allPasses[4 + i].setLengthInMillis(properties.tankAllPassDelaysMs[i] * scale);
    }
    calculateTaps(lfo.sampleRate);
}

template <typename T>
void GriesingerPlateReverb<T>::calculateTaps(float R)
{
    double const s = timeScale;
    for (int k = 0; k < 14; ++k)
    {
        double const p = std::max(0.0, properties.outputTapsMs[k] * s * static_cast<double>(R) / 1000.0);
        // A tap beyond its ring would read outside it: such a time scale is not supported, and
        // the tap stays at the ring's far end instead.
        taps[k] = std::min(p, static_cast<double>(tapLine(k).getSize() - 1));
    }
    // A modulated read moves between length - excursion and length, so the "centre" is really the
    // nearest point. With a stage of 1440 samples and an excursion of 48, the centre is 1392; an
    // LFO value of 0 reads at 1392, 0.5 at 1416 and 1 at 1440.
    excursion = DelayLengths::forMillis(properties.excursionMs * s, R);
    leftCentre = DelayLengths::forMillis(properties.tankAllPassDelaysMs[0] * s, R) - excursion;
    rightCentre = DelayLengths::forMillis(properties.tankAllPassDelaysMs[2] * s, R) - excursion;
}

// Moves every unit to the new rate, keeping times and corner frequencies, then clears the memory,
// so a sounding tail is cut off.
template <typename T>
void GriesingerPlateReverb<T>::setSampleRate(float R)
{
    lfo.setSampleRate(R);
    earlyLeft.setSampleRate(R);
    earlyRight.setSampleRate(R);
    {
        int i = 0;
        for (DelayLine<T>* line : {&preDelay, &leftFirst, &leftSecond, &rightFirst, &rightSecond})
            lineLengths[i++].changeRate(*line, R);
    }

    {
        // Solves r = 1 / (2π f / rate + 1) for f with the old rate, which must therefore be
        // replaced only afterwards. The lower bound on r avoids a division by zero.
        double const r = highPass.r > 0.0 ? highPass.r : 1e-6;
        float const corner = static_cast<float>((1.0 - r) / (r * twoPi / static_cast<double>(highPass.sampleRate)));
        highPass.r = 1.0 / (twoPi * static_cast<double>(corner) / static_cast<double>(R) + 1.0);
        highPass.sampleRate = R;
    }
    for (OnePole& lp : lowPasses)
    {
        // A weight of 1, as Damping 0 sets it, has no finite corner, so a value just below 1
        // stands in and the filter stays practically open. For a = 0.5 at 44100 Hz the corner is
        // about 7019 Hz, and at 88200 Hz the weight becomes 1/3.
        double const a = lp.a < 1.0 ? lp.a : 0.999999;
        float const corner = static_cast<float>(a / ((1.0 - a) * twoPi / static_cast<double>(lp.sampleRate)));
        lp.sampleRate = R;
        lp.setCorner(static_cast<double>(corner));
    }
    for (AllPassFilter<T>& ap : allPasses)
        ap.setSampleRate(R);

    // Has to follow the line and all-pass changes above, which may alter the ring sizes that limit
    // the taps.
    calculateTaps(R);
    resetMemory();
}

// Makes room for a pre-delay of up to maximumMs at the current rate without touching the stored
// pre-delay time. A length equal to the ring size already counts as too long.
template <typename T>
void GriesingerPlateReverb<T>::reservePreDelay(double maximumMs)
{
    int const n = DelayLengths::forMillis(maximumMs, preDelay.getSampleRate());
    if (n >= preDelay.getSize())
        preDelay.ensureBufferSize(n);
}

// One step of a modulated tank stage, run on the all-pass's own line in place of its process().
// The feedback comes from the line's fixed delay, while the output is read at the moving position,
// so modulation changes what is heard but not the loop length. The old sample must be fetched
// before process() advances the line.
template <typename T>
T GriesingerPlateReverb<T>::modulatedStep(AllPassFilter<T>& stage, T x, double position)
{
    DelayLine<T>& line = stage.getDelayLine();
    T const d = line.get();
    line.process(x - static_cast<T>(stage.getGain()) * d);
    return line.getFractional(static_cast<T>(position));
}

// Advances the reverb by one sample; the outputs are read from the lines afterwards.
template <typename T>
void GriesingerPlateReverb<T>::processTank(T a, T b)
{
    // The LFO's value is kept within 0 … 1, so that a modulated read never leaves its stage's
    // line whatever the depth and the waveform.
    double const v = std::clamp(static_cast<double>(nextLfoValue(lfo)), 0.0, 1.0);
    // The average of both inputs: mono processing passes (x, 0) and enters at half level, which
    // balances its sum of both tank outputs, while mono to stereo passes (x, x) and enters at full
    // level.
    T const x = (a + b) * T(0.5);

    T const p = preDelay.process(x);
    T const s = lowPasses[BandLimit].process(p);
    // One-pole high-pass: with a constant input the difference s - x1 is zero and the output dies
    // away by the factor r each sample, so no offset builds up in the tank.
    double const h = highPass.r * (highPass.y1 + static_cast<double>(s) - highPass.x1);
    highPass.y1 = h;
    highPass.x1 = static_cast<double>(s);

    T u = static_cast<T>(h);
    for (int i = 0; i < 4; ++i)
        u = allPasses[i].process(u);

    T const g = static_cast<T>(effectiveDecay);
    // Each side is fed from the end of the other. Both reads come before either second line
    // advances; taking the right one after leftSecond.process() would make the two paths differ in
    // length.
    T const leftIn = u + g * rightSecond.get();
    T const rightIn = u + g * leftSecond.get();

    double const ex = static_cast<double>(excursion) * v;
    T const lm = modulatedStep(allPasses[LeftModulated], leftIn, static_cast<double>(leftCentre) + ex);
    T const lt = leftFirst.process(lm);
    T const ld = lowPasses[LeftDamping].process(lt);
    // The second use of the decay on this side, hence the square in refreshFeedback().
    leftSecond.process(allPasses[LeftDecay].process(ld * g));

    T const rm = modulatedStep(allPasses[RightModulated], rightIn, static_cast<double>(rightCentre) + ex);
    T const rt = rightFirst.process(rm);
    T const rd = lowPasses[RightDamping].process(rt);
    rightSecond.process(allPasses[RightDecay].process(rd * g));
}

// Adds taps from the right side and subtracts taps from the left, so the two outputs differ
// although the tank has a single input. Reads only, and belongs after processTank() for the same
// sample.
template <typename T>
T GriesingerPlateReverb<T>::calculateLeftOutput() const
{
    DelayLine<T> const& rightDecayLine = allPasses[RightDecay].getDelayLine();
    DelayLine<T> const& leftDecayLine = allPasses[LeftDecay].getDelayLine();
    T const sum =
        rightFirst.getFractional(static_cast<T>(taps[0])) + rightFirst.getFractional(static_cast<T>(taps[1]))
        - rightDecayLine.getFractional(static_cast<T>(taps[2])) + rightSecond.getFractional(static_cast<T>(taps[3]))
        - leftFirst.getFractional(static_cast<T>(taps[4])) - leftDecayLine.getFractional(static_cast<T>(taps[5]))
        - leftSecond.getFractional(static_cast<T>(taps[6]));
    return static_cast<T>(outputGain) * sum;
}

// The mirror image of the left output, with taps 7 … 13: the left side adds, the right side
// subtracts.
template <typename T>
T GriesingerPlateReverb<T>::calculateRightOutput() const
{
    DelayLine<T> const& rightDecayLine = allPasses[RightDecay].getDelayLine();
    DelayLine<T> const& leftDecayLine = allPasses[LeftDecay].getDelayLine();
    T const sum =
        leftFirst.getFractional(static_cast<T>(taps[7])) + leftFirst.getFractional(static_cast<T>(taps[8]))
        - leftDecayLine.getFractional(static_cast<T>(taps[9])) + leftSecond.getFractional(static_cast<T>(taps[10]))
        - rightFirst.getFractional(static_cast<T>(taps[11])) - rightDecayLine.getFractional(static_cast<T>(taps[12]))
        - rightSecond.getFractional(static_cast<T>(taps[13]));
    return static_cast<T>(outputGain) * sum;
}

template <typename T>
void GriesingerPlateReverb<T>::process(T* input, T* output, int n)
{
    T const dry = static_cast<T>(dryGain);
    T const wet = static_cast<T>(wetGain);
    T const level = static_cast<T>(earlyLevel);
    for (int i = 0; i < n; ++i)
    {
        // Read before the output is written, so input and output may be the same buffer.
        T const x = input[i];
        T const eL = lowPasses[LeftEarly].process(earlyLeft.process(x));
        T const eR = lowPasses[RightEarly].process(earlyRight.process(x));
        processTank(x, T(0));
        T const L = calculateLeftOutput();
        T const R = calculateRightOutput();
        output[i] = dry * x + wet * (L + R + level * (eL + eR));
    }
}

template <typename T>
void GriesingerPlateReverb<T>::process(T* input, T* outputLeft, T* outputRight, int n)
{
    T const dry = static_cast<T>(dryGain);
    T const wet = static_cast<T>(wetGain);
    T const level = static_cast<T>(earlyLevel);
    for (int i = 0; i < n; ++i)
    {
        T const x = input[i];
        T const eL = lowPasses[LeftEarly].process(earlyLeft.process(x));
        T const eR = lowPasses[RightEarly].process(earlyRight.process(x));
        processTank(x, x);
        T const L = calculateLeftOutput();
        T const R = calculateRightOutput();
        outputLeft[i] = dry * x + wet * (L + level * eL);
        outputRight[i] = dry * x + wet * (R + level * eR);
    }
}

template <typename T>
void GriesingerPlateReverb<T>::process(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n)
{
    T const dry = static_cast<T>(dryGain);
    T const wet = static_cast<T>(wetGain);
    T const level = static_cast<T>(earlyLevel);
    for (int i = 0; i < n; ++i)
    {
        // Both inputs are read before either output is written, so processing in place works here
        // too.
        T const xL = inputLeft[i];
        T const xR = inputRight[i];
        T const eL = lowPasses[LeftEarly].process(earlyLeft.process(xL));
        T const eR = lowPasses[RightEarly].process(earlyRight.process(xR));
        processTank(xL, xR);
        T const L = calculateLeftOutput();
        T const R = calculateRightOutput();
        outputLeft[i] = dry * xL + wet * (L + level * eL);
        outputRight[i] = dry * xR + wet * (R + level * eR);
    }
}

// Clears signal history and restarts the LFO; parameters, coefficients, lengths and taps stay.
template <typename T>
void GriesingerPlateReverb<T>::resetMemory()
{
    lfo.resetMemory();
    earlyLeft.resetMemory();
    earlyRight.resetMemory();
    for (DelayLine<T>* line : {&preDelay, &leftFirst, &leftSecond, &rightFirst, &rightSecond})
        line->resetMemory();
    for (AllPassFilter<T>& ap : allPasses)
        ap.resetMemory();
    highPass.x1 = highPass.y1 = 0.0;
    for (OnePole& lp : lowPasses)
        lp.state = 0.0;
}

// Takes over the running state but no parameters or coefficients, so the tail continues as it
// would in the other reverb only if both have the same settings. Their rings must have the same
// sizes.
template <typename T>
void GriesingerPlateReverb<T>::copyMemory(GriesingerPlateReverb<T> const& other)
{
    // Phase and random state go together, so that random waveforms continue identically too.
    lfo.phase = other.lfo.phase;
    lfo.randomState = other.lfo.randomState;
    earlyLeft.copyMemory(other.earlyLeft);
    earlyRight.copyMemory(other.earlyRight);
    preDelay.copyMemory(other.preDelay, true);
    leftFirst.copyMemory(other.leftFirst, true);
    leftSecond.copyMemory(other.leftSecond, true);
    rightFirst.copyMemory(other.rightFirst, true);
    rightSecond.copyMemory(other.rightSecond, true);
    highPass.x1 = other.highPass.x1;
    highPass.y1 = other.highPass.y1;
    for (int i = 0; i < 5; ++i)
        lowPasses[i].state = other.lowPasses[i].state;
    for (int i = 0; i < 8; ++i)
        allPasses[i].copyMemory(other.allPasses[i]);
}

// The member definitions live in this source file, so other sources can link against the double
// version only; another sample type needs its own line here.
template class GriesingerPlateReverb<double>;

} // namespace Tavrel
