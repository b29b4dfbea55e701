// Under test: SarvikController with SarvikModuleEditor (run under xvfb-run -a).
// Model panels of instances a host made on its own thread: a state restored there (into an
// application made on the message thread or on that thread too, with the window closed or open)
// shows each model's own panel, with its knobs, on the amplifier page and the board once the window
// is up; the panel is linked as one built on the message thread is (live, knows its slot, a knob
// move reaches both processors and the host parameter). Snapshots of the pages for review.

#include "Source/core/SarvikModelFactory.h"
#include "Source/graphics/AmplifierComponent.h"
#include "Source/graphics/SlotContentComponent.h"
#include "Source/graphics/StompboxesComponent.h"
#include "Source/graphics/modules/amplifiers/BrevantiLumoOverdriveComponent.h"
#include "Source/graphics/modules/stompboxes/IbanezTS9Component.h"
#include "Source/graphics/modules/stompboxes/ProcoRatComponent.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/Snapshots.h"
#include "models/dynamics/SimpleCompressor.h"
#include "tavrel_components/parameters/ParameterBinder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;
using Model = Sarvik::Model;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce(
    "sarvik_model_panel_lazy_test_", SarvikTestSupport::DataHome::Archive::withModels);

constexpr int ampSlot = Sarvik::Slot::Amplifier;

/** A state with the overdrive in slot 0, the distortion in slot 1 and the amplifier, none of which
    the factory program has in those slots but the amplifier. */
juce::MemoryBlock makeState()
{
    App app;
    EXPECT_NE(app.controller.insertModule(Model::Scream, 0, nullptr), nullptr);
    EXPECT_NE(app.controller.insertModule(Model::Rattus, 1, nullptr), nullptr);
    juce::MemoryBlock state;
    app.getStateInformation(state);
    return state;
}

/** Runs the call on a thread of its own, as a host's worker, and waits for it. */
void onHostThread(std::function<void()> const& call)
{
    std::thread host(call);
    host.join();
}

SarvikModuleEditor* panelOf(App& app, int slot)
{
    return SarvikModuleEditor::of(app.controller.getInstance(slot));
}

/** The sliders of the panel bound to a parameter of its model. */
std::vector<juce::Slider*> boundKnobs(SarvikModuleEditor& panel)
{
    std::vector<juce::Slider*> knobs;
    for (auto* child : panel.getChildren())
        if (auto* slider = dynamic_cast<juce::Slider*>(child); slider != nullptr && panel.getBoundIndex(slider) >= 0)
            knobs.push_back(slider);
    return knobs;
}

struct Expected
{
    int slot;
    std::type_info const& panel;
    int knobs;
};
Expected const expectedPanels[] = {
    {0, typeid(IbanezTS9Component), IbanezTS9Component::numKnobs},
    {1, typeid(ProcoRatComponent), 3},
    {ampSlot, typeid(BrevantiLumoOverdriveComponent), BrevantiLumoOverdriveComponent::numKnobs},
};

/** Each expected slot shows its model's own panel, linked to the window and its slot; a move of
    its first knob reaches both processors and the slot's host parameter. */
