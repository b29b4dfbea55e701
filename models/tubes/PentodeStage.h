#pragma once

// Pentode stages: one tube with its grid resistor, screen resistor, plate load resistor and cathode
// resistor, solved at circuit level by Newton's method for its four electrode voltages and turned,
// once, into curves over the grid drive voltage: the output node's voltage, the screen current and
// the grid current. The curves come from the stage's own sweep or are loaded by the owner.
//
// Everything here runs on the thread that builds the stage: the idle point, the sweeps and the
// curves allocate and solve. The owner maps samples through the finished curves on the audio
// thread (a spline lookup, no allocation); a stage must not be read while it is being built.

#include "models/tubes/PentodeCurrentModels.h"
#include "models/tubes/RegressionModel.h"
#include "tavrel_dsp/filters/DCFilter.h"

#include <memory>

namespace Tavrel
{

// Circuit values of a stage, in this order. An absent load is given a huge value (1e50 ohms).
struct PentodeStageComponents
{
    double Vb;  // plate supply voltage (V)
    double Vsb; // screen supply voltage (V)
    double Rg;  // resistor from the stage input to the control grid (ohms)
    double Rs;  // screen resistor (ohms)
    double Rp;  // plate load resistor (ohms)
    double Rk;  // cathode resistor (ohms)
    double RLp; // load on the plate output, through a coupling capacitor (ohms)
    double RLk; // load on the cathode output, through a coupling capacitor (ohms)
    double Cx;  // extra grid-to-plate capacitance, added in the Miller input capacitance (F)
    double C1;  // two further values of the stage's network, kept but not used by the solver
    double C2;
};

// Solution of a stage at one grid drive voltage.
struct PentodeStageStatus
{
    double input;          // the grid drive the status belongs to (V); the solvers leave it alone
    double Vg, Vk, Vs, Vp; // electrode voltages (V)
    double Is, Ip, Ig;     // screen, plate and grid currents (A)
};

class BasePentodeStage
{
public:
    // Solves the idle point at the idle drive (-45 V) and seeds the output filter with its plate
    // voltage.
    BasePentodeStage(PentodeModel const& model, PentodeStageComponents components, double sampleRate);
    virtual ~BasePentodeStage() = default;

    BasePentodeStage(BasePentodeStage const&) = delete;
    BasePentodeStage& operator=(BasePentodeStage const&) = delete;

    // Only the output filter depends on the rate.
    virtual void setSampleRate(double sampleRate);
    // Output filter back to its stored memory, then onMemoryReset().
    virtual void resetMemory();
    // A plain stage computes no small-signal impedances: it reports its plate load resistor, the
    // impedance at the plate with the tube cut off.
    virtual double getOutputImpedance() const;
    virtual double getInputCapacitance() const { return inputCapacitance; }

    // Solve the stage for the drive vin, starting from the voltages in status and writing the
    // solution (voltages and currents) back into it. polarizeAC adds the output loads, which hang on
    // coupling capacitors holding the idle voltages. A solve that misses the tolerance in 100 steps
    // keeps its last iterate.
    void polarizeDC(double vin, PentodeStageStatus& status) const;
    void polarizeAC(double vin, PentodeStageStatus& status) const;

    PentodeStageStatus const& getIdleStatus() const { return idleStatus; }
    PentodeStageComponents const& getComponents() const { return components; }
    PentodeModel const& getModel() const { return model; }
    double getGain() const { return gain; }
    double getLoadingFactor() const { return loadingFactor; }
    double getSampleRate() const { return sampleRate; }
    DCFilter const& getOutputFilter() const { return outputFilter; }

    // The drive the idle point is solved at, whatever bias the owner applies later.
    static constexpr double idleInput = -45.0;
    static constexpr int maxNewtonSteps = 100;
    static constexpr double newtonTolerance = 1e-6;

protected:
    virtual void onMemoryReset() {}

    // The tube's mu, the first value of its plate law's parameter record.
    double getAmplificationFactor() const;

    double sampleRate;
    double inverseSampleRate;

    PentodeStageComponents components;
    PentodeStageComponents reciprocals; // 1/value of every resistance and capacitance (supplies: 0)

    double inputCapacitance = 0.0;
    double inverseInputCapacitance = 0.0;
    double gain = 0.0;
    double loadingFactor = 1.0;

