#pragma once

// Electrical model of the loudspeaker that the power amplifier drives.
//
// Eleven doubles, in the order of the keys of a cabinet configuration's "Load" object (R0, R1,
// R2, R3, R4, RP, RX, C1, L1, L2, L3). The impedance on the secondary side is
//     R1 + (R2 ∥ s·L1) + (R3 ∥ s·L2 ∥ 1/(s·C1)) + (R4 ∥ s·L3),
// RP is the resistance across the transformer primary and RX the output stage's transconductance
// (siemens, despite the name). R0 is carried along but takes part in no model.

namespace Tavrel
{

struct SpeakerReactiveLoad
{
    double R0; ///< ohms; not used by the power-stage model
    double R1; ///< series resistance, ohms
    double R2; ///< resistance across L1, ohms
    double R3; ///< resistance across L2 and C1 (the resonance), ohms
    double R4; ///< resistance across L3, ohms
    double RP; ///< resistance across the transformer primary, ohms
    double RX; ///< output-stage transconductance, siemens
    double C1; ///< farads
    double L1; ///< henries
    double L2; ///< henries
    double L3; ///< henries

    static constexpr int numValues = 11;

    /** Field i in the order above (0 = R0 ... 10 = L3); i must lie in 0..10. */
    double& operator[](int i) { return this->*fields()[i]; }
    double operator[](int i) const { return this->*fields()[i]; }

private:
    using Field = double SpeakerReactiveLoad::*;
    static const Field* fields()
    {
        static constexpr Field order[numValues] = {
            &SpeakerReactiveLoad::R0, &SpeakerReactiveLoad::R1, &SpeakerReactiveLoad::R2, &SpeakerReactiveLoad::R3,
            &SpeakerReactiveLoad::R4, &SpeakerReactiveLoad::RP, &SpeakerReactiveLoad::RX, &SpeakerReactiveLoad::C1,
            &SpeakerReactiveLoad::L1, &SpeakerReactiveLoad::L2, &SpeakerReactiveLoad::L3};
        return order;
    }
};

static_assert(sizeof(SpeakerReactiveLoad) == SpeakerReactiveLoad::numValues * sizeof(double),
              "the record is read and written as 11 consecutive doubles");

} // namespace Tavrel
