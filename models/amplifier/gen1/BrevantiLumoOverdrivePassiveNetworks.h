#pragma once

// The amplifier's fixed linear networks around the preamplifier triodes, each an analog transfer
// function H(s) = N(s)/D(s) in closed form (polynomials in the component values, ascending powers
// of s) that runs as a digital filter: the bilinear transform without prewarping, transposed
// direct form II (IIRFilter.h).
//
//   BrevantiLumoOverdriveInputFilter        order 2, the input network of both channels; the
//                                           source resistance is fixed at construction
//   BrevantiLumoOverdriveInterstage12Crunch order 2, first interstage network of the Crunch
//                                           circuit with its Drive pot and Brite and Boost
//                                           switches (parameters 0, 1, 2, raw control values)
//   BrevantiLumoOverdriveInterstage23Crunch order 4, second interstage network, for a driving
//                                           impedance fixed at construction
//
// The polynomials carry common constant factors, which cancel in H. Every recomputation rewrites
// all coefficients from all parameters and keeps the filter memory; nothing here allocates, locks
// or blocks, so a recomputation may run on the audio thread. Calls on one filter must not overlap.

#include "tavrel_dsp/filters/IIRFilter.h"

namespace Tavrel
{

class BrevantiLumoOverdriveInputFilter final : public IIRFilter<double, 2, TDFII, ZTransformMethod::Bilinear>
{
public:
    /** sourceResistance in ohms (the amplifier passes 5000). The filter holds its coefficients at
        the given rate when constructed; they depend on nothing else afterwards. */
    BrevantiLumoOverdriveInputFilter(double sourceResistance, float sampleRate);
    ~BrevantiLumoOverdriveInputFilter() override;

    double getSourceResistance() const { return sourceResistance; }

private:
    const double sourceResistance;
};

class BrevantiLumoOverdriveInterstage12Crunch final
    : public ParametricIIRFilter<double, 2, 3, TDFII, ZTransformMethod::Bilinear>
{
public:
    enum ParameterIndex
    {
        drive = 0,
        brite = 1,
        boost = 2
    };

    /** The component values one parameter set stands for (ohms, farads). */
    struct Network
    {
        double lower;  ///< m: Drive pot from the wiper to ground
        double upper;  ///< u: Drive pot from the top to the wiper
        double shunt;  ///< r: shunt resistance ahead of the pot (the Boost switch)
        double series; ///< v: series resistance ahead of the pot (the Boost switch)
        double bright; ///< h: the bright capacitor across the series resistance
    };

    /** Parameters 0.5, 0.5, 0.5 and the coefficients for them at the given rate. */
    explicit BrevantiLumoOverdriveInterstage12Crunch(float sampleRate);
    ~BrevantiLumoOverdriveInterstage12Crunch() override;

    /** Recomputes every coefficient from the three parameters, maps them at the current rate and
        tells the listeners. Runs on every setParameter with notify, changed value or not. */
    void onParameterValueChange() override;
    using ParametricIIRFilter::onParameterValueChange;

    /** The network for the given raw control values: Drive pot position q = 0.2·drive up to
        drive 0.5, 1.8·(drive − 0.5) + 0.1 above, held within 0.005 … 0.995 so that neither half
        of the 500 kΩ pot vanishes; switches are on from 0.5. */
    static Network networkFor(float driveValue, float briteValue, float boostValue);

    Network getNetwork() const { return networkFor(parameters[drive], parameters[brite], parameters[boost]); }
};

class BrevantiLumoOverdriveInterstage23Crunch final : public IIRFilter<double, 4, TDFII, ZTransformMethod::Bilinear>
{
public:
    /** drivingImpedance: output impedance of the stage feeding the network, ohms. */
    BrevantiLumoOverdriveInterstage23Crunch(double drivingImpedance, float sampleRate);
    ~BrevantiLumoOverdriveInterstage23Crunch() override;

    double getDrivingImpedance() const { return drivingImpedance; }

private:
    const double drivingImpedance;
};

} // namespace Tavrel
