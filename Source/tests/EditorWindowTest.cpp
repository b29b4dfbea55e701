// Under test: SarvikAudioApplicationEditor.
// The editor window over the real application, opened on the desktop (run under xvfb-run -a):
// its size and scale from the session, what is shown inside a host, the looper page's area, the
// header's right-click menus, tooltips and titles, the stacking order of its children, view
// switching and its session texts, the preset menu on a private presets folder with banks written
// here (its items triggered by id), the desktop calls of the publisher button and the menu, many
// windows opened and closed in one process, and review snapshots of the five views at three scales.

#include "Source/SarvikAudioApplicationEditor.h"

#include "Source/DesktopServices.h"
#include "Source/PluginProperties.h"
#include "Source/SarvikPresetPersistanceManager.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/Snapshots.h"
#include "tavrel_components/programs/ProgramBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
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
::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_editor_window_test_");

using SarvikTestSupport::choose;
using SarvikTestSupport::currentPresetName;
using SarvikTestSupport::describe;
using SarvikTestSupport::emptyPresetsFolder;
using SarvikTestSupport::findItem;
using SarvikTestSupport::numbered;
using SarvikTestSupport::presetsFolder;
using SarvikTestSupport::PresetSpec;
using SarvikTestSupport::pumpUntil;
using SarvikTestSupport::RecordingDesktop;
using SarvikTestSupport::subMenu;
using SarvikTestSupport::writeBank;
using Rig = SarvikTestSupport::EditorRig;

// The empty body is deliberate: the set-up comes from WindowTest. TEST_F pastes the fixture's name
// into an identifier, so it cannot take the qualified support class directly, and deriving here
// gives the tests their own suite name.
class EditorWindowTest : public SarvikTestSupport::WindowTest
{};
} // namespace

//==================================================================================================
// Construction

namespace
{
/** The desktop's top-level windows (alerts, dialogs, menus) by title. */
juce::StringArray topLevelWindowTitles()
{
    // Comparing two of these arrays checks the number of windows, their order and their text at
    // once, and a failed expectation prints the titles that differ. The editor is a plain
    // component and no TopLevelWindow, so it does not appear here even while it is on the desktop.
    juce::StringArray titles;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        titles.add(juce::TopLevelWindow::getTopLevelWindow(i)->getName());
    return titles;
}
} // namespace

TEST_F(EditorWindowTest, OpeningAndClosingWindowsAddsNoTopLevelWindow)
{
    // Only the editor itself goes on the desktop: a top-level window made by its constructor
    // would be set up (title, always-on-top state) before any host shows it, and would stay.
    juce::StringArray const before = topLevelWindowTitles();
    // This count complements the titles: it covers every component placed on the desktop, the
    // editor included. Both baselines are read before the rig exists, so anything the application
    // itself puts up counts as a difference too.
    int const desktopBefore = juce::Desktop::getInstance().getNumComponents();
    Rig rig;
    // Each round is held against the same baseline. A window left behind by round 0 would
    // therefore show in round 1 as desktopBefore + 2 where desktopBefore + 1 is expected.
    for (int i = 0; i < 3; ++i)
    {
        Editor& editor = rig.open();
        EXPECT_EQ(topLevelWindowTitles(), before) << "window " << i;
        EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), desktopBefore + 1) << "window " << i;
        // The tick is run by hand because a window that is created lazily from the idle callback
        // would not exist yet straight after construction.
        editor.idle(true);
        EXPECT_EQ(topLevelWindowTitles(), before) << "after a tick, window " << i;
        rig.close();
    }
    EXPECT_EQ(topLevelWindowTitles(), before);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), desktopBefore);
}

// The expected 1200 x 675 is the full 1600 x 900 layout at the default scale of 0.75. The test
// walks the state a first-time window must have, then closes it and checks that the controller is
// left without pointers to it.
TEST_F(EditorWindowTest, DefaultSessionOpensAtThreeQuartersScaleOnTheAmplifierView)
{
    Rig rig;
    Editor& editor = rig.open();
    ASSERT_NE(rig.editor, nullptr) << "createEditor returns the window";
    EXPECT_TRUE(rig.app->hasEditor());
    EXPECT_EQ(editor.getWidth(), 1200);
    EXPECT_EQ(editor.getHeight(), 675);
    EXPECT_EQ(editor.getActiveView(), Editor::View::Amp);
    for (int view = 0; view < Editor::View::count; ++view)
        EXPECT_EQ(editor.getModuleView(view).isVisible(), view == Editor::View::Amp) << "view " << view;
    // The casts give the list one element type; without them the different component classes could
    // not share a braced initializer.
    for (juce::Component* hidden :
         {static_cast<juce::Component*>(&editor.getLooperView()),
          static_cast<juce::Component*>(&editor.getMidiSettingsPopup()),
          static_cast<juce::Component*>(&editor.getTempoSettingsPopup()),
          static_cast<juce::Component*>(&editor.getTunerPopup()), static_cast<juce::Component*>(&editor.getMiniTuner()),
          static_cast<juce::Component*>(&editor.getPresetTagsEditor()),
          static_cast<juce::Component*>(&editor.getSoftwareUpdateView()),
          static_cast<juce::Component*>(&editor.getLoadingSpinner())})
    {
        // These parts are already children while hidden, so showing one is a matter of visibility
        // alone. The learn alert checked further down differs: its getter returns null until a
        // learn starts.
        EXPECT_EQ(hidden->getParentComponent(), &editor) << hidden->getName();
        EXPECT_FALSE(hidden->isVisible()) << hidden->getName();
    }
    EXPECT_EQ(editor.getMidiLearnAlert(), nullptr) << "the learn alert is made when a learn starts";
    EXPECT_EQ(editor.getTunerPopup().getName(), "TunerView");
    EXPECT_EQ(editor.getMiniTuner().getName(), "TunerMiniView");
    EXPECT_FALSE(editor.getTunerPopup().isCurrentlyModal(false));
    EXPECT_EQ(editor.getPresetSelector().getText(), currentPresetName(*rig.app));
    EXPECT_EQ(editor.getVersionLabel().getText(), "v1.0.0");
    EXPECT_EQ(editor.getCreditsLabel().getText(), "DEVELOPED BY VELMORA");
    EXPECT_EQ(editor.getTapButton().getButtonText(), "TAP");
    EXPECT_FALSE(editor.getTooltipWindow().isOpaque());
    EXPECT_FALSE(editor.getPublisherButton().getClickingTogglesState());
    EXPECT_EQ(rig.app->controller.getAudioApplicationEditor(), &editor) << "the controller has the window";
    // The cast turns the expected side into the base pointer the controller is compared by, so the
    // check is about the object's identity and not about its type.
    EXPECT_EQ(rig.app->controller.getPresetManager(),
              static_cast<Tavrel::MessageBroadcaster*>(&editor.getPresetManager()));
    EXPECT_TRUE(editor.isTimerRunning());
    // A rate of 30 Hz means 1000 / 30 = 33.3 ms, which a timer with whole milliseconds can hold
    // only roughly; hence the tolerance of 1.
    EXPECT_NEAR(editor.getTimerInterval(), 33, 1) << "30 Hz idle";

    rig.close();
    // The application and its controller outlive the window. If the window did not clear both
    // pointers as it closes, the controller would go on addressing a deleted editor and preset
    // manager.
    EXPECT_EQ(rig.app->controller.getAudioApplicationEditor(), nullptr) << "the window tells the controller it goes";
    EXPECT_EQ(rig.app->controller.getPresetManager(), nullptr);
}

