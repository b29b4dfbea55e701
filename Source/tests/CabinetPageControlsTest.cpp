// The cabinet page controlling the running rig, through its own window's peer, menus triggered by
// id and the file chooser seam, over the real application with a catalogue of generated cabinets
// and WAV files written by the test: the six knob links with their gestures, microphone links,
// model and file selection and stepping with their do-nothing cases, the type buttons, "Load..."
// with its start folder, refusal and closed-page rules, copy from the other slot, the idle
// read-back tick by tick, the rendered output of a cabinet chosen on the page, the page inside the
// window and review snapshots. Window tests need a display (run under xvfb-run -a).

#include "Source/core/cabinet/SarvikCabinetManager.h"
#include "Source/graphics/CabinetComponent.h"

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/tests/support/CabinetPageFixtures.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/PeerGestures.h"
#include "Source/tests/support/RenderComparison.h"
#include "Source/tests/support/ScriptedFileChooser.h"
#include "Source/tests/support/Snapshots.h"
#include "tools/offline_host/DiPhrase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using Parameter = SarvikAudioApplication::Parameter;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_cabinet_controls_test_");
::testing::Environment* const catalogue = CabinetPageFixtures::installCatalogue(dataHome);

using namespace CabinetPageFixtures;

using SarvikTestSupport::GestureCounter;

/** Records the alert boxes instead of showing them. */
struct RecordedAlerts
{
    // The responder captures this object, so it has to stay where it is for as long as the
    // responder is set.
    RecordedAlerts()
    {
        AlertHelper::setTestResponder([this](AlertHelper::Box& box) {
            boxes.push_back(box.title + ": " + box.message);
            return 1;
        });
    }
    // Without this a later alert would call into a recorder that no longer exists.
    ~RecordedAlerts() { AlertHelper::setTestResponder({}); }
    std::vector<juce::String> boxes;
};

class CabinetPageControlsTest : public SarvikTestSupport::WindowTest
{};

// The order is that of the page's knob indices: the link test pairs flags[knob] with
// knobParameter(cabinet, knob), so the two must change together.
constexpr char const* flags[] = {"CabsLinkDistance", "CabsLinkAngle", "CabsLinkHPF",
                                 "CabsLinkLPF",      "CabsLinkLevel", "CabsLinkRoom"};

void setAllLinks(App& app, bool on)
{
    for (char const* flag : flags)
        setMetadata(app, flag, Tavrel::Variant(on));
}

/** Whether the catalogue is still reading a cabinet archive (in the background). */
bool isACabinetLoading()
{
    for (auto const& reference : SarvikCabinetManager::getInstance().getCabinetReferences())
        if (reference.getLoadState() == SarvikCabinetManager::CabinetReference::loading)
            return true;
    return false;
}

// Plays a mono phrase into both channels and returns the left output. Only whole blocks are
// played: 300 samples would give 2 blocks, 256 samples, and the last 44 would be left out.
std::vector<float> renderPhrase(App& app, std::vector<float> const& input)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 128;
    app.setPlayConfigDetails(2, 2, rate, blockSize);
    app.prepareToPlay(rate, blockSize);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    // Silent blocks with pauses let the cabinets' background rebuilds land before the phrase;
    // then silent blocks until none is pending (30 s at most) and their crossfades have ended, so
    // that the render does not depend on when a rebuild landed.
    for (int block = 0; block < 200; ++block)
    {
        buffer.clear();
        app.processBlock(buffer, midi);
        juce::Thread::sleep(block < 150 ? 10 : 0);
    }
    juce::uint32 const deadline = juce::Time::getMillisecondCounter() + 30000;
    for (int settled = 0; settled < 100 && juce::Time::getMillisecondCounter() < deadline;)
    {
        buffer.clear();
        app.processBlock(buffer, midi);
        if (app.audioProcessor.isCabinetRebuildPending() || isACabinetLoading())
        {
            // The count starts again, so the 100 blocks have to be quiet in a row. They make 12800
            // samples, about 267 ms for crossfades to end. After the deadline the phrase is
            // rendered whatever the state.
            settled = 0;
            juce::Thread::sleep(5);
        }
        else
            ++settled;
    }
    std::vector<float> out;
    for (std::size_t start = 0; start + blockSize <= input.size(); start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample(ch, i, input[start + static_cast<std::size_t>(i)]);
        app.processBlock(buffer, midi);
        // A rebuild a block asked for lands before the next block, as fast as the machine is:
        // both renders take each new response at the same block.
        for (juce::uint32 const until = juce::Time::getMillisecondCounter() + 30000;
             app.audioProcessor.isCabinetRebuildPending() && juce::Time::getMillisecondCounter() < until;)
            juce::Thread::sleep(1);
        for (int i = 0; i < blockSize; ++i)
            out.push_back(buffer.getSample(0, i));
    }
    return out;
}
} // namespace

//==================================================================================================
// Links

