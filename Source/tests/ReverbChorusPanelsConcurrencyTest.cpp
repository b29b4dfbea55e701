// The reverb's and the chorus's panels switched while their processors run: the message thread
// clicks the reverb's type buttons, SPILLOVER and power and the chorus's BPM SYNC and power (and
// ticks both panels) while an audio thread processes blocks through all four processors. The
// choices reach the effects through their own hand-overs, at the start of a block: after the
// last click and one more block each processor runs the model, sync state and processing mode
// the panel shows, and the race detector sees no race.

#include "Source/SarvikModuleEditor.h"
#include "Source/core/SarvikModelFactory.h"
#include "Source/graphics/modules/effects/BrevantiReverbComponent.h"
#include "Source/graphics/modules/effects/MultiChorusComponent.h"
#include "Source/tests/support/EditorFixtures.h"
#include "models/effects/BrevantiReverb.h"
#include "models/effects/MultiChorus.h"
#include "tavrel_audio/processors/SpecializedAudioProcessorCrossfader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Instance = SarvikModule::Instance;
using Model = Sarvik::ModelTable;
using ProcessingMode = Tavrel::AudioProcessor::ProcessingMode;
using RoutingMode = Tavrel::AudioProcessor::RoutingMode;
using RP = Tavrel::BrevantiReverb::Parameters;
using CP = Tavrel::MultiChorus::Parameters;
using Crossfader = Tavrel::SpecializedAudioProcessorCrossfader<double>;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce(
    "sarvik_reverb_chorus_threads_test_", SarvikTestSupport::DataHome::Archive::withModels);

std::unique_ptr<Instance> makeInstance(Model::Value model)
{
    SarvikModule const module(model, Model::getModuleType(model), Model::getName(model),
                              Sarvik::ModelFactory::getBuilder(model));
    return std::unique_ptr<Instance>(module.createInstance());
}

/** A click as the mouse makes it: the toggle flips, the listeners and the click handler run. */
void click(juce::Button& button)
{
    button.setToggleState(!button.getToggleState(), juce::sendNotificationSync);
}

/** The chorus a processor runs (the factory wraps it into a crossfader). */
Tavrel::MultiChorus& chorusOf(Instance& instance, int side)
{
    auto& fader = dynamic_cast<Crossfader&>(*instance.getProcessor(side));
    return dynamic_cast<Tavrel::MultiChorus&>(fader.getActive());
}

