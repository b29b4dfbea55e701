#pragma once

// The amplifier's EL34 power-tube curves (type 0): plate voltage, screen current and grid current
// of the push and the pull tube over the grid drive, as tables of (x, y) points on a 0.1 V grid.
//
// The tables are what the push-pull stage's own sweep produces for the amplifier's power-stage
// circuit: they are computed once per process, on first use, by building a type-0 pair with its
// sweep on and reading its curves back. The first call takes a few tens of milliseconds and must
// not happen on the audio thread; later calls return the same immutable object, which any thread
// may read.
//
// The pair is swept with its own law constants (sweepParameters, sweepGridParameters), not with
// type 0's nominal ones: swept with those, the tables missed the EL34's reference operating points
// by up to 54% (plate voltage), 79% (screen current) and a factor of five (grid current at 0 V);
// the same laws with these constants, a least-squares fit to those points, meet them within
// 3.5%. Capacitances and rp stay type 0's, and the push and pull tubes take the constants 2.5%
// above and below, as every type does.

#include "models/tubes/ParametricPushPullPentodeStages.h"
#include "models/tubes/PushPullPentodeStages.h"

#include <memory>
#include <vector>

namespace Tavrel
{

class BrevantiLumoOverdriveCurves
{
public:
    // The tables, built on the first call (thread-safe).
    static BrevantiLumoOverdriveCurves const& get();

    // The amplifier's power-stage circuit, the same for both tubes: plate supply 440 V, screen
    // supply 438 V, grid resistor 2.2 kohm, screen resistor 1 kohm, plate load 2.5 kohm, cathode
    // 1 ohm, no loads, no extra capacitance.
    static PushPullPentodeCoupledStagesComponents const powerStageComponents;

    // The law constants the tables are swept with (rp and the capacitances are type 0's).
    static PentodeTypeParameters const sweepParameters;
    static ZoelzerPentodeGridCurrentModelParameters const sweepGridParameters;

    // A type-0 pair over laws with the given constants (push × 1.025, pull × 0.975), its curves
    // swept for the power-stage circuit.
    class SweptPair
    {
    public:
        SweptPair(PentodeTypeParameters const& parameters, ZoelzerPentodeGridCurrentModelParameters const& grid);
        ~SweptPair();
        SweptPair(SweptPair const&) = delete;
        SweptPair& operator=(SweptPair const&) = delete;
        PushPullPentodeCoupledStages const& get() const { return *pair; }

    private:
        struct Laws;
        std::unique_ptr<Laws> laws;
        std::unique_ptr<PushPullPentodeCoupledStages> pair;
    };

    // Loads the six tables into a pair built without curves, in the amplifier's order: grid
    // current, screen current and plate voltage of the push tube, then of the pull tube.
    void loadInto(PushPullPentodeCoupledStages& pair) const;

    // x: grid drive (V), ascending by repeated addition of 0.1 from the first point.
    std::vector<double> const el34_plate_voltage_push_x, el34_plate_voltage_push_y;
    std::vector<double> const el34_plate_voltage_pull_x, el34_plate_voltage_pull_y;
    std::vector<double> const el34_screen_current_push_x, el34_screen_current_push_y;
    std::vector<double> const el34_screen_current_pull_x, el34_screen_current_pull_y;
    std::vector<double> const el34_grid_current_push_x, el34_grid_current_push_y;
    std::vector<double> const el34_grid_current_pull_x, el34_grid_current_pull_y;

private:
    struct Tables;
    explicit BrevantiLumoOverdriveCurves(Tables&& tables);
};

} // namespace Tavrel