TEST_F(CabinetPageControlsTest, EachLinkFlagMakesTheOtherCabinetsKnobFollowInsideTheSameGesture)
{
    // Runs each knob from both cabinets with its link on and off, always by a real drag, and
    // watches the other cabinet's parameter.
    WindowedPage rig;
    Page& page = *rig.page;
    App& app = *rig.app;
    for (int knob = 0; knob < Page::numKnobsPerCabinet; ++knob)
        for (int from = 0; from < 2; ++from)
            for (bool on : {true, false})
            {
                // The other flags are cleared first, so a twin that follows does so because of
                // this knob's own flag.
                setAllLinks(app, false);
                setMetadata(app, flags[knob], Tavrel::Variant(on));
                int const own = Page::knobParameter(from, knob);
                int const twin = Page::knobParameter(1 - from, knob);
                rig.parameter(own).setValueNotifyingHost(0.0f);
                rig.parameter(twin).setValueNotifyingHost(0.0f);
                // Brings the zeros onto the knobs before the drag. Both start at 0, so an upward
                // drag has room to raise the value and an unlinked twin can be checked for exactly
                // 0.
                page.idle(true);
                // Created after the resets, so that they are not counted, and new for each
                // combination.
                GestureCounter twinGestures(rig.parameter(twin));
                FilmStripKnob& moved = page.getKnob(from, knob);
                juce::Point<float> const at = rig.centreOf(moved);
                rig.drag(at, at + juce::Point<float>(0.0f, -60.0f));
                juce::String const what =
                    juce::String(flags[knob]) + (on ? " on" : " off") + ", cabinet " + juce::String(from + 1);
                float const ownValue = rig.parameter(own).getValue();
                EXPECT_GT(ownValue, 0.0f) << what;
                if (on)
                {
                    EXPECT_FLOAT_EQ(rig.parameter(twin).getValue(), ownValue) << what;
                    // The twin's change has to be wrapped in its own begin and end, one pair for
                    // the whole drag, not one pair for each mouse move.
                    EXPECT_EQ(twinGestures.begins, 1) << what << ": the twin moves in one gesture, the drag's";
                    EXPECT_EQ(twinGestures.ends, 1) << what;
                    EXPECT_EQ(twinGestures.changesOutsideGestures, 0) << what;
                }
                else
                {
                    EXPECT_EQ(rig.parameter(twin).getValue(), 0.0f) << what;
                    EXPECT_EQ(twinGestures.changes, 0) << what;
                }
                // The idle read-back shows the twin's value on its knob.
                page.idle(true);
                EXPECT_FLOAT_EQ(static_cast<float>(page.getKnob(1 - from, knob).getValue()),
                                rig.parameter(twin).getValue())
                    << what;
            }
    setAllLinks(app, false);
}

// With each link flag on, moves the controls that have no link and then one microphone, so that
// whatever changes in cabinet 2 can be told apart by parameter.
TEST_F(CabinetPageControlsTest, BlendAndPanNeverLinkAndMicrophoneLinksCopyDistanceAndAngleOnly)
{
    WindowedPage rig;
    Page& page = *rig.page;
    App& app = *rig.app;
    setAllLinks(app, true);
    // Holds cabinet 1's knobs, then cabinet 2's. The check further down walks them in the same
    // order.
    std::vector<float> knobValues;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < Page::numKnobsPerCabinet; ++k)
            knobValues.push_back(rig.parameter(Page::knobParameter(c, k)).getValue());

    // The blend slider, then (in pan mode) both pan sliders.
    rig.parameter(974).setValueNotifyingHost(0.0f);
    page.idle(true);
    // The press has to land on the thumb, whose bounds are in the slider's coordinates, so the
    // point is converted to the page's.
    juce::Point<float> const thumb =
        page.getLocalPoint(&page.getBlendSlider(), page.getBlendSlider().getThumbBounds().getCentre()).toFloat();
    float const blendBefore = rig.parameter(262).getValue();
    rig.drag(thumb, thumb + juce::Point<float>(60.0f, 0.0f));
    EXPECT_NE(rig.parameter(262).getValue(), blendBefore) << "the blend moved";
    // The pan sliders are shown only from 0.5 up, and the idle tick is what switches them in
    // before the drag.
    rig.parameter(974).setValueNotifyingHost(1.0f);
    page.idle(true);
    for (int c = 0; c < 2; ++c)
    {
        juce::Point<float> const at = rig.centreOf(page.getPanSlider(c));
        rig.drag(at, at + juce::Point<float>(30.0f, 0.0f));
    }
    size_t i = 0;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < Page::numKnobsPerCabinet; ++k)
            EXPECT_EQ(rig.parameter(Page::knobParameter(c, k)).getValue(), knobValues[i++])
                << "knob " << k << " of cabinet " << c + 1;
    rig.parameter(974).setValueNotifyingHost(0.0f);

    // A drag of cabinet 1's microphone: position, then distance with the command key.
    struct Twin
    {
        int own, twin;
        bool copied;
    };
    // Cabinet 2's values lie 8 above cabinet 1's: X 246 and 254, Y 247 and 255, distance 248 and
    // 256, angle 249 and 257.
    std::vector<Twin> const twins{{246, 254, false}, {247, 255, false}, {248, 256, true}, {249, 257, true}};
    // A known value in cabinet 2 makes a copy visible and shows that X and Y stay where they were.
    for (auto const& t : twins)
        rig.parameter(t.twin).setValueNotifyingHost(0.3f);
    GestureCounter distanceTwin(rig.parameter(256));
    page.idle(true);
    CabinetMicPositionerComponent& positioner = page.getPositioner(0);
    juce::Point<float> const pointer = rig.centreOf(positioner.getPointer());
    rig.drag(pointer, pointer + juce::Point<float>(40.0f, 30.0f));
    // This drag needs a key held down, so its events are sent by hand, with the key both in the
    // global state and in each event.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::commandModifier);
    // Puts the pointer at its new place after the position drag; the next press aims at its
    // centre.
    page.idle(true);
    juce::Point<float> const moved = rig.centreOf(positioner.getPointer());
    auto const t = rig.nextGesture();
    juce::ModifierKeys const cmd(juce::ModifierKeys::commandModifier);
    rig.send(moved, cmd, t);
    rig.send(moved, cmd.withFlags(juce::ModifierKeys::leftButtonModifier), t + 10);
    for (int step = 1; step <= 6; ++step)
        rig.send(moved + juce::Point<float>(0.0f, 8.0f * static_cast<float>(step)),
                 cmd.withFlags(juce::ModifierKeys::leftButtonModifier), t + 10 + 20 * step);
    // The button is gone from the flags while the key stays, which is what makes this event the
    // release.
    rig.send(moved + juce::Point<float>(0.0f, 48.0f), cmd, t + 200);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    for (auto const& tw : twins)
    {
        // No gesture here turns the microphone, yet 257 must hold 249's value at the end, not the
        // 0.3 written above.
        if (tw.copied)
            EXPECT_FLOAT_EQ(rig.parameter(tw.twin).getValue(), rig.parameter(tw.own).getValue())
                << tw.own << " copied to " << tw.twin;
        else
            EXPECT_FLOAT_EQ(rig.parameter(tw.twin).getValue(), 0.3f) << tw.own << " is never linked";
    }
    EXPECT_EQ(distanceTwin.changesOutsideGestures, 0);
    // The number of gestures is left open; each one begun must be ended.
    EXPECT_EQ(distanceTwin.begins, distanceTwin.ends);
    setAllLinks(app, false);
}

