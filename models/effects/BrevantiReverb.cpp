/*
 * Runs one of three reverb models at a time and drives it from a single set of parameters. The
 * hooks for sound parameters and the model name only store values and raise atomic flags. Before a
 * block is processed, applyPendingChanges() takes those flags, brings the chosen model up to date
 * through synchronizeModel(), and only then is the block handed over. Sample rate and block size
 * go to all three models, so one that is not heard is ready when selected. The rooms are built
 * from constant setups, the plate is voiced in the constructor.
 */
#include "models/effects/BrevantiReverb.h"
#include "models/effects/StatusSwitch.h"

namespace Tavrel
{

String const BrevantiReverb::Metadata::Model("Model");
String const BrevantiReverb::Metadata::Value::Digital("Digital");
String const BrevantiReverb::Metadata::Value::Studio("Studio");
String const BrevantiReverb::Metadata::Value::Chamber("Chamber");

namespace
{

using P = BrevantiReverb::Parameters;
using Room = FDNRoomReverbV1::Parameters;

/** The plate model's parameters that the reverb drives. */
struct PlateParameter
{
    // Indices in the plate's own numbering, which differs from the reverb's: the wet level is 2 in
    // BrevantiReverb::Parameters but 4 here, so the two sets cannot be exchanged in a call.
    enum : int
    {
        DryLevel = 3,
        WetLevel = 4,
        PreDelay = 5,
        EarlyReflections = 6,
        Damping = 7,
        Density = 8,
        Time = 9,
        ModulationDepth = 10,
        ModulationRate = 11,
        HpfFrequency = 12,
        LpfFrequency = 13
    };
};

// The setups below fill these fields by position, so their order must match the order of the
// values. makeRoom() passes the first six as physical values through the room's parameters and the
// four integers through separate setters.
struct RoomSetup
{
    float diffusion1;
    float diffusion2;
    float density;
    float highBandwidth;
    float lowBandwidth;
    float time;
    int timeOffset;
    int timeStep;
    int diffusionOffset;
    int diffusionStep;
};

constexpr RoomSetup studioSetup = {0.287f, 1.0f, 0.38f, 6000.0f, 150.0f, 0.295f, 1500, 1, 1500, 1};
constexpr RoomSetup chamberSetup = {0.244f, 0.5f, 0.5f, 6000.0f, 120.0f, 0.193f, 3509, 5, 1892, 3};

std::unique_ptr<FDNRoomReverbV1> makeRoom(char const* name, RoomSetup const& s, float rate)
{
    std::unique_ptr<FDNRoomReverbV1> room(new FDNRoomReverbV1(8, name, rate));
    room->setParameterValueInRange(Room::Diffusion1, s.diffusion1);
    room->setParameterValueInRange(Room::Diffusion2, s.diffusion2);
    room->setParameterValueInRange(Room::Density, s.density);
    room->setParameterValueInRange(Room::HighBandwidth, s.highBandwidth);
    room->setParameterValueInRange(Room::LowBandwidth, s.lowBandwidth);
    room->setParameterValueInRange(Room::Time, s.time);
    room->setTimeOffset(s.timeOffset);
    room->setTimeStep(s.timeStep);
    room->setDiffusionOffset(s.diffusionOffset);
    room->setDiffusionStep(s.diffusionStep);
    // Comes last so that the room's defaults are the setup values above and not those it was
    // constructed with.
    room->setCurrentParametersAsDefaultValue();
    return room;
}

} // namespace

int BrevantiReverb::Model::fromName(String const& name)
{
    if (name.equals(Metadata::Value::Digital))
        return Digital;
    if (name.equals(Metadata::Value::Studio))
        return Studio;
    if (name.equals(Metadata::Value::Chamber))
        return Chamber;
    // getModel() answers this number with null, which is how the metadata hooks recognise a name
    // that cannot be used.
    return -1;
}

BrevantiReverb::BrevantiReverb(String const& name, float sampleRate)
    : ProgrammableSpecializedAudioProcessor<double>(name, Parameters::count, 2, 2, sampleRate)
{
    // The array has no initialiser of its own, and getValue() may read an entry before the
    // parameter hook has stored one.
    for (auto& v : values)
        v.store(0.0f, std::memory_order_relaxed);
    setTemporaryProcessingModeSettings(tailMs, ProcessingMode::Bypass, false);

    Range<float> const unit(0.0f, 1.0f, ScaleType::Linear, 0.0f, 0.0f, true, true);
    auto linear = [](float lo, float hi) { return Range<float>(lo, hi, ScaleType::Linear, 0.0f, 0.0f, true, true); };
    auto slow = [](float lo, float hi) { return Range<float>(lo, hi, ScaleType::SlowStart, 9.0f, 0.0f, true, true); };
    registerParameter(P::Status, "Status", 1.0f, unit);
    registerParameter(P::DryLevel, "Dry Level", 1.0f, unit);
    registerParameter(P::WetLevel, "Wet Level", 0.5f, linear(0.0f, 2.0f));
    registerParameter(P::PreDelay, "Pre Delay", 0.025f, linear(0.0f, 200.0f));
    registerParameter(P::Time, "Time", 0.5f, Range<float>(0.1f, 1.0f, ScaleType::FastStart, 9.0f, 0.0f, true, true));
    registerParameter(P::Spread, "Spread", 0.5f, linear(0.5f, 1.5f));
    registerParameter(P::HpfFrequency, "HPF Frequency", 0.0f, slow(20.0f, 1000.0f));
    registerParameter(P::LpfFrequency, "LPF Frequency", 1.0f, slow(4000.0f, 22050.0f));
    registerParameter(P::PreModulationRate, "Pre Modulation Rate", 0.0f, linear(0.1f, 10.0f));
    registerParameter(P::PreModulationDepth, "Pre Modulation Depth", 0.0f, unit);
    registerParameter(P::TailSpillover, "Tail Spillover", 0.0f, unit);
    registerMetadata(Metadata::Model, Variant(Metadata::Value::Studio));

    studio = makeRoom("Studio", studioSetup, sampleRate);
    chamber = makeRoom("Chamber", chamberSetup, sampleRate);

    plate.reset(new PlateReverb("Digital", sampleRate));
    plate->setParameterValue(PlateParameter::EarlyReflections, 0.05f);
    plate->setParameterValue(PlateParameter::Damping, 0.65f);
    plate->setParameterValue(PlateParameter::Density, 0.25f);
    plate->setParameterValue(PlateParameter::ModulationDepth, 0.0f);
    plate->setParameterValue(PlateParameter::ModulationRate, 0.5f);
    // The reverb passes its normalised "Time" to the plate unchanged, so this range decides what
    // is heard: 0.5 becomes 0.6, halfway between 0.45 and 0.75.
    plate->setParameterRange(PlateParameter::Time,
                             Range<float>(0.45f, 0.75f, ScaleType::Linear, 0.0f, 0.0f, true, true));
    plate->setCurrentParametersAsDefaultValue();

    // applyPendingChanges() needs a model to pass values to. Studio is also the initial
    // requestedModel, so unless another model is requested during loading, the values reach it
    // without a switch.
    active.store(studio.get(), std::memory_order_release);
    reloadProgram();
    applyPendingChanges();
    resetPending.store(false, std::memory_order_relaxed);
}

BrevantiReverb::~BrevantiReverb()
{
    plate.reset();
    studio.reset();
    chamber.reset();
}

// The pointer is borrowed; the unique_ptr members keep ownership. A number outside 0 to 2 gives
// null, which callers must test for.
BrevantiReverb::ModelProcessor* BrevantiReverb::getModel(int number) const noexcept
{
    switch (number)
    {
        case Model::Digital:
            return plate.get();
        case Model::Studio:
            return studio.get();
        case Model::Chamber:
            return chamber.get();
        default:
            return nullptr;
    }
}

void BrevantiReverb::synchronizeModel(ModelProcessor* model, bool resetMemory)
{
    if (model == nullptr)
        return;
    // The kind of model is told by pointer identity, and whatever is not one of the rooms is
    // addressed with plate indices. Passing anything but an owned model would therefore set the
    // wrong parameters.
    if (model == studio.get() || model == chamber.get())
    {
        model->setParameterValue(Room::DryLevel, getValue(P::DryLevel));
        model->setParameterValue(Room::WetLevel, getValue(P::WetLevel));
        model->setParameterValue(Room::PreDelay, getValue(P::PreDelay));
        // The one value handed over in physical units: the curve of "Time" is resolved here first,
        // so a normalised 0 arrives as 0.1. The others go over normalised, and the room's own
        // ranges turn them into physical values.
        model->setParameterValueInRange(Room::Regeneration, getParameterRange(P::Time).toPhysical(getValue(P::Time)));
        model->setParameterValue(Room::Spread, getValue(P::Spread));
        model->setParameterValue(Room::HpfFrequency, getValue(P::HpfFrequency));
        model->setParameterValue(Room::LpfFrequency, getValue(P::LpfFrequency));
        model->setParameterValue(Room::PreModulationRate, getValue(P::PreModulationRate));
        model->setParameterValue(Room::PreModulationDepth, getValue(P::PreModulationDepth));
    }
    else
    {
        model->setParameterValue(PlateParameter::DryLevel, getValue(P::DryLevel));
        model->setParameterValue(PlateParameter::WetLevel, getValue(P::WetLevel));
        model->setParameterValue(PlateParameter::PreDelay, getValue(P::PreDelay));
        model->setParameterValue(PlateParameter::Time, getValue(P::Time));
        // More spread means less damping: a normalised 0.2 gives 0.8. From the first
        // synchronisation on, this replaces the 0.65 set in the constructor.
        model->setParameterValue(PlateParameter::Damping, 1.0f - getValue(P::Spread));
        model->setParameterValue(PlateParameter::HpfFrequency, getValue(P::HpfFrequency));
        model->setParameterValue(PlateParameter::LpfFrequency, getValue(P::LpfFrequency));
    }
    // Clearing follows the setters, so it takes place with the new values already in the model.
    if (resetMemory)
        model->resetMemory();
}

void BrevantiReverb::applyPendingChanges()
{
    // A reset clears only the model that is heard next: a model is cleared whenever it is
    // selected, so the memory of the other two never sounds (clearing all three in one block costs
    // more than a small block's budget at high rates).
    bool const reset = resetPending.exchange(false, std::memory_order_acq_rel);
    // The model is examined before the other requests because a switch covers them both: it copies
    // the current values and clears the memory, so that branch can return at once.
    ModelProcessor* const requested = getModel(requestedModel.load(std::memory_order_acquire));
    ModelProcessor* const current = active.load(std::memory_order_relaxed);
    if (requested != nullptr && requested != current)
    {
        // Lowered before the values are read. A change arriving during the copy raises the flag
        // again and is passed on in the next call; lowering it afterwards could lose that change.
        valuesChanged.store(false, std::memory_order_relaxed);
        synchronizeModel(requested, true);
        // Published only after the synchronisation, so a thread that calls getActiveModel() gets
        // the new model with its values set and its memory cleared.
        active.store(requested, std::memory_order_release);
        return;
    }
    if (reset && current != nullptr)
        current->resetMemory();
    // The acquire side pairs with the release store in onParameterValueChange(): once the flag is
    // seen, the value stored before it is visible too.
    if (valuesChanged.exchange(false, std::memory_order_acq_rel))
        synchronizeModel(current, false);
}

void BrevantiReverb::resetMemoryWhileIdle()
{
    // The request is dropped first because the three clears below cover it; otherwise
    // applyPendingChanges() would clear the current model once more.
    resetPending.store(false, std::memory_order_relaxed);
    applyPendingChanges();
    plate->resetMemoryWhileIdle();
    studio->resetMemoryWhileIdle();
    chamber->resetMemoryWhileIdle();
}

void BrevantiReverb::onParameterValueChange(int index, float value)
{
    // The value is stored before the switch raises valuesChanged, so the audio thread cannot see
    // the flag without the value.
    if (index >= 0 && index < Parameters::count)
        values[index].store(value, std::memory_order_relaxed);
    switch (index)
    {
        case P::Status:
            applyStatusSwitch(*this, value, P::TailSpillover);
            break;
        case P::TailSpillover:
            // Turning spill-over off while the reverb is already off must also end a tail that is
            // still ringing. With the reverb on, nothing is done, as the setting matters only at
            // the next switch-off.
            if (value < 0.5f && getParameterValue(P::Status) < 0.5f)
            {
                stopTemporaryProcessingMode();
                resetMemory();
            }
            break;
        default:
            // Covers indices 1 to 9, the values synchronizeModel() passes on. "Status" and "Tail
            // Spillover" concern this processor alone and cause no copy.
            if (index > P::Status && index < P::TailSpillover)
                valuesChanged.store(true, std::memory_order_release);
            break;
    }
}

Result BrevantiReverb::onMetadataValueChangeRequested(String const& key, Variant const& value) const
{
    // Accepts only a string that names an existing model. Other keys and other value types are
    // refused with KO.
    if (key.equals(Metadata::Model) && value.isString())
    {
        int const number = Model::fromName(value.stringValue());
        if (number >= 0 && getModel(number) != nullptr)
            return Result::OK;
    }
    return Result::KO;
}

void BrevantiReverb::onMetadataValueChange(String const& key, Variant const& value)
{
    if (!key.equals(Metadata::Model) || !value.isString())
        return;
    int const number = Model::fromName(value.stringValue());
    // Only the latest request counts. With Studio active, Chamber followed by Studio before the
    // next block leaves the number where it was: no switch takes place and the memory is kept.
    if (number >= 0 && getModel(number) != nullptr)
        requestedModel.store(number, std::memory_order_release);
}

void BrevantiReverb::onProcessMono(double* input, double* output, int n)
{
    applyPendingChanges();
    // Fetched after the pending changes, since they may have just replaced the active model.
    getActiveModel()->processMono(input, output, n);
}

void BrevantiReverb::onProcessMonoToStereo(double* input, double* outputLeft, double* outputRight, int n)
{
    applyPendingChanges();
    getActiveModel()->processMonoToStereo(input, outputLeft, outputRight, n);
}

void BrevantiReverb::onProcessStereo(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight,
                                     int n)
{
    applyPendingChanges();
    getActiveModel()->processStereo(inputLeft, inputRight, outputLeft, outputRight, n);
}

void BrevantiReverb::onSampleRateChange(float rate)
{
    plate->setSampleRate(rate);
    studio->setSampleRate(rate);
    chamber->setSampleRate(rate);
    applyPendingChanges();
}

void BrevantiReverb::onBlockSizeChange(int n)
{
    plate->setBlockSize(n);
    studio->setBlockSize(n);
    chamber->setBlockSize(n);
    applyPendingChanges();
}

void BrevantiReverb::onMemoryReset()
{
    // Only marks the request, because the caller may be on another thread while a block runs; the
    // next applyPendingChanges() does the clearing.
    resetPending.store(true, std::memory_order_release);
}

void BrevantiReverb::onMasterProcessingModeAboutToChange(ProcessingMode::Value mode, bool)
{
    if (mode != ProcessingMode::Bypass)
        return;
    // The temporary mode is ended along with the memory, so neither a running tail nor old sound
    // carries on past the master bypass.
    stopTemporaryProcessingMode();
    resetMemory();
}

} // namespace Tavrel