// The scale has to be in the session before the window opens, since the size is checked straight
// after construction. With 2.0 the 1600 x 900 layout becomes 3200 x 1800.
TEST_F(EditorWindowTest, TheSessionScaleSizesTheWindowAndTheConstrainerKeepsTheLimits)
{
    Rig rig;
    rig.setSession(Session::GUIScalingFactor, Variant(2.0));
    Editor& editor = rig.open();
    EXPECT_EQ(editor.getWidth(), 3200);
    EXPECT_EQ(editor.getHeight(), 1800);

    ScreenAwareComponentBoundsConstrainer& c = editor.getBoundsConstrainer();
    // The limits are the smallest and largest scale applied to the full layout: 1600 * 0.55 = 880
    // and 900 * 0.55 = 495 below, 1600 * 2.0 = 3200 and 900 * 2.0 = 1800 above.
    EXPECT_EQ(c.getMinimumWidth(), 880);
    EXPECT_EQ(c.getMinimumHeight(), 495);
    EXPECT_EQ(c.getMaximumWidth(), 3200);
    EXPECT_EQ(c.getMaximumHeight(), 1800);
    EXPECT_DOUBLE_EQ(c.getFixedAspectRatio(), 1600.0 / 900.0);

    // A user drag is held to 16:9 within the limits and the display's user area.
    juce::Rectangle<int> const area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // The window starts in the corner of the user area, so the whole width and height of that area
    // are available to the simulated drags.
    editor.setTopLeftPosition(area.getPosition());
    auto dragTo = [&](int w, int h) {
        juce::Rectangle<int> bounds(area.getX(), area.getY(), w, h);
        // The four flags say which edges are being stretched: top, left, bottom, right. Here the
        // bottom and right edges move, as when the user pulls the lower right corner, and
        // checkBounds corrects the rectangle in place.
        c.checkBounds(bounds, editor.getBounds(), {}, false, false, true, true);
        return bounds;
    };
    juce::Rectangle<int> const small = dragTo(100, 100);
    EXPECT_GE(small.getWidth(), 880);
    EXPECT_GE(small.getHeight(), 495);
    juce::Rectangle<int> const large = dragTo(10000, 10000);
    // The virtual display may be smaller than 3200 x 1800, so the upper bound is whichever is
    // tighter, the constrainer's maximum or the display.
    EXPECT_LE(large.getWidth(), juce::jmin(3200, area.getWidth()));
    EXPECT_LE(large.getHeight(), juce::jmin(1800, area.getHeight()));
    // Whole pixels cannot always hit 16:9 exactly. A width of 1000, for instance, allows a height
    // of 562 or 563, giving 1.779 or 1.776 instead of 1.778, and the tolerance leaves room for
    // that.
    EXPECT_NEAR(static_cast<double>(large.getWidth()) / large.getHeight(), 16.0 / 9.0, 0.01);
}

// The conversion is a static function, so plain TEST is enough and no window is opened. It has two
// separate rules: a value that is not a finite number gives the default 0.75, and a finite number
// is clamped to 0.55 to 2.0.
TEST(EditorWindowScale, ASessionValueThatIsNoFiniteNumberGivesTheDefault)
{
    struct Case
    {
        Variant value;
        double expected;
    };
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    // Infinity shows the two rules apart: it gives 0.75 and is not clamped to 2.0, while the
    // finite 9.0 is. The text "2.0" is not parsed and a boolean does not count as 1, but the
    // integer 2 is accepted just like a double.
    std::vector<Case> const cases{{Variant(), 0.75},     {Variant(nan), 0.75},   {Variant(inf), 0.75},
                                  {Variant(-inf), 0.75}, {Variant("2.0"), 0.75}, {Variant(true), 0.75},
                                  {Variant(1.5), 1.5},   {Variant(2), 2.0},      {Variant(0.55), 0.55},
                                  {Variant(9.0), 2.0},   {Variant(0.1), 0.55}};
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_DOUBLE_EQ(Editor::scalingFactorOf(cases[i].value), cases[i].expected) << "case " << i;
}

TEST_F(EditorWindowTest, InsideAHostNeitherTapNorTheTempoReadOutShows)
{
    Rig rig;
    Editor& editor = rig.open();
    // This is a precondition of the whole test. With an application factory registered, JUCE would
    // report a stand-alone program, and the expectations below would be about the wrong situation.
    ASSERT_FALSE(juce::JUCEApplicationBase::isStandaloneApp());
    EXPECT_FALSE(editor.isInStandaloneHolder());
    EXPECT_FALSE(editor.getTapButton().isVisible());
    EXPECT_FALSE(editor.getTempoLabel().isVisible());
    // Both controls are still made and parented inside a host and are merely kept invisible, so
    // code that reaches them through their getters finds a live component in either setting.
    EXPECT_EQ(editor.getTapButton().getParentComponent(), &editor);
    EXPECT_EQ(editor.getTempoLabel().getParentComponent(), &editor);
}

TEST_F(EditorWindowTest, TheLooperPageIsPresentButHiddenAndCoversTheAreaBelowTheHeader)
{
    Rig rig;
    Editor& editor = rig.open();
    EXPECT_FALSE(editor.getLooperView().isVisible());
    // The header takes 80 of the 900 layout units, so at 0.75 it is 60 pixels high and leaves 675
    // - 60 = 615 for the page. At full size the remainder is 900 - 80 = 820.
    EXPECT_EQ(editor.getLooperView().getBounds(), juce::Rectangle<int>(0, 60, 1200, 615)) << "at 0.75";
    editor.setSize(1600, 900);
    EXPECT_EQ(editor.getLooperView().getBounds(), juce::Rectangle<int>(0, 80, 1600, 820));
    // The page was laid out while it was invisible. Showing it must not move it, which is why the
    // same bounds are expected again without another resize.
    editor.getLooperView().setVisible(true);
    EXPECT_EQ(editor.getLooperView().getBounds(), juce::Rectangle<int>(0, 80, 1600, 820));
}

// These controls act on the whole plug-in and not on a preset's parameter, so of the two learn
// items only the global one may be chosen. The loop sorts each control's menu items by their
// enabled state and compares both groups in full, so an additional item would fail the test as
// well.
TEST_F(EditorWindowTest, GlobalOnlyControlsDisableTheirPresetLearnItem)
{
    Rig rig;
    Editor& editor = rig.open();
    struct Control
    {
        char const* name;
        MidiConfigurableControl* control;
        int target;
    };
    std::vector<Control> const controls{{"tuner", &editor.getTunerButton(), 0x10003},
                                        {"previous", &editor.getPreviousPresetButton(), 0x10001},
                                        {"next", &editor.getNextPresetButton(), 0x10000},
                                        {"TAP", &editor.getTapButton(), 0x10005},
                                        {"preset selector", &editor.getPresetSelector(), 0x10002}};
    for (auto const& c : controls)
    {
        // The menu is rebuilt by hand, as its items are inspected here without any right-click.
        c.control->refreshConfigurationMenu();
        juce::StringArray enabled, disabled;
        // The iterator visits the top level alone, which suffices for this flat menu. Separators
        // are left out because they have no text and would otherwise add empty entries to the
        // joined strings.
        for (juce::PopupMenu::MenuItemIterator it(c.control->getConfigurationMenu()); it.next();)
            if (!it.getItem().isSeparator)
                (it.getItem().isEnabled ? enabled : disabled).add(it.getItem().text);
        EXPECT_EQ(disabled.joinIntoString("|"), "MIDI Learn - Preset") << c.name;
        EXPECT_EQ(enabled.joinIntoString("|"), "MIDI Learn - Global") << c.name;
        MidiLearnRequest::Data const& data = c.control->getMidiLearnData();
        // Each control must announce its own target number. If two shared one, a binding learnt on
        // the first control could not be told from one learnt on the second.
        EXPECT_EQ(data.parameterIndex, c.target) << c.name;
        EXPECT_EQ(data.min, 0.0f);
        EXPECT_EQ(data.max, 1.0f);
        EXPECT_FALSE(data.tap);
        EXPECT_EQ(c.control->getMidiLearnListener(), static_cast<MidiLearnListener*>(rig.app.get())) << c.name;
    }
}