//==================================================================================================
// Selection

TEST_F(CabinetPageControlsTest, ModelSelectionAndSteppingThroughTheCatalogue)
{
    // Drives cabinet 1's model by list ids and by the step buttons. Id 1 is the resistive load,
    // stored as null, and catalogue entry i has the id 1000 + i.
    WindowedPage rig;
    Page& page = *rig.page;
    App& app = *rig.app;
    RecordedAlerts alerts;
    auto& manager = SarvikCabinetManager::getInstance();
    // The manager is shared by the whole process. Clearing its failures makes the stepping below
    // meet the broken archive as if for the first time.
    manager.resetFailedCabinetsState();
    ComboBoxWithClickCallback& selector = page.getModelSelector(0);
    // The list as it is when it opens; a stray id is an item no fill makes, chosen as the list
    // would report it.
    auto choose = [&](int id) {
        page.populateCabinetSelectors();
        // An id outside the list gets an item of its own, so that the selector can really take it
        // and the page's handler sees it. 2, 999 and 1006 are such ids.
        if (id != 1 && (id < 1000 || id >= 1000 + static_cast<int>(catalogueNames.size())))
            selector.addItem("stray", id);
        // The synchronous notification runs the page's handler before this returns.
        selector.setSelectedId(id, juce::sendNotificationSync);
    };
    struct Case
    {
        char const* what;
        std::function<void()> act;
        char const* model; // "<null>" for null
    };
    // The cases run in order on one page, each starting where the last one ended. Stepping back
    // from Alpha wraps to NoSeparator, a second step passes over the broken archive to Beta, and
    // stepping forward returns the same way.
    std::vector<Case> const cases{
        {"an entry of the list", [&] { choose(1003); }, "Beta 4x12 - Dyn 57"},
        {"the resistive load", [&] { choose(1); }, "<null>"},
        {"next from disconnected: the first usable entry", [&] { page.getNextModelButton(0).triggerClick(); },
         "Alpha 2x12 -  Condenser"},
        {"previous from the first wraps to the last", [&] { page.getPreviousModelButton(0).triggerClick(); },
         "NoSeparator"},
        {"previous skips the archive that does not load", [&] { page.getPreviousModelButton(0).triggerClick(); },
         "Beta 4x12 - Dyn 57"},
        {"next skips it too", [&] { page.getNextModelButton(0).triggerClick(); }, "NoSeparator"},
        {"next from the last wraps to the first", [&] { page.getNextModelButton(0).triggerClick(); },
         "Alpha 2x12 -  Condenser"},
        {"an id between the fixed ones and the list does nothing", [&] { choose(2); }, "Alpha 2x12 -  Condenser"},
        {"an id below the list does nothing", [&] { choose(999); }, "Alpha 2x12 -  Condenser"},
        {"an id past the list does nothing", [&] { choose(1006); }, "Alpha 2x12 -  Condenser"},
        {"previous from disconnected: the last usable entry",
         [&] {
             // Set to null first, as the case before leaves Alpha selected, from which a step back
             // would only test the wrap again.
             setMetadata(app, "Cab1Model", Tavrel::Variant());
             page.getPreviousModelButton(0).triggerClick();
         },
         "NoSeparator"},
    };
    for (Case const& c : cases)
    {
        c.act();
        pumpFor(20); // button clicks arrive through the message loop
        EXPECT_EQ(metadata(app, "Cab1Model"), c.model) << c.what;
    }
    // The failed state proves that stepping reached the archive and went past it, and did not
    // merely leave it out. The check after this one wants that to happen without an alert.
    EXPECT_TRUE(manager.getCabinetReferences()[brokenIndex].hasFailed()) << "stepping tried the broken archive";
    EXPECT_TRUE(alerts.boxes.empty());
    // Leaves no failure behind in the shared manager for the tests that follow.
    manager.resetFailedCabinetsState();
}

