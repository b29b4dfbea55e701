// Under test: SarvikAudioApplicationEditor.
// The editor window's idle tick driven tick by tick over the real application (run under
// xvfb-run -a): routing, preset controls, the tuner and looper switching, the scale mirror, the
// MIDI learn alert, and a tick with nothing changed; the layout at every scale step; the teardown
// order and many windows closed with an alert and a menu still open; review snapshots.

#include "Source/SarvikAudioApplicationEditor.h"

#include "Source/PluginProperties.h"
#include "Source/SarvikPresetPersistanceManager.h"
#include "Source/SarvikStandaloneApp.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/Snapshots.h"
#include "tavrel_components/programs/ProgramBank.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;
using Session = App::Metadata::Session;
using Tavrel::String;
using Tavrel::Variant;

// The data home with the archive, then JUCE: set up in this order, torn down in the reverse.
::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_editor_idle_test_");

using SarvikTestSupport::pumpFor;
using SarvikTestSupport::pumpUntil;

/** The application and, when open, its editor on the desktop, made and closed as a host does. */
struct Rig : SarvikTestSupport::EditorRig
{
    // Parameter 0 of the tuner, read as a switch: the tests take a value below 0.5 as off and 0.5
    // or more as on.
    float tunerStatus() const { return app->tuner.getParameterValue(0); }
};

/** Writes a bank file of `count` presets, "<name> 1" and on, into the presets folder. */
void writeBank(App& app, juce::String const& name, int count)
{
    std::vector<SarvikTestSupport::PresetSpec> presets;
    // The names count from 1 while programs are addressed from 0, so a count of 2 for "Pair"
    // writes "Pair 1" and "Pair 2", and index 1 is still inside that bank.
    for (int i = 0; i < count; ++i)
        presets.push_back({name + " " + juce::String(i + 1)});
    SarvikTestSupport::writeBank(app, name, presets, false);
}

/** A transparent cover over the whole window that counts how often any part of it is painted. */
struct PaintCounter : juce::Component
{
    // Adds itself to the window as a child without handing over ownership: the window holds a
    // plain pointer, so the counter has to be destroyed or detached on its own account, which the
    // destructor does.
    explicit PaintCounter(juce::Component& window)
    {
        // Clicks pass through to the controls below, so the cover does not change how the window
        // behaves while it counts.
        setInterceptsMouseClicks(false, false);
        // A cover that is not opaque lets JUCE go on painting what lies under it; a dirty area
        // anywhere in the window then reaches this component's paint as well, because the cover is
        // the topmost layer there.
        setOpaque(false);
        window.addAndMakeVisible(this);
        // The size is taken once, here. A window resized afterwards would have areas the cover
        // does not reach, and paints in them would not be counted.
        setBounds(window.getLocalBounds());
    }
    ~PaintCounter() override
    {
        // The parent is null when the window went first, since JUCE detaches the children of a
        // component that is destroyed; there is nothing to remove then.
        if (auto* parent = getParentComponent())
            parent->removeChildComponent(this);
    }
    // Counts calls, not areas: a small repaint and one of the full window both add to the number,
    // so the tests compare counts only for change.
    void paint(juce::Graphics&) override { ++paints; }
    int paints = 0;
};

class EditorWindowIdleTest : public SarvikTestSupport::WindowTest
{};
} // namespace

//==================================================================================================
// The idle tick

