// Under test: ModelFactory.

#include "Source/core/SarvikModelFactory.h"
#include "models/amplifier/gen1/BrevantiLumoOverdriveAmplifier.h"
#include "models/dynamics/SimpleCompressor.h"
#include "models/effects/BrevantiReverb.h"
#include "models/effects/DualDelay.h"
#include "models/effects/MultiChorus.h"
#include "models/pedals/AnalogManKingOfTone.h"
#include "models/pedals/ProcoRat.h"
#include "models/pedals/TS7.h"
#include "tavrel_audio/processors/SpecializedAudioProcessorCrossfader.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace
{

using Sarvik::ModelFactory;
using Sarvik::ModelTable;
using Instance = SarvikModule::Instance;
using Processor = Instance::Processor;
using Crossfader = Tavrel::SpecializedAudioProcessorCrossfader<double>;
using Type = SarvikModule::Type;
using Flags = Tavrel::ParametricComponent::Flags;
using RoutingMode = Tavrel::AudioProcessor::RoutingMode;

// Tests compare whole flag words with this value, so a parameter that carries just one of the two
// flags, or a further one, fails as well.
constexpr std::uint64_t lockedNotSaved = Flags::Locked | Flags::NotSaved;

// Its instantiations serve as plain function pointers in the model table below, which lets rows
// for different classes share one array. The cast also accepts classes derived from T, and a null
// pointer gives false.
template <typename T>
bool is(Processor const* p)
{
    return dynamic_cast<T const*>(p) != nullptr;
}

/** The processor class a model is made of, wrapped or not. */
struct ModelCase
{
    int model;
    char const* name;
    Type::Value type;
    bool nonLinear;
    // Asked of the processor itself when the model is not wrapped, and of both inner copies when
    // it is.
    bool (*isModelClass)(Processor const*);
    // True when each processor is a Crossfader around two copies of the model class. Tests rely on
    // this flag before they cast to Crossfader.
    bool crossfaded;
};

// One row per model. The first test compares the number of rows with ModelTable::count, so a model
// added to the table without a row here fails there. Rows are used through their model field, so
// their order carries no meaning.
ModelCase const cases[] = {
    {ModelTable::King, "King", Type::Stompbox, true, &is<Tavrel::AnalogManKingOfToneDual>, false},
    {ModelTable::Comp, "Comp", Type::Stompbox, true, &is<Tavrel::SimpleCompressor>, false},
    {ModelTable::Scream, "Scream", Type::Stompbox, true, &is<Tavrel::TS7>, false},
    {ModelTable::Rattus, "Rattus", Type::Stompbox, true, &is<Tavrel::ProcoRat>, false},
    {ModelTable::BrevantiLumoOverdrive, "Brevanti Lumo Overdrive", Type::Amplifier, true,
     &is<Tavrel::BrevantiLumoOverdrive>, false},
    {ModelTable::DualDelay, "Dual Delay", Type::Effect, false, &is<Tavrel::DualDelay>, true},
    {ModelTable::Reverb, "Reverb", Type::Effect, false, &is<Tavrel::BrevantiReverb>, false},
    {ModelTable::Chorus, "Chorus", Type::Effect, false, &is<Tavrel::MultiChorus>, true},
};

// Builds through a SarvikModule entry rather than calling the builder directly, so the entry's
// name and type take part. The caller owns the result.
std::unique_ptr<Instance> build(int model)
{
    SarvikModule module(model, ModelTable::getModuleType(model), ModelTable::getName(model),
                        ModelFactory::getBuilder(model));
    // The module is a local and is gone when the caller gets the instance, so an instance has to
    // work without the module that created it.
    return std::unique_ptr<Instance>(module.createInstance());
}

/** The parameters (index, flags) other than zero of a processor, and of its wrapped copies. */
std::vector<std::pair<int, std::uint64_t>> flaggedParameters(Processor const& p)
{
    // Reads p alone. For a wrapped model the caller passes getActive() and getStandby()
    // separately. Pairs come out by rising index, so an expected list must be written in that
    // order to compare equal.
    std::vector<std::pair<int, std::uint64_t>> flagged;
    for (int i = 0; i < p.getNumParameters(); ++i)
        if (p.getParameterFlags(i) != 0)
            flagged.emplace_back(i, p.getParameterFlags(i));
    return flagged;
}

TEST(ModelFactory, EveryModelBuildsTwoProcessorsOfItsClassNamedAfterTheModule)
{
    // Stops here if table and rows disagree in number, since the loops over the rows would
    // otherwise leave a model untested.
    ASSERT_EQ(std::size(cases), static_cast<std::size_t>(ModelTable::count));
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(ModelTable::getName(c.model), c.name);
        EXPECT_EQ(ModelTable::getModuleType(c.model), c.type);
        ASSERT_NE(ModelFactory::getBuilder(c.model), nullptr);

        auto const instance = build(c.model);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->getModel(), c.model);
        EXPECT_EQ(instance->isNonLinear(), c.nonLinear);
        // A new instance sits in no slot, and -1 stands for that until setSlotId is called.
        EXPECT_EQ(instance->getSlotId(), -1);

        Processor* const p0 = instance->getProcessor(0);
        Processor* const p1 = instance->getProcessor(1);
        ASSERT_NE(p0, nullptr);
        ASSERT_NE(p1, nullptr);
        // Two separate objects are required, because each side keeps its own state and parameters.
        EXPECT_NE(p0, p1);
        for (Processor* p : {p0, p1})
        {
            EXPECT_TRUE(p->getName().equals(c.name));
            EXPECT_EQ(p->getSampleRate(), 44100.0f);
            EXPECT_EQ(p->getProgram().getModel().equals(c.name), true);
            if (c.crossfaded)
            {
                // The wrapper is not itself of the model class, so the class check goes to the two
                // copies inside it. They must be distinct objects, or a fade would have nothing to
                // fade between.
                auto* const fader = dynamic_cast<Crossfader*>(p);
                ASSERT_NE(fader, nullptr);
                EXPECT_TRUE(c.isModelClass(&fader->getActive()));
                EXPECT_TRUE(c.isModelClass(&fader->getStandby()));
                EXPECT_NE(&fader->getActive(), &fader->getStandby());
                EXPECT_TRUE(fader->getActive().getName().equals(c.name));
                EXPECT_EQ(fader->getActive().getSampleRate(), 44100.0f);
            }
            else
                EXPECT_TRUE(c.isModelClass(p));
        }

        // The panel acts on both processors, in order, and knows its instance.
        SarvikModule::Panel* const panel = instance->getEditor();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->getControlMode(), SarvikModule::Panel::instanceControlMode);
        ASSERT_EQ(panel->getNumControlledInstances(), 2);
        // The order matters: controlled instance 0 is processor 0, and 1 is processor 1.
        EXPECT_EQ(panel->getControlledInstance(0), p0);
        EXPECT_EQ(panel->getControlledInstance(1), p1);
        EXPECT_EQ(panel->getModuleInstance(), instance.get());
    }
    // Just outside the valid range the lookups give null instead of reading past their tables. The
    // valid ids are 0 to count - 1.
    EXPECT_EQ(ModelTable::getName(ModelTable::count), nullptr);
    EXPECT_EQ(ModelFactory::getBuilder(-1), nullptr);
    EXPECT_EQ(ModelFactory::getBuilder(ModelTable::count), nullptr);
}

