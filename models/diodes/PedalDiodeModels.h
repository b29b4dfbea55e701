#pragma once

// Diode laws of the pedal models: process-wide objects, built once during static initialisation and
// shared read-only by every pedal instance. A law with all parameters 0 conducts nothing and stands
// for a switched-out element.

#include "models/diodes/DiodeCurrentModels.h"

namespace Tavrel
{

namespace TS7DiodeModels
{
extern const ShockleyAntiparallelDiodesCurrentModel shockleyModel;
}

namespace AnalogManKingOfToneDiodeModels
{
extern const ShockleyDiodeCurrentModel railModel;
extern const ShockleyDiodeCurrentModel railModelDisconnected;
extern const ShockleyAntiparallelDiodesCurrentModel diodeModelGainStage;
extern const ShockleyAntiparallelDiodesCurrentModel diodeModelClippingStage;
extern const ShockleyAntiparallelDiodesCurrentModel diodeModelDisconnected;
} // namespace AnalogManKingOfToneDiodeModels

namespace ProcoRatDiodeModels
{
extern const QuadraticDiodeCurrentModel railModel;
extern const ShockleyAntiparallelDiodesCurrentModel diodeModel;
} // namespace ProcoRatDiodeModels

} // namespace Tavrel
