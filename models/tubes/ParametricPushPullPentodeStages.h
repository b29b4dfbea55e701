#pragma once

// The amplifier's power tubes as a selectable, biasable unit. For each of seven tube types it owns
// the current laws of a push tube and a pull tube (2.5 % above and 2.5 % below the type's nominal
// values, so that the pair is not perfectly balanced), their tube records and a push-pull pair,
// and it drives the selected pair from one input with a bias voltage, per-side offsets and a gain
// on the pull side.
//
// Construction and curve loading run on the building thread. process() runs on the audio thread
// and allocates nothing; setParameter() must not be called while a block is being processed on
// another thread. The selected type is read once per block.

#include "models/tubes/PentodeCurrentModels.h"
#include "models/tubes/PushPullPentodeStages.h"

#include <memory>

namespace Tavrel
{

struct PentodeType
{
    enum Value : int
    {
        EL34 = 0, // the type whose curves are the amplifier's tables
        Type1 = 1,
        Type2 = 2,
        Type3 = 3,
        Type4 = 4,
        Type5 = 5,
        Type6 = 6
    };
    static constexpr int count = 7;
};

// Nominal values of one tube type (the plate law's Voff is 0 for all types).
struct PentodeTypeParameters
{
    double mu, X, kg1, kg2, kp, kvb;
    double rp, cgk, cgp, cpk;
};

class ParametricPushPullPentodeCoupledStages
{
public:
    // With sweepCurves every built pair sweeps its own curves; otherwise the curves are absent until
    // the owner loads them (then call refreshIdleState()). With onlyGivenType only the given type
    // is built, else all seven. A type outside 0 to 6 is brought into that range.
    ParametricPushPullPentodeCoupledStages(PushPullPentodeCoupledStagesComponents const& components,
                                           PentodeType::Value type, double bias, double pullGain, double sampleRate,
                                           bool sweepCurves, bool onlyGivenType);
    virtual ~ParametricPushPullPentodeCoupledStages();

    ParametricPushPullPentodeCoupledStages(ParametricPushPullPentodeCoupledStages const&) = delete;
    ParametricPushPullPentodeCoupledStages& operator=(ParametricPushPullPentodeCoupledStages const&) = delete;

    // Normalised controls: 0 bias = 30v - 60 V, 1 push offset = 20v - 10 V, 2 pull offset =
    // 20v - 10 V, 3 type = floor(7v) (6 for v = 1). Other indices do nothing. Only the stored values
    // change: the idle state is not refreshed, so a bias step decays through the pairs' 10 Hz
    // output filters.
    void setParameter(int index, float value);

    // in to out, n samples (in place allowed): the selected type's pair driven with
    // x + bias + push offset + type offset and pullGain*x + bias + pull offset + type offset.
    // A selected type that was not built or holds no plate-voltage curves outputs silence.
    void process(double const* in, double* out, int n);

    // Presets every built pair whose tubes hold plate-voltage and screen-current curves, so that a
    // silent input gives 0 output at the present bias and offsets; other pairs are skipped.
    void refreshIdleState();

    void setSampleRate(double sampleRate);
    void resetMemory();

    // The pair of a type, for loading curves; null for a type that was not built.
    PushPullPentodeCoupledStages* getPushPullPentodeCoupledStages(PentodeType::Value type);
    PushPullPentodeCoupledStages const* getPushPullPentodeCoupledStages(PentodeType::Value type) const;

    double getSampleRate() const { return sampleRate; }
    double getBias() const { return bias; }
    double getPushOffset() const { return pushOffset; }
    double getPullOffset() const { return pullOffset; }
    double getPullGain() const { return pullGain; }
    PentodeType::Value getType() const { return static_cast<PentodeType::Value>(type); }
    // Extra drive of a type on top of the bias: -12 V for type 2, +8 V for type 3, else 0.
    double getBiasOffset(PentodeType::Value t) const { return biasOffsets[clampType(t)]; }

    // The type table.
    static PentodeTypeParameters const nominalParameters[PentodeType::count];
    static ZoelzerPentodeGridCurrentModelParameters const nominalGridParameters;
    static constexpr double pushScale = 1.025;
    static constexpr double pullScale = 0.975;

private:
    // Everything one type owns, in construction order (destroyed in the reverse order: pair, dual
    // record, tube records, grid laws, screen laws, plate laws).
    struct TypeUnit
    {
        std::unique_ptr<KorenPentodePlateCurrentModel> pushPlate, pullPlate;
        std::unique_ptr<KorenPentodeScreenCurrentModel> pushScreen, pullScreen;
        std::unique_ptr<ZoelzerPentodeGridCurrentModel> pushGrid, pullGrid;
        std::unique_ptr<PentodeModel> pushModel, pullModel;
        std::unique_ptr<PentodeDualModel> dualModel;
        std::unique_ptr<PushPullPentodeCoupledStages> pair;
    };

    static int clampType(int t) { return t < 0 ? 0 : t > PentodeType::count - 1 ? PentodeType::count - 1 : t; }
    static bool hasIdleCurves(PushPullPentodeCoupledStages const& pair);
    void buildType(int t, PushPullPentodeCoupledStagesComponents const& components, bool sweepCurves);

    double sampleRate;
    double bias;
    double pushOffset = 0.0;
    double pullOffset = 0.0;
    double pullGain;
    int type;
    TypeUnit units[PentodeType::count];
    double biasOffsets[PentodeType::count];
};

} // namespace Tavrel