TEST_F(EditorWindowIdleTest, TheRoutingSelectorFollowsTheLockThePresetAndTheOutputs)
{
    struct Case
    {
        char const* name;
        int outputs;
        char const* routing;
        char const* locked; // nullptr: not locked
        bool enabled;
        // The selector's item ids as the rows use them: 1 is mono, 2 is mono to stereo, 3 is
        // stereo.
        int shownId;
    };
    Case const cases[] = {
        {"the preset's routing", 2, App::Metadata::Value::RoutingStereo, nullptr, true, 3},
        {"mono to stereo", 2, App::Metadata::Value::RoutingMonoToStereo, nullptr, true, 2},
        {"the lock wins over the preset", 2, App::Metadata::Value::RoutingMono, App::Metadata::Value::RoutingStereo,
         false, 3},
        {"one output channel forces mono", 1, App::Metadata::Value::RoutingStereo, nullptr, true, 1},
        {"one output channel forces mono over the lock", 1, App::Metadata::Value::RoutingMono,
         App::Metadata::Value::RoutingStereo, false, 1},
    };
    for (Case const& c : cases)
    {
        // Each row gets an application and window of its own, so the channel count and the last
        // shown id of one row cannot carry over into the next.
        Rig rig;
        rig.app->setPlayConfigDetails(2, c.outputs, 48000.0, 256);
        if (c.outputs == 1)
        {
            // The plug-in takes only a stereo output: a host cannot give it one channel.
            EXPECT_EQ(rig.app->getTotalNumOutputChannels(), 2) << c.name;
            continue;
        }
        // A row means something only with the output count it names, so the layout is confirmed
        // before the window is opened.
        ASSERT_EQ(rig.app->getTotalNumOutputChannels(), c.outputs) << c.name;
        Editor& editor = rig.open();
        (void)rig.app->setMetadataValue(String(App::Metadata::Routing), Variant(c.routing));
        // Written in unlocked rows too, as an empty Variant, so the result does not depend on what
        // the session held before. In the third row the preset says mono and the lock says stereo:
        // the selector must show 3, be disabled, and the lock button must be on.
        rig.setSession(Session::RoutingLocked, c.locked != nullptr ? Variant(c.locked) : Variant());
        // The checks come after two ticks, so a value that the first tick sets and the second one
        // changes back is caught.
        for (int tick = 0; tick < 2; ++tick)
            editor.idle(true);
        EXPECT_EQ(editor.getRoutingSelector().isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(editor.getRoutingSelector().getSelectedId(), c.shownId) << c.name;
        EXPECT_EQ(editor.getRoutingLockButton().getToggleState(), c.locked != nullptr) << c.name;
    }
}

// Steps through the gap between a click and its delivery. The preset is mono (id 1), the user
// picks stereo (id 3), and a tick comes before the selector's change message: the metadata still
// says mono, yet the tick must not put 1 back. Once the message is delivered the metadata says
// STEREO, and the next tick agrees with the 3 on show.
TEST_F(EditorWindowIdleTest, AChoiceNotYetDeliveredIsLeftForOneTick)
{
    Rig rig;
    Editor& editor = rig.open();
    (void)rig.app->setMetadataValue(String(App::Metadata::Routing), Variant(App::Metadata::Value::RoutingMono));
    editor.idle(true);
    ASSERT_EQ(editor.getRoutingSelector().getSelectedId(), 1);
    // The asynchronous notification is what creates the gap: the id changes at once, but listeners
    // hear of it only when the message loop runs. A synchronous one would deliver the choice
    // before the next tick and leave nothing to test.
    editor.getRoutingSelector().setSelectedId(3, juce::sendNotificationAsync);
    editor.idle(true);
    EXPECT_EQ(editor.getRoutingSelector().getSelectedId(), 3) << "the tick does not overwrite the user's choice";
    // Runs the message loop, which delivers the pending choice to the editor and so to the
    // application's metadata.
    pumpFor(30);
    editor.idle(true);
    EXPECT_EQ(rig.app->getMetadataValue(String(App::Metadata::Routing)).stringValue().toJuceString(), "STEREO");
    EXPECT_EQ(editor.getRoutingSelector().getSelectedId(), 3);
}

// Walks through the combinations of the two tuner views in one window: none, pop-up, none, mini
// tuner, pop-up in place of the mini tuner, mini tuner again. After each change the tuner's status
// parameter must be on exactly when one of the two is showing. The steps build on each other, so
// their order matters.
TEST_F(EditorWindowIdleTest, TheTunerAnalysesOnlyWhileOneOfItsViewsShows)
{
    Rig rig;
    Editor& editor = rig.open();
    editor.idle(true);
    EXPECT_LT(rig.tunerStatus(), 0.5f);
    EXPECT_FALSE(editor.getMiniTuner().isVisible());

    // This call toggles: the first one opens the pop-up, the next one closes it. The calls in this
    // test therefore have to stay in pairs, or each later step starts from the opposite state.
    editor.changeTunerVisibility();
    editor.idle(true);
    EXPECT_GE(rig.tunerStatus(), 0.5f) << "the pop-up switches it on";
    EXPECT_TRUE(editor.getTunerPopup().isCurrentlyModal(true)) << "the tuner opens modally";
    EXPECT_EQ(editor.getTunerPopup().getBackgroundDimmer().getParentComponent(), &editor) << "over the dimmed window";
    // Child index is stacking order in JUCE, with higher indices drawn on top. The dimmer must sit
    // directly below the pop-up: anything between the two would show undimmed behind it.
    EXPECT_EQ(editor.getIndexOfChildComponent(&editor.getTunerPopup().getBackgroundDimmer()),
              editor.getIndexOfChildComponent(&editor.getTunerPopup()) - 1);
    // Only the pop-up and the always-on-top tooltip window are above the veil (not the corner
    // resizer added after the pop-ups).
    for (int i = editor.getIndexOfChildComponent(&editor.getTunerPopup().getBackgroundDimmer()) + 1;
         i < editor.getNumChildComponents(); ++i)
    {
        juce::Component* const above = editor.getChildComponent(i);
        EXPECT_TRUE(above == &editor.getTunerPopup() || above->isAlwaysOnTop() || !above->isVisible())
            << above->getName();
    }
    editor.changeTunerVisibility();
    editor.idle(true);
    EXPECT_LT(rig.tunerStatus(), 0.5f) << "closing the pop-up with the mini tuner hidden switches it off";
    EXPECT_FALSE(editor.getTunerPopup().isCurrentlyModal(false));
    // Closing has to take the dimmer out of the window altogether; left in as a child it would
    // still lie over the controls.
    EXPECT_EQ(editor.getTunerPopup().getBackgroundDimmer().getParentComponent(), nullptr);

    rig.setSession(Session::TunerMiniVisibility, Variant(true));
    // The session value alone does not show the view; the tick carries it over to the component.
    editor.idle(true);
    EXPECT_TRUE(editor.getMiniTuner().isVisible());
    // The status is read only after a further tick: the first tick makes the mini tuner visible,
    // and the analysis may follow that visibility one tick later.
    editor.idle(true);
    EXPECT_GE(rig.tunerStatus(), 0.5f) << "the mini tuner switches it on";

    editor.changeTunerVisibility();
    editor.idle(true);
    EXPECT_FALSE(editor.getMiniTuner().isVisible()) << "the pop-up hides the mini tuner";
    // The mini tuner is hidden at this point although the session still asks for it, so the pop-up
    // alone keeps the analysis on.
    EXPECT_GE(rig.tunerStatus(), 0.5f);
    editor.changeTunerVisibility();
    editor.idle(true);
    EXPECT_TRUE(editor.getMiniTuner().isVisible()) << "and it comes back when the pop-up closes";
    editor.idle(true);
    EXPECT_GE(rig.tunerStatus(), 0.5f) << "the tick after it reappears";
    EXPECT_EQ(editor.getMiniTuner().getName(), "TunerMiniView");
    EXPECT_EQ(editor.getMiniTuner().getNoteLabel().getText(), "") << "no pitch, no note";
}

TEST_F(EditorWindowIdleTest, TheLooperRunsOnlyWhileShownOrPlayingOrRecording)
{
    using Mode = KobalAudioProcessor::ProcessingMode;
    using State = KobalAudioProcessor::PlayingState;
    struct Case
    {
        bool viewShown;
        State::Value state;
        Mode::Value expected;
    };
    // The rows run in order on one window. Only a hidden view together with a stopped looper gives
    // bypassed; either a shown view or a running state is enough for enabled. The last row repeats
    // the first on purpose of order: it comes after enabled rows and so checks the way back to
    // bypassed.
    Case const cases[] = {{false, State::stopped, Mode::bypassed},
                          {false, State::playing, Mode::enabled},
                          {false, State::recording, Mode::enabled},
                          {true, State::stopped, Mode::enabled},
                          {false, State::stopped, Mode::bypassed}};
    Rig rig;
    Editor& editor = rig.open();
    for (Case const& c : cases)
    {
        // The view and the playing state are set directly, so the mode that follows can come only
        // from the tick's own look at both.
        editor.getLooperView().setVisible(c.viewShown);
        rig.app->looper.setPlayingState(c.state);
        editor.idle(true);
        EXPECT_EQ(rig.app->looper.getProcessingMode(), c.expected) << "view " << c.viewShown << ", state " << c.state;
    }
}

TEST_F(EditorWindowIdleTest, ADraggedWindowScaleGoesIntoTheSessionOnTheNextTick)
{
    Rig rig;
    Editor& editor = rig.open();
    editor.idle(true);
    // What the corner leaves after a drag to 1.25 times the reference size.
    editor.setSize(2000, 1125);
    // Confirms that the window accepted the size. 2000 by 1125 is 1.25 times 1600 by 900 in both
    // directions; a height adjusted by a size limit would make the expected factor wrong.
    ASSERT_EQ(editor.getHeight(), 1125);
    Variant const& before = rig.app->getSessionMetadataValue(String(Session::GUIScalingFactor));
    // The session may already hold some other factor or none at all, so the check rules out only
    // the one value that the tick is about to store.
    EXPECT_FALSE(before.isDouble() && before.doubleValue() == 1.25) << "not before the tick";
    editor.idle(true);
    Variant const& stored = rig.app->getSessionMetadataValue(String(Session::GUIScalingFactor));
    // The type is checked first, because the comparison below reads the value as a double.
    ASSERT_TRUE(stored.isDouble());
    EXPECT_DOUBLE_EQ(stored.doubleValue(), 1.25);
}

TEST_F(EditorWindowIdleTest, PresetControlsFollowTheBankAndTheTemporaryFlag)
{
    Rig rig;
    writeBank(*rig.app, "Single", 1);
    writeBank(*rig.app, "Pair", 2);
    // A new application reads the presets folder again and so finds the two banks the previous one
    // wrote. The swap comes before the window is opened, as an open editor would still refer to
    // the application being destroyed.
    rig.app = std::make_unique<App>();
    auto& banks = rig.app->getProgramBanks();
    // The position of a bank is looked up by name, since other banks may be loaded beside these
    // two; a negative index means the bank was not found.
    int const single = banks.getProgramBankIndex(String("Single"));
    int const pair = banks.getProgramBankIndex(String("Pair"));
    ASSERT_GE(single, 0);
    ASSERT_GE(pair, 0);
    Editor& editor = rig.open();

    editor.getPresetManager().changeCurrentPreset(single, 0);
    editor.idle(true);
    EXPECT_FALSE(editor.getPreviousPresetButton().isEnabled()) << "a bank of one preset";
    EXPECT_FALSE(editor.getNextPresetButton().isEnabled());
    EXPECT_TRUE(editor.getSaveButton().isEnabled());
    EXPECT_TRUE(editor.getPresetSelector().isEnabled());
    EXPECT_FALSE(editor.getLoadingSpinner().isVisible());
    EXPECT_EQ(editor.getPresetSelector().findColour(juce::ComboBox::arrowColourId), juce::Colour(0xFFF5F5F5));

    // Index 1 is the last of the two presets, yet both arrows must be enabled: they depend on the
    // bank having more than one preset, not on the position within it.
    editor.getPresetManager().changeCurrentPreset(pair, 1);
    editor.idle(true);
    EXPECT_TRUE(editor.getPreviousPresetButton().isEnabled());
    EXPECT_TRUE(editor.getNextPresetButton().isEnabled());

    // The default program of the default bank is the current preset, chosen just above with
    // changeCurrentPreset, so the flag lands on the preset the selector shows.
    banks.getDefaultProgramBank().getDefaultProgram().setTemporary(true);
    editor.idle(true);
    EXPECT_EQ(editor.getPresetSelector().findColour(juce::ComboBox::arrowColourId), juce::Colour(0xFFFF0000))
        << "a temporary preset shows the arrow in red";
    // Clearing the flag must bring the normal colour back on the next tick, which shows that the
    // tick sets the colour both ways.
    banks.getDefaultProgramBank().getDefaultProgram().setTemporary(false);
    editor.idle(true);
    EXPECT_EQ(editor.getPresetSelector().findColour(juce::ComboBox::arrowColourId), juce::Colour(0xFFF5F5F5));
}

// Two learns in one window. The first ends with a binding: the handler stops, the tick sees it and
// closes the alert, and the assignments are asked to refresh once. The second is cancelled at the
// alert: learning must stop, and the refresh count must stay at 1.
TEST_F(EditorWindowIdleTest, TheLearnAlertRefreshesTheAssignmentsOnlyWhenABindingWasMade)
{
    Rig rig;
    Editor& editor = rig.open();
    ASSERT_NE(rig.app->getMidiLearnHandler(), nullptr);
    auto& assignments = editor.getMidiSettingsPopup();
    // Counts the learn alerts among the top-level windows by type, so other windows on the desktop
    // do not disturb the number. It catches an alert that is left behind even when the editor no
    // longer points to it.
    auto const learnWindowsOnTheDesktop = [] {
        int count = 0;
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            count += dynamic_cast<MidiLearnAlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)) != nullptr ? 1 : 0;
        return count;
    };
    EXPECT_EQ(editor.getMidiLearnAlert(), nullptr);
    EXPECT_EQ(learnWindowsOnTheDesktop(), 0);

    // A binding made: the handler stops learning, the tick ends the alert with 0.
    rig.app->enableMidiLearn(Tavrel::MidiBinding::Type::Preset, 0, 0.0f, 1.0f, Variant(), false, nullptr);
    // Enabling the learn only puts the handler into learning; the alert is made by the tick that
    // notices it.
    editor.idle(true);
    MidiLearnAlertWindow* alert = editor.getMidiLearnAlert();
    ASSERT_NE(alert, nullptr) << "the alert is made when the learn starts";
    EXPECT_TRUE(alert->isCurrentlyModal(true));
    EXPECT_TRUE(alert->isOnDesktop());
    EXPECT_EQ(alert->getParentComponent(), nullptr) << "the learn alert is a window of its own";
    EXPECT_TRUE(alert->isAlwaysOnTop());
    EXPECT_EQ(alert->getName(), "MIDI Binding");
    EXPECT_EQ(learnWindowsOnTheDesktop(), 1);
    editor.idle(true);
    EXPECT_EQ(editor.getMidiLearnAlert(), alert) << "a second tick leaves the shown alert alone";
    EXPECT_TRUE(alert->isCurrentlyModal(true));
    EXPECT_EQ(learnWindowsOnTheDesktop(), 1);
    // A controller message, channel 1, number 20, value 64, stands in for the user moving a
    // control; it is what completes the learn.
    rig.app->commitMidiLearn(juce::MidiMessage::controllerEvent(1, 20, 64), true);
    // The end of learning may arrive through the message loop, so the test waits for it. The tick
    // below must come after it, otherwise the tick would still see a learn in progress and leave
    // the alert open.
    pumpUntil([&] { return !rig.app->getMidiLearnHandler()->isLearning(); });
    ASSERT_FALSE(rig.app->getMidiLearnHandler()->isLearning());
    editor.idle(true);
    // Ending a modal state is finished by the message loop, so the alert disappears some time
    // after the tick and not within it.
    ASSERT_TRUE(pumpUntil([&] { return editor.getMidiLearnAlert() == nullptr; })) << "the closed alert is destroyed";
    EXPECT_EQ(assignments.getRefreshRequestCount(), 1);
    EXPECT_EQ(learnWindowsOnTheDesktop(), 0);

    // Cancelled: learning is disabled, the assignments are not refreshed.
    rig.app->enableMidiLearn(Tavrel::MidiBinding::Type::Preset, 0, 0.0f, 1.0f, Variant(), false, nullptr);
    editor.idle(true);
    // The pointer is fetched again because the first alert has been destroyed; the second learn
    // makes a new one.
    alert = editor.getMidiLearnAlert();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->isCurrentlyModal(true));
    // Ends the alert with its cancel result. No tick follows before the checks, so the clean-up
    // has to come from the alert's closing itself.
    alert->exitModalState(MidiLearnAlertWindow::cancelResult);
    ASSERT_TRUE(pumpUntil([&] { return editor.getMidiLearnAlert() == nullptr; }));
    EXPECT_FALSE(rig.app->getMidiLearnHandler()->isLearning()) << "a cancelled learn ends learning";
    // Still the 1 from the completed learn: a cancelled one changes no assignment and asks for no
    // refresh.
    EXPECT_EQ(assignments.getRefreshRequestCount(), 1);
    EXPECT_EQ(learnWindowsOnTheDesktop(), 0);
}