// Flags are expected on processor 0 and not on processor 1. For a wrapped model they sit on the
// inner copies of processor 0, while the wrapper itself reports none.
TEST(ModelFactory, OnlyTheModelsOwnParametersAreLockedAndLeftOutOfPrograms)
{
    using C = Tavrel::SimpleCompressor::Parameters;
    using Ch = Tavrel::MultiChorus::Parameters;
    using Flagged = std::vector<std::pair<int, std::uint64_t>>;
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto const instance = build(c.model);
        Processor const& p0 = *instance->getProcessor(0);
        Processor const& p1 = *instance->getProcessor(1);
        EXPECT_EQ(flaggedParameters(p1), Flagged{}) << "processor 1 carries no flags";

        Flagged expected;
        if (c.model == ModelTable::Comp)
            expected = {{C::Attack, lockedNotSaved}, {C::Release, lockedNotSaved}};
        else if (c.model == ModelTable::Scream)
            expected = {{Tavrel::TS7::Parameters::Hot, lockedNotSaved}};
        // For the chorus the expected list is still empty at this point, because its two flagged
        // parameters are looked for inside the wrapper below.
        EXPECT_EQ(flaggedParameters(p0), expected);

        if (c.crossfaded)
        {
            // Both copies must carry the same flags, since they swap roles after a fade and either
            // one may be the active copy.
            Flagged const inside = c.model == ModelTable::Chorus
                                       ? Flagged{{Ch::Waveform, lockedNotSaved}, {Ch::Tremolo, lockedNotSaved}}
                                       : Flagged{};
            auto const& left = static_cast<Crossfader const&>(p0);
            auto const& right = static_cast<Crossfader const&>(p1);
            EXPECT_EQ(flaggedParameters(left.getActive()), inside);
            EXPECT_EQ(flaggedParameters(left.getStandby()), inside);
            EXPECT_EQ(flaggedParameters(right.getActive()), Flagged{});
            EXPECT_EQ(flaggedParameters(right.getStandby()), Flagged{});
        }
    }
}