// The request is produced through the real menu item but caught by a listener of the test, so its
// content can be read without the application acting on it.
TEST_F(EditorWindowTest, ThePresetSelectorsLearnRequestNamesTheCurrentBankAndPreset)
{
    Rig rig;
    Editor& editor = rig.open();
    struct Catcher : MidiLearnListener
    {
        void onMidiLearn(MidiLearnRequest const& r) override { request = r; }
        MidiLearnRequest request;
    } catcher;
    ComboBoxWithClickCallback& selector = editor.getPresetSelector();
    // The data is copied by value, because it is handed back to the same selector in the next call
    // and a reference could point into the very state being replaced.
    MidiLearnRequest::Data const data = selector.getMidiLearnData();
    // The window's request, caught by a listener of the test's.
    selector.setMidiLearn(&catcher, data, &editor.getPresetLearnPreprocessor());
    juce::PopupMenu::Item const* global = findItem(selector.getConfigurationMenu(), "MIDI Learn - Global");
    ASSERT_NE(global, nullptr);
    // The action is a std::function, and calling an empty one throws; the assertion turns that
    // into a readable failure.
    ASSERT_TRUE(global->action);
    global->action();
    EXPECT_EQ(catcher.request.type, 1) << "global";
    EXPECT_EQ(catcher.request.data.parameterIndex, 0x10002);
    Variant const& names = catcher.request.data.data;
    ASSERT_TRUE(names.isObject());
    // The size is checked along with the two names so that a further entry in the object does not
    // pass unnoticed.
    EXPECT_EQ(names.objectValue().size(), 2);
    EXPECT_EQ(names.objectValue().get(String("Bank")).stringValue().toJuceString(),
              rig.banks().getDefaultProgramBank().getName().toJuceString());
    EXPECT_EQ(names.objectValue().get(String("Preset")).stringValue().toJuceString(), currentPresetName(*rig.app));
}

TEST_F(EditorWindowTest, TooltipsAndTitlesOfTheHeader)
{
    Rig rig;
    Editor& editor = rig.open();
    struct Case
    {
        juce::Component* control;
        char const* tooltip;
        char const* title;
    };
    // The title is the text JUCE offers to accessibility clients, while the tooltip is shown on
    // hovering. Most controls use one text for both, but the MIDI and settings buttons differ, and
    // the TAP button and tempo read-out have a title without a tooltip.
    std::vector<Case> const cases{
        {&editor.getResizeButton(), "Resize Graphic User Interface", "Resize Graphic User Interface"},
        {&editor.getPreviousPresetButton(), "Previous Preset", "Previous Preset"},
        {&editor.getNextPresetButton(), "Next Preset", "Next Preset"},
        {&editor.getSaveButton(), "Save Preset", "Save Preset"},
        {&editor.getRoutingLockButton(), "Lock Audio Routing on Preset change", "Lock Audio Routing on Preset change"},
        {&editor.getTunerButton(), "Tuner", "Tuner"},
        {&editor.getMidiButton(), "MIDI bindings", "MIDI Assignments"},
        {&editor.getPublisherButton(), "Go to website", "Go to website"},
        {&editor.getSettingsButton(), "General settings", "Input/Output Audio and MIDI settings"},
        {&editor.getTapButton(), "", "Tap Global Tempo"},
        {&editor.getTempoLabel(), "", "Global Tempo BPM (double click to edit)"}};
    for (auto const& c : cases)
    {
        // TooltipClient is a separate interface and not a base of Component, so the cast goes
        // across the object. A control that does not implement it is treated as having an empty
        // tooltip, and no null pointer is followed.
        auto* client = dynamic_cast<juce::TooltipClient*>(c.control);
        EXPECT_EQ(client != nullptr ? client->getTooltip() : juce::String(), c.tooltip) << c.title;
        EXPECT_EQ(c.control->getTitle(), c.title);
    }
}

