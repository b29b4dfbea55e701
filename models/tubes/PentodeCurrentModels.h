#pragma once

// Pentode current laws: the plate current, the screen-grid current and the control-grid current as
// functions of the four electrode voltages, each with its partial derivatives for the Newton
// solvers of the pentode stages.
//
// The single-value operations take the voltages in the order control grid, cathode, screen grid,
// plate (Vg, Vk, Vs, Vp). Volts, amperes, siemens, double precision. Inputs are not validated:
// the plate law divides by Vs - Vk and its exponential overflows when that difference nears 0, the
// grid law overflows for Vg - Vk above about 700/k; such non-finite results pass to the caller
// unchanged.
//
// The laws are small immutable objects, read from any thread without locks.

namespace Tavrel
{

class PentodePlateCurrentModel
{
public:
    virtual ~PentodePlateCurrentModel() = default;

    // Address of the stored parameter record. Every plate law's record starts with the
    // amplification factor mu as a double; the stages read the tube's mu from there.
    virtual void const* getParameters() const = 0;

    virtual double calculatePlateCurrent(double vg, double vk, double vs, double vp) const = 0;
    virtual double calculatePlateCurrent1stDerivativeByVp(double vg, double vk, double vs, double vp) const = 0;
    virtual double calculatePlateCurrent1stDerivativeByVs(double vg, double vk, double vs, double vp) const = 0;
    virtual double calculatePlateCurrent1stDerivativeByVg(double vg, double vk, double vs, double vp) const = 0;
    virtual double calculatePlateCurrent1stDerivativeByVk(double vg, double vk, double vs, double vp) const = 0;

    // Note the order: plate before screen, in the arguments and in the results.
    virtual void calculatePlateCurrentAndDerivatives(double vg, double vk, double vp, double vs, double& ip,
                                                     double& dIpdVg, double& dIpdVk, double& dIpdVp,
                                                     double& dIpdVs) const = 0;
};

class PentodeScreenCurrentModel
{
public:
    virtual ~PentodeScreenCurrentModel() = default;

    virtual void const* getParameters() const = 0;

    virtual double calculateScreenCurrent(double vg, double vk, double vs, double vp) const = 0;
    virtual double calculateScreenCurrent1stDerivativeByVp(double vg, double vk, double vs, double vp) const = 0;
    virtual double calculateScreenCurrent1stDerivativeByVs(double vg, double vk, double vs, double vp) const = 0;
    virtual double calculateScreenCurrent1stDerivativeByVk(double vg, double vk, double vs, double vp) const = 0;
    virtual double calculateScreenCurrent1stDerivativeByVg(double vg, double vk, double vs, double vp) const = 0;
    virtual void calculateScreenCurrentAndDerivatives(double vg, double vk, double vs, double vp, double& is,
                                                      double& dIsdVg, double& dIsdVk, double& dIsdVs,
                                                      double& dIsdVp) const = 0;
};

class PentodeGridCurrentModel
{
public:
    virtual ~PentodeGridCurrentModel() = default;

    virtual void const* getParameters() const = 0;

    virtual double calculateGridCurrent(double vg, double vk, double vs, double vp) const = 0;
    virtual double calculateGridCurrent1stDerivativeByVp(double vg, double vk, double vs, double vp) const = 0;
    virtual double calculateGridCurrent1stDerivativeByVs(double vg, double vk, double vs, double vp) const = 0;
    virtual double calculateGridCurrent1stDerivativeByVg(double vg, double vk, double vs, double vp) const = 0;
    virtual double calculateGridCurrent1stDerivativeByVk(double vg, double vk, double vs, double vp) const = 0;
    virtual void calculateGridCurrentAndDerivatives(double vg, double vk, double vs, double vp, double& ig,
                                                    double& dIgdVg, double& dIgdVk, double& dIgdVs,
                                                    double& dIgdVp) const = 0;
};

// Plate-law parameters, in this order.
struct KorenPentodePlateCurrentModelParameters
{
    double mu;   // amplification factor
    double X;    // exponent
    double kg1;  // plate-current divisor
    double kg2;  // screen-current divisor; carried with the plate set, not used by the plate law
    double kp;   // knee sharpness
    double kvb;  // plate knee voltage
    double Voff; // grid offset (V)
};

// Koren's plate equation. With u = Vg - Vk + Voff, s = Vs - Vk, w = Vp - Vk:
// E1 = s/kp * ln(1 + exp(kp*(1/mu + u/s))); Ip = 2 * E1^X * atan(w/kvb) / kg1 for E1 > 0, else 0.
class KorenPentodePlateCurrentModel final : public PentodePlateCurrentModel
{
public:
    explicit KorenPentodePlateCurrentModel(KorenPentodePlateCurrentModelParameters const& parameters);

