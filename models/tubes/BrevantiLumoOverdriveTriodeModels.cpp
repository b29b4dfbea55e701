/*
 * Defines the constant triode models as objects built once and then only read. A scalar model
 * combines one grid-current and one plate-current law, while four vectorised models evaluate four
 * triodes at a time with the hi-gain plate law. Both kinds share the same grid constants and
 * components.
 */
#include "models/tubes/BrevantiLumoOverdriveTriodeModels.h"

namespace Tavrel
{
namespace BrevantiLumoOverdriveTriodeModels
{

// Definition order is construction order: every object below is built from the ones above it.

constexpr TavrelTriodePlateCurrentModelV2Parameters standardPlateParameters{79.334984, 2.202666576e-07, 0.42,
                                                                            1.6743249000000001e-06, 14.645};

constexpr TavrelTriodePlateCurrentModelV2Parameters hiGainPlateParameters{95.2019808, 2.202666576e-07, 0.42,
                                                                          1.6743249000000001e-06, 14.645};

constexpr QuadraticToLinearTriodeGridCurrentModelParameters gridParameters{0.0002152147111422227, 0.0, 0.0, 5.0};

TavrelTriodePlateCurrentModelV2 const tavrelTriodePlateCurrentModel{standardPlateParameters};
QuadraticToLinearTriodeGridCurrentModel const quadraticToLinearTriodeGridCurrentModel{gridParameters};

constexpr TriodeModelComponents components{62500.0, 2.3e-12, 2.4e-12, 9e-13};

// Uses the standard plate law; the hi-gain set goes into the vectorised models alone.
TriodeModel const compositeModel{quadraticToLinearTriodeGridCurrentModel, tavrelTriodePlateCurrentModel, components};

// One entry per lane: an AVX register holds four doubles. All lanes are equal here.
constexpr TavrelTriodePlateCurrentModelV2Parameters quadTavrelModelsHiGain[4]{
    hiGainPlateParameters, hiGainPlateParameters, hiGainPlateParameters, hiGainPlateParameters};

constexpr QuadraticToLinearTriodeGridCurrentModelParameters quadQuadraticToLinearModels[4]{
    gridParameters, gridParameters, gridParameters, gridParameters};

VectorizedTavrelTriodePlateCurrentModelV2<double, InstructionSet::AVX> const
    quadVectorizedTavrelTriodePlateCurrentModelHiGain{quadTavrelModelsHiGain};

VectorizedQuadraticToLinearTriodeGridCurrentModel<double, InstructionSet::AVX> const
    quadVectorizedQuadraticToLinearTriodeGridCurrentModel{quadQuadraticToLinearModels};

namespace
{
// Holds the addresses of the two laws above, not copies, so those objects must keep static
// storage.
constexpr VectorizedTriodeModel dualStage{&quadVectorizedQuadraticToLinearTriodeGridCurrentModel,
                                          &quadVectorizedTavrelTriodePlateCurrentModelHiGain,
                                          {components, components, components, components}};
} // namespace

// The four models start as equal copies of dualStage and point to the same two laws. Changing
// dualStage or a law changes all of them; a stage with its own values needs its own initialiser.
VectorizedTriodeModel const vectorizedTriodeModelDualLeadA = dualStage;
VectorizedTriodeModel const vectorizedTriodeModelDualLeadB = dualStage;
VectorizedTriodeModel const vectorizedTriodeModelDualCrunchA = dualStage;
VectorizedTriodeModel const vectorizedTriodeModelDualCrunchB = dualStage;

} // namespace BrevantiLumoOverdriveTriodeModels
} // namespace Tavrel
