/*
 * Produces the EL34 curve tables by simulation and hands them to other push-pull pairs. The first
 * get() builds a SweptPair, whose Laws scale the fitted constants for each tube, and the pair
 * sweeps its curves as it is constructed. readCurve copies the curves into Tables, from which the
 * constructor moves them into the constant members. From then on loadInto only reads them, so one
 * object serves any number of pairs.
 */
#include "models/tubes/BrevantiLumoOverdriveCurves.h"

#include "models/tubes/ParametricPushPullPentodeStages.h"

#include <utility>

namespace Tavrel
{

// One row per tube, with the values in the order the header describes the circuit; 1e50 stands for
// an absent load and the closing zeros for absent capacitance. The sweep in get() runs on this
// circuit, so changing a value here changes the tables.
PushPullPentodeCoupledStagesComponents const BrevantiLumoOverdriveCurves::powerStageComponents = {
    {440.0, 438.0, 2200.0, 1000.0, 2500.0, 1.0, 1e50, 1e50, 0.0, 0.0, 0.0},
    {440.0, 438.0, 2200.0, 1000.0, 2500.0, 1.0, 1e50, 1e50, 0.0, 0.0, 0.0},
};

// A least-squares fit (relative residuals) of the laws' constants to the EL34's reference operating points:
// plate voltage of the push tube at drives of -60, -45, -36, -20, 0 and 40 V and of the pull tube
// at -36 and 0 V, screen current of the push tube at -36 and 0 V, grid current of the push tube
// at 0, 20 and 60 V. Worst residual 3.5% (plate voltage at -45 V), the others within 2.7%.
PentodeTypeParameters const BrevantiLumoOverdriveCurves::sweepParameters = {11.3387, 1.26286, 403.503, 379.425, 97.263,
                                                                            32.0118, 4700.0,  2.3e-12, 2.4e-12, 9e-13};
ZoelzerPentodeGridCurrentModelParameters const BrevantiLumoOverdriveCurves::sweepGridParameters = {0.000322312, 11.8886,
                                                                                                   1.16263, 0.0};

// Owns everything the swept pair is built on. Members are constructed in the order they are
// declared, whatever the initialiser list says: the current laws must stay above the two tube
// models, and those above dual, or a model would be built from an object that doesn't exist yet.
struct BrevantiLumoOverdriveCurves::SweptPair::Laws
{
    // rp and the capacitances get the same spread as the law constants: an rp of 4700 becomes
    // 4817.5 for the push tube and 4582.5 for the pull tube.
    Laws(PentodeTypeParameters const& p, ZoelzerPentodeGridCurrentModelParameters const& g)
        : pushPlate(plateSet(p, push)),
          pullPlate(plateSet(p, pull)),
          pushScreen(screenSet(p, push)),
          pullScreen(screenSet(p, pull)),
          pushGrid(gridSet(g, push)),
          pullGrid(gridSet(g, pull)),
          pushModel{pushGrid, pushScreen, pushPlate, p.rp * push, p.cgk * push, p.cgp * push, p.cpk * push},
          pullModel{pullGrid, pullScreen, pullPlate, p.rp * pull, p.cgk * pull, p.cgp * pull, p.cpk * pull},
          dual{pushModel, pullModel}
    {}

    // Taken from the parametric stages so that the swept pair keeps the same mismatch between its
    // tubes as the other types.
    static constexpr double push = ParametricPushPullPentodeCoupledStages::pushScale;
    static constexpr double pull = ParametricPushPullPentodeCoupledStages::pullScale;

    static KorenPentodePlateCurrentModelParameters plateSet(PentodeTypeParameters const& p, double f)
    {
        // The last constant is 0 for both tubes, whatever the factor.
        return {p.mu * f, p.X * f, p.kg1 * f, p.kg2 * f, p.kp * f, p.kvb * f, 0.0 * f};
    }
    static KorenPentodeScreenCurrentModelParameters screenSet(PentodeTypeParameters const& p, double f)
    {
        // mu, X and kg2 must be scaled exactly as in plateSet, so that the plate and the screen
        // law describe the same tube.
        return {p.mu * f, p.X * f, p.kg2 * f};
    }
    static ZoelzerPentodeGridCurrentModelParameters gridSet(ZoelzerPentodeGridCurrentModelParameters const& g, double f)
    {
        // c is passed on without the tube factor, unlike the other three constants.
        return {g.a * f, g.k * f, g.E * f, g.c};
    }