TEST_F(EditorWindowIdleTest, ATickWithNothingChangedPaintsNothing)
{
    Rig rig;
    Editor& editor = rig.open();
    // The first ticks bring the controls into line with the application and may well repaint them.
    // They are let through before the counter is added.
    for (int tick = 0; tick < 3; ++tick)
        editor.idle(true);
    // Declared after the rig, so it is destroyed first and detaches itself from a window that
    // still exists.
    PaintCounter counter(editor);
    // One forced paint proves that painting reaches the counter here; without it a display that
    // paints nothing would pass the test unnoticed.
    counter.repaint();
    ASSERT_TRUE(pumpUntil([&] { return counter.paints > 0; })) << "the cover is painted";
    // Paints still on their way (a loaded machine delivers them late) come in before the count.
    int settled = counter.paints;
    // Waits for a pause of 100 ms without a paint, for at most 20 rounds or about two seconds. The
    // number reached by then is the baseline for the ticks below.
    for (int wait = 0; wait < 20; ++wait)
    {
        pumpFor(100);
        if (counter.paints == settled)
            break;
        settled = counter.paints;
    }
    for (int tick = 0; tick < 30; ++tick)
    {
        editor.idle(true);
        // A repaint request only marks an area; the paint comes when the message loop runs.
        // Pumping after each tick gives such a request the chance to show up in the count.
        pumpFor(5);
    }
    pumpFor(100);
    EXPECT_EQ(counter.paints, settled) << "30 ticks with nothing changed asked for a repaint";

    // A change is painted.
    editor.changeTunerVisibility();
    editor.idle(true);
    // The counterpart to the quiet ticks: a visible change must raise the count, so the equality
    // above cannot come from a counter that has stopped working.
    EXPECT_TRUE(pumpUntil([&] { return counter.paints > settled; }));
}

