/*
 * Turns a section's frequency, q, gain and type into the normalised coefficients that process()
 * runs on. Poles are found first for every type, then the numerator is solved so that the squared
 * magnitude at chosen frequencies hits its target. The shelves discard those poles and compute
 * their own. Output gain is applied last, to the numerator only. The delay memory is not touched,
 * so a redesign continues from the running signal.
 */
#include "tavrel_dsp/filters/VicanekFilter.h"

#include <algorithm>
#include <cmath>

namespace Tavrel
{

namespace
{

constexpr double twoPi = 6.283185307179586;
constexpr double twoOverPiSquared = 0.20264236728467555;

/** Pole or zero of the matched one-pole design for the squared-magnitude ratio x. */
double matchedOnePole(double x)
{
    // 2p + 1 equals (4/π²)(1 + x), so for x ≥ 0 the root is real and the result stays between −1
    // and 1.
    const double p = twoOverPiSquared * (1.0 + x) - 0.5;
    return -p / (std::sqrt(2.0 * p + 1.0) + p + 1.0);
}

/** The cookbook shelves, evaluated in the precision U. They replace the matched poles. */
template <typename U>
void cookbookShelf(bool high, float sampleRate, float frequency, float q, float gain, double& a0, double& a1,
                   double& a2, double& b0, double& b1, double& b2)
{
    const float decibels = 20.0f * std::log10(gain);
    // A is the square root of the linear gain: gain 4 is about 12.04 dB, which gives A ≈ 2.
    const U A = std::pow(U(10), static_cast<U>(decibels) / U(40));
    const U w = static_cast<U>(twoPi) * static_cast<U>(std::min(frequency, 22000.0f)) / static_cast<U>(sampleRate);
    const U alpha = std::sin(w) / (U(2) * static_cast<U>(q));
    const U c = std::cos(w);
    const U s = U(2) * std::sqrt(A) * alpha;
    const U ap = A + U(1);
    const U am = A - U(1);

    U nb0, nb1, nb2, na0, na1, na2;
    if (high)
    {
        nb0 = A * (ap + am * c + s);
        nb1 = U(-2) * A * (am + ap * c);
        nb2 = A * (ap + am * c - s);
        na0 = ap - am * c + s;
        na1 = U(2) * (am - ap * c);
        na2 = ap - am * c - s;
    }
    else
    {
        nb0 = A * (ap - am * c + s);
        nb1 = U(2) * A * (am - ap * c);
        nb2 = A * (ap - am * c - s);
        na0 = ap + am * c + s;
        na1 = U(-2) * (am + ap * c);
        na2 = ap + am * c - s;
    }

    // process() never divides by a0, so everything is normalised by na0 here.
    b0 = static_cast<double>(nb0 / na0);
    b1 = static_cast<double>(nb1 / na0);
    b2 = static_cast<double>(nb2 / na0);
    a1 = static_cast<double>(na1 / na0);
    a2 = static_cast<double>(na2 / na0);
    a0 = 1.0;
}

} // namespace

template <typename T, InstructionSet Set>
void VicanekFilter<T, Set>::updateCoefficients()
{
    // 1. Normalised corner, limited to 0.7 × the sample rate.
    const float ratio = std::min(frequency / sampleRate, 0.7f);
    // The limit keeps w0 at or below 1.4π. At a ratio of 1, sin(w0 / 2) would vanish, and phi1 is
    // a divisor below.
    const double w0 = twoPi * static_cast<double>(ratio);

    // 2. Damping.
    const bool peaking = type == Type::Peak || type == Type::SymmetricPeak;
    float qe = q;
    if (type == Type::SymmetricPeak)
        qe = gain >= 1.0f ? q / std::sqrt(gain) : q * std::sqrt(gain);
    // For SymmetricPeak with q = 1, gain 4 gives d = 2 and zeta 0.5, while gain 0.25 gives d = 0.5
    // and zeta 2. q must be positive, and so must gain for the peaking types, because d is a
    // divisor.
    const double d =
        peaking ? 2.0 * static_cast<double>(qe) * static_cast<double>(std::sqrt(gain)) : 2.0 * static_cast<double>(qe);
    const double zeta = 1.0 / d;

    // 3. Poles: exact images of the analog poles.
    const double decay = std::exp(-zeta * w0);
    // Up to zeta = 1 the poles are a conjugate pair of radius decay; above it they are real and
    // the cosine of an imaginary angle becomes cosh.
    if (zeta <= 1.0)
        a1 = -2.0 * decay * std::cos(std::sqrt(1.0 - zeta * zeta) * w0);
    else
        a1 = -2.0 * decay * std::cosh(std::sqrt(zeta * zeta - 1.0) * w0);
    a2 = std::exp(-2.0 * zeta * w0);

    if (type >= 0 && type <= Type::LowShelf)
    {
        // 5. Squared magnitudes of the denominator at DC, Nyquist and the corner.
        const double sinHalf = std::sin(w0 / 2.0);
        // At any angle w, |A|² = A0·cos²(w/2) + A1·sin²(w/2) + A2·sin²(w). The phi values are
        // these weights at w0, so R is |A|² at the corner.
        const double phi1 = sinHalf * sinHalf;
        const double phi0 = 1.0 - phi1;
        const double phi2 = 4.0 * phi0 * phi1;
        const double A0 = (1.0 + a1 + a2) * (1.0 + a1 + a2);
        const double A1 = (1.0 - a1 + a2) * (1.0 - a1 + a2);
        const double A2 = -4.0 * a2;
        const double R = A0 * phi0 + A1 * phi1 + A2 * phi2;
        const double qd = static_cast<double>(q);
        const double G = static_cast<double>(gain);

        // 6. Numerator by type.
        switch (type)
        {
            case Type::LowPass:
            {
                // With b2 = 0, the DC gain of 1 and the corner gain of q fix the numerator. A
                // negative B1 is clamped to 0, which puts the zero at Nyquist and gives up the
                // exact corner gain.
                const double B1 = (R * qd * qd - A0 * phi0) / phi1;
                const double rootA0 = std::sqrt(std::max(A0, 0.0));
                b0 = (rootA0 + std::sqrt(std::max(B1, 0.0))) / 2.0;
                b1 = rootA0 - b0;
                b2 = 0.0;
                break;
            }
            case Type::HighPass:
                // The numerator b0·(1 − z^-1)² has magnitude 4·phi1·b0 at the corner, hence this
                // divisor for a gain of q.
                b0 = qd * std::sqrt(R) / (4.0 * phi1);
                b1 = -2.0 * b0;
                b2 = b0;
                break;
            case Type::BandPass:
            {
                // R2 is the derivative of |A|² with respect to phi1. Matching both value and slope
                // at the centre puts the maximum there, and b2 = −b0 − b1 forces zero gain at DC.
                const double R2 = -A0 + A1 + 4.0 * (phi0 - phi1) * A2;
                const double B2 = (R - R2 * phi1) / (4.0 * phi1 * phi1);
                const double B1 = R2 + 4.0 * (phi1 - phi0) * B2;
                b1 = -std::sqrt(B1) / 2.0;
                b0 = (std::sqrt(B2 + b1 * b1) - b1) / 2.0;
                b2 = -b0 - b1;
                break;
            }
            case Type::Peak:
            case Type::SymmetricPeak:
            {
                // Value and slope are both scaled by G², so the gain at the centre is G and is
                // level there; B0 = A0 keeps DC at 1.
                const double R1 = R * G * G;
                const double R2 = (-A0 + A1 + 4.0 * (phi0 - phi1) * A2) * G * G;
                const double B0 = A0;
                const double B2 = (R1 - R2 * phi1 - B0) / (4.0 * phi1 * phi1);
                const double B1 = R2 + B0 + 4.0 * (phi1 - phi0) * B2;
                const double W = (std::sqrt(B0) + std::sqrt(B1)) / 2.0;
                b0 = (W + std::sqrt(W * W + B2)) / 2.0;
                b1 = (std::sqrt(B0) - std::sqrt(B1)) / 2.0;
                b2 = -B2 / (4.0 * b0);
                // At unity gain the matched numerator is the denominator; taking it as such keeps
                // the rounding of the design above out of a section that must pass its input.
                if (G == 1.0)
                {
                    b0 = 1.0;
                    b1 = a1;
                    b2 = a2;
                }
                break;
            }
            case Type::FirstOrderHighShelf:
            case Type::FirstOrderLowShelf:
            {
                const double w0Squared = w0 * w0;
                const bool high = type == Type::FirstOrderHighShelf;
                // The low shelf is G times the high shelf for 1/G. At G = 1 both arguments agree,
                // so pole and zero cancel and b0 is 1.
                const double pole = matchedOnePole(high ? 1.0 / (w0Squared * G) : G / w0Squared);
                const double zero = matchedOnePole(high ? G / w0Squared : 1.0 / (w0Squared * G));
                const double dcGain = high ? 1.0 : G;
                a1 = pole;
                a2 = 0.0;
                b0 = dcGain * (1.0 + pole) / (1.0 + zero);
                b1 = zero * b0;
                b2 = 0.0;
                break;
            }
            case Type::HighShelf:
            case Type::LowShelf:
                // Works from the raw fields in precision T, ignoring w0 and zeta, and overwrites
                // the poles of step 3.
                cookbookShelf<T>(type == Type::HighShelf, sampleRate, frequency, q, gain, a0, a1, a2, b0, b1, b2);
                break;
            default:
                break;
        }
    }

    // 7. Output gain.
    const double scale = static_cast<double>(outputGain);
    b0 *= scale;
    b1 *= scale;
    b2 *= scale;
}

// The member is defined only in this source, so a new pair of T and Set needs a line here to link.
template struct VicanekFilter<float, InstructionSet::Scalar>;
template struct VicanekFilter<float, InstructionSet::SSE>;
template struct VicanekFilter<float, InstructionSet::AVX>;
template struct VicanekFilter<double, InstructionSet::Scalar>;
template struct VicanekFilter<double, InstructionSet::SSE>;
template struct VicanekFilter<double, InstructionSet::AVX>;

} // namespace Tavrel
