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
extern const TavrelTriodePlateCurrentModelV2Parameters standardPlateParameters;
extern const QuadraticToLinearTriodeGridCurrentModelParameters gridParameters;
extern const TavrelTriodePlateCurrentModelV2 tavrelTriodePlateCurrentModel;
extern const QuadraticToLinearTriodeGridCurrentModel quadraticToLinearTriodeGridCurrentModel;
extern const TriodeModelComponents components;
extern const TriodeModel compositeModel;

// Four-lane laws of the channel cores (high-gain plate set in every lane).
extern const TavrelTriodePlateCurrentModelV2Parameters quadTavrelModelsHiGain[4];
extern const QuadraticToLinearTriodeGridCurrentModelParameters quadQuadraticToLinearModels[4];
extern const VectorizedTavrelTriodePlateCurrentModelV2<double, InstructionSet::AVX>
    quadVectorizedTavrelTriodePlateCurrentModelHiGain;
extern const VectorizedQuadraticToLinearTriodeGridCurrentModel<double, InstructionSet::AVX>
    quadVectorizedQuadraticToLinearTriodeGridCurrentModel;

// Dual-stage records: A serves the first triode of every lane of a channel core, B the second.
extern const VectorizedTriodeModel vectorizedTriodeModelDualLeadA;
extern const VectorizedTriodeModel vectorizedTriodeModelDualLeadB;
extern const VectorizedTriodeModel vectorizedTriodeModelDualCrunchA;
extern const VectorizedTriodeModel vectorizedTriodeModelDualCrunchB;

} // namespace BrevantiLumoOverdriveTriodeModels
} // namespace Tavrel