TEST_F(EditorWindowIdleTest, TheFirstTickHoldsTheSharedUpdateCheckerUntilTheLastInstanceGoes)
{
    // A weak pointer watches the checker without keeping it alive, so the expiry checks measure
    // only what the instances hold.
    std::weak_ptr<SarvikVersionChecker const> shared;
    {
        Rig first;
        Rig second;
        Editor& a = first.open();
        // Opening the window is not enough to create the checker; the first tick does that.
        EXPECT_EQ(first.app->versionChecker, nullptr);
        a.idle(true);
        ASSERT_NE(first.app->versionChecker, nullptr);
        second.open().idle(true);
        EXPECT_EQ(second.app->versionChecker, first.app->versionChecker) << "one checker for the process";
        EXPECT_TRUE(first.app->versionChecker->getEndpointAddress().isEmpty());
        shared = first.app->versionChecker;
        // The window goes before its application, since an editor refers to its processor until it
        // is destroyed.
        first.close();
        first.app.reset();
        // The test holds no strong pointer of its own, so the checker can be alive here only
        // because of the remaining holders.
        EXPECT_FALSE(shared.expired()) << "the other instance still holds it";
    }
    // The second rig was destroyed at the end of the block above. A checker that was still alive
    // here would be held by something that outlasts the plug-in instances.
    EXPECT_TRUE(shared.expired()) << "it goes with the last plug-in instance";
}

