// Under test: SarvikModuleEditor.
// A module panel in use while its processors run: the message thread moves a bound knob, ticks
// the panel and resets the module now and then, a host thread automates the same parameter the way the module controller does (both
// processors under the plug-in's setter lock) and an audio thread processes both processors. The
// two processors never disagree where the lock is held, and the race detector sees no race.

#include "Source/SarvikModuleEditor.h"

#include "Source/core/SarvikModelFactory.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "models/dynamics/SimpleCompressor.h"
#include "tavrel_components/parameters/ParameterBinder.h"
#include "tavrel_core/tests/FileTestSupport.h"
#include "tavrel_gui_basics/midi_aware/SliderMidiAware.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using C = Tavrel::SimpleCompressor::Parameters;
using Instance = SarvikModule::Instance;
using RoutingMode = Tavrel::AudioProcessor::RoutingMode;

// It binds one knob, the least that gives the message thread a control to move. The binding is
// made in the constructor, before the module instance and its processors exist.
class KnobPanel : public SarvikModuleEditor
{
public:
    KnobPanel() : SarvikModuleEditor(nullptr, C::count, &Tavrel::FalseParameterBinder::getInstance())
    {
        threshold.setRange(0.0, 1.0);
        addControlAndBind(&threshold, C::Threshold, true, true);
    }

    SliderMidiAware threshold{juce::Slider::RotaryHorizontalVerticalDrag, "Threshold"};
};

struct Heard : Tavrel::MessageListener
{
    void onMessage(Tavrel::MessageBroadcaster*, Tavrel::Message const& message) override
    {
        // The panel could carry other categories, so those are skipped. A plain int is enough
        // because the message thread alone moves the knob, and the host thread writes to the
        // processors without going through the panel.
        if (message.category == SarvikModuleEditor::Message::getCategory())
            ++count;
    }
    int count = 0;
};

TEST(ModuleEditorThreads, KnobMovesHostAutomationAndBlocksRunTogether)
{
    SarvikAudioApplication application;
    Tavrel::juce_ext::AudioApplicationEditor master(application, "Window");
    Sarvik::ModelFactory::setPanelMaker([](int) -> SarvikModule::Panel* { return new KnobPanel(); });
    SarvikModule const comp(Sarvik::ModelTable::Comp, Sarvik::ModelTable::getModuleType(Sarvik::ModelTable::Comp),
                            Sarvik::ModelTable::getName(Sarvik::ModelTable::Comp),
                            Sarvik::ModelFactory::getBuilder(Sarvik::ModelTable::Comp));
    std::unique_ptr<Instance> const instance(comp.createInstance());
    // The custom maker has to be in place when createInstance builds the panel, so this call
    // follows it.
    SarvikModuleEditor::registerWithModelFactory();
    auto* const panel = dynamic_cast<KnobPanel*>(SarvikModuleEditor::of(instance.get()));
    ASSERT_NE(panel, nullptr);
    panel->setMasterEditor(&master);
    Heard heard;
    panel->attachListener(&heard);

    constexpr int n = 64;
    for (int side : {0, 1})
    {
        auto* p = instance->getProcessor(side);
        p->setSampleRate(48000.0f);
        p->setBlockSize(n);
        p->setRoutingMode(RoutingMode::Mono);
    }

    std::atomic<bool> stop{false};
    // The audio thread takes no lock, unlike the other two. It shares the processors with them,
    // which is the access the race detector watches.
    std::thread audio([&] {
        std::vector<double> l(n), r(n);
        int t = 0;
        while (!stop.load())
        {
            // The processors work in place, so both buffers are refilled before each block.
            // Keeping t across blocks continues the sine without a jump.
            for (int i = 0; i < n; ++i, ++t)
                l[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] = 0.5 * std::sin(0.01 * t);
            instance->getProcessor(0)->processMono(l.data(), l.data(), n);
            instance->getProcessor(1)->processMono(r.data(), r.data(), n);
        }
    });
    std::thread host([&] {
        float v = 0.0f;
        while (!stop.load())
        {
            // The ramp climbs to about 0.91 and restarts at 0.05, so the value stays inside 0 … 1
            // and keeps changing.
            v = v > 0.9f ? 0.05f : v + 0.013f;
            // One lock covers both writes. With a lock per write, the check below could fall
            // between them and count a disagreement.
            auto const lock = application.lockParameterSetters();
            instance->getProcessor(0)->setParameterValue(C::Threshold, v);
            instance->getProcessor(1)->setParameterValue(C::Threshold, v);
        }
    });

    int disagreements = 0;
    constexpr int moves = 400;
    for (int i = 0; i < moves; ++i)
    {
        // A slider notifies its listeners when its value changes, so each move asks for a new one,
        // from 0.3 up to 0.699.
        panel->threshold.setValue(0.3 + 0.001 * i, juce::sendNotificationSync);
        panel->idle(true);
        // This holds for i = 39, 79 … 399, so ten resets run among the 400 moves. EXPECT is used
        // because an early return would destroy threads that are still joinable, which ends the
        // program.
        if (i % 40 == 39)
        {
            EXPECT_TRUE(panel->resetAudioProcessorToDefaultSettings(true).wasOk());
        }
        auto const lock = application.lockParameterSetters();
        if (instance->getProcessor(0)->getParameterValue(C::Threshold)
            != instance->getProcessor(1)->getParameterValue(C::Threshold))
            ++disagreements;
    }
    stop.store(true);
    audio.join();
    host.join();

    EXPECT_EQ(disagreements, 0);
    // The count also shows that the ten resets and the idle ticks announced nothing, since the
    // listener counts the whole category.
    EXPECT_EQ(heard.count, moves) << "every move took on both processors and was announced once";
    // The listener is declared after the instance and is destroyed before it, so it is detached
    // while both exist.
    panel->detachListener(&heard);
}

} // namespace

int main(int argc, char** argv)
{
    // Removed with everything in it once the tests have run.
    TavrelTest::ScratchFolder const folder("velmora-module-threads-");
    std::string const home = !folder.path().empty() ? folder.path() : "/tmp";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("XDG_DATA_DIRS", (home + "/nowhere").c_str(), 1);
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}