TEST(ModelFactory, CompressorStartsFromItsOwnDefaultsAndWiderThresholdRange)
{
    using C = Tavrel::SimpleCompressor::Parameters;
    auto const instance = build(ModelTable::Comp);
    for (int side : {0, 1})
    {
        SCOPED_TRACE(side);
        Processor& p = *instance->getProcessor(side);
        // The range limits are compared exactly, while values read back in range units get a
        // tolerance. On this linear scale -6 lies 30 / 42 = 0.714... of the way from -36 to 6,
        // which a float cannot hold exactly.
        EXPECT_EQ(p.getParameterRange(C::Threshold).min, -36.0f);
        EXPECT_EQ(p.getParameterRange(C::Threshold).max, 6.0f);
        EXPECT_EQ(p.getParameterRange(C::Threshold).scaleType, Tavrel::ScaleType::Linear);
        EXPECT_NEAR(p.getParameterValueInRange(C::Threshold), -6.0f, 1e-4f);
        EXPECT_NEAR(p.getParameterValueInRange(C::Attack), 5.0f, 1e-3f);
        EXPECT_NEAR(p.getParameterValueInRange(C::Release), 175.0f, 1e-2f);

        // Moved away and reset to the prototype: the same values come back.
        p.setParameterValueInRange(C::Threshold, -30.0f);
        // Must bring back the model's own default of -6 rather than leave the -30 set just before.
        p.resetToPrototypeProgram();
        EXPECT_NEAR(p.getParameterValueInRange(C::Threshold), -6.0f, 1e-4f);
        EXPECT_NEAR(p.getParameterValueInRange(C::Attack), 5.0f, 1e-3f);
        EXPECT_NEAR(p.getParameterValueInRange(C::Release), 175.0f, 1e-2f);
        // Both sides of this comparison are in the same raw units, so no tolerance is needed.
        EXPECT_EQ(p.getParameterValue(C::Threshold), p.getParameterDefaultValue(C::Threshold));
    }

    // The locks hold on processor 0 only.
    Processor& left = *instance->getProcessor(0);
    Processor& right = *instance->getProcessor(1);
    float const attack = left.getParameterValue(C::Attack);
    // A locked parameter refuses the write by returning false and keeps its value. Code that sets
    // parameters in bulk has to expect this.
    EXPECT_FALSE(left.setParameterValue(C::Attack, 0.9f));
    EXPECT_EQ(left.getParameterValue(C::Attack), attack);
    EXPECT_TRUE(right.setParameterValue(C::Attack, 0.9f));
}