// The add order is the stacking order, last on top; the tooltip window is always on top, so the
// framework keeps it above the corner resizer added after it.
TEST_F(EditorWindowTest, ChildrenAreStackedInConstructionOrder)
{
    Rig rig;
    Editor& e = rig.open();
    // The first entry lies at the back. The looper page comes after the header controls and the
    // footer, and the pop-ups come after the looper page, so they cover it when both are shown.
    // Adding a child to the editor requires an entry here at the matching position.
    std::vector<juce::Component*> const expected{
        &e.getStompboxesView(),       &e.getAmplifierView(),   &e.getCabinetView(),     &e.getEqualizerView(),
        &e.getEffectsView(),          &e.getResizeButton(),    &e.getPresetSelector(),  &e.getNextPresetButton(),
        &e.getPreviousPresetButton(), &e.getSaveButton(),      &e.getRoutingSelector(), &e.getRoutingLockButton(),
        &e.getVersionLabel(),         &e.getCreditsLabel(),    &e.getTempoLabel(),      &e.getTapButton(),
        &e.getLoadingSpinner(),       &e.getPublisherButton(), &e.getSettingsButton(),  &e.getMidiButton(),
        &e.getTunerButton(),          &e.getFooter(),          &e.getLooperView(),      &e.getMidiSettingsPopup(),
        &e.getTempoSettingsPopup(),   &e.getTunerPopup(),      &e.getMiniTuner(),       &e.getPresetTagsEditor(),
        &e.getSoftwareUpdateView(),   &e.getResizeCorner(),    &e.getTooltipWindow()};
    juce::Array<juce::Component*> const children = e.getChildren();
    // The sizes must agree before the loop runs: a juce::Array returns a null pointer for an index
    // outside its range, and the failure text calls getName on the element.
    ASSERT_EQ(children.size(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(children[static_cast<int>(i)], expected[i])
            << "child " << i << " is " << children[static_cast<int>(i)]->getName();
}

TEST_F(EditorWindowTest, ThePublisherButtonOpensTheSiteAndTheMenuRevealsThePresetsFolder)
{
    // The recorder and its override are declared before the rig. Locals are destroyed in reverse
    // order, so the window goes first and any desktop call it makes until then still lands in the
    // recorder and not in a real browser.
    RecordingDesktop desktop;
    DesktopServices::ScopedOverride const scoped(desktop);
    Rig rig;
    Editor& editor = rig.open();
    editor.getPublisherButton().triggerClick();
    // triggerClick posts a message instead of clicking at once, so the loop has to be pumped
    // before the address can arrive. The menu actions below are called directly and can be checked
    // without waiting.
    ASSERT_TRUE(pumpUntil([&] { return desktop.urls.size() == 1; }));
    EXPECT_EQ(desktop.urls[0], juce::String(PluginProperties::getConfiguredSite()));
    EXPECT_FALSE(editor.getPublisherButton().getToggleState());

    // Passing false rebuilds the whole menu. The item is looked up after that, since a pointer
    // taken earlier would refer to the menu being replaced.
    editor.refreshPresetSelector(false);
    juce::PopupMenu::Item const* open = findItem(*editor.getPresetSelector().getRootMenu(), "Open Presets location");
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isEnabled);
    EXPECT_FALSE(open->isTicked);
    open->action();
    ASSERT_EQ(desktop.folders.size(), 1);
    EXPECT_EQ(desktop.folders[0], presetsFolder().getFullPathName());

    // The menu is kept in a local because findItem returns a pointer into it, and that pointer
    // would dangle if it came from a temporary.
    juce::PopupMenu const settings = editor.createSettingsMenu();
    juce::PopupMenu::Item const* manual = findItem(settings, "User Manual");
    ASSERT_NE(manual, nullptr);
    manual->action();
    ASSERT_EQ(desktop.urls.size(), 2);
    EXPECT_EQ(desktop.urls[1], juce::String(PluginProperties::getConfiguredManualAddress()));
}

TEST(DesktopServicesAddresses, OnlyWebAddressesWithAHostGoToTheBrowser)
{
    struct Case
    {
        char const* address;
        bool browsable;
    };
    for (Case const c : {Case{"https://www.velmora.audio", true}, Case{"http://example.org/a?b=c", true},
                         Case{"HTTPS://example.org", true}, Case{"file:///etc/passwd", false}, Case{"", false},
                         Case{"javascript:alert(1)", false}, Case{"ftp://example.org", false}, Case{"https://", false}})
        EXPECT_EQ(DesktopServices::isBrowsableAddress(juce::URL(c.address)), c.browsable) << c.address;

    // The system's instance refuses them before it starts anything.
    DesktopServices& system = DesktopServices::get();
    EXPECT_FALSE(system.openUrlInBrowser(juce::URL("file:///etc/passwd")));
    EXPECT_FALSE(system.openUrlInBrowser(juce::URL("$(touch /tmp/x)")));
    EXPECT_FALSE(system.revealFolder(juce::File("/nonexistent/velmora/folder")));
    // TemporaryFile merely picks a name, so create is needed for the path to exist. Without it
    // this would repeat the case of a missing folder and not test that a plain file is refused.
    juce::TemporaryFile const plainFile;
    ASSERT_TRUE(plainFile.getFile().create().wasOk());
    EXPECT_FALSE(system.revealFolder(plainFile.getFile())) << "a file is not a folder";
}

TEST(DesktopServicesOpener, TheOpenerGetsThePathAsOneArgumentThatNoShellReads)
{
    // A stand-in "xdg-open" first on the PATH records its arguments.
    juce::File const scratch =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("sarvik_opener", "", false);
    ASSERT_TRUE(scratch.createDirectory().wasOk());
    juce::File const record = scratch.getChildFile("arguments.txt");
    juce::File const opener = scratch.getChildFile("xdg-open");
    // The script prints the argument count and then each argument on its own line. It writes to a
    // ".part" file and renames it, so the record appears under its final name only when complete
    // and the waiting loop cannot read half of it. The explicit "\n" matters too: JUCE would
    // otherwise write "\r\n", and the interpreter line would end in a stray carriage return.
    ASSERT_TRUE(opener.replaceWithText("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + record.getFullPathName()
                                           + ".part\"\nmv \"" + record.getFullPathName() + ".part\" \""
                                           + record.getFullPathName() + "\"\n",
                                       false, false, "\n"));
    ASSERT_TRUE(opener.setExecutePermission(true));
    // The name holds both forms of command substitution, spaces and both kinds of quote. A shell
    // reading it would create "pwned" or "pwned2", or split the path into several arguments, and
    // the checks at the end look for each of these effects.
    juce::File const folder = scratch.getChildFile("Presets $(touch pwned) `touch pwned2` \"quoted\" it's");
    ASSERT_TRUE(folder.createDirectory().wasOk());
    // The old value is kept for two uses: it is appended to the new PATH so that the script still
    // finds mv, and it is put back once the script has run, so later tests see the normal
    // environment.
    juce::String const oldPath = juce::SystemStats::getEnvironmentVariable("PATH", {});
    ::setenv("PATH", (scratch.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    EXPECT_TRUE(DesktopServices::get().revealFolder(folder));
    auto const end = juce::Time::getMillisecondCounter() + 5000;
    // The opener runs as its own process, and a true result says nothing about its having
    // finished. The wait ends as soon as the record exists or after 5000 ms, and PATH stays
    // changed until then because the script depends on it.
    while (!record.existsAsFile() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep(5);
    ::setenv("PATH", oldPath.toRawUTF8(), 1);

    juce::StringArray lines;
    record.readLines(lines);
    lines.removeEmptyStrings();
    // One argument gives exactly two lines, the count and the path, as the folder's name contains
    // no line break. A path split at its spaces would give more lines and a count above 1.
    ASSERT_EQ(lines.size(), 2) << lines.joinIntoString("|");
    EXPECT_EQ(lines[0], "1") << "one argument";
    EXPECT_EQ(lines[1], folder.getFullPathName());
    // A child process inherits the working directory, so that is where a relative touch would have
    // left its file.
    EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile("pwned").exists());
    EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile("pwned2").exists());
    scratch.deleteRecursively();
}

TEST_F(EditorWindowTest, TheTempoReadOutSetsThePresetTempoWithinItsRange)
{
    Rig rig;
    Editor& editor = rig.open();
    struct Case
    {
        char const* typed;
        double bpm;
        char const* shown;
    };
    // Numbers are stored within 2 to 960 while the label keeps the text as typed; text that is not
    // entirely a number stores 120 and rewrites the label. The order adds to the proof: "fast"
    // follows a stored 2.0, so the 120.0 cannot be the previous tempo being kept, and "12abc"
    // shows that leading digits alone are not accepted.
    for (Case const c : {Case{"135.5", 135.5, "135.5"}, Case{"1000", 960.0, "1000"}, Case{"1", 2.0, "1"},
                         Case{"fast", 120.0, "120.0"}, Case{"", 120.0, "120.0"}, Case{"12abc", 120.0, "120.0"}})
    {
        // The synchronous notification runs the label's listeners inside this call, so the stored
        // tempo can be read on the next line without pumping messages.
        editor.getTempoLabel().setText(c.typed, juce::sendNotificationSync);
        Variant const& bpm = rig.app->getMetadataValue(String(App::Metadata::PresetBPM));
        ASSERT_TRUE(bpm.isNumeric()) << c.typed;
        // A Variant keeps integers and doubles apart, so the accessor has to match the type it
        // holds; the tempo may legitimately be either.
        EXPECT_DOUBLE_EQ(bpm.isDouble() ? bpm.doubleValue() : bpm.intValue(), c.bpm) << c.typed;
        EXPECT_EQ(editor.getTempoLabel().getText(), c.shown) << c.typed;
    }
}

// The session value is both the flag and the memory of the lock: null means unlocked, and
// otherwise it holds the text of the routing to restore. The test follows it from null to STEREO
// and back to null.
TEST_F(EditorWindowTest, TheRoutingLockKeepsTheRoutingAndGivesItBack)
{
    Rig rig;
    Editor& editor = rig.open();
    String const routing(App::Metadata::Routing);
    String const locked(Session::RoutingLocked);
    (void)rig.app->setMetadataValue(routing, Variant(App::Metadata::Value::RoutingStereo));
    editor.getRoutingLockButton().triggerClick();
    // The click is delivered by the message loop, so the test waits for the session value to
    // change. Reading it at once would still find null.
    ASSERT_TRUE(pumpUntil([&] { return !rig.app->getSessionMetadataValue(locked).isNull(); }));
    EXPECT_EQ(rig.session(Session::RoutingLocked), "STEREO");
    // The click changes the session, and a tick then brings the selector and the button in line
    // with it. The tick is forced here so that the result does not depend on when the 30 Hz timer
    // fires.
    editor.idle(true);
    EXPECT_FALSE(editor.getRoutingSelector().isEnabled()) << "the locked routing cannot be chosen";
    EXPECT_TRUE(editor.getRoutingLockButton().getToggleState());

    // A preset change meanwhile brings another routing; unlocking puts the kept one back.
    (void)rig.app->setMetadataValue(routing, Variant(App::Metadata::Value::RoutingMono));
    editor.getRoutingLockButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return rig.app->getSessionMetadataValue(locked).isNull(); }));
    EXPECT_EQ(rig.app->getMetadataValue(routing).stringValue().toJuceString(), "STEREO");
    editor.idle(true);
    EXPECT_TRUE(editor.getRoutingSelector().isEnabled());
    EXPECT_FALSE(editor.getRoutingLockButton().getToggleState());
}

