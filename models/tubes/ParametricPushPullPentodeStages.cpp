/*
 * Builds the selected tube types and runs audio through one of them at a time. Each type gets a
 * unit holding two sets of current laws, one scaled up and one scaled down, which feed two tube
 * records, a dual record and finally the push-pull pair that does the signal work. Block
 * processing turns each input sample into two grid drives and hands them to the pair of the
 * current type. Bias, offsets and type are shared by the control, idle and processing methods, so
 * the idle preset and the processing must form the drive with the same sum.
 */
#include "models/tubes/ParametricPushPullPentodeStages.h"

#include <cmath>
#include <utility>

namespace Tavrel
{

// Nominal values per type: mu, X, kg1, kg2, kp, kvb, rp (ohms), Cgk, Cgp and the fourth
// capacitance (F).
PentodeTypeParameters const ParametricPushPullPentodeCoupledStages::nominalParameters[PentodeType::count] = {
    {11.0, 1.35, 650.0, 4200.0, 60.0, 24.0, 4700.0, 2.3e-12, 2.4e-12, 9e-13},
    {8.7, 1.35, 1460.0, 4500.0, 48.0, 12.0, 4700.0, 2.3e-12, 2.4e-12, 9e-13},
    {8.8, 1.35, 730.0, 4200.0, 32.0, 16.0, 4700.0, 2.3e-12, 2.4e-12, 9e-13},
    {12.49, 1.487, 1058.5, 4500.0, 56.64, 19.4, 4700.0, 1.65e-11, 1e-12, 9e-12},
    {21.29, 1.24, 401.7, 4500.0, 111.04, 17.9, 4700.0, 1e-11, 6e-13, 5.1e-12},
    {12.67, 1.198, 915.0, 4500.0, 38.07, 30.2, 1000.0, 1.4e-11, 8.5e-13, 1.2e-11},
    {8.45, 1.247, 642.5, 4500.0, 48.92, 20.9, 16000.0, 1.5e-11, 1e-11, 1.3e-12},
};

// The grid law is the same for every type.
ZoelzerPentodeGridCurrentModelParameters const ParametricPushPullPentodeCoupledStages::nominalGridParameters = {
    3.263e-4, 11.99, 1.156, 0.0};

ParametricPushPullPentodeCoupledStages::ParametricPushPullPentodeCoupledStages(
    PushPullPentodeCoupledStagesComponents const& components, PentodeType::Value initialType, double initialBias,
    double pullSideGain, double rate, bool sweepCurves, bool onlyGivenType)
    : sampleRate(rate),
      bias(initialBias),
      pullGain(pullSideGain),
      type(clampType(initialType))
{
    // Filled before the idle refresh at the end, which adds these offsets to the bias.
    for (int t = 0; t < PentodeType::count; ++t)
        biasOffsets[t] = t == PentodeType::Type2 ? -12.0 : t == PentodeType::Type3 ? 8.0 : 0.0;

    // Types left out keep null pointers in their units, and the other methods test for that.
    if (onlyGivenType)
        buildType(type, components, sweepCurves);
    else
        for (int t = 0; t < PentodeType::count; ++t)
            buildType(t, components, sweepCurves);

    // Has an effect here only on pairs that already hold their curves; the rest are skipped until
    // the owner loads curves and calls it again.
    refreshIdleState();
}

ParametricPushPullPentodeCoupledStages::~ParametricPushPullPentodeCoupledStages() = default;

// Each step dereferences what the previous ones made, so laws come first, then tube records, the
// dual record and the pair. For type 0, mu 11.0 becomes 11.275 on the push side and 10.725 on the
// pull side.
void ParametricPushPullPentodeCoupledStages::buildType(int t, PushPullPentodeCoupledStagesComponents const& components,
                                                       bool sweepCurves)
{
    PentodeTypeParameters const& p = nominalParameters[t];
    ZoelzerPentodeGridCurrentModelParameters const& g = nominalGridParameters;
    TypeUnit& unit = units[t];

    // Every value of a side is the nominal value times that side's factor (the grid law's offset
    // current excepted).
    auto const plateSet = [&](double f) {
        return KorenPentodePlateCurrentModelParameters{p.mu * f, p.X * f,   p.kg1 * f, p.kg2 * f,
                                                       p.kp * f, p.kvb * f, 0.0 * f};
    };
    auto const screenSet = [&](double f) {
        return KorenPentodeScreenCurrentModelParameters{p.mu * f, p.X * f, p.kg2 * f};
    };
    auto const gridSet = [&](double f) {
        return ZoelzerPentodeGridCurrentModelParameters{g.a * f, g.k * f, g.E * f, g.c};
    };

    unit.pushPlate = std::make_unique<KorenPentodePlateCurrentModel>(plateSet(pushScale));
    unit.pullPlate = std::make_unique<KorenPentodePlateCurrentModel>(plateSet(pullScale));
    unit.pushScreen = std::make_unique<KorenPentodeScreenCurrentModel>(screenSet(pushScale));
    unit.pullScreen = std::make_unique<KorenPentodeScreenCurrentModel>(screenSet(pullScale));
    unit.pushGrid = std::make_unique<ZoelzerPentodeGridCurrentModel>(gridSet(pushScale));
    unit.pullGrid = std::make_unique<ZoelzerPentodeGridCurrentModel>(gridSet(pullScale));
    // The record takes its laws in the order grid, screen, plate, which is the reverse of the
    // order they are built in above.
    unit.pushModel.reset(new PentodeModel{*unit.pushGrid, *unit.pushScreen, *unit.pushPlate, p.rp * pushScale,
                                          p.cgk * pushScale, p.cgp * pushScale, p.cpk * pushScale});
    unit.pullModel.reset(new PentodeModel{*unit.pullGrid, *unit.pullScreen, *unit.pullPlate, p.rp * pullScale,
                                          p.cgk * pullScale, p.cgp * pullScale, p.cpk * pullScale});
    unit.dualModel.reset(new PentodeDualModel{*unit.pushModel, *unit.pullModel});
    unit.pair = std::make_unique<PushPullPentodeCoupledStages>(*unit.dualModel, components, sampleRate, sweepCurves);
}

// Bias and offsets are not limited to the range that 0 ... 1 gives. A value of 0.5 means -45 V for
// the bias and 0 V for an offset.
void ParametricPushPullPentodeCoupledStages::setParameter(int index, float value)
{
    switch (index)
    {
        case 0:
            bias = static_cast<double>(30.0f * value - 60.0f);
            break;
        case 1:
            pushOffset = static_cast<double>(20.0f * value - 10.0f);
            break;
        case 2:
            pullOffset = static_cast<double>(20.0f * value - 10.0f);
            break;
        case 3:
        {
            // A value outside 0 ... 1 would name a type that does not exist: it selects the nearest
            // end instead. NaN changes nothing.
            float const scaled = std::floor(7.0f * value);
            // Tested before the selection below, since NaN fails both comparisons there and would
            // reach the integer cast, which is undefined for it.
            if (std::isnan(scaled))
                break;
            // The limits are compared as floats, so huge or infinite values never reach the cast.
            // For example 0.5 gives 3.5, floored to type 3, while 1 gives 7 and is held at 6.
            type = scaled <= 0.0f ? 0 : scaled >= 6.0f ? 6 : static_cast<int>(scaled);
            break;
        }
        default:
            break;
    }
}

void ParametricPushPullPentodeCoupledStages::process(double const* in, double* out, int n)
{
    // An empty block leaves the output and the pair untouched.
    if (n <= 0)
        return;

    int const t = type;
    PushPullPentodeCoupledStages* pair = units[t].pair.get();
    // Silence is written rather than leaving old data in the output; the pair is not run, so its
    // state does not advance.
    if (pair == nullptr || !pair->hasPlateVoltageCurves())
    {
        for (int i = 0; i < n; ++i)
            out[i] = 0.0;
        return;
    }

    // Local copies let the lambda capture plain values instead of reading the members through this
    // for every sample.
    double const b = bias, pushOff = pushOffset, pullOff = pullOffset, typeOff = biasOffsets[t], g = pullGain;
    pair->process(
        n,
        [=](int i) {
            double const x = in[i];
            // The pull gain scales the signal alone, never the bias or offsets. With bias -45,
            // zero side offsets, type 2 (-12), gain -1 and x = 1, the drives are -56 and -58.
            return std::make_pair(x + b + pushOff + typeOff, g * x + b + pullOff + typeOff);
        },
        out);
}

// Stricter than the test in process(): both sides need the screen-current curve as well as the
// plate-voltage curve.
bool ParametricPushPullPentodeCoupledStages::hasIdleCurves(PushPullPentodeCoupledStages const& pair)
{
    auto const ready = [](PushPullPentodeStage const& s) {
        return s.getPlateVoltageCurve() != nullptr && s.getScreenCurrentCurve() != nullptr;
    };
    return ready(pair.getPushStage()) && ready(pair.getPullStage());
}

// Uses the drives process() forms for x = 0, where the pull gain drops out. Every built type is
// preset, not just the selected one, so a later type change meets a pair already settled for the
// bias and offsets of the last refresh.
void ParametricPushPullPentodeCoupledStages::refreshIdleState()
{
    for (int t = 0; t < PentodeType::count; ++t)
    {
        PushPullPentodeCoupledStages* pair = units[t].pair.get();
        if (pair == nullptr || !hasIdleCurves(*pair))
            continue;
        pair->setIdleState(bias + pushOffset + biasOffsets[t], bias + pullOffset + biasOffsets[t]);
    }
}

void ParametricPushPullPentodeCoupledStages::setSampleRate(double rate)
{
    sampleRate = rate;
    for (TypeUnit& unit : units)
        if (unit.pair)
            unit.pair->setSampleRate(rate);
}

// Clears the pairs only; bias, offsets and the selected type stay as set.
void ParametricPushPullPentodeCoupledStages::resetMemory()
{
    for (TypeUnit& unit : units)
        if (unit.pair)
            unit.pair->resetMemory();
}

// An out-of-range type gives null here, whereas getBiasOffset() clamps it to the nearest type.
PushPullPentodeCoupledStages*
ParametricPushPullPentodeCoupledStages::getPushPullPentodeCoupledStages(PentodeType::Value t)
{
    return t >= 0 && t < PentodeType::count ? units[t].pair.get() : nullptr;
}

PushPullPentodeCoupledStages const*
ParametricPushPullPentodeCoupledStages::getPushPullPentodeCoupledStages(PentodeType::Value t) const
{
    return t >= 0 && t < PentodeType::count ? units[t].pair.get() : nullptr;
}

} // namespace Tavrel
