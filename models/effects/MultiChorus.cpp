/*
 * Thickens a signal by summing delayed copies of it, each read at a point in its delay line that
 * one oscillator sweeps and scaled by a second, faster one. Apart from Status, parameter and tempo
 * changes are queued on arrival and taken in at the start of a processing call or rate change, so
 * settings hold still within a block. Blocks are cut into runs: fillOscillatorValues() writes a
 * run's modulation into member tables, which voiceContribution() then reads sample by sample, so
 * the filling must come first. The wet sum is filtered before the unfiltered dry signal joins it.
 */
#include "models/effects/MultiChorus.h"

#include "models/effects/BaseCombFilter.h"
#include "models/effects/FilterSections.h"

#include <algorithm>
#include <cmath>

namespace Tavrel
{

MultiChorus::MultiChorus(String const& name, float sampleRate)
    : ProgrammableSpecializedAudioProcessor<double>(name, Parameters::count, 2, 2, sampleRate)
{
    using Type = Section::Type;
    for (int k = 0; k < maximumVoices; ++k)
    {
        LFO<double>& sweep = voices[k].oscillator;
        // Equal amplitude and offset keep the sweep from going below 0: a waveform of -1 … 1 gives
        // 0 … 0.5 here.
        sweep.amplitude = 0.25;
        sweep.offset = 0.25;
        voices[k].line.setDelayInSamples(voiceDelaySamplesAt44100);

        tremolos[k].oscillator.amplitude = 0.5;
        tremolos[k].oscillator.offset = 0.5;
        setUpSection(tremolos[k].smoothing, 44100.0f, Type::LowPass, 22000.0f);
    }
    // Sections 0 and 1 are the high-pass for left and right, 2 and 3 the low-pass for left and
    // right; applySetting() and the processing calls rely on this order.
    setUpSection(sections[0], 44100.0f, Type::HighPass, 1000.0f);
    setUpSection(sections[1], 44100.0f, Type::HighPass, 1000.0f);
    setUpSection(sections[2], 44100.0f, Type::LowPass, 1000.0f);
    setUpSection(sections[3], 44100.0f, Type::LowPass, 1000.0f);

    Range<float> const unit(0.0f, 1.0f);
    registerParameter(Parameters::Status, "Status", 1.0f, unit);
    registerParameter(Parameters::Voices, "Voices", 0.5f, unit);
    registerParameter(Parameters::Waveform, "Waveform", 0.9f, unit);
    registerParameter(Parameters::Depth, "Depth", 0.1f, unit);
    registerParameter(Parameters::Rate, "Rate", 0.67f, Range<float>(0.1f, 5.0f, ScaleType::SlowStart, 9.0f, 0.0f));
    registerParameter(Parameters::Tempo, "Tempo", 0.5f, unit);
    registerParameter(Parameters::Diffusion, "Diffusion", 0.0f, unit);
    registerParameter(Parameters::Spread, "Spread", 0.5f, Range<float>(0.0f, 2.0f));
    registerParameter(Parameters::Tremolo, "Tremolo", 0.0f, unit);
    registerParameter(Parameters::HpfFrequency, "HPF Frequency", 0.0f,
                      Range<float>(5.0f, 10000.0f, ScaleType::SlowStart, 9.0f, 0.0f));
    registerParameter(Parameters::LpfFrequency, "LPF Frequency", 1.0f,
                      Range<float>(500.0f, 24000.0f, ScaleType::SlowStart, 9.0f, 0.0f));
    registerParameter(Parameters::BpmSync, "BPM Sync", 0.0f, unit);
    registerParameter(Parameters::Dry, "Dry", 1.0f, unit);
    registerParameter(Parameters::Wet, "Wet", 0.5f, unit);
    // Read before any setting is applied, because a synced rate divides by it.
    bpmInUse = getBpm();
    reloadProgram();
    applyPendingSettings();
    // The units are built for 44.1 kHz; a processor built at another rate gets no rate change
    // for it from the framework, so the units are brought to it here.
    if (sampleRate != 44100.0f)
        onSampleRateChange(sampleRate);
}

MultiChorus::~MultiChorus() = default;

int MultiChorus::voiceCountFor(float normalised)
{
    // Three equal zones, with the top end folded into the last: 0.5 gives 1.5 and so entry 1,
    // while 1.0 gives 3.0 and is held at entry 2. The negated comparison also sends a NaN to entry
    // 0, where a cast to int would be undefined.
    float const scaled = normalised * 3.0f;
    int const k = !(scaled >= 0.0f) ? 0 : scaled >= 3.0f ? 2 : static_cast<int>(scaled);
    return numVoices[k];
}

int MultiChorus::waveformFor(float normalised)
{
    // Five equal zones, guarded at both ends and against NaN as in voiceCountFor(): 0.9 gives 4.5
    // and so waveform 4.
    float const scaled = normalised * 5.0f;
    return !(scaled >= 0.0f) ? 0 : scaled >= 5.0f ? 4 : static_cast<int>(scaled);
}

double MultiChorus::syncedRate(float tempoNormalised, float bpm)
{
    // One beat in milliseconds, times four beats, times the chosen note fraction. At 120 bpm and a
    // fraction of 0.25 that is 500 * 4 * 0.25 = 500 ms, hence 2 Hz.
    float const periodMs = 60000.0f / bpm * 4.0f * NoteValueTable::fractions[NoteValueTable::index(tempoNormalised)];
    return 1000.0 / static_cast<double>(periodMs);
}

void MultiChorus::onParameterValueChange(int index, float value)
{
    // Status takes effect at once and never enters the queue, so applySetting() has no case for
    // it.
    if (index == Parameters::Status)
    {
        setProcessingMode(value >= 0.5f ? ProcessingMode::Normal : ProcessingMode::Bypass);
        return;
    }
    pending.post(index, value);
}

void MultiChorus::onBpmChange(float bpm)
{
    // The tempo travels in the parameters' queue under an index of its own; the value is plain
    // bpm, not a normalised one.
    pending.post(tempoChange, bpm);
}

void MultiChorus::applyPendingSettings()
{
    pending.drain([this](int index, float value) { applySetting(index, value); });
}

void MultiChorus::setVoiceCount(int n)
{
    voiceCount = n;
    // The sum of n unrelated voices grows roughly with the square root of n, so this holds the
    // level about steady when the count changes: 4 voices get a gain of 1, 2 voices about 1.41.
    voiceGain = 2.0 / std::sqrt(static_cast<double>(n));
    // Spreads the phases evenly, dealing them out in pairs from both ends towards the middle. With
    // n = 4, voices 0 and 3 get 0 and 0.25, voices 1 and 2 get 0.5 and 0.75, so the two halves,
    // which onProcessStereo() feeds from left and right, interleave. The lower bound of 1 lets a
    // single voice through the loop; its second phase, 1/1, drops to 0 by the truncation.
    for (int i = 0; i < std::max(1, n / 2); ++i)
    {
        float const a = static_cast<float>(2 * i) / static_cast<float>(n);
        float const b = static_cast<float>(2 * i + 1) / static_cast<float>(n);
        double const first = static_cast<double>(a - std::trunc(a));
        double const second = static_cast<double>(b - std::trunc(b));
        voices[i].oscillator.setPhaseOffset(first);
        tremolos[i].oscillator.setPhaseOffset(first);
        voices[n - 1 - i].oscillator.setPhaseOffset(second);
        tremolos[n - 1 - i].oscillator.setPhaseOffset(second);
    }
}

void MultiChorus::setRate(double hz)
{
    // The tremolo runs ten times as fast as the sweep: 0.5 Hz gives 5 Hz. Voices beyond the
    // current count are set too, so they have the right rate when they join.
    double const tremoloHz = static_cast<double>(10.0f * static_cast<float>(hz));
    for (int k = 0; k < maximumVoices; ++k)
    {
        voices[k].oscillator.setFrequency(hz);
        tremolos[k].oscillator.setFrequency(tremoloHz);
    }
}

void MultiChorus::refreshRate()
{
    setRate(synced ? syncedRate(normalisedValues[Parameters::Tempo], bpmInUse) : value(Parameters::Rate));
}

void MultiChorus::applySetting(int index, float normalised)
{
    // Handled before the arrays are touched, since this value is a bpm figure and belongs to no
    // parameter.
    if (index == tempoChange)
    {
        bpmInUse = normalised;
        if (synced)
            refreshRate();
        return;
    }
    // Stored before the switch, because refreshRate() reads the stored values back. Rate and Tempo
    // are kept even while the other one is in charge, so toggling BPM Sync picks up the latest
    // setting of each.
    normalisedValues[index] = normalised;
    values[index] = getParameterRange(index).toPhysical(normalised);
    double const v = value(index);
    switch (index)
    {
        case Parameters::Voices:
            setVoiceCount(voiceCountFor(normalised));
            break;
        case Parameters::Waveform:
        {
            int const w = waveformFor(normalised);
            for (auto& voice : voices)
            {
                // Only the sweeps take the chosen waveform; the tremolo oscillators keep theirs.
                voice.oscillator.waveform = w;
                voice.oscillator.resetMemory();
            }
            break;
        }
        case Parameters::Depth:
        {
            // Beyond 0 … 1 the sweep would read outside the voice's line.
            double const depth = static_cast<double>(std::clamp(static_cast<float>(v), 0.0f, 1.0f) * 0.5f);
            for (auto& voice : voices)
            {
                // With amplitude and offset both at half the depth the sweep spans 0 to the depth:
                // 0.1 gives 0.05 ± 0.05.
                voice.oscillator.amplitude = depth;
                voice.oscillator.offset = depth;
            }
            break;
        }
        case Parameters::Rate:
            if (!synced)
                setRate(v);
            break;
        case Parameters::Tempo:
            if (synced)
                setRate(syncedRate(normalised, bpmInUse));
            break;
        case Parameters::Diffusion:
            diffusion = v;
            break;
        case Parameters::Spread:
            spread = v;
            break;
        case Parameters::Tremolo:
        {
            // The peak stays at 1 and only the trough sinks, to 1 - t: t = 0.5 gives 0.75 ± 0.25,
            // that is 0.5 … 1, and t = 0 a constant 1.
            float const t = static_cast<float>(v);
            for (auto& unit : tremolos)
            {
                unit.oscillator.amplitude = static_cast<double>(t * 0.5f);
                unit.oscillator.offset = static_cast<double>(1.0f - t * 0.5f);
            }
            break;
        }
        case Parameters::HpfFrequency:
        case Parameters::LpfFrequency:
        {
            // First of the left and right pair; both channels get the same cutoff, and the
            // coefficients follow only once updateCoefficients() is called.
            int const first = index == Parameters::HpfFrequency ? 0 : 2;
            for (int c = 0; c < 2; ++c)
            {
                sections[first + c].frequency = static_cast<float>(v);
                sections[first + c].updateCoefficients();
            }
            break;
        }
        case Parameters::BpmSync:
            // The flag has to change first, as refreshRate() chooses between the synced and the
            // free rate by it.
            synced = normalised >= 0.5f;
            refreshRate();
            break;
        case Parameters::Dry:
            dryGain = v;
            break;
        case Parameters::Wet:
            wetGain = v;
            break;
        default:
            break;
    }
}

void MultiChorus::onSampleRateChange(float rate)
{
    // Taken in first so that the filters below are recomputed from the latest cutoffs.
    applyPendingSettings();
    for (int k = 0; k < maximumVoices; ++k)
    {
        voices[k].oscillator.setSampleRate(rate);
        // From the construction length, not from the previous rate: a length carried from rate to
        // rate picks up each step's rounding up (44.1 to 48 and back gives 1325 samples).
        voices[k].line.setSampleRate(rate);
        voices[k].line.setDelayInSamples(DelayLengths::forRateChange(voiceDelaySamplesAt44100, 44100.0f, rate));
        voices[k].onSampleRateChanged(rate);
        tremolos[k].oscillator.setSampleRate(rate);
        tremolos[k].smoothing.sampleRate = rate;
        tremolos[k].smoothing.updateCoefficients();
    }
    for (Section& s : sections)
    {
        s.sampleRate = rate;
        s.updateCoefficients();
    }
}

void MultiChorus::onMemoryReset()
{
    // Covers all voices, not just those in use, so a voice that joins later does not bring back
    // sound from before the reset. Settings are left as they are.
    for (int k = 0; k < maximumVoices; ++k)
    {
        voices[k].oscillator.resetMemory();
        voices[k].line.resetMemory();
        voices[k].onMemoryReset();
        tremolos[k].oscillator.resetMemory();
        tremolos[k].smoothing.resetMemory();
    }
    for (Section& s : sections)
        s.resetMemory();
}

namespace
{

/** One oscillator's state while a run of its values is made. */
struct OscillatorRun
{
    enum Shape
    {
        Constant,
        Sine,
        Other
    };

