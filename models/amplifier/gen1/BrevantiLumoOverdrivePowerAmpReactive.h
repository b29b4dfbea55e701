#pragma once

// The amplifier's reactive power-stage filter: output stage, global feedback (Presence, Depth,
// Feedback) and speaker load as one analog transfer function B(s)/A(s) of order 10 (order 8 for
// output tap 1), computed in closed form whenever an input changes and mapped to a digital filter
// by the bilinear transform at the filter's rate.
//
// Parameters (floats, nominally 0..1, all 0.5 at construction):
//   1 Presence  Rpr = (1 − v)·25000 + 1 Ω
//   2 Depth     Rdp = depthTaper(v)·400000 + 1 Ω
//   3 Feedback  Rfb = feedbackTaper(v)·100000 + 15000 Ω
//   4           scales the load's R3
//   5           scales the load's R2
//   0, 6..17    stored, not used
// Values outside 0..1 are limited to it and NaN counts as 0.5; non-finite or negative load values
// are replaced (PowerStage::makeElements), so the coefficients are always finite.
//
// Inputs and their effect:
//   setParameter(i, v, true)        stores v, recomputes everything, tells the listeners
//   setParameter(i, v, false)       stores v only; used at the next recomputation
//   speakerLoad = ...; then onParameterValueChange()   full recomputation
//   setSampleRate(rate)             a new rate re-transforms the unchanged A and B
//
// A recomputation allocates nothing, takes no lock and keeps the filter memory. Calls on one
// filter must not overlap.

#include "models/amplifier/gen1/PowerAmpFilter.h"
#include "models/amplifier/gen1/PowerStageNetwork.h"

namespace Tavrel
{

class BrevantiLumoOverdrivePowerAmpReactive : public PowerAmpFilter<double, 10, 18, TDFII, ZTransformMethod::Bilinear>
{
public:
    using Base = PowerAmpFilter<double, 10, 18, TDFII, ZTransformMethod::Bilinear>;

    /** sourceImpedance: output impedance of the stage driving the power stage, ohms (the amplifier
        passes 60000). The new filter already holds the coefficients of its tap at its rate. */
    BrevantiLumoOverdrivePowerAmpReactive(double sourceImpedance, Base::OutputTap::Value tap, float sampleRate);
    ~BrevantiLumoOverdrivePowerAmpReactive() override;

    /** The recomputation: element values, the closed-form B and A of the tap, the transform at
        getSampleRate() and the listener calls. Nothing is compared with the previous values. */
    void onParameterValueChange() override;
    using Base::onParameterValueChange;

    double getSourceImpedance() const { return sourceImpedance; }

    /** The element values the coefficients are computed from, at the current inputs. */
    PowerStage::Elements getElements() const;

private:
    double const sourceImpedance;
};

} // namespace Tavrel
