/*
 * Runs a two-channel delay on one of two engines, chosen by "Mode": engineA gives each channel its
 * own settings, engineB uses the A settings for both. Parameter, tempo and model changes are
 * queued or flagged, and applyPendingChanges() hands them to the engines before a block, a memory
 * copy or after a rate or size change. The routes table forwards values that need no conversion,
 * while applyParameter() treats mode and feedback itself. Both engines receive the settings even
 * when idle, so a mode change needs no synchronisation; the idle engine's memory is kept cleared
 * because the two share their delay lines.
 */
#include "models/effects/DualDelay.h"
#include "models/effects/StatusSwitch.h"

namespace Tavrel
{

String const DualDelay::Metadata::Model("Model");
String const DualDelay::Metadata::Value::ModelAnalog("Analog");
String const DualDelay::Metadata::Value::ModelDigital("Digital");

namespace
{

using P = DualDelay::Parameters;
using E = LabDelayV2::Parameters;

/** One engine parameter and its normalised value in a model's voicing. */
struct VoicingEntry
{
    int parameter;
    float analog;
    float digital;
};

// A voicing lists every parameter it relies on, including those equal in both models, so the
// result does not depend on what was loaded before. None of these parameters appears in routes or
// is written by refreshFeedback(), so changing the model leaves the user's settings alone. A
// parameter added to both tables would be overwritten by whichever was applied last.
constexpr VoicingEntry voicing[] = {
    {E::HpfMode, 0.0f, 1.0f},
    {E::LpfMode, 0.0f, 1.0f},
    {E::CrossFeedbackLeftToRight, 0.0f, 0.0f},
    {E::CrossFeedbackRightToLeft, 0.0f, 0.0f},
    {E::PingPongMode, 0.0f, 0.0f},
    {E::Peak1Gain, 0.54f, 0.5f},
    {E::Peak1Frequency, 0.0975f, 0.5f},
    {E::Peak1Q, 0.11f, 0.5f},
    {E::Peak2Gain, 0.54f, 0.5f},
    {E::Peak2Frequency, 0.2f, 0.5f},
    {E::Peak2Q, 0.16f, 0.5f},
    {E::PitchModulationWaveform, 1.0f, 1.0f},
    {E::PitchModulationSmoothing, 1.0f, 1.0f},
    {E::AmplitudeModulationWaveform, 0.0f, 0.0f},
    {E::AmplitudeModulationRate, 0.0f, 0.5f},
    {E::AmplitudeModulationDepth, 0.0f, 0.0f},
    {E::AmplitudeModulationSmoothing, 1.0f, 1.0f},
    {E::FlutterSmoothing, 0.0f, 0.0f},
    {E::FlutterDepth, 0.0f, 0.0f},
    {E::FlutterHoldTime, 0.0f, 0.0f},
    {E::Spread, 0.75f, 0.5f},
    {E::ClipperDrive, 0.065f, 0.0f},
    {E::ClipperKnee, 1.0f, 0.0f},
    {E::DuckingFactor, 0.0f, 0.0f},
    {E::DuckingAttack, 0.0f, 0.0f},
    {E::DuckingRelease, 0.0f, 0.0f},
    {E::DuckingSidechainHpf, 0.0f, 0.0f},
    {E::ReverseMode, 0.0f, 0.0f},
    {E::ReverseFadingMode, 0.0f, 0.0f},
};

/** Engine parameters that follow a dual delay parameter unchanged, for engine A and engine B
    (-1 ends a list). */
struct Route
{
    int dual;
    int a[2];
    int b[3];
};

// Engine A takes the A settings on its main parameters and the B settings on the "Right" ones.
// Engine B takes the A settings on both: a "Delay Time A" of 0.3 sets its DelayTime and
// DelayTimeRight to 0.3, while "Delay Time B" does not reach it. Both pans go to both engines.
constexpr Route routes[] = {
    {P::MixA, {E::WetLevel, -1}, {E::WetLevel, E::WetLevelRight, -1}},
    {P::DelayTimeA, {E::DelayTime, -1}, {E::DelayTime, E::DelayTimeRight, -1}},
    {P::DelayTempoA, {E::DelayTempo, -1}, {E::DelayTempo, E::DelayTempoRight, -1}},
    {P::MixB, {E::WetLevelRight, -1}, {-1, -1, -1}},
    {P::DelayTimeB, {E::DelayTimeRight, -1}, {-1, -1, -1}},
    {P::DelayTempoB, {E::DelayTempoRight, -1}, {-1, -1, -1}},
    {P::PitchModRate, {E::PitchModulationRate, -1}, {E::PitchModulationRate, -1, -1}},
    {P::PitchModDepth, {E::PitchModulationDepth, -1}, {E::PitchModulationDepth, -1, -1}},
    {P::HpfFrequency, {E::HpfFrequency, -1}, {E::HpfFrequency, -1, -1}},
    {P::LpfFrequency, {E::LpfFrequency, -1}, {E::LpfFrequency, -1, -1}},
    {P::Offset, {E::StereoDelayTimeDeviation, -1}, {E::StereoDelayTimeDeviation, -1, -1}},
    {P::PanA, {E::PanLeft, -1}, {E::PanLeft, -1, -1}},
    {P::PanB, {E::PanRight, -1}, {E::PanRight, -1, -1}},
    {P::BpmSync, {E::BpmSync, -1}, {E::BpmSync, -1, -1}},
};

Route const* findRoute(int index)
{
    for (Route const& r : routes)
        if (r.dual == index)
            return &r;
    // Null marks an index with no direct route, which applyParameter() then handles in its switch.
    // "Mode" and the two feedbacks take that way.
    return nullptr;
}

} // namespace

DualDelay::DualDelay(String const& name, float sampleRate)
    : ProgrammableSpecializedAudioProcessor<double>(name, P::count, 2, 2, sampleRate),
      engineA("Lab Delay", minimumDelayMs, maximumDelayMs, 44100.0f, false),
      engineB("Lab Delay", minimumDelayMs, maximumDelayMs, 44100.0f, false),
      active(&engineA),
      models(16, 0.75f)
{
    // Only one engine runs at a time, and the idle one is cleared: they share their lines.
    engineB.shareLinesWith(engineA);
    // The engines are built at 44.1 kHz like every model and follow this processor's rate.
    if (sampleRate != 44100.0f)
    {
        // The engines are set directly instead of through onSampleRateChange(), which would also
        // apply pending changes before the models and parameters exist.
        engineA.setSampleRate(sampleRate);
        engineB.setSampleRate(sampleRate);
    }
    setTemporaryProcessingModeSettings(tailMs, ProcessingMode::Bypass, false);
    models.put(Metadata::Value::ModelAnalog, Model::Analog);
    models.put(Metadata::Value::ModelDigital, Model::Digital);
    // Both engines get the analog voicing, matching the metadata default registered below, so
    // either can run before any model has been requested.
    loadModel(engineA, Model::Analog, true);
    loadModel(engineB, Model::Analog, true);

    Range<float> const unit(0.0f, 1.0f, ScaleType::Linear, 0.0f, 0.0f, true, true);
    registerParameter(P::Status, "Status", 1.0f, unit);
    // The default of 1.0 selects engineA, the engine that active already points to, so applying it
    // causes no switch.
    registerParameter(P::Mode, "Mode", 1.0f, unit);
    registerParameter(P::MixA, "Mix A", 0.5f, unit);
    registerParameter(P::DelayTimeA, "Delay Time A", 0.5f, unit);
    registerParameter(P::DelayTempoA, "Delay Tempo A", 0.5f, unit);
    registerParameter(P::FeedbackA, "Feedback A", 0.5f, unit);
    registerParameter(P::MixB, "Mix B", 0.5f, unit);
    registerParameter(P::DelayTimeB, "Delay Time B", 0.5f, unit);
    registerParameter(P::DelayTempoB, "Delay Tempo B", 0.5f, unit);
    registerParameter(P::FeedbackB, "Feedback B", 0.5f, unit);
    registerParameter(P::PitchModRate, "Pitch Mod Rate", 0.5f, unit);
    registerParameter(P::PitchModDepth, "Pitch Mod Depth", 0.0f, unit);
    registerParameter(P::HpfFrequency, "HPF Frequency", 0.0f, unit);
    registerParameter(P::LpfFrequency, "LPF Frequency", 1.0f, unit);
    registerParameter(P::Offset, "Offset", 0.0f, unit);
    registerParameter(P::PanA, "Pan A", 0.0f, unit);
    registerParameter(P::PanB, "Pan B", 1.0f, unit);
    registerParameter(P::BpmSync, "Bpm Sync", 0.0f, unit);
    registerParameter(P::TailSpillover, "Tail Spillover", 0.0f, unit);
    registerMetadata(Metadata::Model, Variant(Metadata::Value::ModelAnalog));
    reloadProgram();
    applyPendingChanges();
}

DualDelay::~DualDelay() = default;

//==================================================================================================
void DualDelay::loadModel(LabDelayV2& engine, Model::Value model, bool reset)
{
    // A value outside the two known models loads no voicing, though the reset below is still
    // carried out if asked for.
    if (model == Model::Analog || model == Model::Digital)
    {
        for (VoicingEntry const& v : voicing)
            engine.setParameterValue(v.parameter, model == Model::Analog ? v.analog : v.digital);
    }
    if (reset)
        engine.resetMemory();
}

// Returns null for a value that is not a string or a name not in the map. Otherwise the pointer
// leads into models, which is filled only in the constructor, so the entry stays in place.
DualDelay::Model::Value const* DualDelay::findModel(Variant const& value)
{
    if (!value.isString())
        return nullptr;
    return models.getIfPresent(value.stringValue());
}

// Must run after any change of feedbackA, feedbackB or feedbackScale, since the engines hold only
// the products. With A at 0.8, B at 0.4 and the analog scale of 0.75, engineA gets 0.6 and 0.3,
// and engineB gets 0.6 on both sides.
void DualDelay::refreshFeedback()
{
    float const a = feedbackA * feedbackScale;
    float const b = feedbackB * feedbackScale;
    engineA.setParameterValue(E::Feedback, a);
    engineA.setParameterValue(E::FeedbackRight, b);
    engineB.setParameterValue(E::Feedback, a);
    engineB.setParameterValue(E::FeedbackRight, a);
}

//==================================================================================================
void DualDelay::onParameterValueChange(int index, float value)
{
    switch (index)
    {
        // The flag has to be stored before the switch, because the change to bypass may reach
        // onProcessingModeChange() within that call. Switching on stores false, which also
        // withdraws a clear that has not happened yet.
        case P::Status:
            // Switched off without spill-over, the engines are cleared with the switch to bypass,
            // which the audio thread carries out when the change comes from another thread.
            clearOnBypass.store(value < 0.5f && getParameterValue(P::TailSpillover) < 0.5f, std::memory_order_release);
            applyStatusSwitch(*this, value, P::TailSpillover, [] {});
            break;
        case P::TailSpillover:
            if (value < 0.5f && getParameterValue(P::Status) < 0.5f)
            {
                stopTemporaryProcessingMode();
                // Flagged instead of done here, as this hook may run while the audio thread is
                // using the engines. applyPendingChanges() carries it out.
                resetRequested.store(true, std::memory_order_release);
            }
            break;
        default:
            pending.post(index, value);
            break;
    }
}

void DualDelay::applyParameter(int index, float value)
{
    if (Route const* route = findRoute(index))
    {
        // Unused places hold -1 and are skipped by the sign test; 0 still counts as a valid engine
        // parameter.
        for (int p : route->a)
            if (p >= 0)
                engineA.setParameterValue(p, value);
        for (int p : route->b)
            if (p >= 0)
                engineB.setParameterValue(p, value);
        return;
    }
    switch (index)
    {
        case P::Mode:
        {
            LabDelayV2* const wanted = value >= 0.5f ? &engineA : &engineB;
            // Only a real change of engine clears anything: going from 1.0 to 0.6 stays on engineA
            // and keeps its echoes. On a change, the engine being left is cleared, which upholds
            // the rule that the idle one holds no memory.
            if (wanted != active)
            {
                LabDelayV2* const previous = active;
                active = wanted;
                previous->resetMemory();
            }
            break;
        }
        case P::FeedbackA:
            feedbackA = value;
            refreshFeedback();
            break;
        case P::FeedbackB:
            feedbackB = value;
            refreshFeedback();
            break;
        default:
            break;
    }
}

void DualDelay::applyPendingChanges()
{
    // Taking the request and putting -1 back is one atomic step, so each request is used once and
    // one posted during loading waits for the next call. Of several requests between two calls,
    // only the last is loaded.
    int const model = requestedModel.exchange(-1, std::memory_order_acq_rel);
    if (model == Model::Analog || model == Model::Digital)
    {
        auto const m = static_cast<Model::Value>(model);
        loadModel(engineA, m, false);
        loadModel(engineB, m, false);
        // The stored feedback values are kept unscaled so the scale can change under them: a
        // setting of 0.8 runs as 0.6 in the analog model and as 0.8 in the digital one.
        feedbackScale = m == Model::Analog ? 0.75f : 1.0f;
        refreshFeedback();
    }
    if (bpmHandedOver.exchange(false, std::memory_order_acq_rel))
    {
        // A relaxed read is enough, because the exchange above acquires what onBpmChange() stored
        // before raising its flag.
        float const bpm = handedOverBpm.load(std::memory_order_relaxed);
        engineA.setBpm(bpm);
        engineB.setBpm(bpm);
    }
    pending.drain([this](int index, float value) { applyParameter(index, value); });
    // Comes after the model, tempo and parameters, so the engines are cleared with the new
    // settings in place, including a mode change from the same queue.
    if (resetRequested.exchange(false, std::memory_order_acq_rel))
        resetMemory();
}

void DualDelay::onMetadataValueAboutToChange(String const& key, Variant const& value)
{
    if (!key.equals(Metadata::Model) || !value.isString())
        return;
    // The hook runs before the new value is stored, so the old name is still there to compare
    // with. Setting the same name again does not reload the voicing.
    Variant const& current = getMetadataValue(Metadata::Model);
    if (current.isString() && current.stringValue().equals(value.stringValue()))
        return;
    // An unknown name keeps the current voicing and the feedback scale of the last known model.
    if (Model::Value const* model = findModel(value))
        requestedModel.store(*model, std::memory_order_release);
}

//==================================================================================================
void DualDelay::onSampleRateChange(float rate)
{
    engineA.setSampleRate(rate);
    engineB.setSampleRate(rate);
    applyPendingChanges();
}

void DualDelay::onBlockSizeChange(int n)
{
    engineA.setBlockSize(n);
    engineB.setBlockSize(n);
    applyPendingChanges();
}

void DualDelay::onBpmChange(float bpm)
{
    // Handed over like a parameter: the engines take the tempo at the start of the next block.
    handedOverBpm.store(bpm, std::memory_order_relaxed);
    // Raised after the tempo is stored; the opposite order would let the audio thread take the
    // flag and read the previous tempo.
    bpmHandedOver.store(true, std::memory_order_release);
}

void DualDelay::onMemoryReset()
{
    engineA.resetMemory();
    engineB.resetMemory();
}

void DualDelay::onMemoryCopy(AudioComponent const& other)
{
    // Values handed over before the copy (a crossfade sets them just before) come first.
    applyPendingChanges();
    if (auto const* source = dynamic_cast<DualDelay const*>(&other))
    {
        // The engines share their lines: the idle engine's copy first, the running one's over
        // it, and the idle engine stays cleared.
        LabDelayV2* const idle = active == &engineA ? &engineB : &engineA;
        // Each engine copies from its counterpart in the source, A from A and B from B, since
        // their settings are laid out differently. Copying the idle engine after the running one
        // would overwrite the shared lines that are to be heard.
        idle->copyMemory(idle == &engineA ? source->engineA : source->engineB);
        active->copyMemory(active == &engineA ? source->engineA : source->engineB);
        idle->resetMemory();
    }
}

void DualDelay::onMemoryCopyForCrossfade(AudioComponent const& other)
{
    // Values handed over before the copy (a crossfade sets them just before) come first.
    applyPendingChanges();
    if (auto const* source = dynamic_cast<DualDelay const*>(&other))
    {
        LabDelayV2* const idle = active == &engineA ? &engineB : &engineA;
        idle->copyMemoryForCrossfade(idle == &engineA ? source->engineA : source->engineB);
        active->copyMemoryForCrossfade(active == &engineA ? source->engineA : source->engineB);
        idle->resetMemory();
    }
}

// Returns true when the copy is complete and false while more steps are needed. A source of
// another type has nothing to copy and counts as complete, so the caller does not go on waiting.
bool DualDelay::onMemoryCopyForCrossfadeStep(AudioComponent const& other, bool first, int samples)
{
    auto const* source = dynamic_cast<DualDelay const*>(&other);
    if (source == nullptr)
        return true;
    // As onMemoryCopyForCrossfade(), the running engine's lines a part at a time; the values
    // handed over meanwhile reach the engines before the last part places the read positions.
    applyPendingChanges();
    LabDelayV2* const idle = active == &engineA ? &engineB : &engineA;
    // The idle engine is copied whole in the first step only; repeating it later would write over
    // lines the running engine has already received.
    if (first)
        idle->copyMemoryForCrossfade(idle == &engineA ? source->engineA : source->engineB);
    if (!active->copyMemoryForCrossfadeStep(active == &engineA ? source->engineA : source->engineB, first, samples))
        return false;
    // Reached only after the last part, so the idle engine is left cleared once, as in the
    // undivided copy.
    idle->resetMemory();
    return true;
}

void DualDelay::onMasterProcessingModeAboutToChange(ProcessingMode::Value mode, bool)
{
    if (mode == ProcessingMode::Bypass)
    {
        stopTemporaryProcessingMode();
        resetMemory();
    }
}

void DualDelay::onProcessingModeChange(ProcessingMode::Value mode)
{
    // The mode is tested first, so changes to other modes do not use up the flag, and the exchange
    // makes one switch-off clear once. With spill-over on, the flag was stored false and this hook
    // leaves the memory as it is.
    if (mode == ProcessingMode::Bypass && clearOnBypass.exchange(false, std::memory_order_acq_rel))
        resetMemory();
}

void DualDelay::onProcessMono(double* input, double* output, int n)
{
    applyPendingChanges();
    // Read after the pending changes, because a queued "Mode" may have moved active to the other
    // engine.
    active->processMono(input, output, n);
}

void DualDelay::onProcessMonoToStereo(double* input, double* outputLeft, double* outputRight, int n)
{
    applyPendingChanges();
    active->processMonoToStereo(input, outputLeft, outputRight, n);
}

void DualDelay::onProcessStereo(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight, int n)
{
    applyPendingChanges();
    active->processStereo(inputLeft, inputRight, outputLeft, outputRight, n);
}

} // namespace Tavrel