//==================================================================================================
// View switching

TEST_F(EditorWindowTest, SetActiveViewShowsOneViewAndStoresItsSessionText)
{
    Rig rig;
    Editor& editor = rig.open();
    struct Case
    {
        int view;
        int shown; // -1: none of the five
        char const* stored;
    };
    // The equalizer, index 3, is shown but stored as "Amp", since it has no session text of its
    // own. The indices 7 and -1 name no view: all five are hidden, the active index is still
    // reported as given, and the stored text falls back to "Amp".
    for (Case const c : {Case{0, 0, "Stomps"}, Case{1, 1, "Amp"}, Case{2, 2, "Cab"}, Case{3, 3, "Amp"},
                         Case{4, 4, "Effects"}, Case{7, -1, "Amp"}, Case{-1, -1, "Amp"}})
    {
        // The looper and the tuner are made visible in one case each and hidden in the others, so
        // a setActiveView that hid or showed them would be caught in either direction.
        editor.getLooperView().setVisible(c.view == 2); // the looper and pop-ups are left as they are
        editor.getTunerPopup().setVisible(c.view == 4);
        editor.setActiveView(static_cast<Editor::View::Value>(c.view));
        EXPECT_EQ(editor.getActiveView(), c.view);
        for (int view = 0; view < Editor::View::count; ++view)
            EXPECT_EQ(editor.getModuleView(view).isVisible(), view == c.shown) << "set " << c.view << ", view " << view;
        EXPECT_EQ(rig.session(Session::ActiveView), c.stored) << "set " << c.view;
        EXPECT_EQ(editor.getLooperView().isVisible(), c.view == 2);
        EXPECT_EQ(editor.getTunerPopup().isVisible(), c.view == 4);
        // Modality has to follow visibility. A hidden tuner that stayed modal would keep
        // swallowing the input meant for the rest of the window.
        EXPECT_EQ(editor.getTunerPopup().isCurrentlyModal(false), c.view == 4)
            << "the shown tuner is modal, the hidden one not";
    }
}

TEST_F(EditorWindowTest, TheFootersSwitchesSwitchTheWindowsView)
{
    Rig rig;
    Editor& editor = rig.open();
    // This goes through the footer's own button and not through setActiveView, so it also covers
    // the wiring between the two. The click is asynchronous, hence the pumping.
    editor.getFooter().getModuleSwitch(Editor::View::Cab).triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return editor.getActiveView() == Editor::View::Cab; }));
    EXPECT_TRUE(editor.getCabinetView().isVisible());
    EXPECT_EQ(rig.session(Session::ActiveView), "Cab");
}

TEST_F(EditorWindowTest, ANewWindowRestoresTheStoredView)
{
    Rig rig;
    struct Case
    {
        Variant stored;
        int restored;
    };
    // The texts are matched exactly, including letter case, so "stomps" is unknown. Unknown or
    // empty text, a number and a missing value all open the amplifier, which means a damaged or
    // foreign session still gives a usable window.
    std::vector<Case> const cases{{Variant("Stomps"), 0},  {Variant("Amp"), 1},       {Variant("Cab"), 2},
                                  {Variant("Effects"), 4}, {Variant("Looper"), 1},    {Variant(""), 1},
                                  {Variant("stomps"), 1},  {Variant("Equalizer"), 1}, {Variant(3), 1},
                                  {Variant(), 1}};
    for (size_t i = 0; i < cases.size(); ++i)
    {
        // The old window is closed before the session is written, so nothing it stores can
        // overwrite the value under test, and the next window finds it on opening.
        rig.close();
        rig.setSession(Session::ActiveView, cases[i].stored);
        Editor& editor = rig.open();
        EXPECT_EQ(editor.getActiveView(), cases[i].restored) << "case " << i;
        for (int view = 0; view < Editor::View::count; ++view)
            EXPECT_EQ(editor.getModuleView(view).isVisible(), view == cases[i].restored) << "case " << i;
    }
    // The equalizer has no text of its own: the next window opens on the amplifier.
    rig.open().setActiveView(Editor::View::Equalizer);
    EXPECT_EQ(rig.open().getActiveView(), Editor::View::Amp);
}

//==================================================================================================
// The preset selector and its menu

TEST(EditorWindowPresetIds, IdsCarryAtMost999BanksOf999Presets)
{
    struct Case
    {
        int bank, preset, id;
    };
    // The id is (bank + 1) * 1000 + preset + 1, so bank 1 with preset 4 gives 2 * 1000 + 5 = 2005
    // and the last pair, 998 and 998, gives 999999. Pairs outside the range give 0, which a JUCE
    // combo box uses for "nothing selected" and which can therefore not be a real item.
    for (Case const c : {Case{0, 0, 1001}, Case{1, 4, 2005}, Case{0, 998, 1999}, Case{998, 998, 999999},
                         Case{0, 999, 0}, Case{999, 0, 0}, Case{-1, 0, 0}, Case{0, -1, 0}})
    {
        EXPECT_EQ(Editor::PresetItemId::encode(c.bank, c.preset), c.id) << c.bank << "/" << c.preset;
        // The value -7 is no valid index, so a decode that returned true without filling in its
        // results would be noticed.
        int bank = -7, preset = -7;
        if (c.id != 0)
        {
            ASSERT_TRUE(Editor::PresetItemId::decode(c.id, bank, preset));
            EXPECT_EQ(bank, c.bank);
            EXPECT_EQ(preset, c.preset);
        }
    }
    int bank = 0, preset = 0;
    // Both halves of an id must lie between 1 and 999. Here 999 has no bank part, 1000 and 2000
    // have a preset part of 0, and 1000000 would need a bank part of 1000.
    for (int id : {0, 1, 999, 1000, 2000, 1000000, -1001, std::numeric_limits<int>::max()})
        EXPECT_FALSE(Editor::PresetItemId::decode(id, bank, preset)) << id;
}

