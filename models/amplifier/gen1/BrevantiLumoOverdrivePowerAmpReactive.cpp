#include "models/amplifier/gen1/BrevantiLumoOverdrivePowerAmpReactive.h"

namespace Tavrel
{

BrevantiLumoOverdrivePowerAmpReactive::BrevantiLumoOverdrivePowerAmpReactive(double sourceImpedanceOhms,
                                                                           Base::OutputTap::Value tap,
                                                                           float sampleRate)
    : Base(tap, sampleRate), sourceImpedance(sourceImpedanceOhms)
{
    reloadCurrentParameters();
}

BrevantiLumoOverdrivePowerAmpReactive::~BrevantiLumoOverdrivePowerAmpReactive() = default;

PowerStage::Elements BrevantiLumoOverdrivePowerAmpReactive::getElements() const
{
    return PowerStage::makeElements(parameters, speakerLoad, sourceImpedance);
}

void BrevantiLumoOverdrivePowerAmpReactive::onParameterValueChange()
{
    const PowerStage::Elements elements = getElements();

    // Numerator first, then denominator. Tap 1 is of order 8 and leaves entries 9 and 10 as
    // construction left them (zero); an unknown tap leaves both arrays as they are.
    switch (outputTap)
    {
        case OutputTap::SourceToDrive:
        {
            const PowerStage::Tap0 t = PowerStage::computeTap0(elements);
            PowerStage::copyTo(t.b, analogNumerator);
            PowerStage::copyTo(t.a, analogDenominator);
            break;
        }
        case OutputTap::SourceToOutput:
        {
            const PowerStage::Tap1 t = PowerStage::computeTap1(elements);
            PowerStage::copyTo(t.b, analogNumerator);
            PowerStage::copyTo(t.a, analogDenominator);
            break;
        }
        case OutputTap::DriveToOutput:
        {
            const PowerStage::Tap2 t = PowerStage::computeTap2(elements);
            PowerStage::copyTo(t.b, analogNumerator);
            PowerStage::copyTo(t.a, analogDenominator);
            break;
        }
        default:
            break;
    }

    updateDigitalCoefficients();
}

} // namespace Tavrel
