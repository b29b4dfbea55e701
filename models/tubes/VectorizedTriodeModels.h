#pragma once

// Four-lane forms of the triode plate and grid laws: one call evaluates a law and its three partial
// derivatives at four independent operating points, one per lane, each lane with its own parameter
// set. The formulas are those of TavrelTriodePlateCurrentModelV2 and
// QuadraticToLinearTriodeGridCurrentModel, written without branches (clamping by maximum,
// selection by lane masks) so that the lanes never diverge. The grid law keeps the scalar law's
// operation order, so a lane gives the scalar law's value. The plate law is arranged for the
// circuit solver, which waits on it every iteration: what needs only the knee factor is formed
// while the square root is in flight, and the cathode derivative comes from the other two (the
// law depends on Vg − Vk and Vp − Vk only, so ∂/∂Vk = −(∂/∂Vg + ∂/∂Vp)). A lane agrees with the
// scalar law to rounding (a few units in the last place).
//
// The laws exist for four doubles (InstructionSet::AVX) only. They are immutable after
// construction, keep no state between calls and are read concurrently without locks.

#include "models/tubes/PackedType.h"
#include "models/tubes/TriodeCurrentModels.h"

namespace Tavrel
{

template <typename T, InstructionSet Set>
class VectorizedTriodePlateCurrentModel
{
public:
    using Pack = PackedType<T, Set>;

    virtual ~VectorizedTriodePlateCurrentModel() = default;

    // Address of one lane's parameter record (lanes 0 to 3, not checked).
    virtual void const* getParameters(int lane) const = 0;

    virtual void calculatePlateCurrentAndDerivatives(Pack const& vg, Pack const& vk, Pack const& vp, Pack& ip,
                                                     Pack& dIpdVg, Pack& dIpdVk, Pack& dIpdVp) const = 0;
};

template <typename T, InstructionSet Set>
class VectorizedTriodeGridCurrentModel
{
public:
    using Pack = PackedType<T, Set>;

    virtual ~VectorizedTriodeGridCurrentModel() = default;

    virtual void const* getParameters(int lane) const = 0;

    virtual void calculateGridCurrentAndDerivatives(Pack const& vg, Pack const& vk, Pack const& vp, Pack& ig,
                                                    Pack& dIgdVg, Pack& dIgdVk, Pack& dIgdVp) const = 0;
};

template <typename T, InstructionSet Set>
class VectorizedTavrelTriodePlateCurrentModelV2 final : public VectorizedTriodePlateCurrentModel<T, Set>
{
public:
    using Pack = PackedType<T, Set>;
    static constexpr int lanes = 4;
    static_assert(std::is_same<T, double>::value && Pack::size == lanes,
                  "the four-lane triode laws exist for four doubles only");

    // One parameter record per lane.
    explicit VectorizedTavrelTriodePlateCurrentModelV2(
        TavrelTriodePlateCurrentModelV2Parameters const (&parameters)[lanes])
    {
        for (int lane = 0; lane < lanes; ++lane)
        {
            records[lane] = parameters[lane];
            p0.set(lane, parameters[lane].p0);
            p3.set(lane, parameters[lane].p3);
            p4.set(lane, parameters[lane].p4);
            p1.set(lane, parameters[lane].p1);
            p2.set(lane, parameters[lane].p2);
        }
        threeHalvesP0 = T(1.5) * p0;
    }

    void const* getParameters(int lane) const override { return &records[lane]; }

    void calculatePlateCurrentAndDerivatives(Pack const& vg, Pack const& vk, Pack const& vp, Pack& ip, Pack& dIpdVg,
                                             Pack& dIpdVk, Pack& dIpdVp) const override
    {
        evaluate<PackedDetail::nativeBytes>(vg, vk, vp, ip, dIpdVg, dIpdVk, dIpdVp);
    }