    // The oscillator is only read at the start of a run and gets its phase back at the end; in
    // between, the copies below are what moves.
    LFO<double>* lfo;
    double* out;
    int shape;
    double phase, increment, amplitude, offset;
    // Sine and cosine of the current phase, and of one phase step; used by the Sine shape alone.
    double sine, cosine, rotationSine, rotationCosine;
};

/** The shaped value at phase p of the waveforms that need neither a sine nor the generator, as
    the oscillator computes it. */
inline double shapeAt(int waveform, double p)
{
    using Waveform = LFO<double>::Waveform;
    // For p in 0 … 1 the results lie in -1 … 1. The triangle starts at -1, reaches 1 at p = 0.5
    // and is back at 0 at p = 0.75. An unknown waveform gives 0, which leaves just the offset.
    switch (waveform)
    {
        case Waveform::Square:
            return p < 0.5 ? 1.0 : -1.0;
        case Waveform::RisingSaw:
            return 2.0 * p - 1.0;
        case Waveform::FallingSaw:
            return 1.0 - 2.0 * p;
        case Waveform::Triangle:
            return p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p;
        default:
            return 0.0;
    }
}

} // namespace

void MultiChorus::fillOscillatorValues(int n)
{
    // The oscillators run side by side, one sample of each in turn, so that their steps, each
    // depending on the one before, overlap. A sine is rotated from its exact value at the run's
    // start; the random waveform, whose generator moves with every value, is generated as is.
    using Waveform = LFO<double>::Waveform;
    constexpr double twoPi = 6.283185307179586;
    OscillatorRun runs[2 * maximumVoices];
    int count = 0;
    // Even j is the sweep of voice j / 2, odd j its tremolo: j = 5 is the tremolo of voice 2.
    for (int j = 0; j < 2 * voiceCount; ++j)
    {
        int const k = j / 2;
        bool const tremolo = (j & 1) != 0;
        LFO<double>& lfo = tremolo ? tremolos[k].oscillator : voices[k].oscillator;
        double* const out = tremolo ? tremoloValues[k] : sweepValues[k];
        // Tested before the zero amplitude, so the generator moves on even when its output is
        // flat. No slot in runs is taken, so the write-back at the end leaves this oscillator's
        // state alone.
        if (lfo.waveform == Waveform::Random)
        {
            for (int i = 0; i < n; ++i)
                out[i] = lfo.Oscillator<double>::generateNextValue();
            continue;
        }
        OscillatorRun& r = runs[count++];
        r.lfo = &lfo;
        r.out = out;
        r.phase = lfo.phase;
        r.increment = lfo.increment;
        r.amplitude = lfo.amplitude;
        r.offset = lfo.offset;
        r.shape = lfo.amplitude == 0.0             ? OscillatorRun::Constant
                  : lfo.waveform == Waveform::Sine ? OscillatorRun::Sine
                                                   : OscillatorRun::Other;
        if (r.shape == OscillatorRun::Sine)
        {
            double(&rotation)[3] = rotations[tremolo ? maximumVoices + k : k];
            // The sine and cosine of a step are kept from run to run and recomputed only when the
            // increment changes. Written as a negated equality so that a NaN in the cache also
            // counts as a change.
            if (!(rotation[0] == r.increment))
            {
                rotation[0] = r.increment;
                rotation[1] = std::sin(twoPi * r.increment);
                rotation[2] = std::cos(twoPi * r.increment);
            }
            r.rotationSine = rotation[1];
            r.rotationCosine = rotation[2];
            // Starting each run from the true phase keeps the rounding errors of the rotation from
            // building up beyond one run.
            r.sine = std::sin(twoPi * r.phase);
            r.cosine = std::cos(twoPi * r.phase);
        }
    }
    for (int i = 0; i < n; ++i)
    {
        for (int j = 0; j < count; ++j)
        {
            OscillatorRun& r = runs[j];
            double const p = r.phase;
            switch (r.shape)
            {
                case OscillatorRun::Constant:
                    r.out[i] = r.offset;
                    break;
                case OscillatorRun::Sine:
                {
                    r.out[i] = r.sine * r.amplitude + r.offset;
                    // The angle sum formulas turn the pair by one step. The new sine is held back
                    // in next because the cosine still needs the old one. With an increment of
                    // 0.25, sine 0 and cosine 1 become sine 1 and cosine 0.
                    double const next = r.sine * r.rotationCosine + r.cosine * r.rotationSine;
                    r.cosine = r.cosine * r.rotationCosine - r.sine * r.rotationSine;
                    r.sine = next;
                    break;
                }
                default:
                    r.out[i] = shapeAt(r.lfo->waveform, p) * r.amplitude + r.offset;
                    break;
            }
            // The phase steps for the constant and sine shapes too, although their values don't
            // use it here: the next run, or another waveform or amplitude set later, continues
            // from it.
            r.phase = LFO<double>::wrap(p + r.increment);
        }
    }
    for (int j = 0; j < count; ++j)
        runs[j].lfo->phase = runs[j].phase;
}

inline double MultiChorus::voiceContribution(int k, double x, int i)
{
    DelayLine<double>& line = voices[k].line;
    // The input is written before the read below, and the plain delayed output is not used.
    line.process(x);
    double const v = sweepValues[k][i];
    double const d = static_cast<double>(line.getDelayInSamples());
    // Maps v = 0 to the full delay d and v = 1 to a delay of 1 sample. With d = 101 and v = 0.1
    // the read lies 91 samples back. Values of v outside 0 … 1 would leave that span.
    double const y = line.getFractional(d - (d - 1.0) * v);
    // The filter rounds off jumps in the tremolo. It carries state, so this method must run
    // exactly once per voice and sample, in order.
    double const t = tremolos[k].smoothing.process(tremoloValues[k][i]);
    return y * voiceGain * wetGain * t;
}

void MultiChorus::advanceInactiveVoices(int n)
{
    // Moves the sweeps of the unused voices by a whole block in one step, so they keep pace
    // without being evaluated. Call it once per block with the full length, after the runs; a call
    // per run as well would advance them twice.
    for (int k = voiceCount; k < maximumVoices; ++k)
    {
        LFO<double>& sweep = voices[k].oscillator;
        sweep.phase = LFO<double>::wrap(sweep.phase + static_cast<double>(n) * sweep.increment);
    }
}

void MultiChorus::onProcessMono(double* input, double* output, int n)
{
    // Comes before the length check, so even an empty block takes in the waiting settings, and
    // before the voice count and gains are read.
    applyPendingSettings();
    if (n < 1)
        return;
    int const count = voiceCount;
    double const dry = dryGain;
    for (int start = 0; start < n; start += runLength)
    {
        // The last run takes what is left: if runLength were 64, a block of 150 would go as 64, 64
        // and 22.
        int const m = std::min(runLength, n - start);
        fillOscillatorValues(m);
        for (int i = 0; i < m; ++i)
        {
            // Copied before the output is written, so input and output may be the same buffer.
            double const x = input[start + i];
            double sum = 0.0;
            for (int k = 0; k < count; ++k)
                sum += voiceContribution(k, x, i);
            output[start + i] = sections[2].process(sections[0].process(sum)) + dry * x;
        }
    }
    advanceInactiveVoices(n);
}

void MultiChorus::onProcessMonoToStereo(double* input, double* outputLeft, double* outputRight, int n)
{
    // Both voice halves hear the same input; the stereo image then comes from their different
    // phases and from the panning and spread.
    onProcessStereo(input, input, outputLeft, outputRight, n);
}

void MultiChorus::onProcessStereo(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight, int n)
{
    applyPendingSettings();
    if (n < 1)
        return;
    int const count = voiceCount;
    int const half = count / 2;
    // Diffusion leaks each voice into the opposite channel, more so towards the middle of the
    // voice order. With 4 voices and a diffusion of 1, b is 0.25: voices 0 and 3 stay on their own
    // side, voices 1 and 2 send 0.25 across and keep 0.75. The two weights of a voice add up to 1.
    double const b = diffusion / static_cast<double>(count);
    double const side = spread * 0.5;
    double const dry = dryGain;
    for (int start = 0; start < n; start += runLength)
    {
        int const m = std::min(runLength, n - start);
        fillOscillatorValues(m);
        for (int i = 0; i < m; ++i)
        {
            // Both inputs are read before either output is written, which matters when the buffers
            // are shared or both inputs are one.
            double const xL = inputLeft[start + i];
            double const xR = inputRight[start + i];
            double L = 0.0;
            double R = 0.0;
            for (int k = 0; k < half; ++k)
            {
                double const c = voiceContribution(k, xL, i);
                double const w = static_cast<double>(k) * b;
                L += (1.0 - w) * c;
                R += w * c;
            }
            for (int k = half; k < count; ++k)
            {
                double const c = voiceContribution(k, xR, i);
                double const g = static_cast<double>(count - 1 - k) * b;
                L += g * c;
                R += (1.0 - g) * c;
            }
            double const mid = (L + R) * 0.5;
            // Spread scales the difference of the channels: 0 gives mid on both sides, 1 gives L
            // and R back, and 2 gives 1.5 L - 0.5 R on the left.
            double const s = (L - R) * side;
            outputLeft[start + i] = sections[2].process(sections[0].process(mid + s)) + dry * xL;
            outputRight[start + i] = sections[3].process(sections[1].process(mid - s)) + dry * xR;
        }
    }
    advanceInactiveVoices(n);
}

} // namespace Tavrel
