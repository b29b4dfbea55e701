/*
 * Simulates an op-amp clipping stage one sample at a time, with antiparallel diodes, a resistor
 * and a capacitor in the feedback path and a resistor-capacitor leg to the inverting input. Both
 * capacitors use the trapezoidal rule, which turns each into a conductance plus a remembered
 * current. process() first solves the high-pass node directly, then finds the output by Newton
 * iteration, and finally updates the capacitor history. The setters recompute the derived
 * conductances but keep that history.
 */
#include "models/diodes/DiodeClippingOpAmpStage.h"

#include <cmath>

namespace Tavrel
{

// Both resistances must be nonzero, because their conductances are formed by division.
DiodeClippingOpAmpStage::DiodeClippingOpAmpStage(const AntiparallelDiodesCurrentModel& diodePair, double gainResistance,
                                                 double hpfResistance, double hpfCapacitance,
                                                 double feedbackCapacitance, double rate)
    : diodes(diodePair),
      solve(&DiodeClippingOpAmpStage::solveSymmetric),
      gainResistor(gainResistance),
      gainConductance(1.0 / gainResistance),
      hpfResistor(hpfResistance),
      hpfConductance(1.0 / hpfResistance),
      hpfCapacitor(hpfCapacitance),
      feedbackCapacitor(feedbackCapacitance),
      sampleRate(rate),
      state{0.0, 0.0, 0.0, 0.0, 0.0, 0.0}
{
    updateDerivedValues();
}

void DiodeClippingOpAmpStage::updateDerivedValues()
{
    // Trapezoidal conductance 2 × rate × C: 47 nF at 44100 Hz gives about 0.00415 S. It depends on
    // the rate, so a rate change has to pass through here too.
    hpfCompanionConductance = 2.0 * sampleRate * hpfCapacitor;
    feedbackCompanionConductance = 2.0 * sampleRate * feedbackCapacitor;
    hpfNodeFactor = 1.0 / (hpfCompanionConductance + hpfConductance);
}

void DiodeClippingOpAmpStage::setGainResistor(double resistance)
{
    gainResistor = resistance;
    gainConductance = 1.0 / resistance;
    updateDerivedValues();
}

void DiodeClippingOpAmpStage::setHPFRes(double resistance)
{
    hpfResistor = resistance;
    hpfConductance = 1.0 / resistance;
    updateDerivedValues();
}

void DiodeClippingOpAmpStage::setHPFCap(double capacitance)
{
    hpfCapacitor = capacitance;
    updateDerivedValues();
}

void DiodeClippingOpAmpStage::setSampleRate(double rate)
{
    sampleRate = rate;
    updateDerivedValues();
}

void DiodeClippingOpAmpStage::resetMemory()
{
    state = State{0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
}

// Newton iteration on the output: y carries the starting guess in and the refined value out, and
// the return value is the number of iterations used.
int DiodeClippingOpAmpStage::solveSymmetric(double vA, double x, double& y) const
{
    // Current balance at the inverting input (at x): the currents from the output through the
    // feedback capacitor, the diodes and the gain resistor equal the current leaving through the
    // high-pass leg.
    const double highPassLegCurrent = (x - vA) * hpfConductance;
    const double previousAcross = state.yPrevious - state.xPrevious;

    int iteration = 0;
    while (iteration < maxIterations)
    {
        ++iteration;
        double diodeCurrent, dIdVi, dIdVo;
        diodes.calculateSymmetricCurrentAndDerivatives(x, y, diodeCurrent, dIdVi, dIdVo);

        const double across = y - x;
        const double f = feedbackCompanionConductance * (across - previousAcross) - state.feedbackCurrent + diodeCurrent
                         + across * gainConductance - highPassLegCurrent;
        // Derivative of the balance with respect to y. The input is fixed during the solve, so
        // dIdVi plays no part.
        const double slope = feedbackCompanionConductance + dIdVo + gainConductance;
        const double step = f / slope;
        y -= step;
        // The step has already been applied, so the last correction is kept. A non-finite step
        // ends the loop at once and leaves a non-finite y for process() to catch.
        if (std::fabs(step) <= tolerance || !std::isfinite(step))
            break;
    }
    return iteration;
}

double DiodeClippingOpAmpStage::process(double x)
{
    // Balances the resistor current (x − vA) × hpfConductance against the capacitor current.
    // Neither depends on the output, so this node needs no iteration.
    const double vA =
        (hpfCompanionConductance * state.vAPrevious + x * hpfConductance + state.highPassCurrent) * hpfNodeFactor;

    // Starts from a straight line through the last two outputs: after 0.4 and 0.5 the guess is
    // 0.6. A close guess saves iterations on smooth signals.
    double y = 2.0 * state.yPrevious - state.yBeforePrevious;
    lastIterations = (this->*solve)(vA, x, y);

    // Without the reset a NaN or infinity would enter the history and spoil all later samples;
    // instead this sample is 0 and the stage restarts from rest.
    if (!std::isfinite(y))
    {
        resetMemory();
        return 0.0;
    }

    // The order matters: both currents need the previous voltages, so they are updated before
    // those are overwritten, and yPrevious moves to yBeforePrevious before taking the new output.
    state.feedbackCurrent =
        feedbackCompanionConductance * ((y - x) - (state.yPrevious - state.xPrevious)) - state.feedbackCurrent;
    state.highPassCurrent = hpfCompanionConductance * (vA - state.vAPrevious) - state.highPassCurrent;
    state.yBeforePrevious = state.yPrevious;
    state.vAPrevious = vA;
    state.xPrevious = x;
    state.yPrevious = y;
    return y;
}

} // namespace Tavrel