TEST_F(CabinetPageControlsTest, FileSelectionSteppingAndTheTypeButtons)
{
    WindowedPage rig;
    Page& page = *rig.page;
    App& app = *rig.app;
    RecordedAlerts alerts;
    // The list is made from the folder of the file in force: a.wav, b.wav and c.wav get the ids
    // 1000, 1001 and 1002.
    TempFolder irs;
    juce::File const a = irs.audio("a.wav");
    juce::File const b = irs.audio("b.wav");
    juce::File const c = irs.audio("c.wav");
    TempFolder single;
    juce::File const only = single.audio("only.wav");
    ComboBoxWithClickCallback& selector = page.getIRSelector(0);
    // The path comes first, because filling the list reads the folder from it.
    setMetadata(app, "Cab1IRPath", text(a.getFullPathName()));
    page.populateIRSelector(0);
    // Adds an item the page does not know and selects it. The path must stay, while the selector
    // keeps showing the stray id until the list is filled again.
    auto stray = [&](int id) {
        selector.addItem("stray", id);
        selector.setSelectedId(id, juce::sendNotificationSync);
    };

    struct Case
    {
        char const* what;
        std::function<void()> act;
        juce::File expected; // File(): null
        // The id the selector shows afterwards. It can differ from the path's entry: after stray
        // id 1003 the path is still b.wav, whose own id is 1001.
        int selected;
    };
    // These cases also build on each other: c, then a by wrapping forward, c by wrapping back,
    // then b, which the two stray ids leave alone.
    std::vector<Case> const cases{
        {"an entry of the list", [&] { selector.setSelectedId(1002, juce::sendNotificationSync); }, c, 1002},
        {"next on the last wraps to the first", [&] { page.getNextIRButton(0).triggerClick(); }, a, 1000},
        {"previous on the first wraps to the last", [&] { page.getPreviousIRButton(0).triggerClick(); }, c, 1002},
        {"previous", [&] { page.getPreviousIRButton(0).triggerClick(); }, b, 1001},
        {"an id past the list does nothing", [&] { stray(1003); }, b, 1003},
        {"an id between the fixed ones and the list does nothing", [&] { stray(5); }, b, 5},
        {"the list rebuilt", [&] { page.populateIRSelector(0); }, b, 1001},
        {"a file missing from the list: stepping does nothing",
         [&] {
             // The path changes but the list does not, so the file in force is missing from it and
             // there is no place to step from. The selector stays at 1001.
             setMetadata(app, "Cab1IRPath", text(only.getFullPathName()));
             page.getNextIRButton(0).triggerClick();
         },
         only, 1001},
        {"a list of one file: stepping does nothing",
         [&] {
             // Now the list is made from the second folder, whose single file has the id 1000.
             page.populateIRSelector(0);
             page.getNextIRButton(0).triggerClick();
         },
         only, 1000},
        {"a null path: stepping does nothing",
         [&] {
             // The list still has its one entry and the selector stays at 1000; only the path is
             // null.
             setMetadata(app, "Cab1IRPath", Tavrel::Variant());
             page.getPreviousIRButton(0).triggerClick();
         },
         juce::File(), 1000},
    };
    for (Case const& cs : cases)
    {
        cs.act();
        // triggerClick only posts the click, so the message loop has to run before the result can
        // be checked.
        pumpFor(20);
        EXPECT_EQ(metadata(app, "Cab1IRPath"),
                  cs.expected == juce::File() ? juce::String("<null>") : cs.expected.getFullPathName())
            << cs.what;
        EXPECT_EQ(selector.getSelectedId(), cs.selected) << cs.what;
    }
    EXPECT_TRUE(alerts.boxes.empty());

    // The type buttons: the active one is on and takes no click; the other switches.
    for (bool external : {true, false, true, false})
    {
        // The tick brings the buttons in line with the stored type, including which of them
        // accepts the mouse.
        page.idle(true);
        FilmStripIconButton& button = external ? page.getExternalButton(1) : page.getInternalButton(1);
        rig.click(rig.centreOf(button));
        pumpFor(20);
        // Cabinet 2 stores the same two strings as cabinet 1, so the Cab1 prefix in the value is
        // expected under the Cab2Type key.
        EXPECT_EQ(metadata(app, "Cab2Type"), external ? "Cab1TypeExternal" : "Cab1TypeInternal");
        // The toggle state is read back from the metadata here, not set by the click, so it needs
        // a tick.
        page.idle(true);
        EXPECT_TRUE(button.getToggleState());
        rig.click(rig.centreOf(button));
        pumpFor(20);
        EXPECT_EQ(metadata(app, "Cab2Type"), external ? "Cab1TypeExternal" : "Cab1TypeInternal")
            << "a second click on the active button";
    }
}

