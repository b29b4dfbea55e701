/*
 * Makes module instances, one builder function per model. Each builder hands build() a lambda that
 * creates one processor; build() calls it for the left and the right side, applies the model's
 * adjustments and joins both with a panel. Two of the models are wrapped in a crossfader that
 * holds two copies of the model, so such an instance contains four. Callers reach the builders by
 * model index through getBuilder(), and panels come from a registered maker or, without one, are
 * plain.
 */
#include "Source/core/SarvikModelFactory.h"

#include "Source/core/SarvikModelTable.h"
#include "models/amplifier/gen1/BrevantiLumoOverdriveAmplifier.h"
#include "models/dynamics/SimpleCompressor.h"
#include "models/effects/BrevantiReverb.h"
#include "models/effects/DualDelay.h"
#include "models/effects/MultiChorus.h"
#include "models/pedals/AnalogManKingOfTone.h"
#include "models/pedals/ProcoRat.h"
#include "models/pedals/TS7.h"
#include "tavrel_audio/processors/SpecializedAudioProcessorCrossfader.h"

#include <atomic>
#include <memory>
#include <utility>

namespace Sarvik
{
namespace
{

using Instance = SarvikModule::Instance;
using Processor = Instance::Processor;
using Crossfader = Tavrel::SpecializedAudioProcessorCrossfader<double>;
using Flags = Tavrel::ParametricComponent::Flags;

// The builders below put these flags on the left side's parameters only.
constexpr std::uint64_t lockedNotSaved = Flags::NotSaved | Flags::Locked;

/** Constant-initialised, so a maker registered while other statics are being built stays. */
std::atomic<ModelFactory::PanelMaker> registeredPanelMaker{nullptr};

/** Panel, processor 0, processor 1, then the model's adjustments, then the instance; whatever was
    built is deleted when a step throws. */
template <typename MakeProcessor, typename Adjust>
Instance* build(int model, MakeProcessor makeProcessor, Adjust adjust)
{
    std::unique_ptr<SarvikModule::Panel> panel(ModelFactory::makePanel(model));
    std::unique_ptr<Processor> left(makeProcessor());
    // The second call must return a new object, since each side is owned and deleted separately.
    std::unique_ptr<Processor> right(makeProcessor());
    adjust(*left, *right);
    auto* instance = new Instance(model, panel.get(), left.get(), right.get());
    // Released only once the constructor has returned: if allocation or construction throws, the
    // three smart pointers still own their objects and delete them.
    panel.release();
    left.release();
    right.release();
    return instance;
}

template <typename MakeProcessor>
Instance* build(int model, MakeProcessor makeProcessor)
{
    return build(model, makeProcessor, [](Processor&, Processor&) {});
}

// Both copies get the same name and sample rate, so they start out alike. The fade length is in
// milliseconds.
template <typename Model>
Crossfader* makeCrossfader(Tavrel::String const& name, float fadeMs, Tavrel::ScaleType curve)
{
    Tavrel::AutoPointer<Processor> active(new Model(name, ModelFactory::buildSampleRate));
    Tavrel::AutoPointer<Processor> standby(new Model(name, ModelFactory::buildSampleRate));
    return new Crossfader(std::move(active), std::move(standby), fadeMs, curve);
}

} // namespace

// A new maker affects only panels made afterwards; null brings the plain panel back.
void ModelFactory::setPanelMaker(PanelMaker maker) noexcept
{
    registeredPanelMaker.store(maker);
}

ModelFactory::PanelMaker ModelFactory::getPanelMaker() noexcept
{
    return registeredPanelMaker.load();
}

SarvikModule::Panel* ModelFactory::makePanel(int model)
{
    // The pointer is loaded once, so the value tested is the value called even if another thread
    // changes the maker in between.
    if (PanelMaker const maker = registeredPanelMaker.load())
        return maker(model);
    return new SarvikModule::PlainPanel();
}

Instance* ModelFactory::analogManKingOfToneDualBuilder(Tavrel::String const& name)
{
    return build(ModelTable::King, [&] { return new Tavrel::AnalogManKingOfToneDual(name, buildSampleRate); });
}

Instance* ModelFactory::basicCompressorBuilder(Tavrel::String const& name)
{
    using P = Tavrel::SimpleCompressor::Parameters;
    return build(
        ModelTable::Comp, [&] { return new Tavrel::SimpleCompressor(name, buildSampleRate); },
        [](Processor& left, Processor& right) {
            for (Processor* p : {&left, &right})
            {
                // The range is set first because the next line gives the threshold in its units:
                // -6 lies 30 above the bottom of a range 42 wide.
                p->setParameterRange(P::Threshold, Tavrel::Range<float>(-36.0f, 6.0f));
                p->setParameterValueInRange(P::Threshold, -6.0f);
                p->setParameterValueInRange(P::Attack, 5.0f);
                p->setParameterValueInRange(P::Release, 175.0f);
                // Comes after the setters so that -6, 5 and 175 become the defaults on both sides.
                p->setCurrentParametersAsDefaultValue();
            }
            left.setParameterFlags(P::Attack, lockedNotSaved);
            left.setParameterFlags(P::Release, lockedNotSaved);
        });
}

Instance* ModelFactory::ibanezTs9Builder(Tavrel::String const& name)
{
    return build(
        ModelTable::Scream, [&] { return new Tavrel::TS7(name, buildSampleRate); },
        [](Processor& left, Processor&) { left.setParameterFlags(Tavrel::TS7::Parameters::Hot, lockedNotSaved); });
}

Instance* ModelFactory::procoRatBuilder(Tavrel::String const& name)
{
    return build(ModelTable::Rattus, [&] { return new Tavrel::ProcoRat(name, buildSampleRate); });
}

Instance* ModelFactory::brevantiLumoOverdriveBuilder(Tavrel::String const& name)
{
    // The amplifier's own operator new gives its 32-byte alignment.
    return build(ModelTable::BrevantiLumoOverdrive,
                 [&] { return new Tavrel::BrevantiLumoOverdrive(name, buildSampleRate); });
}

Instance* ModelFactory::dualDelayBuilder(Tavrel::String const& name)
{
    using P = Tavrel::DualDelay::Parameters;
    return build(ModelTable::DualDelay, [&] {
        // Held by a smart pointer until the setup below is done, so a throw there deletes the
        // crossfader. build() runs this lambda twice, which gives each side its own crossfader
        // with the same four crossfaded parameters.
        std::unique_ptr<Crossfader> c(makeCrossfader<Tavrel::DualDelay>(name, 400.0f, Tavrel::ScaleType::Linear));
        for (int index : {P::DelayTimeA, P::DelayTempoA, P::DelayTimeB, P::DelayTempoB})
            c->addCrossfadedParameter(index);
        c->setCopyMemoryOnCrossfade(true);
        return c.release();
    });
}

Instance* ModelFactory::brevantiReverbBuilder(Tavrel::String const& name)
{
    return build(ModelTable::Reverb, [&] { return new Tavrel::BrevantiReverb(name, buildSampleRate); });
}

Instance* ModelFactory::multiChorusBuilder(Tavrel::String const& name)
{
    using P = Tavrel::MultiChorus::Parameters;
    return build(
        ModelTable::Chorus,
        [&] {
            std::unique_ptr<Crossfader> c(
                makeCrossfader<Tavrel::MultiChorus>(name, 100.0f, Tavrel::ScaleType::SlowStart));
            c->addCrossfadedParameter(P::Depth);
            return c.release();
        },
        [](Processor& left, Processor&) {
            // The cast holds because the lambda above makes a Crossfader for both sides. The flags
            // go on both wrapped copies, so they are the same whichever one is active.
            auto& fader = static_cast<Crossfader&>(left);
            for (Processor* wrapped : {&fader.getActive(), &fader.getStandby()})
            {
                wrapped->setParameterFlags(P::Waveform, lockedNotSaved);
                wrapped->setParameterFlags(P::Tremolo, lockedNotSaved);
            }
        });
}

SarvikModule::Builder ModelFactory::getBuilder(int model) noexcept
{
// Keeps only the last column of each table row, as a function address. The row's position becomes
// the array index, so rows must stand in the order of the model indices. A row too many fails to
// compile, while a missing last row would leave a null entry.
#define SARVIK_MODEL_BUILDER(id, name, description, tags, since, type, nonLinear, builder) &builder,
    static constexpr SarvikModule::Builder builders[ModelTable::count] = {SARVIK_MODEL_TABLE(SARVIK_MODEL_BUILDER)};
#undef SARVIK_MODEL_BUILDER
    // An invalid index gives null, which the caller must check before calling the result.
    return ModelTable::isValid(model) ? builders[model] : nullptr;
}

} // namespace Sarvik