    KorenPentodePlateCurrentModel pushPlate, pullPlate;
    KorenPentodeScreenCurrentModel pushScreen, pullScreen;
    ZoelzerPentodeGridCurrentModel pushGrid, pullGrid;
    PentodeModel pushModel, pullModel;
    PentodeDualModel dual;
};

// The laws must exist before the pair that is built from them. Since pair is declared after laws
// it is also destroyed first, so the pair never outlives its laws. The closing true turns the
// sweep on.
BrevantiLumoOverdriveCurves::SweptPair::SweptPair(PentodeTypeParameters const& parameters,
                                                  ZoelzerPentodeGridCurrentModelParameters const& grid)
    : laws(std::make_unique<Laws>(parameters, grid)),
      pair(std::make_unique<PushPullPentodeCoupledStages>(laws->dual, powerStageComponents, 44100.0, true))
{}

// Defined here because unique_ptr can only delete Laws where its definition is known; the header
// merely declares it.
BrevantiLumoOverdriveCurves::SweptPair::~SweptPair() = default;

// Carries the twelve columns from get() to the constructor. Plate voltage, screen current and grid
// current take four slots each: push x, push y, pull x, pull y. The pull tube's screen current is
// thus in slots 6 and 7. Both places index by hand, so a change of order must be made in both.
struct BrevantiLumoOverdriveCurves::Tables
{
    std::vector<double> v[12];
};

namespace
{
void readCurve(RegressionModel<double> const* curve, std::vector<double>& x, std::vector<double>& y)
{
    // A curve the stage doesn't have leaves both columns empty, which loadCurves checks for the
    // grid current.
    if (curve == nullptr)
        return;
    int const n = curve->getCount();
    x.resize(static_cast<size_t>(n));
    y.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        x[static_cast<size_t>(i)] = curve->getX(i);
        y[static_cast<size_t>(i)] = curve->getY(i);
    }
}

void loadCurves(PushPullPentodeStage& stage, std::vector<double> const& gridX, std::vector<double> const& gridY,
                std::vector<double> const& screenX, std::vector<double> const& screenY,
                std::vector<double> const& plateX, std::vector<double> const& plateY)
{
    // With an empty grid table the stage's grid-current interpolator is left as it was.
    if (!gridX.empty())
        stage.initGridCurrentInterpolator(gridX.data(), gridY.data(), static_cast<int>(gridX.size()));
    stage.initScreenCurrentInterpolator(screenX.data(), screenY.data(), static_cast<int>(screenX.size()));
    stage.initPlateVoltageInterpolator(plateX.data(), plateY.data(), static_cast<int>(plateX.size()));
}
} // namespace

// The members are const, so they can only be filled in this list; moving takes over the vectors'
// storage without copying the points.
BrevantiLumoOverdriveCurves::BrevantiLumoOverdriveCurves(Tables&& t)
    : el34_plate_voltage_push_x(std::move(t.v[0])),
      el34_plate_voltage_push_y(std::move(t.v[1])),
      el34_plate_voltage_pull_x(std::move(t.v[2])),
      el34_plate_voltage_pull_y(std::move(t.v[3])),
      el34_screen_current_push_x(std::move(t.v[4])),
      el34_screen_current_push_y(std::move(t.v[5])),
      el34_screen_current_pull_x(std::move(t.v[6])),
      el34_screen_current_pull_y(std::move(t.v[7])),
      el34_grid_current_push_x(std::move(t.v[8])),
      el34_grid_current_push_y(std::move(t.v[9])),
      el34_grid_current_pull_x(std::move(t.v[10])),
      el34_grid_current_pull_y(std::move(t.v[11]))
{}

BrevantiLumoOverdriveCurves const& BrevantiLumoOverdriveCurves::get()
{
    // The language runs this initialiser once, even when several threads arrive together; the
    // others wait until it has finished.
    static BrevantiLumoOverdriveCurves const curves = [] {
        // Bias and pull gain do not enter the curves, which are functions of each tube's own grid
        // drive.
        SweptPair const swept(sweepParameters, sweepGridParameters);
        PushPullPentodeCoupledStages const& pair = swept.get();
        PushPullPentodeStage const& push = pair.getPushStage();
        PushPullPentodeStage const& pull = pair.getPullStage();
        // The points are copied out because the swept pair and its laws are destroyed when the
        // lambda returns.
        Tables t;
        readCurve(push.getPlateVoltageCurve(), t.v[0], t.v[1]);
        readCurve(pull.getPlateVoltageCurve(), t.v[2], t.v[3]);
        readCurve(push.getScreenCurrentCurve(), t.v[4], t.v[5]);
        readCurve(pull.getScreenCurrentCurve(), t.v[6], t.v[7]);
        readCurve(push.getGridCurrentCurve(), t.v[8], t.v[9]);
        readCurve(pull.getGridCurrentCurve(), t.v[10], t.v[11]);
        return BrevantiLumoOverdriveCurves(std::move(t));
    }();
    return curves;
}

void BrevantiLumoOverdriveCurves::loadInto(PushPullPentodeCoupledStages& pair) const
{
    // The push and the pull tables differ through the tubes' opposite scaling, so each stage must
    // get its own set.
    loadCurves(pair.getPushStage(), el34_grid_current_push_x, el34_grid_current_push_y, el34_screen_current_push_x,
               el34_screen_current_push_y, el34_plate_voltage_push_x, el34_plate_voltage_push_y);
    loadCurves(pair.getPullStage(), el34_grid_current_pull_x, el34_grid_current_pull_y, el34_screen_current_pull_x,
               el34_screen_current_pull_y, el34_plate_voltage_pull_x, el34_plate_voltage_pull_y);
}

} // namespace Tavrel