// Selects the load entry again and again with prepared answers and follows where the chooser
// opens, which path is kept and when an alert appears.
TEST_F(CabinetPageControlsTest, LoadThroughTheChooserWithItsStartFolderRefusalsAndAClosedPage)
{
    RecordedAlerts alerts;
    SarvikTestSupport::ScriptedFileChooser chooser;
    // Declared after the chooser, so the override ends before the chooser it points to is
    // destroyed.
    FileChooserService::ScopedOverride const useChooser(chooser);
    TempFolder irs;
    juce::File const a = irs.audio("a.wav");
    juce::File const b = irs.audio("b.wav");
    // The name fits the chooser's wildcard but the content is text, so the refusal has to come
    // from reading the file.
    juce::File const notAudio = irs.file("fake.wav", "this is no audio");
    juce::File const documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);

    WindowedPage rig;
    Page& page = *rig.page;
    App& app = *rig.app;
    // With both paths null there is no file to start from, which the first case needs.
    setMetadata(app, "Cab1IRPath", Tavrel::Variant());
    setMetadata(app, "Cab2IRPath", Tavrel::Variant());

    struct Case
    {
        char const* what;
        std::function<void()> before;
        juce::File start;
        juce::File answer; // File(): cancel
        juce::String storedAfter;
        int alerts;
    };
    // The order matters, as each start is what earlier cases stored. The second case opens at
    // cabinet 2's b.wav and stores a.wav, the third opens at a.wav and stores b.wav, and the
    // fourth opens at b.wav and keeps it.
    std::vector<Case> const cases{
        {"both empty: the documents folder; a cancel changes nothing", {}, documents, {}, "<null>", 0},
        {"only the other cabinet set: its file", [&] { setMetadata(app, "Cab2IRPath", text(b.getFullPathName())); }, b,
         a, a.getFullPathName(), 0},
        {"the own file first", {}, a, b, b.getFullPathName(), 0},
        {"a refused file: the alert, the old path and selection kept", {}, b, notAudio, b.getFullPathName(), 1},
    };
    for (Case const& c : cases)
    {
        // Cases without preparation hold an empty function, and calling that would throw.
        if (c.before)
            c.before();
        size_t const asked = chooser.requests.size();
        // In this selector id 1 is the load entry, and its handler opens the chooser before the
        // call returns.
        page.getIRSelector(0).setSelectedId(1, juce::sendNotificationSync);
        ASSERT_TRUE(chooser.isOpen()) << c.what;
        ASSERT_EQ(chooser.requests.size(), asked + 1) << c.what;
        auto const& request = chooser.requests.back();
        EXPECT_EQ(request.title, "Select an Impulse Response file to load...");
        EXPECT_EQ(request.wildcard, "*.wav");
        EXPECT_FALSE(request.save);
        EXPECT_EQ(request.start, c.start) << c.what;
        // Counted just before the answer, so that only alerts caused by this answer are compared.
        size_t const shown = alerts.boxes.size();
        // An empty File stands for a cancelled chooser.
        EXPECT_TRUE(chooser.answer(c.answer)) << c.what;
        EXPECT_EQ(metadata(app, "Cab1IRPath"), c.storedAfter) << c.what;
        EXPECT_EQ(static_cast<int>(alerts.boxes.size() - shown), c.alerts) << c.what;
        if (c.alerts > 0)
        {
            EXPECT_EQ(alerts.boxes.back(), "Error: The selected audio file format is not valid for this plug-in.");
        }
        // A null path has no file name the selector could show.
        if (c.storedAfter != "<null>")
        {
            EXPECT_EQ(page.getIRSelector(0).getText(), juce::File(c.storedAfter).getFileName())
                << c.what << ": the selector shows the file in force";
        }
    }

    // The page closed while the chooser is open: the answer does nothing.
    page.getIRSelector(0).setSelectedId(1, juce::sendNotificationSync);
    ASSERT_TRUE(chooser.isOpen());
    // References into the page are dead from here on; the application belongs to the rig and can
    // still be read.
    rig.page.reset();
    chooser.answer(a);
    // The path is still b.wav from the cases above, although the answer was a.wav, a file that was
    // accepted earlier.
    EXPECT_EQ(metadata(app, "Cab1IRPath"), b.getFullPathName());
}