TEST_F(EditorWindowTest, ThePresetMenuAsTheSelectorWouldShowIt)
{
    struct Case
    {
        char const* name;
        std::function<void(App&)> write;   // writes the bank files
        std::function<void(Rig&)> prepare; // before the window opens
        // The expected text is a function and not a constant, because the bank indices, and with
        // them the ids, are known only once the rig has loaded the banks.
        std::function<juce::String(Rig&)> expected;
        int selectedId; // -1: the id of the current indices
    };
    auto idOf = [](Rig& rig, char const* bank, int preset) {
        return juce::String(Editor::PresetItemId::encode(rig.bankIndex(bank), preset));
    };
    std::vector<Case> const cases{
        {"only the default user bank, no factory banks", [](App&) {}, [](Rig&) {},
         [&](Rig& rig) {
             // In this notation braces enclose a submenu, "#" precedes an item's id, "[x]" marks a
             // tick, "[off]" a disabled item, "[edit]" the buttons of an editable preset, and "--"
             // a separator. The current preset is ticked together with its bank and its
             // collection.
             return "Factory Presets [off] {}; My Presets [x] {Velmora [x] {"
                    + juce::String(currentPresetName(*rig.app)) + " #" + idOf(rig, "Velmora", 0)
                    + " [edit] [x]; --; Add new Preset...; Rename Bank; Delete Bank}; --; Add new Bank...}; --; Open "
                      "Presets location";
         },
         -1},
        {"factory banks only: My Presets holds just the new-bank item, without a separator",
         [](App& app) {
             writeBank(app, "Factory", {{"Clean", true}, {"Crunch", true}}, true);
         },
         [](Rig& rig) { rig.app->setCurrentProgram(rig.bankIndex("Factory"), 1, true); },
         [&](Rig& rig) {
             return "Factory Presets [x] {Factory [x] {Clean #" + idOf(rig, "Factory", 0) + "; Crunch #"
                    + idOf(rig, "Factory", 1) + " [x]}}; My Presets {Add new Bank...}; --; Open Presets location";
         },
         -1},
        {"a read-only preset in a user bank has no buttons, the bank keeps its three items",
         [](App& app) {
             writeBank(app, "Mine", {{"Locked", true}, {"Open", false}}, false);
         },
         [](Rig& rig) { rig.app->setCurrentProgram(rig.bankIndex("Mine"), 1, true); },
         [&](Rig& rig) {
             return "Factory Presets [off] {}; My Presets [x] {Mine [x] {Locked #" + idOf(rig, "Mine", 0) + "; Open #"
                    + idOf(rig, "Mine", 1)
                    + " [edit] [x]; --; Add new Preset...; Rename Bank; Delete Bank}; --; Add new Bank...}; --; "
                      "Open Presets location";
         },
         -1},
        {"a temporary current program ticks nothing, the selector still selects its id",
         [](App& app) {
             writeBank(app, "Mine", {{"One", false}, {"Two", false}}, false);
         },
         [](Rig& rig) {
             rig.app->setCurrentProgram(rig.bankIndex("Mine"), 1, true);
             // The position stays at bank "Mine", preset 1, and only the temporary mark is added.
             // The id is thus still the selected one, although no level of the menu may carry a
             // tick.
             rig.banks().getDefaultProgramBank().getDefaultProgram().setTemporary(true);
         },
         [&](Rig& rig) {
             return "Factory Presets [off] {}; My Presets {Mine {One #" + idOf(rig, "Mine", 0) + " [edit]; Two #"
                    + idOf(rig, "Mine", 1)
                    + " [edit]; --; Add new Preset...; Rename Bank; Delete Bank}; --; Add new Bank...}; --; Open "
                      "Presets location";
         },
         -1},
        {"bank and preset names are shown as they stand",
         [](App& app) {
             // The markup and the "&amp;" entity must come out unchanged: nothing on the way from
             // the bank file to the menu may interpret or escape them.
             writeBank(app, "<b>Bold<b> & Co", {{"&amp; <i>x</i>", true}}, true);
         },
         [](Rig& rig) { rig.app->setCurrentProgram(rig.bankIndex("<b>Bold<b> & Co"), 0, true); },
         [&](Rig& rig) {
             return "Factory Presets [x] {<b>Bold<b> & Co [x] {&amp; <i>x</i> #" + idOf(rig, "<b>Bold<b> & Co", 0)
                    + " [x]}}; My Presets {Add new Bank...}; --; Open Presets location";
         },
         -1},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        emptyPresetsFolder();
        {
            // The bank files are written by an application of their own that is destroyed before
            // the rig is made. The rig then has to get the banks from the folder, so the menu
            // reflects the files and not something left in memory.
            App writer;
            c.write(writer);
        }
        Rig rig;
        // The current program is chosen before the window opens, so the case tests how the menu is
        // built from that state and not how it follows a change.
        c.prepare(rig);
        Editor& editor = rig.open();
        editor.refreshPresetSelector(false);
        juce::PopupMenu const& root = *editor.getPresetSelector().getRootMenu();
        EXPECT_EQ(describe(root), c.expected(rig));
        int const current = Editor::PresetItemId::encode(rig.banks().getDefaultProgramBankIndex(),
                                                         rig.banks().getDefaultProgramBank().getDefaultProgramIndex());
        EXPECT_EQ(editor.getPresetSelector().getSelectedId(), c.selectedId < 0 ? current : c.selectedId);
        EXPECT_EQ(editor.getPresetSelector().getText(), currentPresetName(*rig.app));
    }
}

TEST_F(EditorWindowTest, ALongBankShowsInColumnsOfTwentyWithItsItemsAfterTheLastColumn)
{
    {
        App writer;
        // With 45 presets there are two full columns of 20 and a third of 5. The separator and the
        // three bank items then join the third column instead of opening a fourth.
        writeBank(writer, "Long", numbered("P", 45), false);
    }
    Rig rig;
    Editor& editor = rig.open();
    editor.refreshPresetSelector(false);
    juce::PopupMenu const* user = subMenu(*editor.getPresetSelector().getRootMenu(), "My Presets");
    ASSERT_NE(user, nullptr);
    juce::PopupMenu const* bank = subMenu(*user, "Long");
    ASSERT_NE(bank, nullptr);
    // The list starts with one empty column, and a new one is opened after each item that asks for
    // a break. A break after the very last item would thus show up as an additional empty column.
    std::vector<juce::StringArray> columns(1);
    for (juce::PopupMenu::MenuItemIterator it(*bank); it.next();)
    {
        columns.back().add(it.getItem().isSeparator ? juce::String("--") : it.getItem().text);
        if (it.getItem().shouldBreakAfter)
            columns.emplace_back();
    }
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].size(), 20);
    EXPECT_EQ(columns[0][0], "P 0001");
    EXPECT_EQ(columns[1].size(), 20);
    EXPECT_EQ(columns[1][0], "P 0021");
    EXPECT_EQ(columns[2].joinIntoString("|"),
              "P 0041|P 0042|P 0043|P 0044|P 0045|--|Add new Preset...|Rename Bank|Delete Bank");
}

