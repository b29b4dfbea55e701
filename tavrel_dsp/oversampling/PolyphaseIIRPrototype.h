#pragma once

namespace Tavrel
{

/** Design request for one 2x half-band stage of the polyphase IIR oversampler.

    The stage is a pair of all-pass branches of `coefficientCount` first-order sections each. A count
    below 1 asks the designer to derive the count from the stop-band attenuation. */
template <typename T>
struct PolyphaseIIRPrototype
{
    /** Width of the transition band as a fraction of the stage's higher sample rate (0 < t < 0.5). */
    T transitionBand = T(0.05);
    /** Stop-band attenuation in dB; only read when the count is derived. */
    T attenuation = T(0);
    /** All-pass sections per branch; below 1 derives the count from the attenuation. */
    int coefficientCount = 0;

    bool operator==(PolyphaseIIRPrototype const& other) const
    {
        return transitionBand == other.transitionBand && attenuation == other.attenuation
               && coefficientCount == other.coefficientCount;
    }

    bool operator!=(PolyphaseIIRPrototype const& other) const { return !(*this == other); }
};

} // namespace Tavrel