// First tries a copy that has to be refused, then opens each list while the stored values have no
// matching entry.
TEST_F(CabinetPageControlsTest, CopyFromTheOtherSlotShowsARefusalAndOpeningAListChangesNothing)
{
    WindowedPage rig;
    Page& page = *rig.page;
    App& app = *rig.app;
    RecordedAlerts alerts;
    TempFolder irs;
    juce::File const a = irs.audio("a.wav");
    juce::File const gone = irs.audio("gone.wav");
    setMetadata(app, "Cab1IRPath", text(a.getFullPathName()));
    setMetadata(app, "Cab2IRPath", text(gone.getFullPathName()));
    // The file is deleted only after its path is stored, because the application refuses a path to
    // a file that does not exist, as the copy below shows.
    ASSERT_TRUE(gone.deleteFile());

    // Copying a path to a file that has gone is refused: an error box with the application's
    // message, and cabinet 1 keeps its file.
    ASSERT_TRUE(runConfigurationItem(page.getIRSelector(0), "Copy from other slot"));
    ASSERT_EQ(alerts.boxes.size(), 1u);
    EXPECT_TRUE(alerts.boxes[0].startsWith("Error: ")) << alerts.boxes[0];
    EXPECT_TRUE(alerts.boxes[0].contains("does not exist")) << alerts.boxes[0];
    EXPECT_EQ(metadata(app, "Cab1IRPath"), a.getFullPathName());
    // The selector must fall back to the file in force and not stay on the menu item that was run.
    EXPECT_EQ(page.getIRSelector(0).getText(), "a.wav");

    // A model the catalogue lacks and a missing file survive their lists being opened.
    setMetadata(app, "Cab1Model", text("Gamma 1x10 - Gone 1"));
    setMetadata(app, "Cab2Model", text("Alpha 2x12 - Dyn 57"));
    for (int c = 0; c < 2; ++c)
        for (ComboBoxWithClickCallback* selector : {&page.getModelSelector(c), &page.getIRSelector(c)})
        {
            // Opening a list fills it again, and that could replace a stored value that has no
            // entry. The loop pumps after opening and after closing so that late callbacks also
            // arrive before the checks.
            selector->showPopup();
            pumpFor(50);
            juce::PopupMenu::dismissAllActiveMenus();
            pumpFor(50);
        }
    EXPECT_EQ(metadata(app, "Cab1Model"), "Gamma 1x10 - Gone 1");
    EXPECT_EQ(metadata(app, "Cab2Model"), "Alpha 2x12 - Dyn 57");
    EXPECT_EQ(metadata(app, "Cab1IRPath"), a.getFullPathName());
    EXPECT_EQ(metadata(app, "Cab2IRPath"), gone.getFullPathName());
    page.idle(true);
    // The two warnings are separate: this one is for the model, the missing file warning for the
    // impulse response. Cabinet 2 has a known model and a missing file, so it shows only the other
    // one.
    EXPECT_TRUE(page.getLoadWarning(0).isVisible()) << "a model the catalogue lacks";
    EXPECT_FALSE(page.getLoadWarning(1).isVisible());
    EXPECT_TRUE(page.getMissingFileWarning(1).isVisible());
    EXPECT_EQ(page.getModelLabel(0).getText(), "Gamma 1x10 - Gone 1") << "shown unchanged";
}

//==================================================================================================
// The idle read-back