TEST_F(EditorWindowIdleTest, WithTheBuildsDefaultEndpointOpeningTheWindowLooksUpNoHost)
{
    // With an endpoint configured a look-up would be expected, and the test's claim would not
    // apply.
    if (juce::String(PluginVersionChecker::getConfiguredEndpoint()).isNotEmpty())
        GTEST_SKIP() << "this build was configured with an update endpoint";

    // A resolver that resolves nothing and fails the test on any look-up: every request of the
    // process would have to pass it, a numeric address's too.
    struct RefusingResolver : Sarvik::HttpGetClient::NameResolver
    {
        Sarvik::HttpGetClient::Outcome resolve(std::string const& host, std::string const&,
                                               std::chrono::steady_clock::time_point, std::atomic<bool> const&,
                                               std::vector<Sarvik::HttpGetClient::ResolvedAddress>&) override
        {
            // The count is atomic so that a look-up made on another thread is counted correctly
            // too.
            ++lookups;
            ADD_FAILURE() << "the window asked for \"" << host << "\"";
            // Reporting a failed connection ends the request at this point, and no address is ever
            // handed back to it.
            return Sarvik::HttpGetClient::Outcome::cannotConnect;
        }
        std::atomic<int> lookups{0};
    } refusing;
    // The resolver is installed before the window exists, so the first tick already meets it. The
    // call returns the one in use until then, which is kept to be put back at the end.
    auto* const previous = Sarvik::HttpGetClient::setNameResolver(&refusing);
    SarvikVersionChecker::setEndpoint(juce::String(PluginVersionChecker::getConfiguredEndpoint()));
    {
        // The rig lives in a block of its own, so the window and the application are gone before
        // the resolver is exchanged again.
        Rig rig;
        Editor& editor = rig.open();
        for (int tick = 0; tick < 5; ++tick)
        {
            editor.idle(true);
            pumpFor(5);
        }
        ASSERT_NE(rig.app->versionChecker, nullptr);
        auto const checker = rig.app->versionChecker;
        EXPECT_FALSE(checker->hasEndpoint());
        // The results are read only after a refresh that may be running has ended.
        EXPECT_TRUE(pumpUntil([&] { return !checker->isRefreshing(); }));
        // Without an endpoint nothing is known about updates: the availability stays undetermined,
        // and both texts fall back to the same no-information text.
        EXPECT_EQ(checker->getUpdateAvailability(), PluginVersionChecker::undetermined);
        EXPECT_EQ(checker->getLastUpdateSummary(), checker->getNoInformationText());
        EXPECT_EQ(checker->getChangelog(), checker->getNoInformationText());
    }
    SarvikVersionChecker::setEndpoint({});
    Sarvik::HttpGetClient::setNameResolver(previous);
    // Read after the application is destroyed, so a look-up made during teardown counts as well.
    EXPECT_EQ(refusing.lookups.load(), 0);
}

