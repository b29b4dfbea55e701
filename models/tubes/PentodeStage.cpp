/*
 * Finds the static behaviour of a pentode stage: it solves the four electrode voltages by Newton's
 * method and tabulates the results over a range of input drives. Construction solves the idle
 * point without external loads; loaded solves measure load currents from that point, so it has to
 * come first. initialize then computes the small-signal figures and, on request, walks the drive
 * down and up from idle to find a range and fills the curves over it. Curves can also be supplied
 * by the caller. The status record given to a solve holds its starting guess and receives its
 * result.
 */
#include "models/tubes/PentodeStage.h"

#include <cmath>
#include <utility>

namespace Tavrel
{

namespace
{
// Solves J * delta = f for a 4x4 system by Gaussian elimination with partial pivoting; J and f are
// overwritten. A singular matrix gives non-finite values, which the caller passes on.
void solve4x4(double j[4][4], double f[4], double delta[4])
{
    // Forward elimination: after each pass the entries below the diagonal count as zero, though
    // they are not written, because back substitution reads only the upper triangle.
    for (int col = 0; col < 4; ++col)
    {
        // Taking the largest entry of the column as pivot keeps the row factors at magnitude 1 or
        // less, which limits the growth of rounding errors.
        int pivot = col;
        for (int row = col + 1; row < 4; ++row)
            if (std::fabs(j[row][col]) > std::fabs(j[pivot][col]))
                pivot = row;
        if (pivot != col)
        {
            for (int k = 0; k < 4; ++k)
                std::swap(j[col][k], j[pivot][k]);
            // The right-hand side has to follow its row. The unknowns keep their order, since only
            // rows are exchanged.
            std::swap(f[col], f[pivot]);
        }
        double const inversePivot = 1.0 / j[col][col];
        for (int row = col + 1; row < 4; ++row)
        {
            double const factor = j[row][col] * inversePivot;
            for (int k = col + 1; k < 4; ++k)
                j[row][k] -= factor * j[col][k];
            f[row] -= factor * f[col];
        }
    }
    // Back substitution runs upwards because each row needs the deltas of the rows below it.
    for (int row = 3; row >= 0; --row)
    {
        double sum = f[row];
        for (int k = row + 1; k < 4; ++k)
            sum -= j[row][k] * delta[k];
        delta[row] = sum / j[row][row];
    }
}

// Gives a curve its own array, so the caller's data can be released afterwards.
HeapValues<double> copyOf(double const* values, int n)
{
    HeapValues<double> copy = allocateHeapValues<double>(n);
    for (int i = 0; i < n; ++i)
        copy.get()[i] = values[i];
    return copy;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// BasePentodeStage

BasePentodeStage::BasePentodeStage(PentodeModel const& tube, PentodeStageComponents values, double rate)
    : sampleRate(rate),
      inverseSampleRate(1.0 / rate),
      components(values),
      reciprocals{0.0,
                  0.0,
                  1.0 / values.Rg,
                  1.0 / values.Rs,
                  1.0 / values.Rp,
                  1.0 / values.Rk,
                  1.0 / values.RLp,
                  1.0 / values.RLk,
                  1.0 / values.Cx,
                  1.0 / values.C1,
                  1.0 / values.C2},
      model(tube),
      idleStatus{},
      lowerSweepStatus{},
      upperSweepStatus{},
      outputFilter(1.0, 44100.0)
{
    idleStatus.input = idleInput;
    lowerSweepStatus.input = idleInput;
    upperSweepStatus.input = idleInput;
    // The filter was constructed with fixed settings; this gives it the actual rate.
    setSampleRate(rate);

    // Idle point: grid at the idle drive, cathode at ground, screen and plate at their supplies.
    idleStatus.Vg = idleInput;
    idleStatus.Vk = 0.0;
    idleStatus.Vs = components.Vsb;
    idleStatus.Vp = components.Vb;
    // The guess set above is overwritten by the solution. This has to precede any loaded solve,
    // which takes Vk and Vp of idleStatus as its zero-load reference.
    polarizeDC(idleInput, idleStatus);

    outputFilter.setFrequency(10.0);
    // Needs the solved Vp, so it follows the idle solve.
    outputFilter.setMemory(idleStatus.Vp, 0.0, true);
}

void BasePentodeStage::setSampleRate(double rate)
{
    sampleRate = rate;
    inverseSampleRate = 1.0 / rate;
    outputFilter.setSampleRate(rate);
}

void BasePentodeStage::resetMemory()
{
    outputFilter.resetMemory();
    onMemoryReset();
}

double BasePentodeStage::getOutputImpedance() const
{
    return components.Rp;
}

double BasePentodeStage::getAmplificationFactor() const
{
    // Reads the first double of the parameter record through an untyped pointer, so mu must stay
    // the first member of every plate law's record.
    return *static_cast<double const*>(model.plateModel.getParameters());
}

void BasePentodeStage::polarizeDC(double vin, PentodeStageStatus& s) const
{
    solve(vin, s, false);
}

void BasePentodeStage::polarizeAC(double vin, PentodeStageStatus& s) const
{
    solve(vin, s, true);
}

void BasePentodeStage::solve(double vin, PentodeStageStatus& s, bool withLoads) const
{
    PentodeGridCurrentModel const& grid = model.gridModel;
    PentodeScreenCurrentModel const& screen = model.screenModel;
    PentodePlateCurrentModel const& plate = model.plateModel;
    double const gRg = reciprocals.Rg, gRs = reciprocals.Rs, gRp = reciprocals.Rp, gRk = reciprocals.Rk;
    // A zero conductance leaves a load out. With loads, their current is proportional to the
    // distance from idle, so at the idle drive the loaded and unloaded equations have the same
    // solution.
    double const gRLp = withLoads ? reciprocals.RLp : 0.0;
    double const gRLk = withLoads ? reciprocals.RLk : 0.0;
    double const vk0 = idleStatus.Vk, vp0 = idleStatus.Vp;
    double const vb = components.Vb, vsb = components.Vsb;

    // The incoming status is the first guess. Neighbouring drives have nearby solutions, so
    // callers that step the drive pass the last result back in and need few iterations.
    double vg = s.Vg, vk = s.Vk, vs = s.Vs, vp = s.Vp;
    for (int step = 0; step < maxNewtonSteps; ++step)
    {
        double const ig = grid.calculateGridCurrent(vg, vk, vs, vp);
        double const dIgdVg = grid.calculateGridCurrent1stDerivativeByVg(vg, vk, vs, vp);
        double const dIgdVk = grid.calculateGridCurrent1stDerivativeByVk(vg, vk, vs, vp);
        double const dIgdVs = grid.calculateGridCurrent1stDerivativeByVs(vg, vk, vs, vp);
        double const dIgdVp = grid.calculateGridCurrent1stDerivativeByVp(vg, vk, vs, vp);
        double const is = screen.calculateScreenCurrent(vg, vk, vs, vp);
        double const dIsdVg = screen.calculateScreenCurrent1stDerivativeByVg(vg, vk, vs, vp);
        double const dIsdVk = screen.calculateScreenCurrent1stDerivativeByVk(vg, vk, vs, vp);
        double const dIsdVs = screen.calculateScreenCurrent1stDerivativeByVs(vg, vk, vs, vp);
        double const dIsdVp = screen.calculateScreenCurrent1stDerivativeByVp(vg, vk, vs, vp);
        double const ip = plate.calculatePlateCurrent(vg, vk, vs, vp);
        double const dIpdVg = plate.calculatePlateCurrent1stDerivativeByVg(vg, vk, vs, vp);
        double const dIpdVk = plate.calculatePlateCurrent1stDerivativeByVk(vg, vk, vs, vp);
        double const dIpdVs = plate.calculatePlateCurrent1stDerivativeByVs(vg, vk, vs, vp);
        double const dIpdVp = plate.calculatePlateCurrent1stDerivativeByVp(vg, vk, vs, vp);

        // Node equations of grid, cathode, screen and plate, and their Jacobian by
        // (Vg, Vk, Vs, Vp).
        double f[4] = {(vin - vg) * gRg - ig, vk * gRk - ip - ig - is, (vsb - vs) * gRs - is, (vb - vp) * gRp - ip};
        double j[4][4] = {
            {-gRg - dIgdVg, -dIgdVk, -dIgdVs, -dIgdVp},
            {-dIpdVg - dIgdVg - dIsdVg, gRk - dIpdVk - dIgdVk - dIsdVk, -dIpdVs - dIgdVs - dIsdVs,
             -dIpdVp - dIgdVp - dIsdVp},
            {-dIsdVg, -dIsdVk, -gRs - dIsdVs, -dIsdVp},
            {-dIpdVg, -dIpdVk, -dIpdVs, -gRp - dIpdVp},
        };
        // Residual and Jacobian have to change together. The cathode load draws current alongside
        // Rk and the plate load draws it from the plate node, hence the opposite signs.
        if (withLoads)
        {
            f[1] += (vk - vk0) * gRLk;
            j[1][1] += gRLk;
            f[3] -= (vp - vp0) * gRLp;
            j[3][3] -= gRLp;
        }

        double delta[4];
        solve4x4(j, f, delta);
        // The solver returns J^-1 * f, so the Newton step is subtracted.
        vg -= delta[0];
        vk -= delta[1];
        vs -= delta[2];
        vp -= delta[3];
        // All four corrections must be small in the same step. NaN fails the comparison, so a
        // failed solve uses up the step limit; the last iterate is stored either way, with no
        // error signalled.
        if (std::fabs(delta[0]) <= newtonTolerance && std::fabs(delta[1]) <= newtonTolerance
            && std::fabs(delta[2]) <= newtonTolerance && std::fabs(delta[3]) <= newtonTolerance)
            break;
    }

    s.Vg = vg;
    s.Vk = vk;
    s.Vs = vs;
    s.Vp = vp;
    // The currents are recovered from the resistor drops, not from the tube laws; the two agree
    // once the node equations are met.
    s.Is = (vsb - vs) / components.Rs;
    s.Ig = (vin - vg) / components.Rg;
    s.Ip = (vb - vp) / components.Rp;
    // Rp feeds both tube and load, so the load's share is taken off to leave the tube current.
    if (withLoads)
        s.Ip -= (vp - vp0) / components.RLp;
}

// ---------------------------------------------------------------------------------------------
// BaseUnbypassedCathodePentodeStage

BaseUnbypassedCathodePentodeStage::BaseUnbypassedCathodePentodeStage(PentodeModel const& tube,
                                                                     PentodeStageComponents const& values,
                                                                     OutputNode::Value node, double rate)
    : BasePentodeStage(tube, values, rate),
      outputNode(node)
{}

double BaseUnbypassedCathodePentodeStage::getOutputImpedance() const
{
    // initialize computes zp and zk, so it has to run before this is read.
    return outputNode == OutputNode::Plate ? zp : zk;
}

void BaseUnbypassedCathodePentodeStage::initialize(bool createCurves)
{
    double const mu = getAmplificationFactor();
    double const rp = model.rp;
    double const Rp = components.Rp, Rk = components.Rk;

    // Example with mu = 20, Rp = 100k, Rk = 1k and rp = 50k: 2000k / (21k + 150k) = 11.7. The
    // unbypassed Rk counts mu + 1 times and lowers the gain.
    gain = mu * Rp / ((mu + 1.0) * Rk + Rp + rp);
    // Miller effect: the grid-to-plate capacitances see the grid swing plus the amplified opposite
    // plate swing, hence gain + 1. The grid-to-cathode part is counted in full.
    inputCapacitance = model.cgk + (gain + 1.0) * (model.cgp + components.Cx);
    inverseInputCapacitance = 1.0 / inputCapacitance;

    // Seen from the plate, Rk appears multiplied by mu + 1. With the same values rpk = 71k, and in
    // parallel with Rp it gives zp = 41.5k.
    double const rpk = (mu + 1.0) * Rk + rp;
    zp = Rp * rpk / (rpk + Rp);
    // Seen from the cathode, the plate side appears divided by mu + 1: 150k / 21 = 7.14k, and in
    // parallel with Rk this gives zk = 877 ohms.
    double const reflected = (rp + Rp) / (mu + 1.0);
    zk = Rk * reflected / (reflected + Rk);
    // The inverse of the divider formed by output impedance and load: 1 for a very large load, 2
    // when the load equals the impedance.
    loadingFactor = outputNode == OutputNode::Plate ? (zp + components.RLp) / components.RLp
                                                    : (zk + components.RLk) / components.RLk;

    if (!createCurves)
        return;

    // Both walks start from the solved idle point, which is their first Newton guess.
    lowerSweepStatus = idleStatus;
    upperSweepStatus = idleStatus;
    double const vi = idleStatus.input;
    if (components.Vb >= vi)
    {
        double const lowerStop = sweep(lowerSweepStatus, -1.0);
        // Moves one step back towards idle and drops the fraction: a stop at -8.3 V gives -8.2 and
        // then -8, so the curve starts on a whole volt.
        sweepMinimum = std::trunc(lowerStop + sweepStep);
        polarizeAC(lowerStop, lowerSweepStatus);

        double const upperStop = sweep(upperSweepStatus, 1.0);
        // The mirror case: a stop at 12.4 V gives 12.3 and then 12.
        sweepMaximum = std::trunc(upperStop - sweepStep);
        polarizeAC(upperStop, upperSweepStatus);
    }
    else
    {
        // No sweep: the curves hold the idle drive alone (widened to two points below).
        sweepMinimum = std::trunc(vi);
        sweepMaximum = std::trunc(vi);
    }

    createInterpolators(sweepMinimum, sweepMaximum, sweepStep);
}

double BaseUnbypassedCathodePentodeStage::sweep(PentodeStageStatus& s, double direction) const
{
    // Walks the drive away from the idle drive in steps of 0.1 V, each solve warm-started from the
    // last, until the output no longer moves (cut-off), the output turns NaN or the drive passes
    // the supply. Returns the drive the walk stopped at.
    double const vb = components.Vb;
    double vin = idleStatus.input;
    double previous = 0.0;
    for (int stepCount = 0; stepCount < maxSweepSteps; ++stepCount)
    {
        polarizeAC(vin, s);
        double const v = outputNodeVoltage(s);
        // Exact comparison: this exit needs two successive solves to return the same double.
        if (v == previous)
            return vin;
        previous = v;
        vin += direction * sweepStep;
        // The drive has already been advanced, so this returns one step beyond the last solved
        // point. The supply limit matters for the upward walk.
        if (std::isnan(v) || vin > vb)
            return vin;
    }
    return vin;
}

void BaseUnbypassedCathodePentodeStage::createInterpolators(double vmin, double vmax, double step)
{
    // A curve needs two points: a range that collapsed to a single point is widened by one step;
    // a non-finite or unrepresentable interval count (a step of 0, say) is treated the same way.
    double const intervals = std::nearbyint(std::fabs(vmax - vmin) / step);
    // NaN and infinity fail the range test before the cast to int, which would be undefined for
    // them. From -8 to 12 V in steps of 0.1 this gives 200 intervals and 201 points.
    int const n = intervals >= 1.0 && intervals < 1e9 ? static_cast<int>(intervals) : 1;
    int const count = n + 1;

    HeapValues<double> xs = allocateHeapValues<double>(count);
    HeapValues<double> plateYs = allocateHeapValues<double>(count);
    // The abscissae are stored twice because each curve takes ownership of its own arrays.
    HeapValues<double> screenXs = allocateHeapValues<double>(count);
    HeapValues<double> screenYs = allocateHeapValues<double>(count);
    // One extra place for the zero point put before the first conducting one, in case every drive
    // conducts.
    HeapValues<double> gridXs = allocateHeapValues<double>(count + 1);
    HeapValues<double> gridYs = allocateHeapValues<double>(count + 1);
    int gridCount = 0;

    // The lower sweep end is close to vmin and so makes a good first guess; after that each point
    // starts from its predecessor.
    PentodeStageStatus s = lowerSweepStatus;
    double x = vmin;
    for (int j = 0; j < count; ++j)
    {
        if (j > 0)
            x += step;
        polarizeAC(x, s);
        xs.get()[j] = x;
        screenXs.get()[j] = x;
        plateYs.get()[j] = outputNodeVoltage(s);
        screenYs.get()[j] = s.Is;
        double const gridCurrent = (x - s.Vg) / components.Rg;
        if (gridCurrent > gridConductionThreshold)
        {
            // The first conducting point is preceded by a zero point one step before it.
            if (gridCount == 0)
            {
                gridXs.get()[0] = x - step;
                gridYs.get()[0] = 0.0;
                gridCount = 1;
            }
            gridXs.get()[gridCount] = x;
            gridYs.get()[gridCount] = gridCurrent;
            ++gridCount;
        }
    }

    plateVoltageCurve = std::make_unique<Curve>(std::move(xs), std::move(plateYs), count);
    screenCurrentCurve = std::make_unique<Curve>(std::move(screenXs), std::move(screenYs), count);
    // A first conducting point brings its zero point with it, so an existing grid curve has at
    // least two points.
    gridCurrentCurveExists = gridCount > 0;
    if (gridCurrentCurveExists)
        gridCurrentCurve = std::make_unique<Curve>(std::move(gridXs), std::move(gridYs), gridCount);
    else
        gridCurrentCurve.reset();
}

void BaseUnbypassedCathodePentodeStage::initPlateVoltageInterpolator(double const* x, double const* y, int n)
{
    // Too few points for a curve: the present one stays in place. A later initialize with
    // createCurves set replaces a supplied curve.
    if (n < 2)
        return;
    plateVoltageCurve = std::make_unique<Curve>(copyOf(x, n), copyOf(y, n), n);
}

void BaseUnbypassedCathodePentodeStage::initScreenCurrentInterpolator(double const* x, double const* y, int n)
{
    if (n < 2)
        return;
    screenCurrentCurve = std::make_unique<Curve>(copyOf(x, n), copyOf(y, n), n);
}

void BaseUnbypassedCathodePentodeStage::initGridCurrentInterpolator(double const* x, double const* y, int n)
{
    if (n < 2)
        return;
    gridCurrentCurve = std::make_unique<Curve>(copyOf(x, n), copyOf(y, n), n);
    // The flag has to be raised with the curve, as createInterpolators clears it when no drive
    // conducts.
    gridCurrentCurveExists = true;
}

// ---------------------------------------------------------------------------------------------
// PushPullPentodeStage

PushPullPentodeStage::PushPullPentodeStage(PentodeModel const& tube, PentodeStageComponents values, double rate)
    : BaseUnbypassedCathodePentodeStage(tube, values, OutputNode::Plate, rate)
{}

} // namespace Tavrel