TEST_F(CabinetPageControlsTest, IdleReadBackEdgeCasesTickByTick)
{
    // Changes values behind the page's back and checks that one idle tick shows them.
    WindowedPage rig;
    Page& page = *rig.page;
    App& app = *rig.app;
    struct Case
    {
        char const* what;
        std::function<void()> set;
        std::function<void(juce::String const&)> check;
    };
    // Returns a function to be run later, so the index and the value are captured by copy; only
    // the rig is held by reference.
    auto setParameter = [&](int index, float v) {
        return [&rig, index, v] { rig.parameter(index).setValueNotifyingHost(v); };
    };
    // State carries over from case to case, so the pan cases rely on the mode set before them. The
    // labels round: blend 0.333 gives 66.7 and 33.3, shown as 67% and 33%; pan 0.25 is halfway
    // from the centre to the left, 50% L; pan 0.502 is 0.4% to the right, which rounds to 0 and
    // reads CTR.
    std::vector<Case> const cases{
        {"mode 0.49: blend", setParameter(974, 0.49f),
         [&](juce::String const& w) {
             // 0.49 here and 0.5 further down pin the switch between the modes: below 0.5 is
             // blend, from 0.5 up is pan.
             EXPECT_TRUE(page.getBlendSlider().isVisible()) << w;
             EXPECT_TRUE(page.getBlendLabel(0).isVisible()) << w;
             EXPECT_FALSE(page.getPanSlider(0).isVisible()) << w;
             EXPECT_FALSE(page.getPanValueLabel(1).isVisible()) << w;
             EXPECT_EQ(page.getModeButton().getButtonText(), "MIX MODE") << w;
         }},
        {"blend 0.333", setParameter(262, 0.333f),
         [&](juce::String const& w) {
             EXPECT_EQ(page.getBlendLabel(0).getText(), "67%") << w;
             EXPECT_EQ(page.getBlendLabel(1).getText(), "33%") << w;
         }},
        {"blend 1.0", setParameter(262, 1.0f),
         [&](juce::String const& w) {
             EXPECT_EQ(page.getBlendLabel(0).getText(), "0%") << w;
             EXPECT_EQ(page.getBlendLabel(1).getText(), "100%") << w;
         }},
        {"mode 0.5: pan", setParameter(974, 0.5f),
         [&](juce::String const& w) {
             EXPECT_FALSE(page.getBlendSlider().isVisible()) << w;
             EXPECT_FALSE(page.getBlendLabel(0).isVisible()) << w;
             EXPECT_TRUE(page.getPanSlider(0).isVisible()) << w;
             EXPECT_TRUE(page.getPanSlider(1).isVisible()) << w;
             EXPECT_TRUE(page.getPanValueLabel(1).isVisible()) << w;
             EXPECT_EQ(page.getModeButton().getButtonText(), "PAN MODE") << w;
         }},
        {"pan 0.5", setParameter(954, 0.5f),
         [&](juce::String const& w) { EXPECT_EQ(page.getPanValueLabel(0).getText(), "CTR") << w; }},
        {"pan 0.25", setParameter(954, 0.25f),
         [&](juce::String const& w) { EXPECT_EQ(page.getPanValueLabel(0).getText(), "50% L") << w; }},
        {"pan 1.0", setParameter(955, 1.0f),
         [&](juce::String const& w) { EXPECT_EQ(page.getPanValueLabel(1).getText(), "100% R") << w; }},
        {"pan 0.502", setParameter(955, 0.502f),
         [&](juce::String const& w) { EXPECT_EQ(page.getPanValueLabel(1).getText(), "CTR") << w; }},
        {"phase", setParameter(260, 1.0f),
         [&](juce::String const& w) {
             // Parameter 260 is cabinet 2's phase, so cabinet 1's button has to stay off.
             EXPECT_TRUE(page.getPhaseButton(1).getToggleState()) << w;
             EXPECT_FALSE(page.getPhaseButton(0).getToggleState()) << w;
         }},
        {"cabinet 1 external", [&] { setMetadata(app, "Cab1Type", text("Cab1TypeExternal")); },
         [&](juce::String const& w) {
             // Controls that matter only to a catalogue model are dimmed to 0.4 while a file is in
             // use.
             for (juce::Component* dim : std::initializer_list<juce::Component*>{
                      &page.getModelSelector(0), &page.getModelLabel(0), &page.getPreviousModelButton(0),
                      &page.getNextModelButton(0), &page.getKnob(0, Page::distance), &page.getKnob(0, Page::angle),
                      &page.getKnob(0, Page::room), &page.getPositioner(0)})
                 EXPECT_FLOAT_EQ(dim->getAlpha(), 0.4f) << w;
             // These still act on a file, so they keep full strength. Cabinet 2's selector is
             // among them because the type belongs to one cabinet.
             for (juce::Component* full : std::initializer_list<juce::Component*>{
                      &page.getIRSelector(0), &page.getPreviousIRButton(0), &page.getNextIRButton(0),
                      &page.getKnob(0, Page::level), &page.getKnob(0, Page::highPass), &page.getModelSelector(1)})
                 EXPECT_FLOAT_EQ(full->getAlpha(), 1.0f) << w;
             EXPECT_TRUE(page.getExternalButton(0).getToggleState()) << w;
             // Both are overwritten by the calls below; only the component's own flag is checked.
             bool self = true, children = true;
             page.getExternalButton(0).getInterceptsMouseClicks(self, children);
             EXPECT_FALSE(self) << w << ": the active type button takes no click";
             page.getInternalButton(0).getInterceptsMouseClicks(self, children);
             EXPECT_TRUE(self) << w;
             EXPECT_FALSE(page.getInternalButton(0).getToggleState()) << w;
             EXPECT_FLOAT_EQ(page.getInfoIcon(0).getAlpha(), 0.8f) << w;
             EXPECT_FLOAT_EQ(page.getInfoIcon(1).getAlpha(), 0.0f) << w;
         }},
        {"a null model", [&] { setMetadata(app, "Cab2Model", Tavrel::Variant()); },
         [&](juce::String const& w) {
             // A null model is a valid choice with a text of its own, not an error.
             EXPECT_EQ(page.getModelLabel(1).getText(), "Disconnected (Resistive Load)") << w;
         }},
        {"a catalogued model", [&] { setMetadata(app, "Cab2Model", text("Beta 4x12 - Dyn 57")); },
         [&](juce::String const& w) {
             EXPECT_EQ(page.getModelLabel(1).getText(), "Beta 4x12 - Dyn 57") << w;
             EXPECT_FALSE(page.getLoadWarning(1).isVisible()) << w;
         }},
        {"a knob", setParameter(251, 0.25f),
         [&](juce::String const& w) {
             EXPECT_FLOAT_EQ(static_cast<float>(page.getKnob(0, Page::lowPass).getValue()), 0.25f) << w;
         }},
        {"half height", [&] { page.setSize(800, 450); },
         [&](juce::String const& w) {
             // 800 by 450 is half of 1600 by 900, so sizes and font heights are half as well: a
             // font height of 6.5 here stands for 13 at full size.
             EXPECT_EQ(page.getModelSelector(0).getWidth(), 200) << w;
             EXPECT_EQ(page.getModelSelector(0).getHeight(), 18) << w;
             EXPECT_FLOAT_EQ(page.getKnobCaption(0).getFont().getHeight(), 6.5f) << w;
         }},
    };
    for (Case const& c : cases)
    {
        c.set();
        // A single tick must be enough; a control that needed a second one would fail here.
        page.idle(true);
        c.check(c.what);
    }
    setMetadata(app, "Cab1Type", text("Cab1TypeInternal"));
}