// An id can address 999 presets of a bank, but a bank may hold more. The test pins down what
// happens past that point: the menu leaves the rest out, the next button still reaches them, and
// ids that match nothing are ignored.
TEST_F(EditorWindowTest, ABankBeyondTheIdSchemeListsWhatItCanCarryAndOnlyExistingPresetsAreChosen)
{
    {
        App writer;
        writeBank(writer, "Huge", numbered("H", 1005), false);
        writeBank(writer, "Next", numbered("N", 2), false);
    }
    Rig rig;
    Editor& editor = rig.open();
    int const huge = rig.bankIndex("Huge");
    int const next = rig.bankIndex("Next");
    ASSERT_GE(huge, 0);
    ASSERT_GE(next, 0);
    ASSERT_EQ(rig.banks()[huge].size(), 1005);
    editor.refreshPresetSelector(false);
    juce::PopupMenu const* bank = subMenu(*subMenu(*editor.getPresetSelector().getRootMenu(), "My Presets"), "Huge");
    ASSERT_NE(bank, nullptr);
    std::vector<int> ids;
    // The positive ids belong to the presets; the separator and the bank's operation items have
    // none and are skipped.
    for (juce::PopupMenu::MenuItemIterator it(*bank); it.next();)
        if (it.getItem().itemID > 0)
            ids.push_back(it.getItem().itemID);
    ASSERT_EQ(ids.size(), 999u) << "the scheme carries 999 presets a bank";
    // The last listed preset has index 998, so its id ends in 999. One more would run into the
    // number range of the following bank.
    EXPECT_EQ(ids.back(), (huge + 1) * 1000 + 999);
    // Every id of the whole menu is unique.
    std::vector<int> all;
    // The second argument makes the iterator descend into the submenus, which is where the presets
    // are. After sorting, equal ids would be neighbours, so finding no equal pair proves that all
    // are different.
    for (juce::PopupMenu::MenuItemIterator it(*editor.getPresetSelector().getRootMenu(), true); it.next();)
        if (it.getItem().itemID > 0)
            all.push_back(it.getItem().itemID);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());

    // Next still reaches presets the menu cannot list.
    rig.app->setCurrentProgram(huge, 998, true);
    editor.refreshPresetSelector(true);
    editor.getNextPresetButton().triggerClick();
    // Index 998 is the last one the menu lists, so one step leads to 999, the preset named "H
    // 1000". Its id encodes to 0, and the selector has to show the name by text alone.
    ASSERT_TRUE(pumpUntil([&] { return rig.banks().getDefaultProgramBank().getDefaultProgramIndex() == 999; }));
    EXPECT_EQ(editor.getPresetSelector().getText(), "H 1000");
    EXPECT_EQ(editor.getPresetSelector().getSelectedId(), 0) << "no item carries it";
    editor.refreshPresetSelector(false);
    EXPECT_EQ(editor.getPresetSelector().getText(), "H 1000") << "a rebuild still shows its name";
    EXPECT_EQ(editor.getPresetSelector().getSelectedId(), 0);

    // An id naming no existing bank or preset changes nothing.
    rig.app->setCurrentProgram(next, 0, true);
    editor.refreshPresetSelector(false);
    int const before = rig.banks().getDefaultProgramBankIndex();
    // The two stray items are added so that there is something to choose. The first decodes to
    // preset index 49 in a bank of two presets, the second to bank index 997 with no such bank
    // loaded.
    editor.getPresetSelector().getRootMenu()->addItem((next + 1) * 1000 + 50, "stray");
    editor.getPresetSelector().getRootMenu()->addItem(998 * 1000 + 1, "no bank");
    for (int id : {(next + 1) * 1000 + 50, 998 * 1000 + 1})
    {
        choose(editor, id);
        EXPECT_EQ(rig.banks().getDefaultProgramBankIndex(), before) << id;
        EXPECT_EQ(rig.banks().getDefaultProgramBank().getDefaultProgramIndex(), 0) << id;
        // The selector must fall back to the name of the current preset; otherwise it would
        // display "stray" or "no bank" for a choice that was never carried out.
        EXPECT_EQ(editor.getPresetSelector().getText(), "N 0001") << id;
    }
}

TEST_F(EditorWindowTest, ChoosingAnItemMakesThatPresetCurrent)
{
    {
        App writer;
        writeBank(writer, "Rock", {{"Alpha"}, {"Beta"}, {"Gamma"}}, false);
        writeBank(writer, "Jazz", {{"Cool"}, {"Smooth"}}, false);
    }
    Rig rig;
    int const rock = rig.bankIndex("Rock");
    int const jazz = rig.bankIndex("Jazz");
    rig.app->setCurrentProgram(rock, 0, true);
    Editor& editor = rig.open();
    editor.refreshPresetSelector(false);
    // The order of the presets in the loaded bank is checked first, because the id built from
    // index 1 means "Smooth" only if that holds.
    ASSERT_EQ(rig.banks()[jazz].getProgramIndex(String("Smooth")), 1);
    int const id = Editor::PresetItemId::encode(jazz, 1);
    ASSERT_NE(findItem(*editor.getPresetSelector().getRootMenu(), "Smooth"), nullptr);
    EXPECT_EQ(findItem(*editor.getPresetSelector().getRootMenu(), "Smooth")->itemID, id);
    choose(editor, id);
    EXPECT_EQ(rig.banks().getDefaultProgramBankIndex(), jazz);
    EXPECT_EQ(rig.banks().getDefaultProgramBank().getDefaultProgramIndex(), 1);
    EXPECT_EQ(currentPresetName(*rig.app), "Smooth");
    EXPECT_EQ(editor.getPresetSelector().getText(), "Smooth");

    // The rebuilt menu ticks the new current preset, its bank and its collection.
    editor.refreshPresetSelector(false);
    // Items are looked up again after the rebuild, since pointers into the former menu are no
    // longer valid.
    ASSERT_NE(editor.findPresetMenuItem(id), nullptr);
    EXPECT_TRUE(editor.findPresetMenuItem(id)->isTicked);
    EXPECT_FALSE(editor.findPresetMenuItem(Editor::PresetItemId::encode(rock, 0))->isTicked);
    EXPECT_TRUE(findItem(*editor.getPresetSelector().getRootMenu(), "Jazz")->isTicked);
    EXPECT_FALSE(findItem(*editor.getPresetSelector().getRootMenu(), "Rock")->isTicked);

    // Previous and next wrap around the current bank.
    editor.getNextPresetButton().triggerClick();
    // "Smooth" is the last of two presets, so next goes round to "Cool", and previous goes from
    // there round to "Smooth". The bank "Rock" is not entered in either direction.
    ASSERT_TRUE(pumpUntil([&] { return currentPresetName(*rig.app) == "Cool"; }));
    editor.getPreviousPresetButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return currentPresetName(*rig.app) == "Smooth"; }));
    EXPECT_EQ(editor.getPresetSelector().getText(), "Smooth");
}

