#pragma once

// A push-pull pair of pentode stages: each sample maps the two grid drives through the plate-voltage
// curves of the two tubes and outputs the difference of the plate voltages through a DC-blocking
// filter (10 Hz). The curves come from the tubes' own sweeps (curve flag true) or are loaded into
// the two stages by the owner afterwards.
//
// Construction and curve loading run on the building thread; process() runs on the audio thread,
// costs two spline lookups and one filter step and allocates nothing. No locks.

#include "models/tubes/PentodeStage.h"

#include <memory>

namespace Tavrel
{

// The push tube's components followed by the pull tube's (22 doubles).
struct PushPullPentodeCoupledStagesComponents
{
    PentodeStageComponents push;
    PentodeStageComponents pull;
};

class BasePentodeCoupledStages
{
public:
    virtual ~BasePentodeCoupledStages() = default;

    BasePentodeCoupledStages(BasePentodeCoupledStages const&) = delete;
    BasePentodeCoupledStages& operator=(BasePentodeCoupledStages const&) = delete;

    virtual void setSampleRate(double sampleRate);
    // Output filter back to its stored memory, then onMemoryReset().
    virtual void resetMemory();
    // Stores the output filter's present memory as the state resetMemory() returns to.
    virtual void setCurrentStateAsDefault();

    double getSampleRate() const { return sampleRate; }
    DCFilter const& getOutputFilter() const { return outputFilter; }

protected:
    // Output filter with a 10 Hz cut-off at the given rate.
    explicit BasePentodeCoupledStages(double sampleRate);

    virtual void onMemoryReset() {}

    double sampleRate = 44100.0;
    double inverseSampleRate = 1.0 / 44100.0;
    DCFilter outputFilter;
};

class PushPullPentodeCoupledStages final : public BasePentodeCoupledStages
{
public:
    // Builds both tubes on the dual model's push and pull records with their halves of the
    // components; createCurves is handed to each tube's initialize().
    PushPullPentodeCoupledStages(PentodeDualModel const& model, PushPullPentodeCoupledStagesComponents components,
                                 double sampleRate, bool createCurves);

    // One output sample for the push tube's and the pull tube's grid drives (V). Both tubes must
    // hold a plate-voltage curve. A NaN drive gives NaN, which stays in the output filter until
    // resetMemory().
    double process(double pushDrive, double pullDrive)
    {
        return outputFilter.process(push->getPlateVoltage(pushDrive) - pull->getPlateVoltage(pullDrive));
    }

    // process() for n samples, sample i's drives given by drives(i) as {push, pull} (a std::pair);
    // out[i] takes its output. Each sample's drives are read before its output is written.
    template <typename Drives>
    void process(int n, Drives&& drives, double* out)
    {
        PushPullPentodeStage::Curve const& pushCurve = *push->getPlateVoltageCurve();
        PushPullPentodeStage::Curve const& pullCurve = *pull->getPlateVoltageCurve();
        outputFilter.process(
            n,
            [&](int i) {
                auto const d = drives(i);
                return pushCurve.getValue(d.first) - pullCurve.getValue(d.second);
            },
            [out](int i, double y) { out[i] = y; });
    }

    // Presets the output filter (and its reset state) so that these two constant drives give 0.
    // Both tubes must hold a plate-voltage curve.
    void setIdleState(double pushDrive, double pullDrive);

    // The pair's rate and filter, then both tubes'.
    void setSampleRate(double sampleRate) override;

    bool hasPlateVoltageCurves() const
    {
        return push->getPlateVoltageCurve() != nullptr && pull->getPlateVoltageCurve() != nullptr;
    }

    // The two tubes, open to the owner for loading curves.
    PushPullPentodeStage& getPushStage() { return *push; }
    PushPullPentodeStage& getPullStage() { return *pull; }
    PushPullPentodeStage const& getPushStage() const { return *push; }
    PushPullPentodeStage const& getPullStage() const { return *pull; }

protected:
    void onMemoryReset() override;

private:
    std::unique_ptr<PushPullPentodeStage> push;
    std::unique_ptr<PushPullPentodeStage> pull;
};

} // namespace Tavrel
