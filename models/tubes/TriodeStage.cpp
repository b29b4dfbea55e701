/*
 * Solves the circuit equations of a single triode stage and samples the solutions into curves for
 * run-time use. The base constructor finds the operating point at 0 V input with solve, a Newton
 * iteration on the three electrode voltages that also serves the later sweeps. The derived
 * constructor then runs initialize, which computes the small-signal figures, walks the input down
 * and up from idle to find the useful range, and tabulates that range. The idle status must exist
 * before the sweeps, and the lower sweep's final status seeds the tabulation.
 */
#include "models/tubes/TriodeStage.h"

#include <cmath>

namespace Tavrel
{

namespace
{
double reciprocal(double value)
{
    return 1.0 / value;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// BaseTriodeStage

BaseTriodeStage::BaseTriodeStage(TriodeModel const& triode, TriodeStageComponents values, double rate)
    : sampleRate(rate),
      inverseSampleRate(1.0 / rate),
      components(values),
      reciprocals{0.0,
                  reciprocal(values.Rg),
                  reciprocal(values.Rp),
                  reciprocal(values.Rk),
                  reciprocal(values.RLp),
                  reciprocal(values.RLk),
                  reciprocal(values.Cx),
                  reciprocal(values.C1),
                  reciprocal(values.C2)},
      model(triode),
      idleStatus{},
      status{},
      outputFilter(1.0, 44100.0)
{
    setSampleRate(rate);

    // Idle operating point: grid at 0 V, plate half-way to the supply, cathode carrying the plate
    // resistor's current of that guess.
    double const vb = components.Vb;
    idleStatus.Vg = 0.0;
    idleStatus.Vp = vb / 2.0;
    // With 250 V, Rp 100 kOhm and Rk 1.5 kOhm the guess is 125 / 100000 * 1500 = 1.875 V.
    idleStatus.Vk = (vb - vb / 2.0) / components.Rp * components.Rk;
    // Solved without the output loads, because the voltages their coupling capacitors hold are the
    // result of this very solve.
    polarizeDC(0.0, idleStatus);
    idleStatus.Ip = (vb - idleStatus.Vp) * reciprocals.Rp;
    // The cathode resistor carries plate and grid current together, so the grid current is what
    // the plate current leaves over.
    idleStatus.Ig = idleStatus.Vk * reciprocals.Rk - idleStatus.Ip;
    status = idleStatus;

    outputFilter.setFrequency(10.0);
    outputFilter.setMemory(idleStatus.Vp, 0.0, true);
}

void BaseTriodeStage::setSampleRate(double rate)
{
    sampleRate = rate;
    inverseSampleRate = 1.0 / rate;
    outputFilter.setSampleRate(rate);
}

void BaseTriodeStage::resetMemory()
{
    outputFilter.resetMemory();
    status = idleStatus;
    onMemoryReset();
}

double BaseTriodeStage::getAmplificationFactor() const
{
    // Every plate law's parameter record begins with mu.
    return *static_cast<double const*>(model.plateModel.getParameters());
}

void BaseTriodeStage::polarizeDC(double vin, TriodeStageStatus& s) const
{
    solve(vin, s, false);
}

void BaseTriodeStage::polarizeAC(double vin, TriodeStageStatus& s) const
{
    solve(vin, s, true);
}

void BaseTriodeStage::solve(double vin, TriodeStageStatus& s, bool withLoads) const
{
    double const gRg = reciprocals.Rg, gRp = reciprocals.Rp, gRk = reciprocals.Rk;
    double const gRLp = withLoads ? reciprocals.RLp : 0.0;
    double const gRLk = withLoads ? reciprocals.RLk : 0.0;
    // Copied before s is written, since s is idleStatus itself while the constructor solves for
    // idle.
    double const vk0 = idleStatus.Vk, vp0 = idleStatus.Vp;
    double const vb = components.Vb;

    double vg = s.Vg, vk = s.Vk, vp = s.Vp;
    for (int step = 0; step < maxNewtonSteps; ++step)
    {
        double ig, dIgdVg, dIgdVk, dIgdVp;
        double ip, dIpdVg, dIpdVk, dIpdVp;
        model.gridModel.calculateGridCurrentAndDerivatives(vg, vk, vp, ig, dIgdVg, dIgdVk, dIgdVp);
        model.plateModel.calculatePlateCurrentAndDerivatives(vg, vk, vp, ip, dIpdVg, dIpdVk, dIpdVp);

        // Cathode, grid and plate node equations and their Jacobian by (Vg, Vk, Vp).
        double f1 = vk * gRk - ip - ig;
        double const f2 = (vin - vg) * gRg - ig;
        double f3 = (vb - vp) * gRp - ip;
        double const j11 = -dIpdVg - dIgdVg;
        double j12 = gRk - dIpdVk - dIgdVk;
        double const j13 = -dIpdVp - dIgdVp;
        double const j21 = -gRg - dIgdVg, j22 = -dIgdVk, j23 = -dIgdVp;
        double const j31 = -dIpdVg, j32 = -dIpdVk;
        double j33 = -gRp - dIpdVp;
        if (withLoads)
        {
            // Each coupling capacitor acts as a fixed source at its idle voltage, so only the
            // deviation from idle drives the load. Residual and derivative must change together,
            // or the Newton step no longer fits the equations.
            f1 += (vk - vk0) * gRLk;
            j12 += gRLk;
            f3 -= (vp - vp0) * gRLp;
            j33 -= gRLp;
        }

        // J * delta = F by Cramer's rule.
        double const m1 = j22 * j33 - j23 * j32;
        double const m2 = j21 * j33 - j23 * j31;
        double const m3 = j21 * j32 - j22 * j31;
        double const inverseDeterminant = 1.0 / (j11 * m1 - j12 * m2 + j13 * m3);
        double const deltaVg =
            (f1 * m1 - j12 * (f2 * j33 - j23 * f3) + j13 * (f2 * j32 - j22 * f3)) * inverseDeterminant;
        double const deltaVk =
            (j11 * (f2 * j33 - j23 * f3) - f1 * m2 + j13 * (j21 * f3 - f2 * j31)) * inverseDeterminant;
        double const deltaVp =
            (j11 * (j22 * f3 - f2 * j32) - j12 * (j21 * f3 - f2 * j31) + f1 * m3) * inverseDeterminant;

        vg -= deltaVg;
        vk -= deltaVk;
        vp -= deltaVp;
        // Tested after the update, so the last correction is kept. A NaN step fails the
        // comparison, and the loop then runs to its step limit.
        if (std::fabs(deltaVg) <= newtonTolerance && std::fabs(deltaVk) <= newtonTolerance
            && std::fabs(deltaVp) <= newtonTolerance)
            break;
    }

    s.Vg = vg;
    s.Vk = vk;
    s.Vp = vp;
    s.Ig = (vin - vg) * gRg;
    s.Ip = (vb - vp) * gRp - (withLoads ? (vp - vp0) * gRLp : 0.0);
}

// ---------------------------------------------------------------------------------------------
// BaseUnbypassedCathodeTriodeStage

BaseUnbypassedCathodeTriodeStage::BaseUnbypassedCathodeTriodeStage(TriodeModel const& triode,
                                                                   TriodeStageComponents const& values,
                                                                   OutputNode::Value node, double rate)
    : BaseTriodeStage(triode, values, rate),
      outputNode(node),
      lowerSweepStatus(idleStatus),
      upperSweepStatus(idleStatus)
{}

double BaseUnbypassedCathodeTriodeStage::getOutputImpedance() const
{
    return outputNode == OutputNode::Plate ? zp : zk;
}

// Magnitude of the grid-to-plate gain, whichever node is the output. With mu 100, rp 62.5 kOhm, Rp
// 100 kOhm and Rk 1.5 kOhm it is 10000000 / (162500 + 151500) = 31.8. The input capacitance reads
// it, so it must be calculated first.
void BaseUnbypassedCathodeTriodeStage::calculateGain()
{
    double const mu = getAmplificationFactor();
    double const rp = model.components.rp;
    gain = mu * components.Rp / (components.Rp + rp + (mu + 1.0) * components.Rk);
}

void BaseUnbypassedCathodeTriodeStage::calculateInputCapacitance()
{
    // Miller effect: the plate moves against the grid by the gain, so the grid-to-plate
    // capacitance counts 1 + gain times. At a gain of 31.8, 1.7 pF acts like about 55.8 pF.
    inputCapacitance = model.components.cgk + (1.0 + gain) * (model.components.cgp + components.Cx);
    inverseInputCapacitance = 1.0 / inputCapacitance;
}

void BaseUnbypassedCathodeTriodeStage::calculateOutputImpedance()
{
    double const mu = getAmplificationFactor();
    double const rp = model.components.rp;
    // Seen from the plate, Rk appears multiplied by mu + 1: 62500 + 101 * 1500 = 214000 ohms,
    // which in parallel with 100 kOhm gives a zp of about 68.2 kOhm.
    double const rpk = rp + (mu + 1.0) * components.Rk;
    zp = components.Rp * rpk / (components.Rp + rpk);
    // Seen from the cathode, the plate circuit is divided by mu + 1: 162500 / 101 is about 1609
    // ohms, and 1.5 kOhm in parallel gives a zk of about 776 ohms.
    double const reflected = (rp + components.Rp) / (mu + 1.0);
    zk = components.Rk * reflected / (reflected + components.Rk);
    if (outputNode == OutputNode::Plate)
    {
        outputImpedance = zp;
        // The transfer curve is solved with the load attached; multiplying the output by this
        // factor undoes that attenuation for small signals. A 1 MOhm load on 68.2 kOhm gives
        // 1.068.
        loadingFactor = (zp + components.RLp) / components.RLp;
    }
    else
    {
        outputImpedance = zk;
        loadingFactor = (zk + components.RLk) / components.RLk;
    }
}

double BaseUnbypassedCathodeTriodeStage::sweep(TriodeStageStatus& s, double direction) const
{
    // Walks the input away from 0 V in steps of 0.1 V, each solve warm-started from the last, until
    // the output no longer moves (cut-off), the output turns NaN, the input passes the supply or the
    // plate rises above it. The step limit ends the walk in any case.
    double const vb = components.Vb;
    // The negated form also rejects NaN. Both sweeps then return 0, and createInterpolators
    // receives a collapsed range.
    if (!(vb >= 0.0 && vb >= idleStatus.Vp))
        return 0.0;

    double vin = 0.0;
    double previous = 0.0;
    for (int stepCount = 0; stepCount < maxSweepSteps; ++stepCount)
    {
        polarizeAC(vin, s);
        double const v = outputNodeVoltage(s);
        // Compared exactly, so the walk ends here only if a whole step leaves the output bit for
        // bit the same.
        if (v == previous)
            return vin;
        previous = v;
        vin += direction * sweepStep;
        // vin has already advanced, so the returned end lies one step beyond the last solved
        // input.
        if (std::isnan(v) || vin > vb || s.Vp > vb)
            return vin;
    }
    return vin;
}

void BaseUnbypassedCathodeTriodeStage::initialize()
{
    calculateGain();
    calculateInputCapacitance();
    calculateOutputImpedance();

    lowerSweepStatus = idleStatus;
    upperSweepStatus = idleStatus;
    sweepMinimum = sweep(lowerSweepStatus, -1.0);
    sweepMaximum = sweep(upperSweepStatus, 1.0);

    createInterpolators(sweepMinimum, sweepMaximum, sweepStep);
}

void BaseUnbypassedCathodeTriodeStage::createInterpolators(double vmin, double vmax, double step)
{
    // A curve needs two points: a range that collapsed to a single point (a supply below the idle
    // plate voltage, say) is widened by one step.
    // A non-finite or unrepresentable interval count (a step of 0, say) is treated the same way.
    double const intervals = std::nearbyint(std::fabs(vmax - vmin) / step);
    // Rounding absorbs the error of summing 0.1 repeatedly: -5 V to 40 V gives 450 intervals and
    // 451 points. The bounds are checked before the cast because converting an out-of-range double
    // to int is undefined.
    int n = intervals >= 1.0 && intervals < 1e9 ? static_cast<int>(intervals) : 1;
    int const count = n + 1;

    HeapValues<double> xs = allocateHeapValues<double>(count);
    HeapValues<double> ys = allocateHeapValues<double>(count);
    HeapValues<double> gridXs = allocateHeapValues<double>(count + 1);
    HeapValues<double> gridYs = allocateHeapValues<double>(count + 1);
    int gridCount = 0;

    double const threshold = 1e-18;
    // In the call from initialize, the lower sweep stopped at or next to vmin, so its solution is
    // a close start; each later solve continues from its neighbour.
    TriodeStageStatus s = lowerSweepStatus;
    double x = vmin;
    for (int j = 0; j < count; ++j)
    {
        if (j > 0)
            x += step;
        polarizeAC(x, s);
        xs.get()[j] = x;
        ys.get()[j] = outputNodeVoltage(s);
        double const gridCurrent = (x - s.Vg) * reciprocals.Rg;
        if (gridCurrent > threshold)
        {
            if (gridCount == 0)
            {
                // A zero point one step earlier lets the curve rise from no current: conduction
                // first seen at 0.3 V is preceded by (0.2, 0). This is why the grid buffers hold
                // one extra value.
                gridXs.get()[0] = x - step;
                gridYs.get()[0] = 0.0;
                gridCount = 1;
            }
            gridXs.get()[gridCount] = x;
            gridYs.get()[gridCount] = gridCurrent;
            ++gridCount;
        }
    }

    transferCurve = std::make_unique<Curve>(std::move(xs), std::move(ys), count);
    gridCurrentCurveExists = gridCount > 0;
    if (gridCurrentCurveExists)
        gridCurrentCurve = std::make_unique<Curve>(std::move(gridXs), std::move(gridYs), gridCount);
    else
        gridCurrentCurve.reset();
}

// ---------------------------------------------------------------------------------------------
// UnbypassedCathodeTriodeStage

UnbypassedCathodeTriodeStage::UnbypassedCathodeTriodeStage(TriodeModel const& triode,
                                                           UnbypassedCathodeTriodeStageComponents values,
                                                           OutputNode::Value node, double rate)
    : BaseUnbypassedCathodeTriodeStage(triode, values, node, rate)
{
    initialize();
    // The base constructor seeded the filter with the plate voltage. A cathode output rests at Vk,
    // and the wrong seed would start the output with a decaying offset.
    double const idleOutput = outputNode == OutputNode::Cathode ? idleStatus.Vk : idleStatus.Vp;
    outputFilter.setMemory(idleOutput, 0.0, true);
}

} // namespace Tavrel
