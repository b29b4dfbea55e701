#pragma once

// Single triode stages: one tube with its plate resistor, unbypassed cathode resistor, grid resistor
// and output load, fed with a grid voltage and producing the voltage at its plate or its cathode.
//
// At construction a stage finds its DC operating point and sweeps its large-signal transfer curve
// by Newton's method on the circuit equations; at run time each output sample comes from that
// curve (a cubic spline with linear extrapolation), a DC-blocking filter and a loading correction.
// Construction allocates and may take a few milliseconds; process() neither allocates nor solves.
//
// Construction runs on the thread that builds the stage; processing on the audio thread. A stage
// must not be processed while it is being built or reset.

#include "models/tubes/RegressionModel.h"
#include "models/tubes/TriodeCurrentModels.h"
#include "tavrel_dsp/filters/DCFilter.h"

#include <memory>

namespace Tavrel
{

// Circuit values of a stage, in this order. A load that should be absent is given a very large
// value (1e12 ohms).
struct TriodeStageComponents
{
    double Vb;  // supply at the top of the plate resistor (V)
    double Rg;  // resistor from the stage input to the grid (ohms)
    double Rp;  // plate resistor (ohms)
    double Rk;  // cathode resistor to ground, not bypassed (ohms)
    double RLp; // load on the plate output, through a coupling capacitor (ohms)
    double RLk; // load on the cathode output, through a coupling capacitor (ohms)
    double Cx;  // extra grid-to-plate capacitance, added in the Miller input capacitance (F)
    double C1;  // further capacitances of the stage's network (F), kept but not used by the solver
    double C2;
};

using UnbypassedCathodeTriodeStageComponents = TriodeStageComponents;

// Solution of a stage at one input voltage.
struct TriodeStageStatus
{
    double Vg, Vk, Vp; // electrode voltages (V)
    double Ip, Ig;     // plate and grid currents (A)
};

class BaseTriodeStage
{
public:
    // Finds the idle operating point (input 0 V) and seeds the output filter with it.
    BaseTriodeStage(TriodeModel const& model, TriodeStageComponents components, double sampleRate);
    virtual ~BaseTriodeStage() = default;

    BaseTriodeStage(BaseTriodeStage const&) = delete;
    BaseTriodeStage& operator=(BaseTriodeStage const&) = delete;

    // The curves do not depend on the rate; only the output filter's coefficient changes.
    virtual void setSampleRate(double sampleRate);
    virtual double getOutputImpedance() const { return outputImpedance; }
    virtual double getInputCapacitance() const { return inputCapacitance; }
    virtual TriodeStageStatus& getStatus() { return status; }
    virtual TriodeStageStatus const& getStatus() const { return status; }
    virtual TriodeStageStatus const& getIdleStatus() const { return idleStatus; }

    // Output filter back to its stored memory, running status back to the idle status.
    virtual void resetMemory();

    // Solve the stage for the input voltage vin, starting from the voltages in status and writing
    // the solution back into it. polarizeAC adds the output loads, which hang on coupling
    // capacitors holding the idle voltages. A solve that misses the tolerance in 100 steps keeps its
    // last iterate.
    void polarizeDC(double vin, TriodeStageStatus& status) const;
    void polarizeAC(double vin, TriodeStageStatus& status) const;

    double getGain() const { return gain; }
    double getLoadingFactor() const { return loadingFactor; }
    double getSampleRate() const { return sampleRate; }
    TriodeStageComponents const& getComponents() const { return components; }
    TriodeModel const& getModel() const { return model; }
    DCFilter const& getOutputFilter() const { return outputFilter; }

    static constexpr int maxNewtonSteps = 100;
    static constexpr double newtonTolerance = 1e-6;

protected:
    virtual void calculateGain() = 0;
    virtual void calculateInputCapacitance() = 0;
    virtual void calculateOutputImpedance() = 0;
    virtual void onMemoryReset() {}

    double getAmplificationFactor() const;

    double sampleRate;
    double inverseSampleRate;

    TriodeStageComponents components;
    TriodeStageComponents reciprocals; // 1/value of every resistance and capacitance (Vb: 0)

    double inputCapacitance = 0.0;
    double inverseInputCapacitance = 0.0;
    double gain = 0.0;
    double outputImpedance = 0.0;
    double loadingFactor = 1.0;

    TriodeModel const& model;
    TriodeStageStatus idleStatus;
    TriodeStageStatus status;
    DCFilter outputFilter;

private:
    void solve(double vin, TriodeStageStatus& status, bool withLoads) const;
};

class BaseUnbypassedCathodeTriodeStage : public BaseTriodeStage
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

    double getOutputImpedance() const override;

    // Small-signal quantities, sweeps and curves.
    void initialize();
    void createInterpolators(double vmin, double vmax, double step);

    OutputNode::Value getOutputNode() const { return outputNode; }
    double getPlateOutputImpedance() const { return zp; }
    double getCathodeOutputImpedance() const { return zk; }

    // The loaded output-node voltage over the input voltage.
    Curve const& getTransferCurve() const { return *transferCurve; }
    // The grid current over the input voltage; present only if some swept point conducted.
    bool hasGridCurrentCurve() const { return gridCurrentCurveExists; }
    Curve const* getGridCurrentCurve() const { return gridCurrentCurve.get(); }

    // Ends of the swept input range.
    double getSweepMinimum() const { return sweepMinimum; }
    double getSweepMaximum() const { return sweepMaximum; }

    static constexpr double sweepStep = 0.1;
    // A sweep ends after this many steps whatever happens (1000 V of input either way), so that
    // construction always finishes.
    static constexpr int maxSweepSteps = 10000;

protected:
    BaseUnbypassedCathodeTriodeStage(TriodeModel const& model, TriodeStageComponents const& components,
                                     OutputNode::Value outputNode, double sampleRate);

    void calculateGain() override;
    void calculateInputCapacitance() override;
    void calculateOutputImpedance() override;

    double outputNodeVoltage(TriodeStageStatus const& s) const { return outputNode == OutputNode::Plate ? s.Vp : s.Vk; }

    OutputNode::Value outputNode;
    double zp = 0.0;
    double zk = 0.0;
    TriodeStageStatus lowerSweepStatus;
    TriodeStageStatus upperSweepStatus;
    std::unique_ptr<Curve> transferCurve;
    std::unique_ptr<Curve> gridCurrentCurve;
    bool gridCurrentCurveExists = false;
    double sweepMinimum = 0.0;
    double sweepMaximum = 0.0;

private:
    double sweep(TriodeStageStatus& s, double direction) const;
};

class UnbypassedCathodeTriodeStage final : public BaseUnbypassedCathodeTriodeStage
{
public:
    UnbypassedCathodeTriodeStage(TriodeModel const& model, UnbypassedCathodeTriodeStageComponents components,
                                 OutputNode::Value outputNode, double sampleRate);

    // One output sample for one input sample (volts in, volts out). A NaN input gives a NaN
    // output, which the output filter then carries until resetMemory().
    double process(double x) { return outputFilter.process(transferCurve->getValue(x)) * loadingFactor; }

    // n samples from in to out (in place allowed); nothing happens for n <= 0.
    void process(double const* in, double* out, int n)
    {
        Curve const& curve = *transferCurve;
        double const gain = loadingFactor;
        outputFilter.process(
            n, [&](int i) { return curve.getValue(in[i]); }, [&](int i, double y) { out[i] = y * gain; });
    }
};

} // namespace Tavrel
