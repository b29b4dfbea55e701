#pragma once

// Position laws of the pedals' potentiometers: the normalised knob value x (0..1) becomes the
// fraction of the track between the wiper and the pot's reference end. Audio-taper pots are
// modelled by straight segments through their mid-travel point. The computation runs in the type
// of x (the pedals use single or double precision as their circuits ask).

namespace Tavrel
{
namespace PotTapers
{

/** 10 % of the track at mid-travel: 0.2·x up to half travel, then (x − 0.5)·1.8 + 0.1. */
template <typename T>
inline T taper10(T x)
{
    return x <= T(0.5) ? T(0.2) * x : (x - T(0.5)) * T(1.8) + T(0.1);
}

/** 20 % of the track at mid-travel: 0.4·x up to half travel, then (x − 0.5)·1.6 + 0.2. */
template <typename T>
inline T taper20(T x)
{
    return x <= T(0.5) ? T(0.4) * x : (x - T(0.5)) * T(1.6) + T(0.2);
}

} // namespace PotTapers
} // namespace Tavrel