    void const* getParameters() const override { return &params; }
    KorenPentodePlateCurrentModelParameters const& getParameterSet() const { return params; }

    double calculatePlateCurrent(double vg, double vk, double vs, double vp) const override;
    double calculatePlateCurrent1stDerivativeByVp(double vg, double vk, double vs, double vp) const override;
    double calculatePlateCurrent1stDerivativeByVs(double vg, double vk, double vs, double vp) const override;
    double calculatePlateCurrent1stDerivativeByVg(double vg, double vk, double vs, double vp) const override;
    double calculatePlateCurrent1stDerivativeByVk(double vg, double vk, double vs, double vp) const override;
    void calculatePlateCurrentAndDerivatives(double vg, double vk, double vp, double vs, double& ip, double& dIpdVg,
                                             double& dIpdVk, double& dIpdVp, double& dIpdVs) const override;

private:
    KorenPentodePlateCurrentModelParameters params;
};

// Screen-law parameters, in this order.
struct KorenPentodeScreenCurrentModelParameters
{
    double mu;  // amplification factor
    double X;   // exponent
    double kg2; // screen-current divisor
};

// Koren's screen equation. With e = (Vs - Vk)/mu + (Vg - Vk) (no grid offset):
// Is = e^X / kg2 for e > 0, else 0. The plate voltage is not used.
class KorenPentodeScreenCurrentModel final : public PentodeScreenCurrentModel
{
public:
    explicit KorenPentodeScreenCurrentModel(KorenPentodeScreenCurrentModelParameters const& parameters);

    void const* getParameters() const override { return &params; }
    KorenPentodeScreenCurrentModelParameters const& getParameterSet() const { return params; }

    double calculateScreenCurrent(double vg, double vk, double vs, double vp) const override;
    double calculateScreenCurrent1stDerivativeByVp(double vg, double vk, double vs, double vp) const override;
    double calculateScreenCurrent1stDerivativeByVs(double vg, double vk, double vs, double vp) const override;
    double calculateScreenCurrent1stDerivativeByVk(double vg, double vk, double vs, double vp) const override;
    double calculateScreenCurrent1stDerivativeByVg(double vg, double vk, double vs, double vp) const override;
    void calculateScreenCurrentAndDerivatives(double vg, double vk, double vs, double vp, double& is, double& dIsdVg,
                                              double& dIsdVk, double& dIsdVs, double& dIsdVp) const override;

private:
    KorenPentodeScreenCurrentModelParameters params;
};

// Grid-law parameters, in this order.
struct ZoelzerPentodeGridCurrentModelParameters
{
    double a; // scale (A)
    double k; // sharpness (1/V)
    double E; // exponent
    double c; // offset current (A)
};

// Smooth rectifier: with v = Vg - Vk, Ig = a * (ln(1 + exp(k*v)) / k)^E + c. No branch: the
// current rises smoothly from c for negative v and grows like a*v^E for positive v. Screen and
// plate voltages are not used.
class ZoelzerPentodeGridCurrentModel final : public PentodeGridCurrentModel
{
public:
    explicit ZoelzerPentodeGridCurrentModel(ZoelzerPentodeGridCurrentModelParameters const& parameters);

    void const* getParameters() const override { return &params; }
    ZoelzerPentodeGridCurrentModelParameters const& getParameterSet() const { return params; }

    double calculateGridCurrent(double vg, double vk, double vs, double vp) const override;
    double calculateGridCurrent1stDerivativeByVp(double vg, double vk, double vs, double vp) const override;
    double calculateGridCurrent1stDerivativeByVs(double vg, double vk, double vs, double vp) const override;
    double calculateGridCurrent1stDerivativeByVg(double vg, double vk, double vs, double vp) const override;
    double calculateGridCurrent1stDerivativeByVk(double vg, double vk, double vs, double vp) const override;
    void calculateGridCurrentAndDerivatives(double vg, double vk, double vs, double vp, double& ig, double& dIgdVg,
                                            double& dIgdVk, double& dIgdVs, double& dIgdVp) const override;

private:
    ZoelzerPentodeGridCurrentModelParameters params;
};

// A pentode as the stages see it: one law of each kind (not owned; shared by any number of
// records) and the tube's own components.
struct PentodeModel
{
    PentodeGridCurrentModel const& gridModel;
    PentodeScreenCurrentModel const& screenModel;
    PentodePlateCurrentModel const& plateModel;
    double rp;  // internal plate resistance (ohms)
    double cgk; // grid-to-cathode capacitance (F)
    double cgp; // grid-to-plate capacitance (F)
    double cpk; // fourth capacitance of the tube's set (F); not read by the stages
};

// The two tubes of a push-pull stage, push first.
struct PentodeDualModel
{
    PentodeModel const& push;
    PentodeModel const& pull;
};

} // namespace Tavrel