//==================================================================================================
// Layout

TEST_F(EditorWindowIdleTest, HeaderCentresAtTwoScalesAndEveryChildInsideAtEveryStep)
{
    Rig rig;
    Editor& editor = rig.open();
    struct Centre
    {
        char const* name;
        std::function<juce::Component&()> component;
        // Centre and size at the 1600 by 900 design size; the loop multiplies them by the scale. A
        // width of 0 means that only the centre is checked.
        int x, y, w, h;
    };
    std::vector<Centre> const centres = {
        {"resize", [&]() -> juce::Component& { return editor.getResizeButton(); }, 40, 40, 36, 36},
        {"preset selector", [&]() -> juce::Component& { return editor.getPresetSelector(); }, 800, 40, 380, 36},
        {"spinner", [&]() -> juce::Component& { return editor.getLoadingSpinner(); }, 630, 40, 20, 20},
        {"previous", [&]() -> juce::Component& { return editor.getPreviousPresetButton(); }, 628, 40, 28, 28},
        {"next", [&]() -> juce::Component& { return editor.getNextPresetButton(); }, 972, 40, 28, 28},
        {"save", [&]() -> juce::Component& { return editor.getSaveButton(); }, 1012, 40, 36, 36},
        {"routing", [&]() -> juce::Component& { return editor.getRoutingSelector(); }, 1334, 40, 180, 36},
        {"routing lock", [&]() -> juce::Component& { return editor.getRoutingLockButton(); }, 1406, 40, 28, 28},
        {"tempo", [&]() -> juce::Component& { return editor.getTempoLabel(); }, 244, 40, 100, 36},
        {"tap", [&]() -> juce::Component& { return editor.getTapButton(); }, 266, 40, 44, 28},
        {"tuner", [&]() -> juce::Component& { return editor.getTunerButton(); }, 548, 40, 36, 36},
        {"midi", [&]() -> juce::Component& { return editor.getMidiButton(); }, 588, 40, 36, 36},
        {"settings", [&]() -> juce::Component& { return editor.getSettingsButton(); }, 1520, 40, 36, 36},
        {"publisher", [&]() -> juce::Component& { return editor.getPublisherButton(); }, 1560, 40, 36, 36},
        {"version", [&]() -> juce::Component& { return editor.getVersionLabel(); }, 800, 882, 80, 34},
        {"credits", [&]() -> juce::Component& { return editor.getCreditsLabel(); }, 1446, 882, 200, 34},
        {"tuner pop-up", [&]() -> juce::Component& { return editor.getTunerPopup(); }, 800, 450, 880, 419},
        {"assignments", [&]() -> juce::Component& { return editor.getMidiSettingsPopup(); }, 800, 450, 0, 0},
    };
    // At 0.75 the window is 1200 by 675, and the preset selector, 380 by 36 around (800, 40), must
    // be 285 by 27 around (600, 30).
    for (double scale : {0.75, 1.5})
    {
        editor.setSize(static_cast<int>(1600 * scale), static_cast<int>(900 * scale));
        for (auto const& c : centres)
        {
            juce::Rectangle<int> const bounds = c.component().getBounds();
            // One pixel of tolerance covers the rounding to whole pixels: the spinner's centre at
            // 0.75 falls on 472.5, which no integer rectangle can meet exactly.
            EXPECT_NEAR(bounds.getCentreX(), c.x * scale, 1.0) << c.name << " at " << scale;
            EXPECT_NEAR(bounds.getCentreY(), c.y * scale, 1.0) << c.name << " at " << scale;
            if (c.w > 0)
            {
                EXPECT_NEAR(bounds.getWidth(), c.w * scale, 1.0) << c.name << " at " << scale;
                EXPECT_NEAR(bounds.getHeight(), c.h * scale, 1.0) << c.name << " at " << scale;
            }
        }
        // The corner keeps its 16 by 16 pixels at both scales; only its position follows the
        // window.
        EXPECT_EQ(editor.getResizeCorner().getBounds(),
                  juce::Rectangle<int>(editor.getWidth() - 16, editor.getHeight() - 16, 16, 16));
        // The looper view fills what the header leaves. At 0.75 the header is 60 pixels high, so
        // the view starts at y 60 and is 675 - 60 = 615 high.
        EXPECT_EQ(editor.getLooperView().getBounds(),
                  juce::Rectangle<int>(0, static_cast<int>(std::lround(80 * scale)), editor.getWidth(),
                                       editor.getHeight() - static_cast<int>(std::lround(80 * scale))));
    }
    // The mini tuner sits over the tuner button, moved down just enough to stay inside.
    EXPECT_EQ(editor.getMiniTuner().getBounds().getCentreX(), editor.getTunerButton().getBounds().getCentreX());
    // The window is still at the last scale of the loop, 1.5. A y of 0 is the topmost position
    // that stays inside the window.
    EXPECT_EQ(editor.getMiniTuner().getY(), 0);

    for (double scale : Editor::scalingSteps)
    {
        editor.setSize(static_cast<int>(1600 * scale), static_cast<int>(900 * scale));
        // Hidden children are included, so a pop-up that would open partly outside the window is
        // found without being opened.
        for (auto* child : editor.getChildren())
            EXPECT_TRUE(editor.getLocalBounds().contains(child->getBounds()))
                << child->getName() << " " << child->getBounds().toString() << " at " << scale;
    }
}