// Covers the two kinds of parameter in a wrapped model. An ordinary one goes to both copies at
// once, while a faded one goes to the standby copy, which then takes over from the running one.
TEST(ModelFactory, DelayTimeFadesFromTheRunningMemoryWhileMixReachesBothCopies)
{
    using D = Tavrel::DualDelay::Parameters;
    auto const instance = build(ModelTable::DualDelay);
    for (int side : {0, 1})
    {
        auto& fader = static_cast<Crossfader&>(*instance->getProcessor(side));
        // These are the four time and tempo parameters that the loop further down moves one by
        // one.
        EXPECT_EQ(fader.getNumCrossfadedParameters(), 4);
        EXPECT_TRUE(fader.isCopyingMemoryOnCrossfade());
        EXPECT_EQ(fader.getCurveType(), Tavrel::ScaleType::Linear);
    }
    auto const chorus = build(ModelTable::Chorus);
    for (int side : {0, 1})
    {
        auto& fader = static_cast<Crossfader&>(*chorus->getProcessor(side));
        EXPECT_EQ(fader.getNumCrossfadedParameters(), 1);
        EXPECT_FALSE(fader.isCopyingMemoryOnCrossfade());
        EXPECT_EQ(fader.getCurveType(), Tavrel::ScaleType::SlowStart);
        fader.setSampleRate(48000.0f);
        // 0.1 s * 48000 = 4800 samples. The length follows the sample rate, so the rate has to be
        // set before it is read.
        EXPECT_EQ(fader.getFadeLength(), 4800) << "100 ms at 48 kHz";
    }

    auto& fader = static_cast<Crossfader&>(*instance->getProcessor(0));
    fader.setSampleRate(48000.0f);
    fader.setBlockSize(128);
    fader.setRoutingMode(RoutingMode::Stereo);
    // 0.4 s * 48000 = 19200 samples, which is exactly 150 blocks of 128. The block counts below
    // depend on this.
    EXPECT_EQ(fader.getFadeLength(), 19200) << "400 ms at 48 kHz";

    std::vector<double> l(128), r(128);
    int t = 0;
    // The sample counter t carries on between calls, so the sine has no jump where one call ends
    // and the next starts. A failed ASSERT inside the lambda leaves the lambda and not the test.
    auto run = [&](int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 128; ++i, ++t)
                l[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] = 0.5 * std::sin(0.05 * t);
            fader.processStereo(l.data(), r.data(), l.data(), r.data(), 128);
            for (std::size_t i = 0; i < 128; ++i)
                ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
        }
    };
    // 20 blocks are 2560 samples, so the delay lines hold signal before the first parameter is
    // moved.
    run(20);

    // Not a faded parameter: both copies take it at once.
    float const mix = 0.75f;
    EXPECT_TRUE(fader.setParameterValue(D::MixA, mix));
    run(1);
    EXPECT_FALSE(fader.isCrossfading());
    EXPECT_EQ(fader.getActive().getParameterValue(D::MixA), mix);
    EXPECT_EQ(fader.getStandby().getParameterValue(D::MixA), mix);

    // Faded: the standby copy takes it, fades in over 400 ms and takes over.
    for (int index : {D::DelayTimeA, D::DelayTempoA, D::DelayTimeB, D::DelayTempoB})
    {
        SCOPED_TRACE(index);
        Processor const* const running = &fader.getActive();
        float const before = running->getParameterValue(index);
        // Gives each parameter a different target. The check below makes sure it differs from the
        // present value, as an unchanged value would give no fade to observe.
        float const value = 0.25f + 0.05f * static_cast<float>(index);
        ASSERT_NE(before, value);
        EXPECT_TRUE(fader.setParameterValue(index, value));
        run(1);
        EXPECT_TRUE(fader.isCrossfading());
        EXPECT_EQ(fader.getActive().getParameterValue(index), before) << "the running copy keeps its value";
        EXPECT_EQ(fader.getStandby().getParameterValue(index), value);
        // The running copy's lines reach the standby copy over the first blocks (within 50 ms, a
        // part a block); the fade's 400 ms start in the block that ends the copy.
        int copyBlocks = 0;
        // The bound is 2400 / 128 + 1 = 18 + 1 = 19 blocks, or 2432 samples, which just covers 50
        // ms at 48 kHz. It also keeps the loop from running forever if the copy does not end.
        while (fader.isCopyingMemory() && copyBlocks < 2400 / 128 + 1)
        {
            run(1);
            ++copyBlocks;
        }
        EXPECT_FALSE(fader.isCopyingMemory()) << "the copy ends within 50 ms";
        EXPECT_TRUE(fader.isCrossfading());
        // 149 blocks and not 150, because the block that ended the copy was already the first of
        // the fade.
        run(19200 / 128 - 1);
        EXPECT_FALSE(fader.isCrossfading()) << "over after 400 ms";
        // The copies have swapped roles. Pointers or references to the active copy taken before a
        // fade therefore name the standby copy after it.
        EXPECT_NE(&fader.getActive(), running);
        EXPECT_EQ(fader.getActive().getParameterValue(index), value);
        // The former running copy takes the value too once the fade is over, so the next parameter
        // starts from two equal copies.
        EXPECT_EQ(fader.getStandby().getParameterValue(index), value);
    }
}