//==================================================================================================
// The rig

TEST_F(CabinetPageControlsTest, ACabinetChosenOnThePagePlaysAsTheSameModelSetDirectly)
{
    // Renders one phrase through two applications: one gets its model from the page's selector,
    // the other straight from the metadata.
    std::vector<float> const di = offline_host::makeDiPhrase(48000.0, 2.0).data[0];
    SarvikTestSupport::EditorRig direct;
    setMetadata(*direct.app, "Cab1Model", text("Beta 4x12 - Dyn 57"));
    WindowedPage rig;
    // The list has to be filled first, or there is no entry with the id 1003 to select.
    rig.page->populateCabinetSelectors();
    rig.page->getModelSelector(0).setSelectedId(1003, juce::sendNotificationSync);
    // Stops here if the selection did not take, since a difference between the renders would then
    // say nothing about the page.
    ASSERT_EQ(metadata(*rig.app, "Cab1Model"), "Beta 4x12 - Dyn 57");
    std::vector<float> const chosen = renderPhrase(*rig.app, di);
    std::vector<float> const set = renderPhrase(*direct.app, di);
    ASSERT_EQ(chosen.size(), set.size());
    // Alike up to the convolvers' rounding (compareRenders): another cabinet is heard far above it.
    auto const c = SarvikTestSupport::compareRenders(chosen, set);
    EXPECT_EQ(c.differing, 0u) << "samples " << c.first << " to " << c.last << " of " << chosen.size()
                               << " differ, by up to " << c.largest << " (peak " << c.peak << ")";
    // Two silent renders would also match, so the output must carry some energy.
    double energy = 0;
    for (float v : chosen)
        energy += static_cast<double>(v) * v;
    EXPECT_GT(energy, 0.0) << "the phrase is heard";
}

TEST_F(CabinetPageControlsTest, ThePageInTheWindowAndItsSnapshotsInBlendAndPanModeWithOneCabinetExternal)
{
    SarvikTestSupport::EditorRig rig;
    auto& editor = rig.open();
    // The cast gives null if the view is some other component, and the comparison then fails.
    EXPECT_EQ(&editor.getCabinetView(), dynamic_cast<CabinetComponent*>(&editor.getCabinetView()));
    EXPECT_EQ(editor.getCabinetView().getName(), "CabinetView");
    editor.setActiveView(SarvikAudioApplicationEditor::View::Cab);
    TempFolder irs;
    juce::File const a = irs.audio("room.wav");
    setMetadata(*rig.app, "Cab2IRPath", text(a.getFullPathName()));
    setMetadata(*rig.app, "Cab2Type", text("Cab1TypeExternal"));
    // The path was written straight to the metadata, so the page learns of it through the window's
    // refresh.
    editor.refreshAllViews();
    Page& page = editor.getCabinetView();
    EXPECT_EQ(page.getIRSelector(1).getText(), "room.wav") << "the window's refresh reaches the page";
    // Moves cabinet 1's pan off the centre, so that the pan pictures show a slider that is not at
    // rest.
    page.getPanSlider(0).setValue(0.3, juce::sendNotificationSync);
    for (float mode : {0.0f, 1.0f})
    {
        rig.app->getParameters()[974]->setValueNotifyingHost(mode);
        for (double scale : {0.5, 1.0})
        {
            editor.setSize(static_cast<int>(1600 * scale), static_cast<int>(900 * scale));
            page.idle(true);
            editor.idle(true);
            page.idle(true);
            juce::Image const image = SarvikTestSupport::render(editor);
            // The names join mode and scale, from blend_0.5 to pan_1.0, so the four pictures do
            // not overwrite each other.
            EXPECT_TRUE(SarvikTestSupport::writeSnapshot(
                "CabinetPageControls", juce::String(mode < 0.5f ? "blend_" : "pan_") + juce::String(scale, 1), image));
            // Every shown control lies inside the page.
            for (juce::Component* child : page.getChildren())
                if (child->isVisible())
                {
                    // Hidden children are skipped, so the blend controls are checked in one mode
                    // and the pan controls in the other.
                    EXPECT_TRUE(page.getLocalBounds().contains(child->getBoundsInParent()))
                        << child->getTitle() << " " << child->getName() << " at scale " << scale;
                }
        }
    }
}
