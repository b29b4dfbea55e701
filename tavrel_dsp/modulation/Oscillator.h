#pragma once

// Control-rate oscillator of the effects: one value per call from a phase in [0, 1), in one of
// six waveforms, scaled by an amplitude and shifted by an offset.
//
// The fields are public: owners set the frequency, amplitude, offset, phase offset and waveform
// directly. After writing `frequency`, an owner calls setFrequency() (or recomputes the period
// itself) so that the increment follows. The phase runs freely; only resetMemory() and direct
// writes move it otherwise.
//
// Waveforms, by phase p: 0 sine sin(2πp); 1 square (+1 below half a cycle, −1 above); 2 rising
// saw 2p − 1; 3 falling saw 1 − 2p; 4 triangle; 5 random, a new value every call from a 32-bit
// multiplicative generator. Any other waveform gives 0. The start phases make the sine, the
// triangle and the rising saw start at −1, the square and the falling saw at +1.
//
// No allocation, no table, no lock.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace Tavrel
{

template <typename T>
class Oscillator
{
public:
    struct Waveform
    {
        enum Value : int
        {
            Sine = 0,
            Square = 1,
            RisingSaw = 2,
            FallingSaw = 3,
            Triangle = 4,
            Random = 5
        };
    };

    static constexpr int numWaveforms = 6;

    /** 1 Hz at 44100 Hz, amplitude 1, offset 0, sine, phase at the sine's start phase 0.75. */
    Oscillator() = default;
    Oscillator(Oscillator const&) = default;
    Oscillator& operator=(Oscillator const&) = default;
    virtual ~Oscillator() = default;

    /** Stores the rate and recomputes the period and the increment from the frequency. */
    virtual void setSampleRate(float rate)
    {
        sampleRate = rate;
        refreshPeriod();
    }

    /** Stores the frequency (Hz) and recomputes the period and the increment at the stored rate.
        The phase is kept. */
    void setFrequency(double hz)
    {
        frequency = hz;
        refreshPeriod();
    }

    /** Moves the running phase by the difference between the new and the old phase offset,
        wrapped into [0, 1), and stores the new offset. */
    void setPhaseOffset(double newOffset)
    {
        phase = wrap(phase - phaseOffset + newOffset);
        phaseOffset = newOffset;
    }

    /** Phase to the phase offset plus the current waveform's start phase (the sine's for a
        waveform outside 0..5), not wrapped: the next step wraps it; the random generator back
        to its seed. */
    virtual void resetMemory()
    {
        phase = phaseOffset + initialPhases[waveform >= 0 && waveform < numWaveforms ? waveform : 0];
        randomState = randomSeed;
    }

    /** The value at the current phase, then one step of the phase. */
    virtual T generateNextValue()
    {
        double const p = phase;
        double w;
        switch (waveform)
        {
            case Waveform::Sine:
                w = std::sin(twoPi * p);
                break;
            case Waveform::Square:
                w = p < 0.5 ? 1.0 : -1.0;
                break;
            case Waveform::RisingSaw:
                w = 2.0 * p - 1.0;
                break;
            case Waveform::FallingSaw:
                w = 1.0 - 2.0 * p;
                break;
            case Waveform::Triangle:
                w = p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p;
                break;
            case Waveform::Random:
                w = nextRandom();
                break;
            default:
                w = 0.0;
                break;
        }
        phase = wrap(p + increment);
        return static_cast<T>(w * amplitude + offset);
    }

    /** p minus its whole part when at or above 1; its fractional part plus 1 when negative. */
    static double wrap(double p)
    {
        if (p >= 1.0)
            return p - std::trunc(p);
        if (p < 0.0)
            return p - std::trunc(p) + 1.0;
        return p;
    }

    /** Start phase per waveform: the sine starts a quarter cycle early, at its minimum. */
    double initialPhases[numWaveforms] = {0.75, 0.0, 0.0, 0.0, 0.0, 0.0};
    int waveform = Waveform::Sine;
    double frequency = 1.0;
    float sampleRate = 44100.0f;
    double amplitude = 1.0;
    double offset = 0.0;
    double phaseOffset = 0.0;
    /** Whole samples in one period; 0 when the period is not a finite int (frequency 0). */
    int samplesPerPeriod = 44100;
    double phase = 0.75;
    double increment = 1.0 / 44100.0;
    double randomScale = 1.0;
    double randomOffset = 0.0;
    double lastRandomValue = 0.0;
    std::uint32_t randomState = 1;
    std::uint32_t randomSeed = 1;
    int lastRandomBits = 0;

protected:
    static constexpr double twoPi = 6.283185307179586;

    /** samplesPerPeriod = trunc(rate / frequency), increment = 1 / (rate / frequency). A frequency
        of 0 gives an infinite period: the increment is then 0 (the phase stands) and the period
        count 0, since an infinite or out-of-range value has no int conversion. */
    void refreshPeriod()
    {
        double const period = static_cast<double>(sampleRate) / frequency;
        double const whole = std::trunc(period);
        samplesPerPeriod = whole > -2147483648.0 && whole < 2147483648.0 ? static_cast<int>(whole) : 0;
        increment = 1.0 / period;
    }

    /** state ← state × 663608941 (mod 2³²); the top 23 bits become the mantissa of a float in
        [2, 4), centred on 3 and scaled into [−1, 1) × randomScale + randomOffset. */
    double nextRandom()
    {
        randomState = randomState * 663608941u;
        std::uint32_t const bits = (randomState >> 9) | 0x40000000u;
        float r;
        std::memcpy(&r, &bits, sizeof r);
        std::memcpy(&lastRandomBits, &bits, sizeof lastRandomBits);
        lastRandomValue = (static_cast<double>(r) - 3.0) * randomScale + randomOffset;
        return lastRandomValue;
    }
};

/** The oscillator as the chorus, the delays and the reverbs hold it. */
template <typename T>
class LFO : public Oscillator<T>
{
public:
    LFO() = default;
    LFO(LFO const&) = default;
    LFO& operator=(LFO const&) = default;
    ~LFO() override = default;
};

extern template class Oscillator<float>;
extern template class Oscillator<double>;
extern template class LFO<float>;
extern template class LFO<double>;

} // namespace Tavrel
