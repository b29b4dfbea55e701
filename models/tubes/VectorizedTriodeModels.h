#pragma once

// Four-lane forms of the triode plate and grid laws: one call evaluates a law and its three partial
// derivatives at four independent operating points, one per lane, each lane with its own parameter
// set. The formulas are those of TavrelTriodePlateCurrentModelV2 and
// QuadraticToLinearTriodeGridCurrentModel, written without branches (clamping by maximum,
// selection by lane masks) so that the lanes never diverge; the operation order is the scalar
// laws', so a lane gives the scalar law's value.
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
    virtual const void* getParameters(int lane) const = 0;

    virtual void calculatePlateCurrentAndDerivatives(const Pack& vg, const Pack& vk, const Pack& vp, Pack& ip,
                                                     Pack& dIpdVg, Pack& dIpdVk, Pack& dIpdVp) const = 0;
};

template <typename T, InstructionSet Set>
class VectorizedTriodeGridCurrentModel
{
public:
    using Pack = PackedType<T, Set>;

    virtual ~VectorizedTriodeGridCurrentModel() = default;

    virtual const void* getParameters(int lane) const = 0;

    virtual void calculateGridCurrentAndDerivatives(const Pack& vg, const Pack& vk, const Pack& vp, Pack& ig,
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
    explicit VectorizedTavrelTriodePlateCurrentModelV2(const TavrelTriodePlateCurrentModelV2Parameters (&parameters)[lanes])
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
        onePlusP0 = T(1) + p0;
    }

    const void* getParameters(int lane) const override { return &records[lane]; }

    void calculatePlateCurrentAndDerivatives(const Pack& vg, const Pack& vk, const Pack& vp, Pack& ip, Pack& dIpdVg,
                                             Pack& dIpdVk, Pack& dIpdVp) const override
    {
        evaluate<PackedDetail::nativeBytes>(vg, vk, vp, ip, dIpdVg, dIpdVk, dIpdVp);
    }

    // The same for callers that know the law's type, with the comparison width of the calling code
    // (see PackedType.h); the result does not depend on Native.
    template <std::size_t Native>
    void evaluate(const Pack& vg, const Pack& vk, const Pack& vp, Pack& ip, Pack& dIpdVg, Pack& dIpdVk,
                  Pack& dIpdVp) const
    {
        const Pack zero = Pack::zero();
        const Pack u = vg - vk;
        const Pack w = vp - vk;
        const Pack c = p0 * u + w + p4;
        const auto cutOff = lessEqual<Native>(c, zero);

        // s = sqrt(max(C, 0)): the three-halves power C*s is 0 in cut-off (a NaN C stays NaN).
        const Pack s = sqrt<Native>(select(cutOff, zero, c));
        const Pack threeHalves = c * s;
        const Pack gridFactor = p1 * u + p3;
        const Pack h = T(1) / (p2 + w);

        const Pack current = w * threeHalves * gridFactor * h;
        const Pack wh = w * h;
        const Pack shared = T(1.5) * w * h * gridFactor * s;
        const Pack plateTerm = threeHalves * gridFactor - current;
        const Pack byVg = wh * (threeHalvesP0 * s * gridFactor + threeHalves * p1);
        const Pack byVp = plateTerm * h + shared;
        const Pack byVk = -h * (w * p1 * threeHalves + plateTerm) - onePlusP0 * shared;

        // A lane in cut-off gives exactly zero, whatever its knee factor.
        ip = select(cutOff, zero, current);
        dIpdVg = select(cutOff, zero, byVg);
        dIpdVk = select(cutOff, zero, byVk);
        dIpdVp = select(cutOff, zero, byVp);
    }

private:
    TavrelTriodePlateCurrentModelV2Parameters records[lanes];
    Pack p0, p3, p4, p1, p2;
    Pack threeHalvesP0, onePlusP0; // 1.5·p0 and 1 + p0, as the derivatives use them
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
        const QuadraticToLinearTriodeGridCurrentModelParameters (&parameters)[lanes])
    {
        for (int lane = 0; lane < lanes; ++lane)
        {
            const QuadraticToLinearTriodeGridCurrentModelParameters& p = parameters[lane];
            records[lane] = p;
            slope.set(lane, 2.0 * p.a * p.vt + p.b);
            it.set(lane, p.a * p.vt * p.vt + p.b * p.vt + p.c);
            vt.set(lane, p.vt);
            a.set(lane, p.a);
            b.set(lane, p.b);
            c.set(lane, p.c);
        }
    }

    const void* getParameters(int lane) const override { return &records[lane]; }

    // Below or at the cathode a lane gives c and the slope b (the quadratic branch at v = 0).
    void calculateGridCurrentAndDerivatives(const Pack& vg, const Pack& vk, const Pack& vp, Pack& ig, Pack& dIgdVg,
                                            Pack& dIgdVk, Pack& dIgdVp) const override
    {
        evaluate<PackedDetail::nativeBytes>(vg, vk, vp, ig, dIgdVg, dIgdVk, dIgdVp);
    }

    // The same for callers that know the law's type (see the plate law's evaluate).
    template <std::size_t Native>
    void evaluate(const Pack& vg, const Pack& vk, const Pack&, Pack& ig, Pack& dIgdVg, Pack& dIgdVk,
                  Pack& dIgdVp) const
    {
        const Pack zero = Pack::zero();
        const Pack v = max<Native>(zero, vg - vk);
        const auto linear = greaterEqual<Native>(v, vt);

        const Pack quadratic = a * v * v + b * v + c;
        const Pack quadraticSlope = T(2) * a * v + b;
        const Pack line = (v - vt) * slope + it;

        ig = select(linear, line, quadratic);
        dIgdVg = select(linear, slope, quadraticSlope);
        dIgdVk = -dIgdVg;
        dIgdVp = zero;
    }

    const Pack& getSlope() const { return slope; }
    const Pack& getThresholdCurrent() const { return it; }

private:
    QuadraticToLinearTriodeGridCurrentModelParameters records[lanes];
    Pack slope, it, vt, a, b, c;
};

// A dual-triode stage as the channel cores see it: the two four-lane laws and one copy of the
// tube's component set per lane. The cores read only the grid-to-plate capacitance.
struct VectorizedTriodeModel
{
    const VectorizedTriodeGridCurrentModel<double, InstructionSet::AVX>* gridModel;
    const VectorizedTriodePlateCurrentModel<double, InstructionSet::AVX>* plateModel;
    TriodeModelComponents components[4];
};

extern template class VectorizedTavrelTriodePlateCurrentModelV2<double, InstructionSet::AVX>;
extern template class VectorizedQuadraticToLinearTriodeGridCurrentModel<double, InstructionSet::AVX>;

} // namespace Tavrel
