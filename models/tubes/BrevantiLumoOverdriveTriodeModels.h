#pragma once

// The amplifier's triode laws and tube records: process-wide objects built once during static
// initialisation, before any amplifier exists, and shared read-only by every amplifier instance.

#include "models/tubes/TriodeCurrentModels.h"
#include "models/tubes/VectorizedTriodeModels.h"

namespace Tavrel
{
namespace BrevantiLumoOverdriveTriodeModels
{

// Scalar laws and the tube record of the single triode stages.
extern TavrelTriodePlateCurrentModelV2Parameters const standardPlateParameters;
extern QuadraticToLinearTriodeGridCurrentModelParameters const gridParameters;
extern TavrelTriodePlateCurrentModelV2 const tavrelTriodePlateCurrentModel;
extern QuadraticToLinearTriodeGridCurrentModel const quadraticToLinearTriodeGridCurrentModel;
extern TriodeModelComponents const components;
extern TriodeModel const compositeModel;

// Four-lane laws of the channel cores (high-gain plate set in every lane).
extern TavrelTriodePlateCurrentModelV2Parameters const quadTavrelModelsHiGain[4];
extern QuadraticToLinearTriodeGridCurrentModelParameters const quadQuadraticToLinearModels[4];
extern VectorizedTavrelTriodePlateCurrentModelV2<double, InstructionSet::AVX> const
    quadVectorizedTavrelTriodePlateCurrentModelHiGain;
extern VectorizedQuadraticToLinearTriodeGridCurrentModel<double, InstructionSet::AVX> const
    quadVectorizedQuadraticToLinearTriodeGridCurrentModel;

// Dual-stage records: A serves the first triode of every lane of a channel core, B the second.
extern VectorizedTriodeModel const vectorizedTriodeModelDualLeadA;
extern VectorizedTriodeModel const vectorizedTriodeModelDualLeadB;
extern VectorizedTriodeModel const vectorizedTriodeModelDualCrunchA;
extern VectorizedTriodeModel const vectorizedTriodeModelDualCrunchB;

} // namespace BrevantiLumoOverdriveTriodeModels
} // namespace Tavrel
