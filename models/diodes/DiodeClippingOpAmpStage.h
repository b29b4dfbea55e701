#pragma once

// Soft-clipping op-amp gain stage: a non-inverting amplifier whose feedback path holds the gain
// resistor, a feedback capacitor and an antiparallel diode pair in parallel, and whose inverting
// input goes to ground through a resistor and a capacitor in series (the high-pass leg). The op-amp
// is ideal, so its inverting input follows the input voltage. Capacitors are trapezoidal companions;
// the output is solved per sample by a scalar Newton iteration on the pair's symmetric law.
//
// Single-threaded use on the audio thread; setters must not run concurrently with process().
// No allocation anywhere.

#include "models/diodes/DiodeCurrentModels.h"

namespace Tavrel
{

class DiodeClippingOpAmpStage
{
public:
    // Resistances in ohms, capacitances in farads. The diode pair is not owned and must outlive the
    // stage. The state starts at 0.
    DiodeClippingOpAmpStage(const AntiparallelDiodesCurrentModel& diodes, double gainResistor, double hpfResistor,
                            double hpfCapacitor, double feedbackCapacitor, double sampleRate);

    // Parameter changes keep the state, so they take effect from the next sample.
    void setGainResistor(double resistance);
    void setHPFRes(double resistance);
    void setHPFCap(double capacitance);
    void setSampleRate(double sampleRate);

    double getGainResistor() const { return gainResistor; }
    double getHPFRes() const { return hpfResistor; }
    double getHPFCap() const { return hpfCapacitor; }
    double getFeedbackCap() const { return feedbackCapacitor; }
    double getSampleRate() const { return sampleRate; }

    void resetMemory();

    // One input sample (volts) -> one output sample (volts). A non-finite solution is never output:
    // the sample gives 0 and the state is cleared.
    double process(double x);

    // Newton solve of the output y for the high-pass node voltage vA and the input x; y holds the
    // starting guess on entry and the solution on return. Stops when the step is at most 1e-6 V or
    // after 100 steps, keeping the last iterate, or at the first step that is not finite (y is then
    // not finite either). Returns the number of steps taken.
    int solveSymmetric(double vA, double x, double& y) const;

    // Newton steps of the last process() call.
    int getLastIterationCount() const { return lastIterations; }

    // State, for inspection.
    struct State
    {
        double vAPrevious;      // high-pass node voltage of the previous sample
        double xPrevious;       // previous input
        double yPrevious;       // previous output
        double feedbackCurrent; // feedback-capacitor companion current
        double highPassCurrent; // high-pass-capacitor companion current
        double yBeforePrevious; // output two samples ago
    };
    const State& getState() const { return state; }

    static constexpr int maxIterations = 100;
    static constexpr double tolerance = 1e-6;

private:
    void updateDerivedValues();

    using SolveRoutine = int (DiodeClippingOpAmpStage::*)(double, double, double&) const;

    const AntiparallelDiodesCurrentModel& diodes;
    SolveRoutine solve;
    double gainResistor, gainConductance;
    double hpfResistor, hpfConductance;
    double hpfCapacitor, feedbackCapacitor;
    double sampleRate;
    State state;
    double hpfCompanionConductance;      // 2 fs Ch
    double feedbackCompanionConductance; // 2 fs Cf
    double hpfNodeFactor;                // 1 / (2 fs Ch + 1/Rh)
    int lastIterations = 0;
};

} // namespace Tavrel
