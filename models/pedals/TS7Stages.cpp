/*
 * Implements the two emitter-follower buffers and the tone and level filter. Each buffer reduces
 * its linear parts to coefficients that depend on the sample rate, solves one scalar equation for
 * the emitter voltage per sample, then advances its capacitor state from the result. Both start
 * from the quiescent emitter voltage computed once at construction, and return to it on reset or
 * after a failed solve. The filter has no solver: a parameter change recomputes its analog
 * polynomials and then the digital coefficients.
 */
#include "models/pedals/TS7Stages.h"

#include <cmath>

namespace Tavrel
{

namespace
{
constexpr double Is = TS7Transistor::saturationCurrent;
constexpr double invVt = TS7Transistor::inverseThermalVoltage;
constexpr double bias = TS7Transistor::biasVoltage;
} // namespace

double TS7Transistor::quiescentEmitterVoltage()
{
    // f(VE) = Is·(exp((4.5 − VE)/Vt) − 1) − VE/Re is strictly decreasing, and Newton from a point
    // just above the root converges monotonically.
    const double Ge = 1.0 / emitterResistor;
    double ve = 3.8608;
    for (int i = 0; i < 50; ++i)
    {
        const double e = std::exp((bias - ve) * invVt);
        const double f = Is * (e - 1.0) - ve * Ge;
        const double slope = -Is * invVt * e - Ge;
        const double step = f / slope;
        ve -= step;
        // Doubles near 3.86 are about 4.4e-16 apart, so this asks for a step of at most two of
        // those spacings; the cap of 50 ends the loop if rounding keeps the step larger.
        if (std::fabs(step) <= 1e-15)
            break;
    }
    return ve;
}

// ---------------------------------------------------------------------------------------------
// Input buffer

TS7InputBuffer::TS7InputBuffer(double rate)
    : sampleRate(rate),
      restEmitter(TS7Transistor::quiescentEmitterVoltage()),
      state(getRestState())
{
    updateCoefficients();
}

void TS7InputBuffer::setSampleRate(double rate)
{
    sampleRate = rate;
    // The state holds plain voltages and currents, not values scaled by g1 or g2, so it stays
    // usable after the rate changes.
    updateCoefficients();
}

void TS7InputBuffer::updateCoefficients()
{
    G1 = 1.0 / components.R1;
    Gb = 1.0 / components.Rb;
    GL = 1.0 / components.RL;
    Ge = 1.0 / TS7Transistor::emitterResistor;
    g1 = 2.0 * sampleRate * components.C1;
    g2 = 2.0 * sampleRate * components.C2;
    // Comes from eliminating node A: G1·(x − VA) = g1·(VA − VB) − h1 = Gb·(VB − 4.5), with the
    // base drawing no current.
    const double den = Gb * (G1 + g1) + g1 * G1;
    baseInputFactor = g1 * G1 / den;
    baseBiasTerm = bias * Gb * (G1 + g1) / den;
    baseHistoryFactor = G1 / den;
    outputFactor = 1.0 / (GL + g2);
    outputSlope = GL * g2 * outputFactor;
}

TS7InputBuffer::State TS7InputBuffer::getRestState() const
{
    // Reads restEmitter, which must therefore stay declared before state, because the constructor
    // initialises state from this function.
    return State{0.0, -bias, 0.0, restEmitter, bias, 0.0};
}

void TS7InputBuffer::resetToRest()
{
    state = getRestState();
}

double TS7InputBuffer::process(double x)
{
    // Base from the input network: C1 as g1 in parallel with its history source h1.
    const double h1 = g1 * state.c1Voltage + state.c1Current;
    // At rest h1 = −4.5·g1 and x = 0, so the last two terms add up to 4.5·den/den and the base
    // sits at exactly the bias, up to rounding.
    const double vb = baseInputFactor * x + baseBiasTerm - baseHistoryFactor * h1;

    // Output node as a function of the emitter: g2·(VE − VO) − h2 = GL·(VO − 4.5).
    const double c2Voltage = state.emitterVoltage - state.outputVoltage;
    const double h2 = g2 * c2Voltage + state.c2Current;
    const double outputOffset = (bias * GL - h2) * outputFactor; // VO = outputOffset + g2·VE·outputFactor

    // The first guess depends on the base voltage alone, not on the previous sample. At vb = 4.5
    // it gives about 3.86037 V, 0.4 mV below the quiescent point.
    double ve = ((-0.001072 * vb + 0.01882) * vb + 0.8821) * vb - 0.3925;
    double step = 0.0;
    int iterations = 0;
    while (iterations < maxIterations)
    {
        ++iterations;
        const double e = std::exp((vb - ve) * invVt);
        const double vo = outputOffset + g2 * ve * outputFactor;
        const double f = Is * (e - 1.0) - ve * Ge - GL * (vo - bias);
        const double slope = -Is * invVt * e - Ge - outputSlope;
        step = f / slope;
        ve -= step;
        // The exponential overflows once vb − ve exceeds about 18.3 V; f / slope is then infinity
        // over infinity, a NaN, and further iterations could not recover.
        if (std::fabs(step) <= tolerance || !std::isfinite(step))
            break;
    }
    lastIterations = iterations;

    if (!std::isfinite(step))
    {
        // The output node's rest voltage, so the stages after the buffer see no step.
        resetToRest();
        return state.outputVoltage;
    }

    const double vo = outputOffset + g2 * ve * outputFactor;
    // R1 carries the same current as Rb, so node A follows from the base voltage without another
    // unknown.
    const double va = x - (vb - bias) * Gb / G1;
    const double c1VoltageNew = va - vb;
    const double c2VoltageNew = ve - vo;
    // The trapezoidal update needs the old voltage and the old current, so each current is written
    // before the voltage it depends on is replaced.
    state.c1Current = g1 * (c1VoltageNew - state.c1Voltage) - state.c1Current;
    state.c1Voltage = c1VoltageNew;
    state.c2Current = g2 * (c2VoltageNew - c2Voltage) - state.c2Current;
    state.input = x;
    state.emitterVoltage = ve;
    state.outputVoltage = vo;
    return vo;
}

// ---------------------------------------------------------------------------------------------
// Output buffer

TS7OutputBuffer::TS7OutputBuffer(double rate)
    : sampleRate(rate),
      restEmitter(TS7Transistor::quiescentEmitterVoltage()),
      state(getRestState())
{
    updateCoefficients();
}

void TS7OutputBuffer::setSampleRate(double rate)
{
    sampleRate = rate;
    updateCoefficients();
}

void TS7OutputBuffer::updateCoefficients()
{
    Ge = 1.0 / TS7Transistor::emitterResistor;
    Gr = 1.0 / components.Ro;
    GL = 1.0 / components.RL;
    g = 2.0 * sampleRate * components.C;
    // Follows from one current passing through C, Ro and RL in turn: g·(VE − VN − vC) − iC =
    // Gr·(VN − VO) = GL·VO.
    const double den = g * GL + Gr * GL + g * Gr;
    outputFactor = g * Gr / den;
    historyFactor = Gr / den;
    nodeFactor = 1.0 + components.Ro / components.RL;
}

TS7OutputBuffer::State TS7OutputBuffer::getRestState() const
{
    // With no current flowing, node N and the output are both at 0 V, so the capacitor holds the
    // full emitter voltage.
    return State{restEmitter, 0.0, restEmitter, 0.0};
}

void TS7OutputBuffer::resetToRest()
{
    state = getRestState();
}

double TS7OutputBuffer::process(double x)
{
    // VO(VE) = (g·Gr·(VE − vC) − Gr·iC) / (g·GL + Gr·GL + g·Gr)
    const double outputOffset = -outputFactor * state.capacitorVoltage - historyFactor * state.capacitorCurrent;
    // Slope of the load current GL·vo with respect to the emitter voltage; it must match the GL·vo
    // term in f for Newton to converge quickly.
    const double loadSlope = GL * outputFactor;

    // At x = 4.5 this gives about 3.86073 V, within 0.03 mV of the quiescent point.
    double ve = ((-0.001114 * x + 0.01836) * x + 0.8893) * x - 0.4114;
    double step = 0.0;
    int iterations = 0;
    while (iterations < maxIterations)
    {
        ++iterations;
        const double e = std::exp((x - ve) * invVt);
        const double vo = outputFactor * ve + outputOffset;
        const double f = Is * (e - 1.0) - ve * Ge - GL * vo;
        const double slope = -Is * invVt * e - Ge - loadSlope;
        step = f / slope;
        ve -= step;
        if (std::fabs(step) <= tolerance || !std::isfinite(step))
            break;
    }
    lastIterations = iterations;

    if (!std::isfinite(step))
    {
        resetToRest();
        // Equals the output voltage of the rest state just restored.
        return 0.0;
    }

    const double vo = outputFactor * ve + outputOffset;
    // The load current also flows through Ro, so node N stands 0.47 % above the output: 1 +
    // 470/100000 = 1.0047.
    const double vn = vo * nodeFactor;
    const double capacitorVoltageNew = ve - vn;
    state.capacitorCurrent = g * (capacitorVoltageNew - state.capacitorVoltage) - state.capacitorCurrent;
    state.capacitorVoltage = capacitorVoltageNew;
    state.emitterVoltage = ve;
    state.outputVoltage = vo;
    return vo;
}

// ---------------------------------------------------------------------------------------------
// Tone and level network

TS7ToneLevelCircuit::TS7ToneLevelCircuit(double extraResistance, float rate)
    : ParametricIIRFilter<double, 4, 3>(rate),
      sourceResistance(inputResistor + extraResistance)
{
    // sourceResistance is already set by the initialiser list, which this design relies on.
    TS7ToneLevelCircuit::onParameterValueChange();
}

namespace
{
float limitPosition(float x)
{
    // A NaN position takes the lower limit, so a redesign never produces non-finite coefficients.
    if (!(x >= TS7ToneLevelCircuit::minimumPosition))
        return TS7ToneLevelCircuit::minimumPosition;
    return x > TS7ToneLevelCircuit::maximumPosition ? TS7ToneLevelCircuit::maximumPosition : x;
}
} // namespace

void TS7ToneLevelCircuit::computeAnalogCoefficients(double Rs, float tone, float level, float hot, double* denominator,
                                                    double* numerator)
{
    // Limiting here covers direct callers of this static function as well as the redesign path. A
    // level of 0 becomes 0.005, which leaves Rv2 at 500 Ω and the numerator nonzero.
    const double t = limitPosition(tone);
    const double l = limitPosition(level);
    const double F = hot >= 0.5f ? hotShuntCapacitor : shuntCapacitor;

    constexpr double Ct = 0.22e-6, Rw = 220.0, Rf = 1000.0, R10 = 10000.0;
    constexpr double Co = 1e-6, Cb = 0.1e-6, RL = 510000.0;
    const double Ra = 20000.0 * t, Rb = 20000.0 * (1.0 - t);
    const double Rv1 = 100000.0 * (1.0 - l), Rv2 = 100000.0 * l;
    // Ra + Rb is 20 kΩ at any tone position, so the division is well defined. At t = 0.5 the two
    // halves give 5 kΩ in parallel, and tau = 0.22e-6·5220 ≈ 1.148 ms.
    const double tau = Ct * (Rw + Ra * Rb / (Ra + Rb));

    // Tone section: (1 + s·τ)·(1 + Rs/R10 + s·Rs·F) + s·Rs·(1 − t)·Ct = a0 + a1·s + a2·s².
    const double a0 = 1.0 + Rs / R10;
    const double a1 = tau * a0 + Rs * F + Rs * (1.0 - t) * Ct;
    const double a2 = tau * Rs * F;
    // Level section: 1 + b1·s + b2·s².
    const double b1 = Co * (Rv1 + Rv2) + Cb * (RL + Rv2);
    // At l = 0.5, b2 is 5.35e-3 and k below is 2.55e-3, so the level section passes high
    // frequencies at about 0.477; the 510 kΩ load pulls it under the unloaded 0.5.
    const double b2 = Co * Cb * (Rv1 * Rv2 + (Rv1 + Rv2) * RL);

    // Product of the two quadratics, collected by power of s.
    denominator[0] = a0;
    denominator[1] = a1 + a0 * b1;
    denominator[2] = a2 + a1 * b1 + a0 * b2;
    denominator[3] = a2 * b1 + a1 * b2;
    denominator[4] = a2 * b2;

    // (1 + s·(τ + Ct·Rf·t))·s²·Co·Cb·Rv2·RL
    const double k = Co * Cb * Rv2 * RL;
    // The two zeros at s = 0 block DC, and the zero s⁴ term makes the gain fall towards 0 at very
    // high frequencies.
    numerator[0] = 0.0;
    numerator[1] = 0.0;
    numerator[2] = k;
    numerator[3] = k * (tau + Ct * Rf * t);
    numerator[4] = 0.0;
}

void TS7ToneLevelCircuit::onParameterValueChange()
{
    const float hot = parameters[Parameters::Hot];
    // Repeats the threshold used in computeAnalogCoefficients, so that getShuntCapacitance reports
    // the value actually designed with; change both together.
    shunt = hot >= 0.5f ? hotShuntCapacitor : shuntCapacitor;
    computeAnalogCoefficients(sourceResistance, parameters[Parameters::Tone], parameters[Parameters::Level], hot,
                              analogDenominator, analogNumerator);
    updateDigitalCoefficients();
}

} // namespace Tavrel