// These controls are laid out with the others although they are not children of the window. Their
// bounds can still be read, because a JUCE component keeps them without a parent.
TEST_F(EditorWindowIdleTest, TheHiddenHeaderControlsArePlacedAtTheirCentresInTheSamePass)
{
    Rig rig;
    Editor& editor = rig.open();
    struct Centre
    {
        char const* name;
        juce::Component* component;
        int x, y, w, h;
    };
    std::vector<Centre> const centres = {
        {"save in new bank", &editor.getSaveInNewBankButton(), 1052, 40, 36, 36},
        {"upload", &editor.getUploadPresetButton(), 1132, 40, 36, 36},
        {"preset options", &editor.getPresetOptionsButton(), 1172, 40, 36, 36},
        {"undo", &editor.getUndoButton(), 862, 98, 72, 28},
        {"redo", &editor.getRedoButton(), 954, 98, 72, 28},
        {"my rig", &editor.getMyRigButton(), 40, 112, 54, 54},
    };
    for (double scale : {0.75, 1.0, 1.5})
    {
        editor.setSize(static_cast<int>(1600 * scale), static_cast<int>(900 * scale));
        for (auto const& c : centres)
        {
            juce::Rectangle<int> const bounds = c.component->getBounds();
            EXPECT_NEAR(bounds.getCentreX(), c.x * scale, 1.0) << c.name << " at " << scale;
            EXPECT_NEAR(bounds.getCentreY(), c.y * scale, 1.0) << c.name << " at " << scale;
            // At 0.75 the "my rig" button's 54 becomes 40.5, so either 40 or 41 passes.
            EXPECT_NEAR(bounds.getWidth(), c.w * scale, 1.0) << c.name << " at " << scale;
            EXPECT_NEAR(bounds.getHeight(), c.h * scale, 1.0) << c.name << " at " << scale;
            EXPECT_EQ(c.component->getParentComponent(), nullptr) << c.name << " is still not shown";
        }
    }
}

//==================================================================================================
// Teardown

namespace
{
/** Checks, when the window says it goes, that every child is still in place. */
struct ClosingWitness : Tavrel::MessageListener
{
    // The number of children is taken at construction, so the witness must be made once the window
    // is complete and before it starts to close.
    explicit ClosingWitness(Editor& e) : editor(e), children(e.getNumChildComponents()) {}
    void onMessage(Tavrel::MessageBroadcaster*, Tavrel::Message const& message) override
    {
        // Both the type and the category must match; other messages from the window are ignored
        // and do not count as a close.
        if (message.type != Editor::Message::Destroyed
            || juce::String(message.category) != Editor::Message::getCategory())
            return;
        ++heard;
        // Reads the live window from inside the message. This works only because the message is
        // sent while its members still exist, which is the order the test checks.
        childrenAtClose = editor.getNumChildComponents();
        footerAttached = editor.getFooter().getParentComponent() == &editor;
        selectorAttached = editor.getPresetSelector().getParentComponent() == &editor;
        controllerStillHadIt = controller != nullptr;
    }
    Editor& editor;
    int const children;
    int heard = 0;
    // Starts at -1 so that a message that never came cannot be mistaken for a window with no
    // children left.
    int childrenAtClose = -1;
    bool footerAttached = false;
    bool selectorAttached = false;
    bool controllerStillHadIt = false;
    void const* controller = nullptr;
};
} // namespace

