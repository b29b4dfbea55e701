#pragma once

// Front of the Crunch channel's preamplifier: a cascade of four triodes ending in a cathode
// follower, solved like the Lead channel (ParvexDualTriodeCore.h) with three lanes in use: lane 0
// triodes 1 and 2, lane 1 triodes 2 and 3, lane 2 triode 3 and the follower. The owner loads lane
// 3 like lane 2 and never drives it; it is solved with the others and takes part in the
// convergence test. There is no auxiliary input. The output of lane 2 lags the core's input by
// two samples.
//
// Component table (24 values per lane; resistors in ohms, stored as conductances, 0 above 1e8 Ω;
// capacitors in farads; supplies in volts):
//
//    0 supply of stage A                       12 resistor, node 4 to node 5
//    1 plate resistor of A, supply to node 0   13 resistor, node 5 to ground
//    2 cathode resistor of A, node 1 to ground 14 capacitor, node 3 to node 4
//    3 capacitor, node 0 to ground             15 supply of stage B
//    4 grid-to-plate capacitance of A          16 plate resistor of B, supply to node 6
//    5 cathode capacitor of A, node 1 to ground 17 cathode resistor of B, node 7 to ground
//    6 coupling capacitor, node 0 to node 2    18 capacitor, node 6 to ground
//    7 resistor, node 0 to node 2              19 grid-to-plate capacitance of B, node 5 to 6
//    8 resistor, node 2 to ground              20 cathode capacitor of B, node 7 to node 8
//    9 resistor, node 2 to node 3              21 resistor, node 8 to ground
//   10 resistor, node 3 to node 4              22 output coupling capacitor of B, node 6 to 9
//   11 resistor, node 4 to ground              23 resistor, node 9 to ground

#include "models/amplifier/gen1/ParvexDualTriodeCore.h"

namespace Tavrel
{

struct BrevantiLumoOverdriveCrunchLaneCircuit
{
    static constexpr int numComponents = 24;
    static constexpr int numCapacitors = 9;
    static constexpr bool hasAuxiliaryInput = false;

    static constexpr int supplyA = 0;
    static constexpr int plateResistorA = 1;
    static constexpr int cathodeResistorA = 2;
    static constexpr int plateCapacitorA = 3;
    static constexpr int gridPlateCapacitanceA = 4;
    static constexpr int cathodeCapacitorA = 5;
    static constexpr int couplingCapacitor = 6;
    static constexpr int couplingResistor = 7;
    static constexpr int node2Resistor = 8;
    static constexpr int node23Resistor = 9;
    static constexpr int node34Resistor = 10;
    static constexpr int node4Resistor = 11;
    static constexpr int auxiliaryResistor = -1;
    static constexpr int node45Resistor = 12;
    static constexpr int node23Capacitor = -1;
    static constexpr int node34Capacitor = 14;
    static constexpr int auxiliaryCapacitor = -1;
    static constexpr int node5Resistor = 13;
    static constexpr int supplyB = 15;
    static constexpr int plateResistorB = 16;
    static constexpr int cathodeResistorB = 17;
    static constexpr int plateCapacitorB = 18;
    static constexpr int gridPlateCapacitanceB = 19;
    static constexpr int cathodeCapacitorB = 20;
    static constexpr int node8Resistor = 21;
    static constexpr int outputCapacitor = 22;
    static constexpr int node9Resistor = 23;
};

template <typename T, InstructionSet Set>
class BrevantiLumoOverdriveCrunchParvexCore
    : public ParvexDualTriodeCore<T, Set, BrevantiLumoOverdriveCrunchLaneCircuit>
{
public:
    using Base = ParvexDualTriodeCore<T, Set, BrevantiLumoOverdriveCrunchLaneCircuit>;

    /** stageA and stageB: the amplifier passes vectorizedTriodeModelDualCrunchA and ...CrunchB. */
    BrevantiLumoOverdriveCrunchParvexCore(const VectorizedTriodeModel& stageA, const VectorizedTriodeModel& stageB,
                                          float sampleRate)
        : Base(stageA, stageB, sampleRate)
    {}
};

extern template class ParvexDualTriodeCore<double, InstructionSet::AVX, BrevantiLumoOverdriveCrunchLaneCircuit>;
extern template class BrevantiLumoOverdriveCrunchParvexCore<double, InstructionSet::AVX>;

} // namespace Tavrel