TEST(ModelFactory, AResetCrossfadedModelPlaysItsNewestValueAsIfItHadAlwaysHeldIt)
{
    // Two copies of a model end up with the same value: one took it long ago (its fade is over),
    // the other only just (a state loaded into a second instance: its fade has begun). After a
    // memory reset of both, the same input renders the same output from the first sample, at any
    // rate; a fade restarted by the reset would play the old value for its whole length.
    struct Case
    {
        int model;
        int parameter;
        float value;
        double rate;
    };
    using D = Tavrel::DualDelay::Parameters;
    using C = Tavrel::MultiChorus::Parameters;
    // The cases cover both wrapped models and three sample rates, because fade length and copy
    // time in samples grow with the rate.
    for (Case const c : {Case{ModelTable::DualDelay, D::DelayTimeA, 0.3f, 48000.0},
                         Case{ModelTable::DualDelay, D::DelayTimeB, 0.7f, 192000.0},
                         Case{ModelTable::Chorus, C::Depth, 0.9f, 176400.0}})
    {
        SCOPED_TRACE(::testing::Message()
                     << ModelTable::getName(c.model) << ", parameter " << c.parameter << ", " << c.rate << " Hz");
        auto const settledInstance = build(c.model);
        auto const loadedInstance = build(c.model);
        auto& settled = static_cast<Crossfader&>(*settledInstance->getProcessor(0));
        auto& loaded = static_cast<Crossfader&>(*loadedInstance->getProcessor(0));
        int const n = 256;
        std::vector<double> l(n), r(n), l2(n), r2(n);
        // t0 is the position of the block's first sample. Passing b * n gives a continuous sine,
        // and passing the same t0 to both faders gives them identical input.
        auto play = [&](Crossfader& fader, std::vector<double>& left, std::vector<double>& right, int t0) {
            for (int i = 0; i < n; ++i)
                left[static_cast<std::size_t>(i)] = right[static_cast<std::size_t>(i)] =
                    0.5 * std::sin(0.031 * (t0 + i));
            fader.processStereo(left.data(), right.data(), left.data(), right.data(), n);
        };
        for (Crossfader* fader : {&settled, &loaded})
        {
            fader->setSampleRate(static_cast<float>(c.rate));
            fader->setBlockSize(n);
            fader->setRoutingMode(RoutingMode::Stereo);
            // The whole test rests on this setting: a memory reset then ends a running fade at its
            // target value.
            ASSERT_TRUE(fader->isSettlingOnMemoryReset());
            // If the parameter already held the value, no fade would start and both instances
            // would be alike from the beginning.
            ASSERT_NE(fader->getParameterValue(c.parameter), c.value);
            fader->setParameterValue(c.parameter, c.value);
        }
        // The fade, after the copy of the running lines that precedes it (within 50 ms).
        int const copyAllowance = static_cast<int>(0.05 * c.rate);
        // For the delay at 48 kHz the bound is 19200 + 2400 + 256 = 21856, so b runs from 0 to 85
        // and 86 blocks, or 22016 samples, are played. That is more than the copy and the fade
        // together.
        for (int b = 0; b * n <= settled.getFadeLength() + copyAllowance + n; ++b)
            play(settled, l, r, b * n);
        ASSERT_FALSE(settled.isCrossfading());
        // A single block of 256 samples is far shorter than the fade, so this instance is caught
        // in the middle of it.
        play(loaded, l2, r2, 0);
        ASSERT_TRUE(loaded.isCrossfading());

        settled.resetMemory();
        loaded.resetMemory();
        // The reset must finish the fade at the new value and not at the old one, which the next
        // line checks on the active copy.
        EXPECT_FALSE(loaded.isCrossfading());
        EXPECT_EQ(loaded.getActive().getParameterValue(c.parameter), c.value);
        for (int b = 0; b < 8; ++b)
        {
            play(settled, l, r, b * n);
            play(loaded, l2, r2, b * n);
            for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
            {
                // Exact equality is intended. Both instances run the same arithmetic on the same
                // input, so the smallest difference means that some state outlived the reset.
                ASSERT_EQ(l[i], l2[i]) << "block " << b << " sample " << i;
                ASSERT_EQ(r[i], r2[i]) << "block " << b << " sample " << i;
            }
        }
    }
}