void expectOwnPanelsLinked(SarvikTestSupport::EditorRig& rig, char const* scenario)
{
    for (Expected const& e : expectedPanels)
    {
        SCOPED_TRACE(std::string(scenario) + ", slot " + std::to_string(e.slot));
        SarvikModule::Instance* const instance = rig.app->controller.getInstance(e.slot);
        ASSERT_NE(instance, nullptr);
        SarvikModuleEditor* const panel = SarvikModuleEditor::of(instance);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(typeid(*panel), e.panel) << "the model's own panel, not the bare base";
        EXPECT_FALSE(panel->awaitsOwnPanel());
        EXPECT_EQ(panel->getModuleInstance(), instance);
        EXPECT_EQ(panel->getMasterEditor(), rig.editor.get());
        EXPECT_TRUE(panel->isLive());
        EXPECT_EQ(instance->getSlotId(), e.slot);
        EXPECT_EQ(panel->getNumControlledInstances(), 2);
        EXPECT_EQ(panel->getControlledInstance(0), instance->getProcessor(0));
        EXPECT_EQ(panel->getControlledInstance(1), instance->getProcessor(1));

        std::vector<juce::Slider*> const knobs = boundKnobs(*panel);
        ASSERT_EQ(static_cast<int>(knobs.size()), e.knobs);
        juce::Slider& knob = *knobs.front();
        int const index = panel->getBoundIndex(&knob);
        double const target = knob.getValue() > 0.5 ? 0.2 : 0.8;
        knob.setValue(target, juce::sendNotificationSync);
        float const taken = instance->getProcessor(0)->getParameterValue(index);
        EXPECT_NEAR(taken, target, 1e-6);
        EXPECT_EQ(instance->getProcessor(1)->getParameterValue(index), taken);
        EXPECT_FLOAT_EQ(rig.app->getParameters()[App::Parameter::from(e.slot, index)]->getValue(), taken)
            << "the controller hears the panel";
    }
    // The pages embed the panels in place of the stand-ins.
    Editor& editor = *rig.editor;
    EXPECT_EQ(editor.getAmplifierView().getEmbeddedPanel(), panelOf(*rig.app, ampSlot));
    SlotContentComponent& board = editor.getStompboxesView().getContent();
    for (int position : {0, 1})
    {
        EXPECT_EQ(board.getEmbeddedPanel(position), panelOf(*rig.app, board.slotOf(position))) << position;
        ASSERT_NE(board.getEmbeddedPanel(position), nullptr) << position;
        EXPECT_EQ(board.getEmbeddedPanel(position)->getParentComponent(), &board) << position;
    }
}

void writePageSnapshots(SarvikTestSupport::EditorRig& rig, juce::String const& name)
{
    Editor& editor = *rig.editor;
    editor.setSize(1600, 900);
    for (auto [view, page] : {std::pair{Editor::View::Amp, "amp"}, std::pair{Editor::View::Stomps, "stomps"}})
    {
        editor.setActiveView(view);
        editor.idle(true); // the window's tick, which reads the values back into the controls
        SarvikTestSupport::pumpFor(20);
        SarvikTestSupport::writeSnapshot("ModelPanelLazy", name + "_" + page, SarvikTestSupport::render(editor));
    }
}

class ModelPanelLazyTest : public SarvikTestSupport::WindowTest
{};

TEST_F(ModelPanelLazyTest, AStateRestoredOnAHostThreadShowsTheModelsOwnPanelsWhenTheWindowOpens)
{
    juce::MemoryBlock const state = makeState();
    struct Scenario
    {
        char const* name;
        bool madeOnHostThread;
    };
    for (Scenario const& s : {Scenario{"made_and_restored_on_host", true}, Scenario{"restored_on_host", false}})
    {
        SarvikTestSupport::EditorRig rig;
        if (s.madeOnHostThread)
        {
            rig.app.reset();
            onHostThread([&] {
                rig.app = std::make_unique<App>();
                rig.app->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            });
        }
        else
        {
            onHostThread([&] { rig.app->setStateInformation(state.getData(), static_cast<int>(state.getSize())); });
        }
        // Before the window: the instances made on the host thread hold stand-ins.
        ASSERT_NE(panelOf(*rig.app, 0), nullptr) << s.name;
        EXPECT_TRUE(panelOf(*rig.app, 0)->awaitsOwnPanel()) << s.name;
        EXPECT_TRUE(panelOf(*rig.app, 1)->awaitsOwnPanel()) << s.name;
        EXPECT_EQ(panelOf(*rig.app, ampSlot)->awaitsOwnPanel(), s.madeOnHostThread) << s.name;

        rig.open();
        expectOwnPanelsLinked(rig, s.name);
        writePageSnapshots(rig, s.name);
        // The build posted from the host thread finds nothing left to do.
        SarvikModuleEditor* const before = panelOf(*rig.app, 0);
        SarvikTestSupport::pumpFor(50);
        EXPECT_EQ(panelOf(*rig.app, 0), before) << s.name;
        EXPECT_EQ(rig.app->controller.buildAwaitedPanels(), 0) << s.name;
    }
}

