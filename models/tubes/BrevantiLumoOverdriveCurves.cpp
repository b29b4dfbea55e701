#include "models/tubes/BrevantiLumoOverdriveCurves.h"

#include "models/tubes/ParametricPushPullPentodeStages.h"

#include <utility>

namespace Tavrel
{

const PushPullPentodeCoupledStagesComponents BrevantiLumoOverdriveCurves::powerStageComponents = {
    {440.0, 438.0, 2200.0, 1000.0, 2500.0, 1.0, 1e50, 1e50, 0.0, 0.0, 0.0},
    {440.0, 438.0, 2200.0, 1000.0, 2500.0, 1.0, 1e50, 1e50, 0.0, 0.0, 0.0},
};

struct BrevantiLumoOverdriveCurves::Tables
{
    std::vector<double> v[12];
};

namespace
{
void readCurve(const RegressionModel<double>* curve, std::vector<double>& x, std::vector<double>& y)
{
    if (curve == nullptr)
        return;
    const int n = curve->getCount();
    x.resize(static_cast<size_t>(n));
    y.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        x[static_cast<size_t>(i)] = curve->getX(i);
        y[static_cast<size_t>(i)] = curve->getY(i);
    }
}

void loadCurves(PushPullPentodeStage& stage, const std::vector<double>& gridX, const std::vector<double>& gridY,
                const std::vector<double>& screenX, const std::vector<double>& screenY,
                const std::vector<double>& plateX, const std::vector<double>& plateY)
{
    if (!gridX.empty())
        stage.initGridCurrentInterpolator(gridX.data(), gridY.data(), static_cast<int>(gridX.size()));
    stage.initScreenCurrentInterpolator(screenX.data(), screenY.data(), static_cast<int>(screenX.size()));
    stage.initPlateVoltageInterpolator(plateX.data(), plateY.data(), static_cast<int>(plateX.size()));
}
} // namespace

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
{
}

const BrevantiLumoOverdriveCurves& BrevantiLumoOverdriveCurves::get()
{
    static const BrevantiLumoOverdriveCurves curves = [] {
        // The amplifier's type-0 stage with its own sweep: bias and pull gain do not enter the
        // curves, which are functions of each tube's own grid drive.
        const ParametricPushPullPentodeCoupledStages swept(powerStageComponents, PentodeType::EL34, -36.0, -1.06,
                                                           44100.0, true, true);
        const PushPullPentodeCoupledStages& pair = *swept.getPushPullPentodeCoupledStages(PentodeType::EL34);
        const PushPullPentodeStage& push = pair.getPushStage();
        const PushPullPentodeStage& pull = pair.getPullStage();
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
    loadCurves(pair.getPushStage(), el34_grid_current_push_x, el34_grid_current_push_y, el34_screen_current_push_x,
               el34_screen_current_push_y, el34_plate_voltage_push_x, el34_plate_voltage_push_y);
    loadCurves(pair.getPullStage(), el34_grid_current_pull_x, el34_grid_current_pull_y, el34_screen_current_pull_x,
               el34_screen_current_pull_y, el34_plate_voltage_pull_x, el34_plate_voltage_pull_y);
}

} // namespace Tavrel
