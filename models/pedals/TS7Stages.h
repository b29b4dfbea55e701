#pragma once

// Circuit stages of the TS7 overdrive (TS7.h): the transistor input buffer, the tone and level
// network and the transistor output buffer. Volts, amperes, ohms, farads, double precision.
//
// Both buffers are NPN emitter followers biased at 4.5 V with a 10 kΩ emitter resistor, solved per
// sample by a scalar Newton iteration on the emitter node (Ebers-Moll forward law, base current
// neglected). Capacitors are trapezoidal companions: with g = 2·fs·C a capacitor's current is
// i[n] = g·(v[n] − v[n−1]) − i[n−1]. A Newton step that is not finite puts the buffer back to its
// rest state for that sample, so no NaN ever leaves a buffer; running into the iteration cap is
// not a failure, the last iterate is kept.
//
// Rest states sit at the circuit's own quiescent point, so a silent input leaves every stage where
// it is: the emitter rests where the transistor's current equals the emitter resistor's,
// Is·(exp((4.5 − VE)/Vt) − 1) = VE/Re, at VE ≈ 3.86075 V.
//
// Single-threaded: setters, resets and processing run on the audio thread (or while it is
// stopped). Nothing here allocates.

#include "tavrel_dsp/filters/IIRFilter.h"

namespace Tavrel
{

/** Transistor parameters shared by both buffers. */
struct TS7Transistor
{
    static constexpr double saturationCurrent = 6.7e-15;        // Is, A
    static constexpr double inverseThermalVoltage = 38.7596899; // 1/Vt, 1/V (Vt = 25.8 mV)
    static constexpr double biasVoltage = 4.5;                  // V
    static constexpr double emitterResistor = 10000.0;          // Re, Ω

    /** The emitter voltage of a follower whose base sits at the bias voltage and whose emitter
        current flows into Re alone (all capacitors settled). */
    static double quiescentEmitterVoltage();
};

/** Input buffer: the jack drives R1 into node A, C1 couples A to the base, Rb biases the base at
    4.5 V; the emitter has Re to ground and C2 to the output node, which has RL to 4.5 V. The base
    voltage follows from the linear input network alone. Output: the output node voltage (4.5 V at
    rest). */
class TS7InputBuffer
{
public:
    struct Components
    {
        double R1 = 1000.0;   // input series resistor
        double C1 = 2.7e-8;   // input coupling capacitor
        double Rb = 510000.0; // base bias resistor to 4.5 V
        double C2 = 1e-6;     // output coupling capacitor
        double RL = 10000.0;  // load resistor to 4.5 V
    };

    struct State
    {
        double input;     // previous input sample
        double c1Voltage; // VA − VB
        double c1Current;
        double emitterVoltage;
        double outputVoltage;
        double c2Current; // C2's voltage is emitterVoltage − outputVoltage
    };

    static constexpr int maxIterations = 100;
    static constexpr double tolerance = 1e-6;

    explicit TS7InputBuffer(double sampleRate);

    /** Recomputes the rate-dependent coefficients; the state is kept. */
    void setSampleRate(double sampleRate);
    double getSampleRate() const { return sampleRate; }

    /** Input 0, node A at 0 V and the base at 4.5 V, the emitter at its quiescent voltage, the
        output at 4.5 V, no capacitor current. */
    void resetToRest();

    /** One input sample (V) -> the output node voltage (V). A failed solve resets the buffer and
        gives the output node's rest voltage (4.5 V) for the sample. */
    double process(double x);

    const Components& getComponents() const { return components; }
    const State& getState() const { return state; }
    State getRestState() const;
    double getRestEmitterVoltage() const { return restEmitter; }
    int getLastIterationCount() const { return lastIterations; }

private:
    void updateCoefficients();

    Components components;
    double sampleRate;
    double restEmitter;
    State state;
    int lastIterations = 0;

