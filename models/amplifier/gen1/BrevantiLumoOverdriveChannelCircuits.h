#pragma once

// The amplifier's channel circuits: the component values of every lane of the Lead and Crunch
// cores and the idle (DC) voltages that go with them, plus the set-up that loads them into a core.
//
// An idle state solves its lane's equations with the input at 0 V and no capacitor current; a
// node without any DC path to ground (node 9 of Lead lanes 2 and 3, node 9 of Crunch lane 1) holds
// the stored value. Lanes overlap: the stage B values and idle voltages of lane k are the stage A
// values of lane k+1.

#include "models/amplifier/gen1/BrevantiLumoOverdriveCrunchParvexCore.h"
#include "models/amplifier/gen1/BrevantiLumoOverdriveLeadParvexCore.h"
#include "models/tubes/BrevantiLumoOverdriveTriodeModels.h"

namespace Tavrel
{
namespace BrevantiLumoOverdriveTriodeModels
{

using LeadCore = BrevantiLumoOverdriveLeadParvexCore<double, InstructionSet::AVX>;
using CrunchCore = BrevantiLumoOverdriveCrunchParvexCore<double, InstructionSet::AVX>;

// Lead lanes 0 to 3 (triodes 1+2, 2+3, 3+4, 4 + cathode follower).
extern const double dualStageComponentsLead1[LeadCore::numComponents];
extern const double dualStageComponentsLead2[LeadCore::numComponents];
extern const double dualStageComponentsLead3[LeadCore::numComponents];
extern const double dualStageComponentsLead4[LeadCore::numComponents];
extern const DualTriodeLaneVoltages dualStageIdleStateLead1;
extern const DualTriodeLaneVoltages dualStageIdleStateLead2;
extern const DualTriodeLaneVoltages dualStageIdleStateLead3;
extern const DualTriodeLaneVoltages dualStageIdleStateLead4;

// Crunch lanes 0 to 2 (triodes 1+2, 2+3, 3 + cathode follower); lane 3 repeats lane 2.
extern const double dualStageComponentsCrunch1[CrunchCore::numComponents];
extern const double dualStageComponentsCrunch2[CrunchCore::numComponents];
extern const double dualStageComponentsCrunch3[CrunchCore::numComponents];
extern const DualTriodeLaneVoltages dualStageIdleStateCrunch1;
extern const DualTriodeLaneVoltages dualStageIdleStateCrunch2;
extern const DualTriodeLaneVoltages dualStageIdleStateCrunch3;

/** The node each Lead lane forwards: the second grid (5) of lanes 0 to 2, the cathode follower's
    output (8) of lane 3. */
constexpr int leadOutputNodes[4] = {5, 5, 5, 8};

/** The node each Crunch lane forwards: the second grid of lanes 0 and 1, the follower's output of
    lanes 2 and 3. */
constexpr int crunchOutputNodes[4] = {5, 5, 8, 8};

/** Loads the four Lead lanes and their idle states (leaving every lane at idle) and the output
    nodes. */
void setUpLeadCore(LeadCore& core);

/** Loads Crunch lanes 0 to 2, lane 3 as lane 2, their idle states (leaving every lane at idle)
    and the output nodes. */
void setUpCrunchCore(CrunchCore& core);

} // namespace BrevantiLumoOverdriveTriodeModels
} // namespace Tavrel