TEST(ModelFactory, EveryModelForgetsAtAMemoryResetWhatItPlayedBefore)
{
    // Two copies of every model with the same settings: one has played noise for a while, the
    // other has only just been built. Once both memories are reset, the same input renders the
    // same output from the first sample (two instances loaded with one state play alike).
    for (ModelCase const& c : cases)
        for (double const rate : {32000.0, 96000.0})
        {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << rate << " Hz");
            auto const playedInstance = build(c.model);
            auto const freshInstance = build(c.model);
            Processor& played = *playedInstance->getProcessor(0);
            Processor& fresh = *freshInstance->getProcessor(0);
            bool const stereo = c.type == Type::Effect;
            for (Processor* p : {&played, &fresh})
            {
                p->setSampleRate(static_cast<float>(rate));
                p->setBlockSize(256);
                if (stereo)
                    p->setRoutingMode(RoutingMode::Stereo);
                // Spreads the settings over 0 to 1: index 0 gets 0.37, index 1 about 0.988, and
                // index 2 about 0.606 after the wrap. The result of the call is ignored because
                // locked parameters refuse it, and they do so in both instances alike.
                for (int i = 0; i < p->getNumParameters(); ++i)
                    p->setParameterValue(i, std::fmod(0.37f + 0.61803f * static_cast<float>(i), 1.0f));
            }
            // A fixed seed makes each run repeatable. The unsigned product wraps modulo 2^32, the
            // upper 24 bits divided by 2^24 give 0 up to but not including 1, and the result lies
            // between -0.4 and 0.4.
            std::uint32_t seed = 12345u;
            auto noise = [&seed] {
                seed = seed * 1664525u + 1013904223u;
                return (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.8;
            };
            std::vector<double> l(256), r(256), l2(256), r2(256);
            auto play = [&](Processor& p, std::vector<double>& left, std::vector<double>& right) {
                if (stereo)
                    p.processStereo(left.data(), right.data(), left.data(), right.data(), 256);
                else
                    p.processMono(left.data(), left.data(), 256);
            };
            // 60 blocks of 256 are 15360 samples, which is 0.48 s at 32 kHz and 0.16 s at 96 kHz.
            for (int b = 0; b < 60; ++b)
            {
                for (std::size_t i = 0; i < 256; ++i)
                    l[i] = r[i] = noise();
                play(played, l, r);
            }
            played.resetMemory();
            // The unplayed instance is reset as well, since setting its parameters may have begun
            // a fade in a wrapped model and the reset settles it.
            fresh.resetMemory();
            for (int b = 0; b < 8; ++b)
            {
                for (std::size_t i = 0; i < 256; ++i)
                {
                    // One noise value goes to both instances, but left and right get different
                    // ones, so a mix-up of the channels can show.
                    l[i] = l2[i] = noise();
                    r[i] = r2[i] = noise();
                }
                play(played, l, r);
                play(fresh, l2, r2);
                for (std::size_t i = 0; i < 256; ++i)
                {
                    ASSERT_EQ(l[i], l2[i]) << "block " << b << " sample " << i;
                    // A mono model does not touch the right buffers. They still hold the input
                    // noise and say nothing about the processor.
                    if (stereo)
                    {
                        ASSERT_EQ(r[i], r2[i]) << "block " << b << " sample " << i;
                    }
                }
            }
        }
}

