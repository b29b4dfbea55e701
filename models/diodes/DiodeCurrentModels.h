#pragma once

// Diode current laws for the circuit solvers of the amplifier and the pedals.
//
// Every law takes the voltages of its two nodes, Vi (input node) and Vo (output node), and depends
// only on v = Vo - Vi; a positive current flows from the output node to the input node. All laws
// return the partial derivatives the Newton solvers need, with dI/dVi = -dI/dVo throughout.
// Volts, amperes, siemens, double precision. Inputs are not validated: exp overflows for k*v above
// about 709 and the result is then infinite; the calling solver deals with it.
//
// The laws are small immutable objects: they may be shared read-only by any number of solvers on
// any thread.

namespace Tavrel
{

struct ShockleyDiodeCurrentModelParameters
{
    double Is; // saturation current (A)
    double k;  // 1 / (emission coefficient * thermal voltage) (1/V)
    double Gp; // parallel leakage conductance (S)
};

struct QuadraticDiodeCurrentModelParameters
{
    double a;  // A/V^2
    double b;  // A/V
    double c;  // A, the current at and below the threshold
    double Vt; // threshold (V)
};

// A two-terminal element with a single current law.
class DiodeCurrentModel
{
public:
    virtual ~DiodeCurrentModel() = default;

    // Address of the stored parameter record.
    virtual const void* getParameters() const = 0;

    virtual double calculateCurrent(double vi, double vo) const = 0;
    virtual double calculateCurrent1stDerivativeByVi(double vi, double vo) const = 0;
    virtual double calculateCurrent1stDerivativeByVo(double vi, double vo) const = 0;

    // Current and both derivatives from one evaluation of the exponential(s).
    virtual void calculateCurrentAndDerivatives(double vi, double vo, double& current, double& dIdVi,
                                                double& dIdVo) const = 0;
};

// A pair of diodes, usable as the symmetric pair (one diode each way) or as the asymmetric pair
// (one diode forward, two in series backward).
class AntiparallelDiodesCurrentModel
{
public:
    virtual ~AntiparallelDiodesCurrentModel() = default;

    virtual const void* getParameters() const = 0;

    virtual void calculateSymmetricCurrentAndDerivatives(double vi, double vo, double& current, double& dIdVi,
                                                         double& dIdVo) const = 0;
    virtual void calculateAsymmetricCurrentAndDerivatives(double vi, double vo, double& current, double& dIdVi,
                                                          double& dIdVo) const = 0;
};

// I = Is * (exp(k*v) - 1) + Gp * v
class ShockleyDiodeCurrentModel final : public DiodeCurrentModel
{
public:
    explicit ShockleyDiodeCurrentModel(const ShockleyDiodeCurrentModelParameters& parameters);

    const void* getParameters() const override { return &params; }

    double calculateCurrent(double vi, double vo) const override;
    double calculateCurrent1stDerivativeByVi(double vi, double vo) const override;
    double calculateCurrent1stDerivativeByVo(double vi, double vo) const override;
    void calculateCurrentAndDerivatives(double vi, double vo, double& current, double& dIdVi,
                                        double& dIdVo) const override;

private:
    ShockleyDiodeCurrentModelParameters params;
};

// One diode each way, each with leakage Gp: I = 2 * (Is * sinh(k*v) + Gp * v).
class ShockleySymmetricAntiparallelDiodesCurrentModel final : public DiodeCurrentModel
{
public:
    explicit ShockleySymmetricAntiparallelDiodesCurrentModel(const ShockleyDiodeCurrentModelParameters& parameters);

    const void* getParameters() const override { return &params; }

    double calculateCurrent(double vi, double vo) const override;
    double calculateCurrent1stDerivativeByVi(double vi, double vo) const override;
    double calculateCurrent1stDerivativeByVo(double vi, double vo) const override;
    void calculateCurrentAndDerivatives(double vi, double vo, double& current, double& dIdVi,
                                        double& dIdVo) const override;

private:
    ShockleyDiodeCurrentModelParameters params;
};

// One diode forward, two identical diodes in series backward (each sees half the voltage, the
// reverse leakage is Gp/2): I = Is * (exp(k*v) - exp(-k*v/2)) + 1.5 * Gp * v.
class ShockleyAsymmetricAntiparallelDiodesCurrentModel final : public DiodeCurrentModel
{
public:
    explicit ShockleyAsymmetricAntiparallelDiodesCurrentModel(const ShockleyDiodeCurrentModelParameters& parameters);

    const void* getParameters() const override { return &params; }

    double calculateCurrent(double vi, double vo) const override;
    double calculateCurrent1stDerivativeByVi(double vi, double vo) const override;
    double calculateCurrent1stDerivativeByVo(double vi, double vo) const override;
    void calculateCurrentAndDerivatives(double vi, double vo, double& current, double& dIdVi,
                                        double& dIdVo) const override;

private:
    ShockleyDiodeCurrentModelParameters params;
    double halfK;     // k / 2
    double totalLeak; // 1.5 * Gp
};

// The symmetric and the asymmetric pair built from one parameter record.
class ShockleyAntiparallelDiodesCurrentModel final : public AntiparallelDiodesCurrentModel
{
public:
    explicit ShockleyAntiparallelDiodesCurrentModel(const ShockleyDiodeCurrentModelParameters& parameters);

    // The record of the symmetric pair.
    const void* getParameters() const override { return symmetric.getParameters(); }

    void calculateSymmetricCurrentAndDerivatives(double vi, double vo, double& current, double& dIdVi,
                                                 double& dIdVo) const override
    {
        symmetric.calculateCurrentAndDerivatives(vi, vo, current, dIdVi, dIdVo);
    }

    void calculateAsymmetricCurrentAndDerivatives(double vi, double vo, double& current, double& dIdVi,
                                                  double& dIdVo) const override
    {
        asymmetric.calculateCurrentAndDerivatives(vi, vo, current, dIdVi, dIdVo);
    }

    const ShockleySymmetricAntiparallelDiodesCurrentModel& getSymmetricPair() const { return symmetric; }
    const ShockleyAsymmetricAntiparallelDiodesCurrentModel& getAsymmetricPair() const { return asymmetric; }

private:
    ShockleySymmetricAntiparallelDiodesCurrentModel symmetric;
    ShockleyAsymmetricAntiparallelDiodesCurrentModel asymmetric;
};

// Piecewise quadratic limit, used for an op-amp output running into its supply rail. With
// d = v - Vt: I = c for d <= 0 (the test is strict: at v = Vt exactly the current is c and the slope
// 0), else I = a*d^2 + b*d + c.
class QuadraticDiodeCurrentModel final : public DiodeCurrentModel
{
public:
    explicit QuadraticDiodeCurrentModel(const QuadraticDiodeCurrentModelParameters& parameters);

    const void* getParameters() const override { return &params; }

    double calculateCurrent(double vi, double vo) const override;
    double calculateCurrent1stDerivativeByVi(double vi, double vo) const override;
    double calculateCurrent1stDerivativeByVo(double vi, double vo) const override;
    void calculateCurrentAndDerivatives(double vi, double vo, double& current, double& dIdVi,
                                        double& dIdVo) const override;

private:
    QuadraticDiodeCurrentModelParameters params;
};

} // namespace Tavrel
