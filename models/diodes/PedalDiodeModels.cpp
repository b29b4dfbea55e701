/*
 * Defines the shared diode laws from a few parameter records, which each law copies when built;
 * static objects in other source files must not use them during their own construction, as that
 * order is not fixed.
 */
#include "models/diodes/PedalDiodeModels.h"

namespace Tavrel
{

namespace
{
// Fits of small-signal silicon diodes; the second has a softer knee (a lower k).
constexpr ShockleyDiodeCurrentModelParameters siliconA{2.2282239999999998e-08, 17.691988579516337, 1.92e-07};
constexpr ShockleyDiodeCurrentModelParameters siliconSoft{2.2727884799999996e-08, 7.941737095694001, 1.92e-07};
constexpr ShockleyDiodeCurrentModelParameters siliconB{2.2727884799999996e-08, 17.868908465311502, 1.92e-07};
// A zero k also holds the exponentials at 1, so no finite voltage can overflow them.
constexpr ShockleyDiodeCurrentModelParameters disconnected{0.0, 0.0, 0.0};
} // namespace

namespace TS7DiodeModels
{
const ShockleyAntiparallelDiodesCurrentModel shockleyModel{siliconA};
}

namespace AnalogManKingOfToneDiodeModels
{
const ShockleyDiodeCurrentModel railModel{siliconA};
const ShockleyDiodeCurrentModel railModelDisconnected{disconnected};
const ShockleyAntiparallelDiodesCurrentModel diodeModelGainStage{siliconSoft};
const ShockleyAntiparallelDiodesCurrentModel diodeModelClippingStage{siliconB};
const ShockleyAntiparallelDiodesCurrentModel diodeModelDisconnected{disconnected};
} // namespace AnalogManKingOfToneDiodeModels

namespace ProcoRatDiodeModels
{
// With b and c at 0, current and slope both start from 0 at 1.8 V; at 1.81 V they reach 8 A and
// 1600 S.
const QuadraticDiodeCurrentModel railModel{QuadraticDiodeCurrentModelParameters{80000.0, 0.0, 0.0, 1.8}};
const ShockleyAntiparallelDiodesCurrentModel diodeModel{siliconB};
} // namespace ProcoRatDiodeModels

} // namespace Tavrel