    // Derived per rate.
    double G1, Gb, GL, Ge;
    double g1, g2;
    double baseInputFactor;   // g1·G1 / den
    double baseBiasTerm;      // 4.5·Gb·(G1 + g1) / den
    double baseHistoryFactor; // G1 / den, with den = Gb·(G1 + g1) + g1·G1
    double outputFactor;      // 1 / (GL + g2)
    double outputSlope;       // GL·g2 / (GL + g2), the load current's slope in VE
};

/** Output buffer: the base takes the tone network's output plus 4.5 V; the emitter has Re to
    ground and C to node N, which reaches the output node through Ro; the output node has RL to
    ground. Output: the output node voltage (0 at rest). */
class TS7OutputBuffer
{
public:
    struct Components
    {
        double C = 1e-5;      // output coupling capacitor
        double Ro = 470.0;    // series output resistor
        double RL = 100000.0; // load resistor to ground
    };

    struct State
    {
        double emitterVoltage;
        double outputVoltage;
        double capacitorVoltage; // VE − VN
        double capacitorCurrent;
    };

    static constexpr int maxIterations = 100;
    static constexpr double tolerance = 1e-6;

    explicit TS7OutputBuffer(double sampleRate);

    void setSampleRate(double sampleRate);
    double getSampleRate() const { return sampleRate; }

    /** Emitter at its quiescent voltage, output 0, the capacitor charged to the emitter voltage
        with no current. */
    void resetToRest();

    /** One base voltage (V) -> the output voltage (V). A failed solve resets the buffer and gives
        0 for the sample. */
    double process(double x);

    const Components& getComponents() const { return components; }
    const State& getState() const { return state; }
    State getRestState() const;
    int getLastIterationCount() const { return lastIterations; }

private:
    void updateCoefficients();

    Components components;
    double sampleRate;
    double restEmitter;
    State state;
    int lastIterations = 0;

    // Derived per rate.
    double Ge, Gr, GL;
    double g;
    double outputFactor;  // g·Gr / (g·GL + Gr·GL + g·Gr)
    double historyFactor; // Gr / (g·GL + Gr·GL + g·Gr)
    double nodeFactor;    // 1 + Ro/RL: VN = VO·nodeFactor
};

/** Tone and level network as one order-4 analog filter of three parameters: 0 tone position,
    1 level position, 2 the "Hot" value (on from 0.5). Positions are limited to [0.005, 0.995].

    Input → Rs (1 kΩ plus the extra resistance) → node A, with F and 10 kΩ from A to ground
    (F = 0.22 µF, or 0.22 µF in series with 0.47 µF when hot); a non-inverting op-amp at A with
    1 kΩ from its output O to its inverting input M; the 20 kΩ tone pot from A (20 kΩ·t) over the
    wiper W to M (20 kΩ·(1 − t)), with 220 Ω and 0.22 µF in series from W to ground; from O, 1 µF
    to the top of the 100 kΩ level pot (100 kΩ·(1 − l) to the wiper L, 100 kΩ·l to ground), and
    0.1 µF from L to the output node, loaded by 510 kΩ. Every redesign maps the analog
    coefficients with the bilinear transform at the filter's rate and keeps the filter memory. */
class TS7ToneLevelCircuit final : public ParametricIIRFilter<double, 4, 3>
{
public:
    struct Parameters
    {
        enum : int
        {
            Tone = 0,
            Level = 1,
            Hot = 2,
            count = 3
        };
    };

    static constexpr float minimumPosition = 0.005f;
    static constexpr float maximumPosition = 0.995f;
    static constexpr double inputResistor = 1000.0;
    static constexpr double shuntCapacitor = 0.22e-6;
    static constexpr double hotShuntCapacitor = 1.4985507246376813e-7; // 0.22 µF in series with 0.47 µF

    /** All three parameters at 0.5; designs the filter once. */
    TS7ToneLevelCircuit(double extraResistance, float sampleRate);

    /** Redesign from the stored parameters. */
    void onParameterValueChange() override;
    using ParametricIIRFilter<double, 4, 3>::onParameterValueChange;

    /** The shunt capacitance F of the last design. */
    double getShuntCapacitance() const { return shunt; }
    double getSourceResistance() const { return sourceResistance; }

    /** The analog coefficients (ascending powers of s, 5 each) for a source resistance and the
        three parameter values. */
    static void computeAnalogCoefficients(double sourceResistance, float tone, float level, float hot,
                                          double* denominator, double* numerator);

private:
    double sourceResistance;
    double shunt = shuntCapacitor;
};

} // namespace Tavrel