TEST_F(EditorWindowIdleTest, TheClosingMessageComesBeforeAnyMemberGoes)
{
    Rig rig;
    Editor& editor = rig.open();
    ClosingWitness witness(editor);
    editor.attachListener(&witness);
    witness.controller = rig.app->controller.getAudioApplicationEditor();
    ASSERT_EQ(witness.controller, &editor);
    rig.close();
    // Exactly one message: 0 would mean the window went silently, 2 that it announced its end
    // twice. From here on only the values copied in the message are read, as the witness's
    // reference to the window is no longer valid.
    EXPECT_EQ(witness.heard, 1);
    EXPECT_EQ(witness.childrenAtClose, witness.children);
    EXPECT_TRUE(witness.footerAttached);
    EXPECT_TRUE(witness.selectorAttached);
    EXPECT_EQ(rig.app->controller.getAudioApplicationEditor(), nullptr) << "the controller forgot the window";
}

// Opens and closes fifty windows on one application, each with a modal learn alert and a settings
// menu still open. After each close the learn must have ended, no alert may remain and the
// controller must have forgotten the window, so that the next round starts afresh.
TEST_F(EditorWindowIdleTest, FiftyWindowsClosedWithALearnAlertAndAMenuOpen)
{
    Rig rig;
    for (int i = 0; i < 50; ++i)
    {
        Editor& editor = rig.open();
        rig.app->enableMidiLearn(Tavrel::MidiBinding::Type::Preset, 0, 0.0f, 1.0f, Variant(), false, nullptr);
        editor.idle(true);
        ASSERT_NE(editor.getMidiLearnAlert(), nullptr) << i;
        ASSERT_TRUE(editor.getMidiLearnAlert()->isCurrentlyModal(true)) << i;
        // The menu is shown asynchronously and tied to the settings button, a component that is
        // destroyed with the window while the menu may still be up.
        editor.createSettingsMenu().showMenuAsync(
            juce::PopupMenu::Options().withTargetComponent(&editor.getSettingsButton()));
        // Every tenth round, from 0 to 40, waits 20 ms and the others 1 ms, so the close meets the
        // menu both soon after the request and with more time to appear.
        pumpFor(i % 10 == 0 ? 20 : 1);
        rig.close();
        pumpFor(2);
        EXPECT_FALSE(rig.app->getMidiLearnHandler()->isLearning()) << "the learn ends with its window, " << i;
        int alerts = 0;
        // Only alert windows are counted, because a menu that is still open may be in the modal
        // list at this moment as well.
        for (int m = 0; m < juce::ModalComponentManager::getInstance()->getNumModalComponents(); ++m)
            alerts +=
                dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent(m)) != nullptr ? 1 : 0;
        EXPECT_EQ(alerts, 0) << "the learn alert went with its window, " << i;
        for (int w = 0; w < juce::TopLevelWindow::getNumTopLevelWindows(); ++w)
            EXPECT_NE(juce::TopLevelWindow::getTopLevelWindow(w)->getName(), "MIDI Binding")
                << "no learn window is left, " << i;
        // An assertion and not an expectation: a controller that still points to the closed window
        // would make the following rounds meaningless.
        ASSERT_EQ(rig.app->controller.getAudioApplicationEditor(), nullptr) << i;
    }
    // The framework closes a menu whose target went away when the mouse next moves; closing the
    // ones left now reaches no window.
    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor(50);
    // The call returns whether there was a menu to close, so false here means that the first call
    // and the pump left none.
    EXPECT_FALSE(juce::PopupMenu::dismissAllActiveMenus());
}

//==================================================================================================
// Outside the stand-alone holder

TEST(EditorStandaloneApp, InsideAHostBothFunctionsAreInert)
{
    // No stand-alone holder has been made in this test, so both questions must be answered with
    // false and not fail on the absent holder.
    EXPECT_FALSE(SarvikUtils::StandaloneApp::isStandaloneProcess());
    EXPECT_FALSE(SarvikUtils::StandaloneApp::isInputMuted());
    SarvikUtils::StandaloneApp::showAudioSettingsDialog(); // nothing to open
}

//==================================================================================================
// Snapshots

TEST_F(EditorWindowIdleTest, SnapshotsOfEachViewAtThreeScales)
{
    Rig rig;
    Editor& editor = rig.open(false);
    SarvikTestSupport::forEachViewAtScales(
        editor, {0.55, 0.75, 1.0}, [](juce::Image const& image, juce::String const& name, double scale) {
            // At 0.55, 0.75 and 1.0 the widths are 880, 1200 and 1600. A wrong width leaves this
            // callback at once, so no snapshot is written for that image.
            ASSERT_EQ(image.getWidth(), static_cast<int>(1600 * scale));
            EXPECT_TRUE(SarvikTestSupport::writeSnapshot("EditorWindowIdle", name, image));
        });
}
