#include "models/tubes/BrevantiLumoOverdriveTriodeModels.h"

namespace Tavrel
{
namespace BrevantiLumoOverdriveTriodeModels
{

// Definition order is construction order: every object below is built from the ones above it.

constexpr TavrelTriodePlateCurrentModelV2Parameters standardPlateParameters{
    79.334984, 2.202666576e-07, 0.42, 1.6743249000000001e-06, 14.645};

constexpr TavrelTriodePlateCurrentModelV2Parameters hiGainPlateParameters{
    95.2019808, 2.202666576e-07, 0.42, 1.6743249000000001e-06, 14.645};

constexpr QuadraticToLinearTriodeGridCurrentModelParameters gridParameters{0.0002152147111422227, 0.0, 0.0, 5.0};

const TavrelTriodePlateCurrentModelV2 tavrelTriodePlateCurrentModel{standardPlateParameters};
const QuadraticToLinearTriodeGridCurrentModel quadraticToLinearTriodeGridCurrentModel{gridParameters};

constexpr TriodeModelComponents components{62500.0, 2.3e-12, 2.4e-12, 9e-13};

const TriodeModel compositeModel{quadraticToLinearTriodeGridCurrentModel, tavrelTriodePlateCurrentModel,
                                 components};

constexpr TavrelTriodePlateCurrentModelV2Parameters quadTavrelModelsHiGain[4]{
    hiGainPlateParameters, hiGainPlateParameters, hiGainPlateParameters, hiGainPlateParameters};

constexpr QuadraticToLinearTriodeGridCurrentModelParameters quadQuadraticToLinearModels[4]{
    gridParameters, gridParameters, gridParameters, gridParameters};

const VectorizedTavrelTriodePlateCurrentModelV2<double, InstructionSet::AVX>
    quadVectorizedTavrelTriodePlateCurrentModelHiGain{quadTavrelModelsHiGain};

const VectorizedQuadraticToLinearTriodeGridCurrentModel<double, InstructionSet::AVX>
    quadVectorizedQuadraticToLinearTriodeGridCurrentModel{quadQuadraticToLinearModels};

namespace
{
constexpr VectorizedTriodeModel dualStage{&quadVectorizedQuadraticToLinearTriodeGridCurrentModel,
                                          &quadVectorizedTavrelTriodePlateCurrentModelHiGain,
                                          {components, components, components, components}};
} // namespace

const VectorizedTriodeModel vectorizedTriodeModelDualLeadA = dualStage;
const VectorizedTriodeModel vectorizedTriodeModelDualLeadB = dualStage;
const VectorizedTriodeModel vectorizedTriodeModelDualCrunchA = dualStage;
const VectorizedTriodeModel vectorizedTriodeModelDualCrunchB = dualStage;

} // namespace BrevantiLumoOverdriveTriodeModels
} // namespace Tavrel
