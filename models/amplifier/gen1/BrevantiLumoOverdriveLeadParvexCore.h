#pragma once

// Front of the Lead channel's preamplifier: a cascade of five triodes ending in a cathode
// follower, cut into four overlapping dual-triode lanes (lane k: triode k+1 driving triode k+2
// through the network between them) and solved sample by sample (ParvexDualTriodeCore.h). Lane k
// hands its chosen node to lane k+1 through the owner, one sample later, so the output of lane 3
// lags the core's input by three samples. Each lane has an auxiliary input injected at node 4.
//
// Component table (26 values per lane; resistors in ohms, stored as conductances, 0 above 1e8 Ω;
// capacitors in farads; supplies in volts):
//
//    0 supply of stage A                       13 resistor, node 4 to node 5
//    1 plate resistor of A, supply to node 0   14 capacitor, node 2 to node 3
//    2 cathode resistor of A, node 1 to ground 15 capacitor, node 3 to node 4
//    3 capacitor, node 0 to ground             16 capacitor, auxiliary input to node 4
//    4 grid-to-plate capacitance of A          17 supply of stage B
//    5 cathode capacitor of A, node 1 to ground 18 plate resistor of B, supply to node 6
//    6 coupling capacitor, node 0 to node 2    19 cathode resistor of B, node 7 to ground
//    7 resistor, node 0 to node 2              20 capacitor, node 6 to ground
//    8 resistor, node 2 to ground              21 grid-to-plate capacitance of B, node 5 to 6
//    9 resistor, node 2 to node 3              22 cathode capacitor of B, node 7 to node 8
//   10 resistor, node 3 to node 4              23 resistor, node 8 to ground
//   11 resistor, node 4 to ground              24 output coupling capacitor of B, node 6 to 9
//   12 resistor, auxiliary input to node 4     25 resistor, node 9 to ground

#include "models/amplifier/gen1/ParvexDualTriodeCore.h"

namespace Tavrel
{

struct BrevantiLumoOverdriveLeadLaneCircuit
{
    static constexpr int numComponents = 26;
    static constexpr int numCapacitors = 11;
    static constexpr bool hasAuxiliaryInput = true;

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
    static constexpr int auxiliaryResistor = 12;
    static constexpr int node45Resistor = 13;
    static constexpr int node23Capacitor = 14;
    static constexpr int node34Capacitor = 15;
    static constexpr int auxiliaryCapacitor = 16;
    static constexpr int node5Resistor = -1;
    static constexpr int supplyB = 17;
    static constexpr int plateResistorB = 18;
    static constexpr int cathodeResistorB = 19;
    static constexpr int plateCapacitorB = 20;
    static constexpr int gridPlateCapacitanceB = 21;
    static constexpr int cathodeCapacitorB = 22;
    static constexpr int node8Resistor = 23;
    static constexpr int outputCapacitor = 24;
    static constexpr int node9Resistor = 25;
};

template <typename T, InstructionSet Set>
class BrevantiLumoOverdriveLeadParvexCore : public ParvexDualTriodeCore<T, Set, BrevantiLumoOverdriveLeadLaneCircuit>
{
public:
    using Base = ParvexDualTriodeCore<T, Set, BrevantiLumoOverdriveLeadLaneCircuit>;

    /** stageA and stageB: the amplifier passes vectorizedTriodeModelDualLeadA and ...LeadB. */
    BrevantiLumoOverdriveLeadParvexCore(const VectorizedTriodeModel& stageA, const VectorizedTriodeModel& stageB,
                                        float sampleRate)
        : Base(stageA, stageB, sampleRate)
    {}
};

extern template class ParvexDualTriodeCore<double, InstructionSet::AVX, BrevantiLumoOverdriveLeadLaneCircuit>;
extern template class BrevantiLumoOverdriveLeadParvexCore<double, InstructionSet::AVX>;

} // namespace Tavrel