    // The same for callers that know the law's type, with the comparison width of the calling code
    // (see PackedType.h); the result does not depend on Native.
    template <std::size_t Native>
    void evaluate(Pack const& vg, Pack const& vk, Pack const& vp, Pack& ip, Pack& dIpdVg, Pack& dIpdVk,
                  Pack& dIpdVp) const
    {
        Pack const zero = Pack::zero();
        Pack const u = vg - vk;
        Pack const w = vp - vk;
        Pack const c = p0 * u + w + p4;
        auto const cutOff = lessEqual<Native>(c, zero);

        // s = sqrt(max(C, 0)): the three-halves power C*s is 0 in cut-off (a NaN C stays NaN).
        Pack const s = sqrt<Native>(select(cutOff, zero, c));
        Pack const gridFactor = p1 * u + p3;
        Pack const h = T(1) / (p2 + w);
        // I = w·h · C^(3/2)·G. The knee factor w·h and its slope d(w·h)/dw = p2·h² (exact, free
        // of the cancellation in 1 − w·h) do not wait for the square root.
        Pack const wh = w * h;
        Pack const kneeSlope = p2 * h * h;
        Pack const threeHalvesWh = T(1.5) * wh;

        Pack const threeHalves = c * s;
        Pack const sg = s * gridFactor;
        Pack const tg = threeHalves * gridFactor;
        Pack const current = wh * tg;
        Pack const byVg = wh * (threeHalvesP0 * sg + threeHalves * p1);
        Pack const byVp = tg * kneeSlope + threeHalvesWh * sg;
        // −(∂/∂Vg + ∂/∂Vp), written as a subtraction from zero: that keeps a NaN's sign, where a
        // negation would flip it and leave the sign of later results to the operand order the
        // compiler picks (which differs between the solver's two builds).
        Pack const byVk = (zero - byVg) - byVp;

        // A lane in cut-off gives exactly zero, whatever its knee factor.
        ip = select(cutOff, zero, current);
        dIpdVg = select(cutOff, zero, byVg);
        dIpdVk = select(cutOff, zero, byVk);
        dIpdVp = select(cutOff, zero, byVp);
    }

private:
    TavrelTriodePlateCurrentModelV2Parameters records[lanes];
    Pack p0, p3, p4, p1, p2;
    Pack threeHalvesP0; // 1.5·p0, as the grid derivative uses it
};

template <typename T, InstructionSet Set>
class VectorizedQuadraticToLinearTriodeGridCurrentModel final : public VectorizedTriodeGridCurrentModel<T, Set>
{
public:
    using Pack = PackedType<T, Set>;
    static constexpr int lanes = 4;
    static_assert(std::is_same<T, double>::value && Pack::size == lanes,
                  "the four-lane triode laws exist for four doubles only");

    explicit VectorizedQuadraticToLinearTriodeGridCurrentModel(
        QuadraticToLinearTriodeGridCurrentModelParameters const (&parameters)[lanes])
    {
        for (int lane = 0; lane < lanes; ++lane)
        {
            QuadraticToLinearTriodeGridCurrentModelParameters const& p = parameters[lane];
            records[lane] = p;
            slope.set(lane, 2.0 * p.a * p.vt + p.b);
            it.set(lane, p.a * p.vt * p.vt + p.b * p.vt + p.c);
            vt.set(lane, p.vt);
            a.set(lane, p.a);
            twoA.set(lane, 2.0 * p.a);
            b.set(lane, p.b);
            c.set(lane, p.c);
        }
    }

    void const* getParameters(int lane) const override { return &records[lane]; }

    // Below or at the cathode a lane gives c and the slope b (the quadratic branch at v = 0).
    void calculateGridCurrentAndDerivatives(Pack const& vg, Pack const& vk, Pack const& vp, Pack& ig, Pack& dIgdVg,
                                            Pack& dIgdVk, Pack& dIgdVp) const override
    {
        evaluate<PackedDetail::nativeBytes>(vg, vk, vp, ig, dIgdVg, dIgdVk, dIgdVp);
    }

    // The same for callers that know the law's type (see the plate law's evaluate).
    template <std::size_t Native>
    void evaluate(Pack const& vg, Pack const& vk, Pack const&, Pack& ig, Pack& dIgdVg, Pack& dIgdVk, Pack& dIgdVp) const
    {
        Pack const zero = Pack::zero();
        Pack const v = max<Native>(zero, vg - vk);
        auto const linear = greaterEqual<Native>(v, vt);

        Pack const quadratic = a * v * v + b * v + c;
        Pack const quadraticSlope = twoA * v + b; // (2·a)·v, as the scalar law's 2.0 * a * v
        Pack const line = (v - vt) * slope + it;

        ig = select(linear, line, quadratic);
        dIgdVg = select(linear, slope, quadraticSlope);
        dIgdVk = -dIgdVg;
        dIgdVp = zero;
    }

    Pack const& getSlope() const { return slope; }
    Pack const& getThresholdCurrent() const { return it; }

private:
    QuadraticToLinearTriodeGridCurrentModelParameters records[lanes];
    Pack slope, it, vt, a, b, c;
    Pack twoA; // 2·a, as the slope uses it
};

// A dual-triode stage as the channel cores see it: the two four-lane laws and one copy of the
// tube's component set per lane. The cores read only the grid-to-plate capacitance.
struct VectorizedTriodeModel
{
    VectorizedTriodeGridCurrentModel<double, InstructionSet::AVX> const* gridModel;
    VectorizedTriodePlateCurrentModel<double, InstructionSet::AVX> const* plateModel;
    TriodeModelComponents components[4];
};

extern template class VectorizedTavrelTriodePlateCurrentModelV2<double, InstructionSet::AVX>;
extern template class VectorizedQuadraticToLinearTriodeGridCurrentModel<double, InstructionSet::AVX>;

} // namespace Tavrel