TEST_F(ModelPanelLazyTest, AStateRestoredOnAHostThreadWithTheWindowOpenShowsTheOwnPanelsAfterThePostedBuild)
{
    juce::MemoryBlock const state = makeState();
    SarvikTestSupport::EditorRig rig;
    rig.open();
    rig.editor->setActiveView(Editor::View::Stomps);
    SarvikTestSupport::pumpFor(30);

    onHostThread([&] { rig.app->setStateInformation(state.getData(), static_cast<int>(state.getSize())); });
    ASSERT_TRUE(panelOf(*rig.app, 0)->awaitsOwnPanel()) << "built on the host thread";
    ASSERT_TRUE(SarvikTestSupport::pumpUntil([&] {
        return typeid(*panelOf(*rig.app, 0)) == typeid(IbanezTS9Component)
               && rig.editor->getStompboxesView().getContent().getEmbeddedPanel(0) == panelOf(*rig.app, 0);
    })) << "the message thread builds and shows the own panel";
    expectOwnPanelsLinked(rig, "window_open");
    writePageSnapshots(rig, "window_open");
}

namespace
{
/** The panel maker while a test pretends that the Dual Delay has no panel of its own: the message
    thread gets the bare base for it, as for a model added without one. */
SarvikModule::Panel* makePanelWithoutOneForTheDualDelay(int model)
{
    if (model == Model::DualDelay && juce::MessageManager::existsAndIsCurrentThread())
        return new SarvikModuleEditor(nullptr, 0, &Tavrel::FalseParameterBinder::getInstance());
    return SarvikModuleEditor::makePanel(model);
}

struct PanelMakerScope
{
    explicit PanelMakerScope(Sarvik::ModelFactory::PanelMaker maker) { Sarvik::ModelFactory::setPanelMaker(maker); }
    ~PanelMakerScope() { SarvikModuleEditor::registerWithModelFactory(); }
};
} // namespace

TEST_F(ModelPanelLazyTest, ModelsWithoutAPanelOfTheirOwnKeepTheBareBase)
{
    // Every model of the catalogue has a panel of its own: one without (the Dual Delay here, made so
    // by the maker) keeps the stand-in the host thread gave it.
    PanelMakerScope const maker(&makePanelWithoutOneForTheDualDelay);
    int const bare = Model::DualDelay;

    SarvikTestSupport::EditorRig rig;
    SarvikModule::Instance* instance = nullptr;
    onHostThread([&] { instance = rig.app->controller.insertModule(Model::fromId(bare), 12, nullptr); });
    ASSERT_NE(instance, nullptr);
    SarvikModuleEditor* const standIn = SarvikModuleEditor::of(instance);
    ASSERT_NE(standIn, nullptr);
    EXPECT_TRUE(standIn->awaitsOwnPanel());
    rig.open();
    EXPECT_EQ(SarvikModuleEditor::of(instance), standIn) << "kept: there is nothing better to put in";
    EXPECT_FALSE(standIn->awaitsOwnPanel()) << "and not tried again";
    EXPECT_EQ(standIn->getMasterEditor(), rig.editor.get());
    EXPECT_EQ(rig.app->controller.buildAwaitedPanels(), 0);
}

TEST(ModelPanelInstance, ReplacingThePanelLinksTheNewOneAndHandsTheFormerBackActingOnNothing)
{
    auto* const first = new SarvikModule::PlainPanel();
    SarvikModule::Instance instance(Sarvik::ModelTable::Comp, first, new Tavrel::SimpleCompressor("Comp", 44100.0f),
                                    new Tavrel::SimpleCompressor("Comp", 44100.0f));
    instance.setSlotId(5);
    first->setControlMode(7);

    auto* const second = new SarvikModule::PlainPanel();
    std::unique_ptr<SarvikModule::Panel> const former(instance.replaceEditor(second));
    EXPECT_EQ(former.get(), first);
    EXPECT_EQ(instance.getEditor(), second);
    EXPECT_EQ(second->getModuleInstance(), &instance);
    EXPECT_EQ(second->getSlotId(), 5);
    EXPECT_EQ(second->getControlMode(), 7) << "the former mode carries over";
    EXPECT_EQ(second->getNumControlledInstances(), 2);
    EXPECT_EQ(second->getControlledInstance(0), instance.getProcessor(0));
    EXPECT_EQ(second->getControlledInstance(1), instance.getProcessor(1));
    EXPECT_EQ(first->getModuleInstance(), nullptr);
    EXPECT_EQ(first->getNumControlledInstances(), 0);

    EXPECT_EQ(instance.replaceEditor(second), nullptr) << "the panel in place stays";
    EXPECT_EQ(instance.getEditor(), second);
    instance.setSlotId(3);
    EXPECT_EQ(second->getSlotId(), 3) << "later slot changes reach the new panel";
}

} // namespace