TEST(ReverbChorusPanelsThreads, SwitchesClickedWhileBlocksRunReachTheEffectsAtTheNextBlock)
{
    SarvikAudioApplication application;
    Tavrel::juce_ext::AudioApplicationEditor master(application, "Window");
    SarvikModuleEditor::registerWithModelFactory();
    auto const reverb = makeInstance(Model::Reverb);
    auto const chorus = makeInstance(Model::Chorus);
    auto* const reverbPanel = dynamic_cast<BrevantiReverbComponent*>(SarvikModuleEditor::of(reverb.get()));
    auto* const chorusPanel = dynamic_cast<MultiChorusComponent*>(SarvikModuleEditor::of(chorus.get()));
    ASSERT_NE(reverbPanel, nullptr);
    ASSERT_NE(chorusPanel, nullptr);
    for (SarvikModuleEditor* panel :
         {static_cast<SarvikModuleEditor*>(reverbPanel), static_cast<SarvikModuleEditor*>(chorusPanel)})
    {
        panel->setControlMode(SarvikModuleEditor::instanceControlMode);
        panel->setMasterEditor(&master);
        ASSERT_TRUE(panel->isLive());
    }

    constexpr int n = 64;
    for (Instance* instance : {reverb.get(), chorus.get()})
        for (int side : {0, 1})
        {
            auto* p = instance->getProcessor(side);
            p->setSampleRate(48000.0f);
            p->setBlockSize(n);
            p->setRoutingMode(side == 0 ? RoutingMode::Mono : RoutingMode::Stereo);
        }

    // Processor 0 runs in the left path, processor 1 in the stereo path, as in the chain.
    std::vector<double> l(n), r(n), outL(n), outR(n);
    int t = 0;
    auto block = [&] {
        for (int i = 0; i < n; ++i, ++t)
            l[static_cast<size_t>(i)] = r[static_cast<size_t>(i)] = 0.25 * std::sin(0.02 * t);
        for (Instance* instance : {reverb.get(), chorus.get()})
        {
            instance->getProcessor(0)->processMono(l.data(), outL.data(), n);
            instance->getProcessor(1)->processStereo(l.data(), r.data(), outL.data(), outR.data(), n);
        }
    };
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        while (!stop.load())
        {
            block();
            blocks.fetch_add(1);
        }
    });

    int const types[] = {BrevantiReverbComponent::digital, BrevantiReverbComponent::chamber,
                         BrevantiReverbComponent::studio};
    constexpr int rounds = 150;
    for (int i = 0; i < rounds; ++i)
    {
        click(reverbPanel->getTypeButton(types[i % 3]));
        if (i % 2 == 0)
            click(reverbPanel->getSpilloverSwitch());
        if (i % 3 == 0)
            click(reverbPanel->getPowerButton());
        click(chorusPanel->getSyncSwitch());
        if (i % 5 == 0)
            click(chorusPanel->getPowerButton());
        reverbPanel->idle(true);
        chorusPanel->idle(true);
        // Let a block or two run between the clicks now and then.
        if (i % 10 == 0)
            for (int before = blocks.load(); blocks.load() < before + 2;)
                std::this_thread::yield();
    }
    stop.store(true);
    audio.join();
    EXPECT_GT(blocks.load(), 0);
    block();
    reverbPanel->idle(true);
    chorusPanel->idle(true);

    // The power switches reached the effects: a switched-off effect is bypassed (the reverb
    // perhaps ringing out first), a switched-on one processes.
    bool const reverbOn = reverbPanel->getPowerButton().getToggleState();
    bool const chorusOn = chorusPanel->getPowerButton().getToggleState();
    for (int side : {0, 1})
    {
        auto& effect = dynamic_cast<Tavrel::BrevantiReverb&>(*reverb->getProcessor(side));
        EXPECT_EQ(effect.getParameterValue(RP::Status) >= 0.5f, reverbOn) << "side " << side;
        EXPECT_EQ(effect.getProcessingMode() == ProcessingMode::Normal, reverbOn) << "side " << side;
        EXPECT_EQ(effect.getParameterValue(RP::TailSpillover) >= 0.5f,
                  reverbPanel->getSpilloverSwitch().getToggleState())
            << "side " << side;
        EXPECT_EQ(chorus->getProcessor(side)->getParameterValue(CP::Status) >= 0.5f, chorusOn) << "side " << side;
        EXPECT_EQ(chorusOf(*chorus, side).getProcessingMode() == ProcessingMode::Normal, chorusOn) << "side " << side;
    }

    // A bypassed effect takes its settings with its next processed block: switched on, both run
    // the type and the sync state the panels show from their first block.
    if (!reverbOn)
        click(reverbPanel->getPowerButton());
    if (!chorusOn)
        click(chorusPanel->getPowerButton());
    block();
    reverbPanel->idle(true);
    chorusPanel->idle(true);
    Tavrel::Variant const type = reverb->getProcessor(0)->getMetadataValue(Tavrel::BrevantiReverb::Metadata::Model);
    ASSERT_TRUE(type.isString());
    int const model = Tavrel::BrevantiReverb::Model::fromName(type.stringValue());
    ASSERT_GE(model, 0);
    EXPECT_TRUE(reverbPanel->getTypeButton(model).getToggleState());
    bool const synced = chorusPanel->getSyncSwitch().getToggleState();
    EXPECT_EQ(chorusPanel->getKnob(MultiChorusComponent::tempo).isVisible(), synced);
    for (int side : {0, 1})
    {
        auto& effect = dynamic_cast<Tavrel::BrevantiReverb&>(*reverb->getProcessor(side));
        EXPECT_TRUE(
            effect.getMetadataValue(Tavrel::BrevantiReverb::Metadata::Model).stringValue().equals(type.stringValue()))
            << "side " << side;
        ASSERT_NE(effect.getModel(model), nullptr);
        EXPECT_EQ(effect.getActiveModel(), effect.getModel(model)) << "side " << side;
        EXPECT_EQ(effect.getProcessingMode(), ProcessingMode::Normal) << "side " << side;
        EXPECT_EQ(chorusOf(*chorus, side).isSynced(), synced) << "side " << side;
        EXPECT_EQ(chorusOf(*chorus, side).getProcessingMode(), ProcessingMode::Normal) << "side " << side;
    }
}
} // namespace
