/*
 * Couples two pentode tubes into a push-pull pair whose output is the filtered difference of their
 * plate voltages. Rate changes and memory resets go to the shared output filter first and then to
 * each tube, so the three stay in step. The idle preset reads both plate-voltage curves, so it has
 * to come after they are swept or loaded.
 */
#include "models/tubes/PushPullPentodeStages.h"

#include <cassert>

namespace Tavrel
{

// ---------------------------------------------------------------------------------------------
// BasePentodeCoupledStages

BasePentodeCoupledStages::BasePentodeCoupledStages(double rate) : outputFilter(1.0, 44100.0)
{
    BasePentodeCoupledStages::setSampleRate(rate);
    outputFilter.setFrequency(10.0);
}

void BasePentodeCoupledStages::setSampleRate(double rate)
{
    sampleRate = rate;
    inverseSampleRate = 1.0 / rate;
    outputFilter.setSampleRate(rate);
}

void BasePentodeCoupledStages::resetMemory()
{
    outputFilter.resetMemory();
    onMemoryReset();
}

void BasePentodeCoupledStages::setCurrentStateAsDefault()
{
    outputFilter.setCurrentStateAsDefault();
}

// ---------------------------------------------------------------------------------------------
// PushPullPentodeCoupledStages

namespace
{
std::unique_ptr<PushPullPentodeStage> makeTube(PentodeModel const& model, PentodeStageComponents const& components,
                                               double rate, bool createCurves)
{
    // The stage keeps a reference to the model, so the model must outlive the tube.
    auto tube = std::make_unique<PushPullPentodeStage>(model, components, rate);
    tube->initialize(createCurves);
    return tube;
}
} // namespace

PushPullPentodeCoupledStages::PushPullPentodeCoupledStages(PentodeDualModel const& model,
                                                           PushPullPentodeCoupledStagesComponents components,
                                                           double rate, bool createCurves)
    : BasePentodeCoupledStages(rate),
      push(makeTube(model.push, components.push, rate, createCurves)),
      pull(makeTube(model.pull, components.pull, rate, createCurves))
{}

void PushPullPentodeCoupledStages::setIdleState(double pushDrive, double pullDrive)
{
    assert(hasPlateVoltageCurves());
    // The same push-minus-pull difference that process() feeds the filter: plate voltages of 310 V
    // and 300 V preset it for a steady 10 V. A change of sign or order in one place must be made
    // in the other.
    outputFilter.setMemory(push->getPlateVoltage(pushDrive) - pull->getPlateVoltage(pullDrive), 0.0, true);
}

void PushPullPentodeCoupledStages::setSampleRate(double rate)
{
    BasePentodeCoupledStages::setSampleRate(rate);
    push->setSampleRate(rate);
    pull->setSampleRate(rate);
}

void PushPullPentodeCoupledStages::onMemoryReset()
{
    push->resetMemory();
    pull->resetMemory();
}

} // namespace Tavrel
