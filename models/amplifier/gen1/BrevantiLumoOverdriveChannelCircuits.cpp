/*
 * Supplies the numbers that turn the generic four-lane dual-triode solver into the Lead and Crunch
 * preamplifiers. Each lane has a positional component table and a matching vector of ten node
 * voltages, ordered node 0 to node 9, that solves the lane's circuit at rest. The two set-up
 * functions copy these into a core lane by lane and then choose which node each lane passes on.
 * Neighbouring lanes describe the same triode twice, so a change to a shared stage has to be made
 * in both tables, and the idle voltages of both lanes solved again. The core templates are also
 * instantiated here for double precision with AVX.
 */
#include "models/amplifier/gen1/BrevantiLumoOverdriveChannelCircuits.h"

namespace Tavrel
{

// The headers declare these specialisations as extern templates, so other sources rely on the
// member code emitted here, and removing a line leads to unresolved symbols at link time. The base
// class needs its own line because explicitly instantiating a derived class does not instantiate
// the members of its base.
template class ParvexDualTriodeCore<double, InstructionSet::AVX, BrevantiLumoOverdriveLeadLaneCircuit>;
template class BrevantiLumoOverdriveLeadParvexCore<double, InstructionSet::AVX>;
template class ParvexDualTriodeCore<double, InstructionSet::AVX, BrevantiLumoOverdriveCrunchLaneCircuit>;
template class BrevantiLumoOverdriveCrunchParvexCore<double, InstructionSet::AVX>;

namespace BrevantiLumoOverdriveTriodeModels
{

// Every 999000000 Ω entry is an open circuit; 1 Ω entries are short circuits.

const double dualStageComponentsLead1[26] = {330,
                                             220000,
                                             1800,
                                             1.2e-10,
                                             2.4e-12,
                                             1.1499999999999998e-06,
                                             2.2000000000000002e-08,
                                             999000000,
                                             500000,
                                             500000,
                                             450000,
                                             50000,
                                             999000000,
                                             500000,
                                             2.2000000000000003e-09,
                                             1e-09,
                                             0,
                                             336,
                                             100000,
                                             1800,
                                             1.2e-10,
                                             2.4e-12,
                                             1.1499999999999998e-06,
                                             1,
                                             2.2000000000000002e-08,
                                             1470000};

// Entries are read by position, so a value left out shifts all later ones and the compiler
// zero-fills the end without an error. Shorts are written as 1 rather than 0 because resistors are
// stored as conductances, and the reciprocal must stay finite. Between the triodes, 500 kΩ feeds
// 1.1 MΩ to ground, which passes 1.1/1.6 = 0.69 of the signal at low frequencies while the grid
// draws no current. Stage B has a 39 kΩ cathode resistor and no cathode capacitor (index 22 is 0).
const double dualStageComponentsLead2[26] = {336,
                                             100000,
                                             1800,
                                             1.2e-10,
                                             2.4e-12,
                                             1.1499999999999998e-06,
                                             2.2000000000000002e-08,
                                             999000000,
                                             999000000,
                                             1,
                                             500000,
                                             1100000,
                                             999000000,
                                             1,
                                             0,
                                             0,
                                             0,
                                             336,
                                             100000,
                                             39000,
                                             1e-09,
                                             2.4e-12,
                                             0,
                                             1,
                                             2.2000000000000002e-08,
                                             287000};

// This is the one Lead table that connects the auxiliary input: 2.2 MΩ (index 12) in parallel with
// 120 pF (index 16) into node 4. The other three hold an open circuit and 0 F there, so whatever
// arrives at their auxiliary input has no effect. Stage A repeats the 39 kΩ stage without cathode
// capacitor that ends the table before.
const double dualStageComponentsLead3[26] = {336,
                                             100000,
                                             39000,
                                             1e-09,
                                             2.4e-12,
                                             0,
                                             2.2000000000000002e-08,
                                             999000000,
                                             2200000,
                                             390,
                                             1,
                                             330000,
                                             2200000,
                                             240000,
                                             0,
                                             0,
                                             1.2e-10,
                                             355,
                                             220000,
                                             1800,
                                             1.2e-10,
                                             2.4e-12,
                                             1.1499999999999998e-06,
                                             1,
                                             2.2000000000000002e-08,
                                             999000000};

// The last triode drives the follower directly: the coupling capacitor is 0 and the path from node
// 0 to node 5 is four 1 Ω links, so the follower's grid sits at the plate's DC voltage. Stage B
// becomes a follower through its 1 Ω plate resistor and 100 kΩ cathode resistor. Its output leaves
// through the 0.22 µF capacitor from node 7 to node 8, loaded by 60 kΩ, which removes the DC.
const double dualStageComponentsLead4[26] = {355,
                                             220000,
                                             1800,
                                             1.2e-10,
                                             2.4e-12,
                                             1.1499999999999998e-06,
                                             0,
                                             1,
                                             999000000,
                                             1,
                                             1,
                                             999000000,
                                             999000000,
                                             1,
                                             0,
                                             0,
                                             0,
                                             355,
                                             1,
                                             100000,
                                             0,
                                             2.4e-12,
                                             2.2e-07,
                                             60000,
                                             2.2000000000000002e-08,
                                             999000000};

// The plate and cathode entries can be checked against the table, since both resistors carry the
// same current. For stage A, (330 − 173.052)/220000 = 0.7134 mA and 1.28412/1800 = 0.7134 mA. For
// stage B, (336 − 238.171)/100000 and 1.76092/1800 both give 0.9783 mA. The grid nodes are within
// 1e-10 V of ground.
const DualTriodeLaneVoltages dualStageIdleStateLead1{{173.05200012926645, 1.284119998942105, 3.1755e-11, 1.5877e-11,
                                                      1.588e-12, 1.583e-12, 238.17112429855425, 1.760919762626209, -0.0,
                                                      -1.14934e-10}};

// Stage B idles at only 3.3445/39000 = 0.086 mA, so its plate rests 8.6 V below the 336 V supply.
// It can swing up by little more than that but a long way down, which makes its clipping strongly
// asymmetric.
const DualTriodeLaneVoltages dualStageIdleStateLead2{{238.17112429855027, 1.760919762626189, -7.856e-12, -7.856e-12,
                                                      -5.408e-12, -5.408e-12, 327.42424365569275, 3.344544974287627,
                                                      0.0, -5.4809e-11}};

// Node 9 has only the output capacitor connected to it, so no current flows at rest whatever its
// voltage. At −47.2 V that capacitor holds 186.23 + 47.20 = 233.43 V. The stage A voltages agree
// with stage B of the lane before to about 1e-11 V.
const DualTriodeLaneVoltages dualStageIdleStateLead3{{327.4242436556831, 3.344544974287534, -2.4491e-11, -2.4458e-11,
                                                      -2.4457e-11, -2.4457e-11, 186.22929004663322, 1.38085126325483,
                                                      -0.0, -47.20045609977001}};

// Nodes 0 and 2 to 5 share one voltage because they are joined by 1 Ω links with no DC load. The
// follower's cathode rests 0.71 V above its grid and carries 186.94/100000 = 1.869 mA, which drops
// 1.87 mV across the 1 Ω plate resistor: 355 − 0.00187 = 354.99813 V.
const DualTriodeLaneVoltages dualStageIdleStateLead4{
    {186.22929004663507, 1.380851263254853, 186.22929004663507, 186.22929004663507, 186.22929004663507,
     186.22929004663507, 354.99813060479096, 186.93952090478672, 6.193e-12, 2.703053678299175}};

// Indices 0 to 11 mean the same as in the Lead tables, but from 12 on the layouts differ, so
// values cannot be copied across by position. The 450 kΩ and 50 kΩ at 12 and 13 are the two halves
// of a 500 kΩ pot at position 0.1, the split that
// BrevantiLumoOverdriveInterstage12Crunch::networkFor gives for a drive of 0.5.
const double dualStageComponentsCrunch1[24] = {330,
                                               220000,
                                               1800,
                                               1.2e-10,
                                               2.4e-12,
                                               1.1499999999999998e-06,
                                               2.2000000000000002e-08,
                                               999000000,
                                               500000,
                                               500000,
                                               500000,
                                               39000,
                                               450000,
                                               50000,
                                               4.7e-10,
                                               330,
                                               100000,
                                               2200,
                                               8.2e-11,
                                               2.4e-12,
                                               1e-09,
                                               1,
                                               2.2000000000000002e-08,
                                               2500000};

// The 2.2 MΩ and 330 kΩ divider passes 330/2530 = 0.13 at low frequencies. The 120 pF across the
// 2.2 MΩ lets more through from about 1/(2π · 2.2 MΩ · 120 pF) = 603 Hz upwards.
const double dualStageComponentsCrunch2[24] = {330,
                                               100000,
                                               2200,
                                               8.2e-11,
                                               2.4e-12,
                                               1e-09,
                                               2.2000000000000002e-08,
                                               999000000,
                                               999000000,
                                               1,
                                               2200000,
                                               330000,
                                               220000,
                                               999000000,
                                               1.2e-10,
                                               355,
                                               220000,
                                               1800,
                                               1.2e-10,
                                               2.4e-12,
                                               1.1499999999999998e-06,
                                               1,
                                               2.2000000000000002e-08,
                                               999000000};

// Direct coupling into a follower as in the fourth Lead table, but node 8 is loaded by 100 kΩ, and
// node 9 is tied to ground through 1 Ω with no output capacitor, so it has a defined voltage of 0.
const double dualStageComponentsCrunch3[24] = {355, 220000,    1800,      1.2e-10, 2.4e-12, 1.1499999999999998e-06,
                                               0,   1,         999000000, 1,       1,       999000000,
                                               1,   999000000, 0,         355,     1,       100000,
                                               0,   2.4e-12,   2.2e-07,   100000,  0,       1};

const DualTriodeLaneVoltages dualStageIdleStateCrunch1{{173.0520001292751, 1.284119998942169, 7.087e-12, 7.087e-12,
                                                        3.543e-12, 3.54e-13, 244.27539552385213, 1.8859412984754, -0.0,
                                                        -1.66369e-10}};

// Node 9 floats here as well, because its resistor is an open circuit, and it keeps the 9.21 V
// given.
const DualTriodeLaneVoltages dualStageIdleStateCrunch2{{244.27539552385102, 1.885941298475392, -1.30796e-10,
                                                        -1.30796e-10, -1.7056e-11, -1.7058e-11, 186.22929004627363,
                                                        1.380851263257747, 0.0, 9.211268892252109}};

const DualTriodeLaneVoltages dualStageIdleStateCrunch3{{186.2292900462707, 1.380851263257711, 186.2292900462707,
                                                        186.2292900462707, 186.2292900462707, 186.2292900462707,
                                                        354.99813060479096, 186.93952090442716, 2.1e-13, 0.0}};

// Table names count from 1 and lanes from 0, so the table ending in Lead1 belongs to lane 0.
void setUpLeadCore(LeadCore& core)
{
    core.setComponents(0, dualStageComponentsLead1);
    core.setComponents(1, dualStageComponentsLead2);
    core.setComponents(2, dualStageComponentsLead3);
    core.setComponents(3, dualStageComponentsLead4);
    // Each idle state holds only for the components of its own lane. Paired with another table,
    // the lane would start away from equilibrium and produce a transient as its capacitors settle.
    core.setIdleState(0, dualStageIdleStateLead1, true);
    core.setIdleState(1, dualStageIdleStateLead2, true);
    core.setIdleState(2, dualStageIdleStateLead3, true);
    core.setIdleState(3, dualStageIdleStateLead4, true);
    // Lanes 0 to 2 pass on the grid voltage of their second triode, not its plate voltage, because
    // the next lane solves that same triode again as its stage A. Within lane k it serves as the
    // load on the network before it. Lane 3 has no successor, so it gives the follower's output.
    for (int lane = 0; lane < 4; ++lane)
        core.outputNodes[lane] = leadOutputNodes[lane];
}

void setUpCrunchCore(CrunchCore& core)
{
    core.setComponents(0, dualStageComponentsCrunch1);
    core.setComponents(1, dualStageComponentsCrunch2);
    core.setComponents(2, dualStageComponentsCrunch3);
    // Lane 3 is solved along with the others and counts in the convergence test, so it needs a
    // complete circuit although nothing drives it. With lane 2's values and idle state and an
    // input of 0 V, it already sits on its solution.
    core.setComponents(3, dualStageComponentsCrunch3);
    core.setIdleState(0, dualStageIdleStateCrunch1, true);
    core.setIdleState(1, dualStageIdleStateCrunch2, true);
    core.setIdleState(2, dualStageIdleStateCrunch3, true);
    core.setIdleState(3, dualStageIdleStateCrunch3, true);
    for (int lane = 0; lane < 4; ++lane)
        core.outputNodes[lane] = crunchOutputNodes[lane];
}

} // namespace BrevantiLumoOverdriveTriodeModels
} // namespace Tavrel
