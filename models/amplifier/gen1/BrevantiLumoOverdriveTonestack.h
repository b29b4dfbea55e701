#pragma once

// Tone stack and volume control of one channel: an order-5 analog transfer function in closed form
// from the Bass, Middle, Treble and Volume controls, run as a digital filter (bilinear transform
// without prewarping, transposed direct form II). The amplifier runs it factorised into low-order
// sections.
//
// The network (H(s) = voltage at the volume wiper over the source voltage; shunt elements go to
// ground):
//
//   source ─ Rx ─ in ─┬─ 470 pF ─ top ─ RtU ─ wiper ─ RtL ─ bottom
//                     └─ 47000.01 Ω ─ cap ─┬─ 22 nF ─ bottom
//                                          └─ 22 nF ─ middle
//   bottom ─ RbM ─ middle ─ RmL ─ ground
//   wiper ─ 970000.01 Ω ─ ground;  wiper ─ RvU ─ out ─ RvL ─ ground
//   out ─ 2.397384671 pF ─ ground;  out ─ 9835993.627 Ω ─ 40.92829479 pF ─ ground
//
// Parameters (floats, raw control values): 0 Bass, 1 Middle, 2 Treble, 3 Volume.
//   RtL = 250000·treble + 1, RtU = 250000·(1 − treble) + 1        treble pot 250 kΩ
//   RmL = 25000·middle + 1                                        middle pot 25 kΩ, lower part
//   RbM = 1000000·w + 25000·(1 − middle) + 1                      bass pot 1 MΩ in series with the
//         w = bass taper through (0, 0) (0.2, 0.043) (0.5, 0.113)  middle pot's upper part
//             (0.8, 0.524) (1, 1), held at its end points outside 0..1
//   RvL = 500000·g + 1, RvU = 500000·(1 − g) + 470000              volume pot 500 kΩ, 470 kΩ above
//         g = 0.2·volume up to 0.5, 1.8·(volume − 0.5) + 0.1 above (not limited)
//
// Every setParameter with notify recomputes all coefficients from all four parameters, maps them
// at the current rate and tells the listeners; a rate change re-maps the unchanged analog
// coefficients. A recomputation allocates nothing and takes no lock (it may run on the audio
// thread under automation). Calls on one filter must not overlap.

#include "tavrel_dsp/filters/IIRFilter.h"

namespace Tavrel
{

class BrevantiLumoOverdriveTonestack : public ParametricIIRFilter<double, 5, 4, TDFII, ZTransformMethod::Bilinear>
{
public:
    enum ParameterIndex
    {
        bass = 0,
        middle = 1,
        treble = 2,
        volume = 3
    };

    /** The seven resistances of one control setting, ohms. */
    struct Resistances
    {
        double treblePotLower; ///< RtL
        double treblePotUpper; ///< RtU
        double middlePotLower; ///< RmL
        double bassAndMiddle;  ///< RbM
        double volumePotLower; ///< RvL
        double volumePotUpper; ///< RvU, with the 470 kΩ above the pot
        double source;         ///< Rx
    };

    // Fixed parts of the network.
    static constexpr double trebleCapacitor = 470e-12;
    static constexpr double bassCapacitor = 22e-9;
    static constexpr double middleCapacitor = 22e-9;
    static constexpr double slopeResistor = 47000.01;
    static constexpr double wiperLoad = 970000.01;
    static constexpr double loadCapacitor = 2.397384671e-12;
    static constexpr double loadSeriesResistor = 9835993.627;
    static constexpr double loadSeriesCapacitor = 4.092829479e-11;

    /** Common factor of every coefficient; it cancels in H and keeps the coefficients on the
        amplifier's usual scale, a0 = k·(970000.01·(T + V) + T·V). */
    static constexpr double coefficientScale = 1300626.19942516;

    /** sourceResistance: Rx in ohms (the amplifier passes 500). Parameters 0.5, 0.5, 0.5, 0.2;
        the coefficients are computed, then every parameter is replayed and they are computed
        again (the parametric filter's reload). */
    BrevantiLumoOverdriveTonestack(double sourceResistance, float sampleRate);
    ~BrevantiLumoOverdriveTonestack() override;

    /** Recomputes the analog coefficients from the four parameters, maps them at the current rate
        and tells the listeners. */
    void onParameterValueChange() override;
    using ParametricIIRFilter::onParameterValueChange;

    double getSourceResistance() const { return sourceResistance; }

    /** The resistances for a control setting (raw values) and a source resistance. */
    static Resistances resistancesFor(float bassValue, float middleValue, float trebleValue, float volumeValue,
                                      double sourceResistance);

    Resistances getResistances() const
    {
        return resistancesFor(parameters[bass], parameters[middle], parameters[treble], parameters[volume],
                              sourceResistance);
    }

    /** The closed form: denominator a[0..5] and numerator b[0..5] (ascending powers of s, b[0] and
        b[5] zero) of the network with these resistances, scaled by coefficientScale. */
    static void computeCoefficients(const Resistances& r, double (&a)[6], double (&b)[6]);

private:
    const double sourceResistance;
};

} // namespace Tavrel