TEST(SarvikModule, SameModuleMeansSameModelAndTheComparatorOrdersByName)
{
    SarvikModule const comp(ModelTable::Comp, Type::Stompbox, "Comp", &ModelFactory::basicCompressorBuilder);
    // Shares just the model id with the entry above. Type, name and builder all differ, which
    // shows that equality looks at none of them.
    SarvikModule const renamed(ModelTable::Comp, Type::Effect, "Other", &ModelFactory::procoRatBuilder);
    SarvikModule const king(ModelTable::King, Type::Stompbox, "Comp", &ModelFactory::basicCompressorBuilder);
    EXPECT_TRUE(comp == renamed);
    EXPECT_FALSE(comp == king) << "the same name is not the same model";
    EXPECT_TRUE(comp != king);

    SarvikModule::ModelNameCaseInsensitiveComparator const order;
    SarvikModule const rattus(ModelTable::Rattus, Type::Stompbox, "rattus", &ModelFactory::procoRatBuilder);
    SarvikModule const scream(ModelTable::Scream, Type::Stompbox, "Scream", &ModelFactory::ibanezTs9Builder);
    // Tells the two orderings apart: ignoring case, "rattus" comes before "Scream", but by
    // character code 'S' (83) comes before 'r' (114).
    EXPECT_LT(order.compare(rattus, scream), 0);
    EXPECT_GT(order.compare(scream, rattus), 0);
    // The comparator's equals goes by model and not by name, unlike its compare. The pair here has
    // different names, and the pair below has the same name.
    EXPECT_TRUE(order.equals(comp, renamed));
    EXPECT_FALSE(order.equals(comp, king));

    // The instance is built under the entry's own name.
    std::unique_ptr<Instance> const instance(renamed.createInstance());
    EXPECT_TRUE(instance->getProcessor(0)->getName().equals("Other"));
    // The class comes from the entry's builder and not from its model id, which is that of the
    // compressor.
    EXPECT_TRUE(is<Tavrel::ProcoRat>(instance->getProcessor(0)));
}

TEST(SarvikModule, SlotIdReachesThePanelIncludingTheCache)
{
    auto const instance = build(ModelTable::Reverb);
    // The cast needs the default panels, so no panel maker may be registered when this test runs.
    auto* const panel = dynamic_cast<SarvikModule::PlainPanel*>(instance->getEditor());
    ASSERT_NE(panel, nullptr) << "without a registered maker the factory gives plain panels";
    for (int id : {8, 17, 0, -1})
    {
        // A panel value the instance could not have set itself shows the hook ran.
        panel->onSlotIdChanged(1000);
        // Must overwrite the 1000 placed in the panel just before. Without that marker, a panel
        // already holding the right id would hide a call that did not arrive.
        instance->setSlotId(id);
        EXPECT_EQ(instance->getSlotId(), id);
        EXPECT_EQ(panel->getSlotId(), id);
    }
}

/** Records what it was made for and when it was destroyed. */
struct TracingPanel : SarvikModule::PlainPanel
{
    explicit TracingPanel(int m) : model(m) { ++made; }
    ~TracingPanel() override { ++destroyed; }

    int model;
    // Static, so the counts add up over all panels. The test that uses them sets both to zero
    // first.
    static int made;
    static int destroyed;
};
int TracingPanel::made = 0;
int TracingPanel::destroyed = 0;

TEST(ModelFactory, ARegisteredPanelMakerGivesEveryModelItsPanelUntilTheDefaultIsBack)
{
    // The maker is shared state of the factory and outlives a test, so this test checks that it
    // starts from the default and puts the default back at the end.
    ASSERT_EQ(ModelFactory::getPanelMaker(), nullptr);
    ModelFactory::setPanelMaker([](int model) -> SarvikModule::Panel* { return new TracingPanel(model); });
    TracingPanel::made = TracingPanel::destroyed = 0;
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto instance = build(c.model);
        auto* const panel = dynamic_cast<TracingPanel*>(instance->getEditor());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->model, c.model);
        EXPECT_EQ(panel->getModuleInstance(), instance.get());
        ASSERT_EQ(panel->getNumControlledInstances(), 2);
        EXPECT_EQ(panel->getControlledInstance(0), instance->getProcessor(0));
        EXPECT_EQ(panel->getControlledInstance(1), instance->getProcessor(1));
        // Destroys the instance and with it the panel, so the panel pointer must not be used after
        // this line. As one instance lives at a time, the two totals must agree after each round.
        instance.reset();
        EXPECT_EQ(TracingPanel::destroyed, TracingPanel::made) << "the instance deletes its panel";
    }
    // One panel per build: a builder that called the maker twice would show up here.
    EXPECT_EQ(TracingPanel::made, static_cast<int>(std::size(cases)));

    // A maker that gives no panel: the instance has none and is still usable.
    ModelFactory::setPanelMaker([](int) -> SarvikModule::Panel* { return nullptr; });
    auto const bare = build(ModelTable::Comp);
    EXPECT_EQ(bare->getEditor(), nullptr);
    // Passing on the slot id has to cope with an instance whose panel is null.
    bare->setSlotId(3);
    EXPECT_EQ(bare->getSlotId(), 3);

    ModelFactory::setPanelMaker(nullptr);
    // The temporary instance lives until the end of the full expression, so its panel can still be
    // inspected by the cast.
    EXPECT_NE(dynamic_cast<SarvikModule::PlainPanel*>(build(ModelTable::Comp)->getEditor()), nullptr);
    EXPECT_EQ(dynamic_cast<TracingPanel*>(build(ModelTable::Comp)->getEditor()), nullptr);
}

