#include "models/amplifier/gen1/BrevantiLumoOverdrivePassiveNetworks.h"

namespace Tavrel
{

//==============================================================================================
// Input network. At s = 0 the gain is 1/(1 + R/1 MΩ): the source resistance against the 1 MΩ
// grid resistor.

BrevantiLumoOverdriveInputFilter::BrevantiLumoOverdriveInputFilter(double resistance, float sampleRate)
    : IIRFilter(sampleRate),
      sourceResistance(resistance)
{
    const double r = sourceResistance;
    analogDenominator[0] = 375331846940.807 + 375331.846940807 * r;
    analogDenominator[1] = 350633844.985446 + 382.982284683897 * r;
    analogDenominator[2] = 3941.4220497645 + 0.0613832375069774 * r;
    analogNumerator[0] = 375331846940.807;
    analogNumerator[1] = 348434151.085951;
    analogNumerator[2] = 35.3785986740179;
    updateDigitalCoefficients();
}

BrevantiLumoOverdriveInputFilter::~BrevantiLumoOverdriveInputFilter() = default;

//==============================================================================================
// First interstage network.

BrevantiLumoOverdriveInterstage12Crunch::BrevantiLumoOverdriveInterstage12Crunch(float sampleRate)
    : ParametricIIRFilter(sampleRate)
{
    parameters[drive] = 0.5f;
    parameters[brite] = 0.5f;
    parameters[boost] = 0.5f;
    onParameterValueChange();
}

BrevantiLumoOverdriveInterstage12Crunch::~BrevantiLumoOverdriveInterstage12Crunch() = default;

BrevantiLumoOverdriveInterstage12Crunch::Network
BrevantiLumoOverdriveInterstage12Crunch::networkFor(float driveValue, float briteValue, float boostValue)
{
    const double p0 = driveValue;
    double q = p0 <= 0.5 ? 0.2 * p0 : 1.8 * (p0 - 0.5) + 0.1;
    if (q < 0.005)
        q = 0.005;
    if (q > 0.995)
        q = 0.995;

    Network n;
    n.lower = q * 500000.0;
    n.upper = (1.0 - q) * 500000.0;

    const bool boostOn = boostValue >= 0.5f;
    n.shunt = boostOn ? 10000000.0 : 39000.0;
    n.series = boostOn ? 1.0 : 470000.0;

    // Off, the bright capacitor keeps a token 1 fF rather than 0, so that the network stays of
    // second order and the filter structure does not change with the switch.
    n.bright = briteValue >= 0.5f ? 4.7e-10 : 1e-15;
    return n;
}

void BrevantiLumoOverdriveInterstage12Crunch::onParameterValueChange()
{
    const Network n = getNetwork();
    const double m = n.lower, u = n.upper, r = n.shunt, v = n.series, h = n.bright;

    const double s1 = u + m + r;
    const double s2 = u * r + u * v + m * r + m * v + r * v;
    const double s3 = u * m * r + u * m * v + m * r * v;

    // The fixed parts of the network (source, coupling and grid components) folded into six
    // constants.
    constexpr double k1 = 179769633422.132;
    constexpr double k2 = 382488.573611161;
    constexpr double k3 = 31023.2774679862;
    constexpr double k4 = 11.3482342363358;
    constexpr double k5 = 0.0660069719317371;
    constexpr double k6 = 2.41451787125192e-05;

    analogDenominator[0] = k1 * s1 + k2 * s2;
    analogDenominator[1] = k3 * s1 + k4 * (u * m + m * r) + k5 * s2 + k1 * h * s2 + k6 * s3;
    analogDenominator[2] = h * (k3 * s2 + k4 * s3);
    analogNumerator[0] = k2 * m * r;
    analogNumerator[1] = (k5 + k1 * h) * m * r;
    analogNumerator[2] = k3 * h * m * r;
    updateDigitalCoefficients();
}

//==============================================================================================
// Second interstage network: a band-pass (no DC path) whose denominator depends on the driving
// impedance.

BrevantiLumoOverdriveInterstage23Crunch::BrevantiLumoOverdriveInterstage23Crunch(double impedance, float sampleRate)
    : IIRFilter(sampleRate),
      drivingImpedance(impedance)
{
    const double z = drivingImpedance;
    analogDenominator[0] = 465763.567159161;
    analogDenominator[1] = 26142.4880788656 + 0.0102467984775015 * z;
    analogDenominator[2] = 30.2048770493409 + 1.45012052602795e-05 * z;
    analogDenominator[3] = 0.00339952792286077 + 4.19767919749107e-09 * z;
    analogDenominator[4] = 3.56773306549162e-08 + 2.8604977354305e-13 * z;
    analogNumerator[0] = 0.0;
    analogNumerator[1] = 25483.3423852165;
    analogNumerator[2] = 30.014073449455;
    analogNumerator[3] = 0.00338652566042699;
    analogNumerator[4] = 3.56773306549162e-08;
    updateDigitalCoefficients();
}

BrevantiLumoOverdriveInterstage23Crunch::~BrevantiLumoOverdriveInterstage23Crunch() = default;

} // namespace Tavrel
