#pragma once

// Triode current laws: the plate current and the grid current as functions of the three electrode
// voltages, each with its partial derivatives for the Newton solvers' Jacobians.
//
// Every law takes its voltages in the order grid, cathode, plate (Vg, Vk, Vp) and depends on them
// only through u = Vg - Vk and w = Vp - Vk. Combined operations return the current first, then the
// derivatives by Vg, Vk and Vp. Volts, amperes, siemens, double precision. Inputs are not
// validated; non-finite results pass to the caller unchanged.
//
// The laws are small immutable objects, read from any thread without locks.

namespace Tavrel
{

class TriodePlateCurrentModel
{
public:
    virtual ~TriodePlateCurrentModel() = default;

    // Address of the stored parameter record. Every plate law's record starts with the
    // amplification factor mu as a double; the stage solvers read it from there.
    virtual void const* getParameters() const = 0;

    virtual double calculatePlateCurrent(double vg, double vk, double vp) const = 0;
    virtual double calculatePlateCurrent1stDerivativeByVp(double vg, double vk, double vp) const = 0;
    virtual double calculatePlateCurrent1stDerivativeByVg(double vg, double vk, double vp) const = 0;
    virtual double calculatePlateCurrent1stDerivativeByVk(double vg, double vk, double vp) const = 0;
    virtual void calculatePlateCurrentAndDerivatives(double vg, double vk, double vp, double& ip, double& dIpdVg,
                                                     double& dIpdVk, double& dIpdVp) const = 0;
};

class TriodeGridCurrentModel
{
public:
    virtual ~TriodeGridCurrentModel() = default;

    virtual void const* getParameters() const = 0;

    virtual double calculateGridCurrent(double vg, double vk, double vp) const = 0;
    virtual double calculateGridCurrent1stDerivativeByVp(double vg, double vk, double vp) const = 0;
    virtual double calculateGridCurrent1stDerivativeByVg(double vg, double vk, double vp) const = 0;
    virtual double calculateGridCurrent1stDerivativeByVk(double vg, double vk, double vp) const = 0;
    virtual void calculateGridCurrentAndDerivatives(double vg, double vk, double vp, double& ig, double& dIgdVg,
                                                    double& dIgdVk, double& dIgdVp) const = 0;

    // Closed-form solution of a grid fed from a source through a resistor R (conductance G = 1/R).
    // On entry v holds the source voltage, on return the grid voltage; returns the grid current
    // (source - grid) * G.
    virtual double calculateGridCurrentDirect(double& v, double vk, double r, double g) const = 0;
};

// Plate-law parameters, in this order.
struct TavrelTriodePlateCurrentModelV2Parameters
{
    double p0; // amplification factor (mu)
    double p1; // slope of the grid factor
    double p2; // plate knee voltage
    double p3; // constant of the grid factor
    double p4; // offset of the control voltage
};

// With u = Vg - Vk, w = Vp - Vk and the control voltage C = p0*u + w + p4:
// Ip = w / (w + p2) * (p1*u + p3) * C^(3/2) for C > 0, else 0 (cut-off).
class TavrelTriodePlateCurrentModelV2 final : public TriodePlateCurrentModel
{
public:
    explicit TavrelTriodePlateCurrentModelV2(TavrelTriodePlateCurrentModelV2Parameters const& parameters);

    void const* getParameters() const override { return &params; }

    double calculatePlateCurrent(double vg, double vk, double vp) const override;
    double calculatePlateCurrent1stDerivativeByVp(double vg, double vk, double vp) const override;
    double calculatePlateCurrent1stDerivativeByVg(double vg, double vk, double vp) const override;
    double calculatePlateCurrent1stDerivativeByVk(double vg, double vk, double vp) const override;
    void calculatePlateCurrentAndDerivatives(double vg, double vk, double vp, double& ip, double& dIpdVg,
                                             double& dIpdVk, double& dIpdVp) const override;

private:
    TavrelTriodePlateCurrentModelV2Parameters params;
};

// Grid-law parameters, in this order.
struct QuadraticToLinearTriodeGridCurrentModelParameters
{
    double a;  // quadratic coefficient (A/V^2)
    double b;  // linear coefficient (A/V)
    double c;  // current below conduction (A)
    double vt; // threshold voltage (V)
};

// With v = Vg - Vk: Ig = c for v <= 0, a*v^2 + b*v + c for 0 < v < vt, and the tangent line
// (v - vt)*slope + it from vt on. The plate voltage is not used.
class QuadraticToLinearTriodeGridCurrentModel final : public TriodeGridCurrentModel
{
public:
    explicit QuadraticToLinearTriodeGridCurrentModel(
        QuadraticToLinearTriodeGridCurrentModelParameters const& parameters);

    void const* getParameters() const override { return &params; }

    double calculateGridCurrent(double vg, double vk, double vp) const override;
    double calculateGridCurrent1stDerivativeByVp(double vg, double vk, double vp) const override;
    double calculateGridCurrent1stDerivativeByVg(double vg, double vk, double vp) const override;
    double calculateGridCurrent1stDerivativeByVk(double vg, double vk, double vp) const override;
    void calculateGridCurrentAndDerivatives(double vg, double vk, double vp, double& ig, double& dIgdVg, double& dIgdVk,
                                            double& dIgdVp) const override;
    double calculateGridCurrentDirect(double& v, double vk, double r, double g) const override;

    double getSlope() const { return slope; }         // 2*a*vt + b
    double getThresholdCurrent() const { return it; } // a*vt^2 + b*vt + c

private:
    QuadraticToLinearTriodeGridCurrentModelParameters params;
    double slope;
    double it;
};

// The tube's own component set.
struct TriodeModelComponents
{
    double rp;  // internal plate resistance (ohms)
    double cgk; // grid-to-cathode capacitance (F)
    double cgp; // grid-to-plate capacitance (F)
    double cpk; // plate-to-cathode capacitance (F); not read by the stage solvers
};

// A triode as the stages see it. Not owned by the stages; shared by any number of them.
struct TriodeModel
{
    TriodeGridCurrentModel const& gridModel;
    TriodePlateCurrentModel const& plateModel;
    TriodeModelComponents components;
};

} // namespace Tavrel