TEST(ModelFactory, AFailedBuildLeavesNothingBehind)
{
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        long needed = 0;
        {
            build(c.model); // first-use tables are made here, outside the counted builds
            TestAllocations::Scope scope;
            // The instance is destroyed at once, yet its allocations stay counted. The count
            // serves below as the number of points at which a build can fail.
            build(c.model);
            needed = scope.allocations();
        }
        ASSERT_GT(needed, 0);
        // Fail at a spread of points: first, last and some between.
        for (long k : {0L, 1L, needed / 3, needed / 2, needed - 1})
        {
            // Makes allocation number k, counted from 0, fail. If 30 are needed, the points are 0,
            // 1, 10, 15 and 29. A k at or beyond the needed count would let the build succeed and
            // the check for an exception fail.
            TestAllocations::Scope scope(k);
            EXPECT_THROW(build(c.model), std::bad_alloc) << "failing from allocation " << k;
            // Zero means that whatever was allocated before the failing point was freed again
            // while the exception unwound the half-built instance.
            EXPECT_EQ(scope.outstanding(), 0) << "failing from allocation " << k;
        }
    }
}

TEST(ModelFactory, PreparedInstancesProcessWithoutAllocating)
{
    constexpr int n = 128;
    std::vector<double> l(n), r(n);
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto const instance = build(c.model);
        bool const stereo = c.type == Type::Effect;
        for (int side : {0, 1})
        {
            Processor& p = *instance->getProcessor(side);
            // Rate, block size and routing are set outside the counted scope, because preparing a
            // processor may allocate.
            p.setSampleRate(48000.0f);
            p.setBlockSize(n);
            p.setRoutingMode(stereo ? RoutingMode::Stereo : RoutingMode::Mono);
        }
        int t = 0;
        for (int block = 0; block < 60; ++block)
        {
            for (int i = 0; i < n; ++i, ++t)
                l[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] = 0.3 * std::sin(0.03 * t);
            // Parameter moves on the way, including a faded one for the wrapped models.
            if (block == 30)
                for (int side : {0, 1})
                    instance->getProcessor(side)->setParameterValue(3, 0.7f);
            // Opened after the input is filled and the parameters are moved, so it counts
            // processing alone. Work that a parameter move puts off until the next block still
            // falls inside it.
            TestAllocations::Scope scope;
            // An effect's two processors run one after the other on the same stereo pair, so the
            // second hears the first one's output. Mono models take one channel each.
            for (int side : {0, 1})
            {
                Processor& p = *instance->getProcessor(side);
                if (stereo)
                    p.processStereo(l.data(), r.data(), l.data(), r.data(), n);
                else
                    p.processMono(side == 0 ? l.data() : r.data(), side == 0 ? l.data() : r.data(), n);
            }
            ASSERT_EQ(scope.allocations(), 0) << "block " << block;
        }
        // The buffer holds the last block's output here, so a value that went to NaN or infinity
        // earlier and stayed in a processor's state can still be noticed.
        for (double v : l)
            ASSERT_TRUE(std::isfinite(v));
    }
}

} // namespace