    PentodeModel const& model;
    PentodeStageStatus idleStatus;
    PentodeStageStatus lowerSweepStatus; // working statuses of the downward and upward sweeps
    PentodeStageStatus upperSweepStatus;
    DCFilter outputFilter;

private:
    void solve(double vin, PentodeStageStatus& status, bool withLoads) const;
};

class BaseUnbypassedCathodePentodeStage : public BasePentodeStage
{
public:
    struct OutputNode
    {
        enum Value : int
        {
            Plate = 0,
            Cathode = 1
        };
    };

    using Curve = RegressionModel<double>;

    // Zp for a plate output, Zk for a cathode output.
    double getOutputImpedance() const override;

    // Gain, input capacitance, output impedances and loading factor; with createCurves also the
    // sweeps and the curves. Without it the curves stay as they are (the owner loads them).
    void initialize(bool createCurves);

    // Solves the stage at vmin, vmin + step, ... (repeated addition) up to vmax, warm-started from
    // the downward sweep's last status, and builds the three curves from the points.
    void createInterpolators(double vmin, double vmax, double step);

    // Copy n points (x ascending with a constant step; the caller keeps its arrays) into a new
    // curve of the named kind, replacing the old one. Fewer than two points make no curve and leave
    // the old one in place. Only the grid-current curve sets the grid-curve flag.
    void initPlateVoltageInterpolator(double const* x, double const* y, int n);
    void initScreenCurrentInterpolator(double const* x, double const* y, int n);
    void initGridCurrentInterpolator(double const* x, double const* y, int n);

    OutputNode::Value getOutputNode() const { return outputNode; }
    double getPlateOutputImpedance() const { return zp; }
    double getCathodeOutputImpedance() const { return zk; }

    // The loaded output node's voltage, the screen current and the grid current over the grid
    // drive; each absent (null) until swept or loaded. The grid-current curve exists only if some
    // point conducted.
    Curve const* getPlateVoltageCurve() const { return plateVoltageCurve.get(); }
    Curve const* getScreenCurrentCurve() const { return screenCurrentCurve.get(); }
    Curve const* getGridCurrentCurve() const { return gridCurrentCurve.get(); }
    bool hasGridCurrentCurve() const { return gridCurrentCurveExists; }

    // The output-node curve at a drive; the curve must exist.
    double getPlateVoltage(double drive) const { return plateVoltageCurve->getValue(drive); }

    // Ends of the swept drive range (whole volts) and the statuses the two sweeps ended with.
    double getSweepMinimum() const { return sweepMinimum; }
    double getSweepMaximum() const { return sweepMaximum; }
    PentodeStageStatus const& getLowerSweepStatus() const { return lowerSweepStatus; }
    PentodeStageStatus const& getUpperSweepStatus() const { return upperSweepStatus; }

    static constexpr double sweepStep = 0.1;
    // A sweep ends after this many steps whatever happens (1000 V of drive either way), so that
    // construction always finishes.
    static constexpr int maxSweepSteps = 10000;
    // A swept point whose grid current is at most this is taken as not conducting.
    static constexpr double gridConductionThreshold = 1e-18;

protected:
    BaseUnbypassedCathodePentodeStage(PentodeModel const& model, PentodeStageComponents const& components,
                                      OutputNode::Value outputNode, double sampleRate);

    double outputNodeVoltage(PentodeStageStatus const& s) const
    {
        return outputNode == OutputNode::Plate ? s.Vp : s.Vk;
    }

    std::unique_ptr<Curve> plateVoltageCurve;
    std::unique_ptr<Curve> gridCurrentCurve;
    std::unique_ptr<Curve> screenCurrentCurve;
    bool gridCurrentCurveExists = false;
    OutputNode::Value outputNode;
    double zp = 0.0;
    double zk = 0.0;
    double sweepMinimum = idleInput;
    double sweepMaximum = idleInput;

private:
    double sweep(PentodeStageStatus& s, double direction) const;
};

// One tube of a push-pull pair: plate output, curves absent until the pair initialises it or the
// owner loads them.
class PushPullPentodeStage final : public BaseUnbypassedCathodePentodeStage
{
public:
    PushPullPentodeStage(PentodeModel const& model, PentodeStageComponents components, double sampleRate);
};

} // namespace Tavrel
