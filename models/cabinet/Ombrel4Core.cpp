/*
 * Runs a mono block through the radial processor, the optional late reflections and the optional
 * peak filters, then pans the result into two outputs. Parameter changes arrive in
 * onParameterValueChange(), which sends each to the stage it belongs to. Peak changes are computed
 * in peakDesign, published through peakCell and copied into peaks when a block starts, so the
 * filters that are running are not redesigned in place. Microphone moves either refresh the radial
 * processor at once or wait behind positionMoved until the next block or reset.
 */
#include "models/cabinet/Ombrel4Core.h"

#include <cmath>
#include <cstring>

namespace Tavrel
{

Ombrel4Core::Ombrel4Core(const IRHandler* grid, float sampleRate)
    : ProgrammableSpecializedAudioProcessor<float>("Ombrel4 Core", Parameters::count, 1, 2, sampleRate),
      radial(grid, sampleRate, areaSize, 0.0f, 0.0f),
      lateReflections("Ombrel4 Late Reflections", sampleRate),
      peaks(sampleRate),
      peakDesign(sampleRate)
{
    setLateReflectionsSettings(400.0f, 16000, 0.23f, 1);
    // Publishing and taking once here gives the running sections the designed coefficients before
    // a first block.
    publishPeaks();
    takePeaks();
    for (int i = 0; i < Parameters::count; ++i)
    {
        Parameters::Entry const& e = Parameters::get(i);
        registerParameter(i, e.name, e.defaultValue, e.range);
    }
    // Comes after the registration loop, because the reload passes through
    // onParameterValueChange(), which reads values through the registered ranges.
    reloadProgram();
    // The reload moved the microphone to the program's position; its IR is built here, on the
    // constructing thread, so that the core is ready before the rebuild thread runs.
    radial.rebuildNow();
}

Ombrel4Core::~Ombrel4Core() = default;

void Ombrel4Core::setLateReflectionsSettings(float lengthMs, int density, float decay, unsigned int seed)
{
    VelvetNoiseFFTConvolver<float>& convolver = lateReflections.getConvolver();
    convolver.lengthMs = lengthMs;
    convolver.density = density;
    convolver.decay = decay;
    convolver.seed = seed;
    // Called once after all four fields are stored, so the kernel is rebuilt a single time from a
    // consistent set.
    convolver.onParametersUpdate();
}

// Setter side of the peak hand-over. All sections are written even when one changed, so the
// published set is complete whatever the spare copy held before.
void Ombrel4Core::publishPeaks()
{
    PeakCoefficients& c = peakCell.getSpare();
    for (int k = 0; k < Ombrel4PeakSections::count; ++k)
    {
        VicanekFilter<float> const& s = peakDesign.sections[k];
        c.b0[k] = s.b0;
        c.b1[k] = s.b1;
        c.b2[k] = s.b2;
        c.a1[k] = s.a1;
        c.a2[k] = s.a2;
        c.mix[k] = s.mix;
    }
    peakCell.publishSpare();
}

// Audio side of the hand-over. Without a new publication the current coefficients stay. Only
// coefficients and mix are copied, so the filters' running state carries on across a change.
void Ombrel4Core::takePeaks() noexcept
{
    if (!peakCell.update())
        return;
    PeakCoefficients const& c = peakCell.get();
    for (int k = 0; k < Ombrel4PeakSections::count; ++k)
    {
        VicanekFilter<float>& s = peaks.sections[k];
        s.b0 = c.b0[k];
        s.b1 = c.b1[k];
        s.b2 = c.b2[k];
        s.a1 = c.a1[k];
        s.a2 = c.a2[k];
        s.mix = c.mix[k];
    }
}

void Ombrel4Core::applyPlanePosition()
{
    radial.getPosition().setPlanePosition(getParameterValueInRange(Parameters::X),
                                          getParameterValueInRange(Parameters::Y));
    refreshMovedState();
}

void Ombrel4Core::refreshMovedState()
{
    if (coalescingMoves.load(std::memory_order_relaxed))
    {
        positionMoved = true;
        return;
    }
    // This refresh uses the position as it stands, including moves stored earlier, so nothing is
    // left pending.
    positionMoved = false;
    radial.refreshState();
}

void Ombrel4Core::applyMovedPosition()
{
    if (!positionMoved)
        return;
    positionMoved = false;
    radial.refreshState();
}

void Ombrel4Core::onParameterValueChange(int index, float value)
{
    if (index < 0 || index >= Parameters::count)
        return;
    // v is the value mapped through the parameter's range, while value stays normalised: a peak
    // gain of 0.75 gives v = -18 + 0.75 * 36 = 9 dB. Switches compare value with 0.5.
    float const v = getParameterValueInRange(index);
    int role = -1;
    int const section = Parameters::peakSectionOf(index, role);
    if (section >= 0)
    {
        switch (role)
        {
            case 0:
                peakDesign.setStatus(section, value >= 0.5f);
                break;
            case 1:
                peakDesign.setFrequency(section, v);
                break;
            case 2:
                peakDesign.setGainDb(section, v);
                // Nothing in this class clears the flag again, so the peak stage keeps running
                // when the gain returns to 0 dB.
                peakStageOn.store(true, std::memory_order_relaxed);
                break;
            default:
                peakDesign.setQ(section, v);
                break;
        }
        publishPeaks();
        return;
    }

    IRCabinetProcessor<float>& chain = radial.getChain();
    switch (index)
    {
        case Parameters::Status:
            setProcessingMode(value >= 0.5f ? ProcessingMode::Normal : ProcessingMode::Bypass);
            break;
        case Parameters::X:
        case Parameters::Y:
            applyPlanePosition();
            break;
        // Z and W are stored normalised, unlike X and Y, which go through their -1 to 1 ranges.
        case Parameters::Z:
            radial.getPosition().z = value;
            refreshMovedState();
            break;
        case Parameters::W:
            radial.getPosition().w = value;
            refreshMovedState();
            break;
        case Parameters::Resonance:
            chain.resonanceMix.store(value);
            break;
        case Parameters::HighPassFrequency:
            chain.setHighPass(v, 1.0f);
            break;
        case Parameters::LowPassFrequency:
            chain.setLowPass(v, 1.0f);
            break;
        case Parameters::Delay:
            radial.setUserDelayInMillis(v);
            break;
        case Parameters::Phase:
        {
            bool const inverted = value >= 0.5f;
            // The sign is flipped relative to the current gain, so its magnitude survives. Setting
            // the same phase twice, as a program reload can, must not flip it back; hence the
            // comparison with the stored state.
            if (inverted != chain.phaseInverted.load())
            {
                chain.phaseInverted.store(inverted);
                chain.inputGain.store(-chain.inputGain.load());
            }
            break;
        }
        case Parameters::Level:
            // Decibels to a linear factor: the default 0.5 maps to 0 dB and gives 1, while 1.0
            // maps to 18 dB and gives about 7.94.
            chain.outputGain.store(std::pow(10.0f, v * 0.05f));
            break;
        case Parameters::Panning:
            panning.store(value, std::memory_order_relaxed);
            break;
        case Parameters::LateReflections:
            lateReflections.setParameterValue(VelvetNoiseReverbProcessor<float>::Parameters::WetLevel, 0.5f * value);
            // At 0 the whole stage is skipped in onProcessMono(), not just mixed at zero level.
            lateStageOn.store(value > 0.0f, std::memory_order_relaxed);
            break;
        default:
            break;
    }
}

void Ombrel4Core::onSampleRateChange(float rate)
{
    radial.setSampleRate(rate);
    lateReflections.setSampleRate(rate);
    peakDesign.setSampleRate(rate);
    // The running sections get no rate of their own; they receive the redesigned coefficients at
    // the next block.
    publishPeaks();
}

void Ombrel4Core::onBlockSizeChange(int n)
{
    radial.setBlockSize(n);
    lateReflections.setBlockSize(n);
}

void Ombrel4Core::onMemoryReset()
{
    // Applied before the clearing, so the radial processor is reset with the newest position
    // already requested.
    applyMovedPosition();
    radial.resetMemory();
    lateReflections.resetMemory();
    peaks.resetMemory();
}

bool Ombrel4Core::onMemoryResetStep(int step)
{
    if (step == 0)
    {
        applyMovedPosition();
        peaks.resetMemory();
        radial.resetMemoryStep(0);
        return false;
    }
    if (step == 1)
    {
        lateReflections.resetMemory();
        return false;
    }
    // Step 1 belongs to the late reflections, so later steps shift by one: step 2 runs the radial
    // processor's step 1, and its return value becomes the result.
    return radial.resetMemoryStep(step - 1);
}

void Ombrel4Core::onProcessMono(float* in, float* out, int n)
{
    // Pending moves and coefficients are taken before any sample is processed, so the block runs
    // with one set of peak coefficients. The later stages work in place on out.
    applyMovedPosition();
    takePeaks();
    radial.processMono(in, out, n);
    if (lateStageOn.load(std::memory_order_relaxed))
        lateReflections.processMono(out, out, n);
    if (peakStageOn.load(std::memory_order_relaxed))
        peaks.process(out, out, n);
}

void Ombrel4Core::onProcessMonoToStereo(float* in, float* outLeft, float* outRight, int n)
{
    onProcessMono(in, outLeft, n);
    // The copy must precede the pan loop, which scales both channels from the same mono signal.
    // The two gains add up to 1: centre gives 0.5 each, and a panning of 0 leaves only the left
    // output.
    std::memcpy(outRight, outLeft, sizeof(float) * static_cast<std::size_t>(n));
    float const right = panning.load(std::memory_order_relaxed);
    float const left = 1.0f - right;
    for (int i = 0; i < n; ++i)
    {
        outLeft[i] *= left;
        outRight[i] *= right;
    }
}

} // namespace Tavrel