TEST_F(EditorWindowTest, ARefreshWhileTheSelectorHasAnUndeliveredChangeDoesNothing)
{
    {
        App writer;
        writeBank(writer, "Rock", {{"Alpha"}, {"Beta"}}, false);
    }
    Rig rig;
    int const rock = rig.bankIndex("Rock");
    rig.app->setCurrentProgram(rock, 0, true);
    Editor& editor = rig.open();
    editor.refreshPresetSelector(false);
    juce::String const menuBefore = describe(*editor.getPresetSelector().getRootMenu());

    int const beta = Editor::PresetItemId::encode(rock, 1);
    // An asynchronous notification changes the selected id at once but informs the window later.
    // This recreates the short span between a user's choice and its handling, during which the
    // current program is still "Alpha".
    editor.getPresetSelector().setSelectedId(beta, juce::sendNotificationAsync);
    ASSERT_TRUE(editor.hasPendingPresetSelection());
    // Neither a relabel nor a rebuild touches the selector now.
    rig.app->getProgramBanks()[rock].getProgram(0).setName(String("Renamed"));
    // A relabel in this span would set the selector back to "Alpha" and lose the choice of "Beta".
    // Renaming the other preset beforehand makes a wrongly performed rebuild visible as well,
    // since the menu's description would change.
    editor.refreshPresetSelector(true);
    EXPECT_EQ(editor.getPresetSelector().getSelectedId(), beta);
    editor.refreshPresetSelector(false);
    EXPECT_EQ(describe(*editor.getPresetSelector().getRootMenu()), menuBefore);
    EXPECT_EQ(editor.getPresetSelector().getSelectedId(), beta);

    // Delivered: the choice is made, and the next request rebuilds as asked.
    ASSERT_TRUE(pumpUntil([&] { return !editor.hasPendingPresetSelection(); }));
    EXPECT_EQ(currentPresetName(*rig.app), "Beta");
    editor.refreshPresetSelector(false);
    // The skipped refresh is not made up for automatically; this new request rebuilds the menu and
    // picks up the changed name. The trailing "#" ties the match to a preset item, whose text is
    // followed by its id.
    EXPECT_NE(describe(*editor.getPresetSelector().getRootMenu()).indexOf("Renamed #"), -1);
    EXPECT_EQ(editor.getPresetSelector().getText(), "Beta");
}

TEST_F(EditorWindowTest, TheMenusOperationItemsReachThePresetManager)
{
    {
        App writer;
        writeBank(writer, "Rock", {{"Alpha"}, {"Beta"}}, false);
    }
    Rig rig;
    rig.app->setCurrentProgram(rig.bankIndex("Rock"), 0, true);
    Editor& editor = rig.open();
    struct Log : Tavrel::MessageListener
    {
        void onMessage(Tavrel::MessageBroadcaster*, Tavrel::Message const& m) override { types.push_back(m.type); }
        std::vector<int> types;
    } log;
    // The log is a local declared after the rig, so it is destroyed before the preset manager. It
    // has to be detached again, or the manager would keep a pointer to a dead listener.
    editor.getPresetManager().attachListener(&log);
    editor.refreshPresetSelector(false);
    // Adding a bank and a preset first tell the listeners to put the rig's state into the program.
    juce::PopupMenu::Item const* addBank = findItem(*editor.getPresetSelector().getRootMenu(), "Add new Bank...");
    ASSERT_NE(addBank, nullptr);
    addBank->action();
    juce::PopupMenu::Item const* addPreset = findItem(*editor.getPresetSelector().getRootMenu(), "Add new Preset...");
    ASSERT_NE(addPreset, nullptr);
    addPreset->action();
    // The messages are compared as a whole list, so their order counts and an unexpected
    // additional message fails the test. Both arrive during the action calls themselves, before
    // either dialog is answered.
    EXPECT_EQ(log.types, (std::vector<int>{SarvikPresetManager::Message::AddingBank,
                                           SarvikPresetManager::Message::AddingPresetIntoBank}));
    editor.getPresetManager().detachListener(&log);
    // Dismiss the dialogs the operations opened.
    for (int i = juce::ModalComponentManager::getInstance()->getNumModalComponents(); --i >= 0;)
        if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent(i))
            modal->exitModalState(0);
    // A dismissed box leaves the modal list at once but is deleted by the modal manager later, on
    // the message loop: wait until no box is left in the window.
    std::function<bool(juce::Component&)> const holdsBox = [&holdsBox](juce::Component& c) {
        // The search goes depth first, as a box may sit inside another child of the window and not
        // directly in it. The function object captures itself by reference because a lambda has no
        // name by which to call itself.
        for (auto* child : c.getChildren())
            if (dynamic_cast<juce::AlertWindow*>(child) != nullptr || holdsBox(*child))
                return true;
        return false;
    };
    auto const boxLeft = [&] { return holdsBox(editor); };
    // Both conditions are needed: the modal list empties first, while the boxes are still children
    // of the editor until the manager deletes them. Ending the test on the first alone could tear
    // the window down with deletions still pending.
    pumpUntil([&] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0 && !boxLeft(); });
    EXPECT_FALSE(boxLeft());
}

TEST_F(EditorWindowTest, PresetManagerMessagesRelabelTheSelector)
{
    Rig rig;
    Editor& editor = rig.open();
    Tavrel::Program& current = rig.banks().getDefaultProgramBank().getDefaultProgram();
    for (int type = 0; type <= 13; ++type)
    {
        // Each round uses a new name, so the label can match it only if this very message caused
        // the relabel. After type 9, for example, the label must still read "Name 8".
        current.setName(String(("Name " + std::to_string(type)).c_str()));
        // The handler is called directly, with the manager as the sender and its own message
        // category, so the result does not depend on which operations would send each type.
        editor.onMessage(&editor.getPresetManager(),
                         Tavrel::Message(type, SarvikPresetManager::Message::getCategory()));
        bool const relabels = type >= 3 && type <= 8;
        EXPECT_EQ(editor.getPresetSelector().getText() == juce::String("Name ") + juce::String(type), relabels) << type;
    }
}

//==================================================================================================
// Lifecycle and snapshots

TEST_F(EditorWindowTest, FiftyWindowsOpenedAndClosedInOneProcess)
{
    Rig rig;
    for (int i = 0; i < 50; ++i)
    {
        Editor& editor = rig.open();
        // The remainder cycles through the views, so each one is the active view in ten of the
        // fifty windows and is also torn down in that state.
        editor.setActiveView(static_cast<Editor::View::Value>(i % Editor::View::count));
        editor.refreshPresetSelector(false);
        editor.idle(true);
        // The condition is never met, so this simply runs the message loop for the given time.
        // Every tenth window gets a longer run, letting timers and posted messages arrive while it
        // is open; the others close almost at once, with such work possibly still outstanding.
        pumpUntil([] { return false; }, i % 10 == 0 ? 20 : 0);
        rig.close();
        // An assertion is used here because a controller still holding a closed window would make
        // every later round meaningless.
        ASSERT_EQ(rig.app->controller.getAudioApplicationEditor(), nullptr) << "window " << i;
    }
    EXPECT_EQ(rig.app->getActiveEditor(), nullptr);
}

TEST_F(EditorWindowTest, SnapshotsOfTheFiveViewsAtThreeScales)
{
    Rig rig;
    Editor& editor = rig.open(false);
    SarvikTestSupport::forEachViewAtScales(
        editor, {0.75, 0.55, 2.0}, [&](juce::Image const& image, juce::String const& name, double scale) {
            // The image must be the full layout's width times the scale: 1200, 880 and 3200 pixels
            // for the three scales. The assertion is allowed because the lambda returns nothing,
            // and a failure leaves just this one call.
            ASSERT_EQ(image.getWidth(), static_cast<int>(1600 * scale));
            // The header's selector shows the preset's name where the layout puts it.
            juce::Rectangle<int> const selector = editor.getPresetSelector().getBounds();
            // The selector's centre is at (800, 40) in the full layout, the middle of the header's
            // 80 units. That gives (600, 30), (440, 22) and (1600, 80); rounding keeps a product
            // that falls just below a whole number from losing a pixel.
            EXPECT_EQ(selector.getCentre(), juce::Point<int>(static_cast<int>(std::lround(800 * scale)),
                                                             static_cast<int>(std::lround(40 * scale))))
                << scale;
            EXPECT_TRUE(SarvikTestSupport::writeSnapshot("EditorWindow", name, image));
        });
}
