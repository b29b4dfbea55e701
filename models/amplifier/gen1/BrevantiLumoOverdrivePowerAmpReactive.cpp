/*
 * Turns the control values, speaker load and source impedance into element values, picks the
 * closed form for the filter's output tap, and writes its numerator and denominator into the
 * analog arrays. The digital coefficients are then derived from those arrays, so both must be
 * filled first.
 */
#include "models/amplifier/gen1/BrevantiLumoOverdrivePowerAmpReactive.h"

namespace Tavrel
{

BrevantiLumoOverdrivePowerAmpReactive::BrevantiLumoOverdrivePowerAmpReactive(double sourceImpedanceOhms,
                                                                             Base::OutputTap::Value tap,
                                                                             float sampleRate)
    : Base(tap, sampleRate),
      sourceImpedance(sourceImpedanceOhms)
{
    // Runs in the body because the recomputation reads sourceImpedance, which is set only after
    // Base is constructed; during Base's constructor a virtual call would not reach this class's
    // override.
    reloadCurrentParameters();
}

BrevantiLumoOverdrivePowerAmpReactive::~BrevantiLumoOverdrivePowerAmpReactive() = default;

PowerStage::Elements BrevantiLumoOverdrivePowerAmpReactive::getElements() const
{
    // Built afresh on each call, so a new speakerLoad shows here at once, but reaches the
    // coefficients only through onParameterValueChange().
    return PowerStage::makeElements(parameters, speakerLoad, sourceImpedance);
}

void BrevantiLumoOverdrivePowerAmpReactive::onParameterValueChange()
{
    PowerStage::Elements const elements = getElements();

    // Numerator first, then denominator. Tap 1 is of order 8 and leaves entries 9 and 10 as
    // construction left them (zero); an unknown tap leaves both arrays as they are.
    switch (outputTap)
    {
        case OutputTap::SourceToDrive:
        {
            PowerStage::Tap0 const t = PowerStage::computeTap0(elements);
            PowerStage::copyTo(t.b, analogNumerator);
            PowerStage::copyTo(t.a, analogDenominator);
            break;
        }
        case OutputTap::SourceToOutput:
        {
            PowerStage::Tap1 const t = PowerStage::computeTap1(elements);
            PowerStage::copyTo(t.b, analogNumerator);
            PowerStage::copyTo(t.a, analogDenominator);
            break;
        }
        case OutputTap::DriveToOutput:
        {
            PowerStage::Tap2 const t = PowerStage::computeTap2(elements);
            PowerStage::copyTo(t.b, analogNumerator);
            PowerStage::copyTo(t.a, analogDenominator);
            break;
        }
        default:
            break;
    }

    // Reached from the default case too, where it transforms the arrays' existing contents again.
    updateDigitalCoefficients();
}

} // namespace Tavrel
