// The cabinet page over the real application, on a catalogue of generated cabinets installed in
// the test's data home: the model selectors grouped by cabinet and microphone, the
// impulse-response selector listing the WAV files of the current file's folder, fills that never
// notify (so they never change a model or a path), and the page's construction: bindings driven
// through the page's own window peer as the windowing system delivers drags and double-clicks,
// titles, read-outs, the "Copy from other slot" items, the members that never show, and review
// snapshots of the two menus. Window tests need a display (run under xvfb-run -a).

#include "Source/graphics/CabinetComponent.h"

#include "Source/PluginProperties.h"
#include "Source/tests/support/CabinetPageFixtures.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/Snapshots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Page = CabinetComponent;
using Parameter = App::Parameter;
using Reference = SarvikCabinetManager::CabinetReference;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_cabinet_page_test_");
::testing::Environment* const catalogue = CabinetPageFixtures::installCatalogue(dataHome);

using namespace CabinetPageFixtures;
using SarvikTestSupport::describe;

// Gives the tests that work through a real window a suite name of their own; it adds nothing to
// WindowTest. The tests that need just the page object use plain TEST with a PageRig.
class CabinetPageWindowTest : public SarvikTestSupport::WindowTest
{};

// Builds a catalogue by hand, so the grouping can be tested without installed files. The failed
// list holds zero-based positions in names: names {"A - 1", "A - 2"} with failed {1} marks "A - 2"
// as invalid, and a position beyond the names has no effect.
Tavrel::Array<Reference> references(std::vector<juce::String> const& names, std::vector<int> const& failed = {})
{
    Tavrel::Array<Reference> result;
    for (size_t i = 0; i < names.size(); ++i)
    {
        Reference r;
        r.name = Tavrel::String(names[i]);
        if (std::find(failed.begin(), failed.end(), static_cast<int>(i)) != failed.end())
            r.loadState.set(Reference::invalid);
        result.add(r);
    }
    return result;
}
} // namespace

//==================================================================================================
// The model selectors

TEST(CabinetPageSelectors, ModelMenusGroupTheCatalogueByCabinetInTheOrderMet)
{
    // The expected menu is written in the notation of describe: "#" is an item's id, "[x]" a
    // ticked entry, "[off]" a disabled one, "--" a separator, and braces hold a sub-menu. A
    // sub-menu is ticked along with the entry inside it.
    struct Case
    {
        char const* what;
        std::vector<juce::String> names;
        std::vector<int> failed;
        juce::String model1, model2;
        char const* menu1;
        int selected1, selected2;
    };
    // An entry's id is 1000 plus its position in the catalogue, not its place in the menu; id 1 is
    // the resistive load. With {"A - 1", "B - 1", "A - 2"} the sub-menu A therefore holds 1000 and
    // 1002, and B holds 1001. Grouping trims the parts and then looks up "cabinet - microphone"
    // with single spaces, so "A -  1" leads to "A - 1", finds nothing, and leaves 1001 as the
    // first id offered under A.
    std::vector<Case> const cases{
        {"a cabinet met again after another keeps its first place",
         {"A - 1", "B - 1", "A - 2"},
         {},
         "",
         "",
         "A {1 #1000; 2 #1002}; B {1 #1001}; --; DISCONNECTED - RESISTIVE LOAD #1",
         1,
         1},
        {"two spaces after the dash: grouped, but the rebuilt name names no entry",
         {"A -  1", "A - 2"},
         {},
         "A - 2",
         "",
         "A [x] {2 #1001 [x]}; --; DISCONNECTED - RESISTIVE LOAD #1",
         1001,
         1},
        {"both cabinets may tick the same entry",
         {"A - 1", "A - 2"},
         {},
         "A - 2",
         "A - 2",
         "A [x] {1 #1000; 2 #1001 [x]}; --; DISCONNECTED - RESISTIVE LOAD #1",
         1001,
         1001},
        {"each selector ticks its own model",
         {"A - 1", "B - 2"},
         {},
         "B - 2",
         "A - 1",
         "A {1 #1000}; B [x] {2 #1001 [x]}; --; DISCONNECTED - RESISTIVE LOAD #1",
         1001,
         1000},
        {"an entry whose loading failed is listed but cannot be chosen",
         {"A - 1", "A - 2"},
         {1},
         "",
         "",
         "A {1 #1000; 2 #1001 [off]}; --; DISCONNECTED - RESISTIVE LOAD #1",
         1,
         1},
        {"a model that is not catalogued selects the resistive load",
         {"A - 1"},
         {},
         "Z - 9",
         "",
         "A {1 #1000}; --; DISCONNECTED - RESISTIVE LOAD #1",
         1,
         1},
        {"names without the separator are not offered",
         {"Plain", "A-1", "A - 1"},
         {},
         "",
         "",
         "A {1 #1002}; --; DISCONNECTED - RESISTIVE LOAD #1",
         1,
         1},
        // The menu drops a separator that would come first.
        {"an empty catalogue", {}, {}, "", "", "DISCONNECTED - RESISTIVE LOAD #1", 1, 1},
        // The cabinet is offered, but the rebuilt name (single spaces) names no entry: an empty
        // sub-menu, which the menu shows disabled.
        {"spaces around the parts are trimmed",
         {" A  - 1 "},
         {},
         "",
         "",
         "A [off] {}; --; DISCONNECTED - RESISTIVE LOAD #1",
         1,
         1},
    };
    for (Case const& c : cases)
    {
        // The menus are built from the references and the two model names alone, so this table
        // needs neither a page nor the application.
        Page::ModelMenus const built = Page::buildModelMenus(references(c.names, c.failed), c.model1, c.model2);
        // The text is compared for the first cabinet's menu; the second cabinet is checked through
        // its selected id, which differs from the first in the case where each ticks its own
        // model.
        EXPECT_EQ(describe(built.menus[0]), c.menu1) << c.what;
        EXPECT_EQ(built.selectedIds[0], c.selected1) << c.what;
        EXPECT_EQ(built.selectedIds[1], c.selected2) << c.what;
    }
}

// Runs the same grouping through a live page, with the models read from the application's
// metadata. The offered ids start at 1001, because the entry at position 0 is not offered and
// positions are not closed up.
TEST(CabinetPageSelectors, ThePageOffersTheInstalledCatalogueAndMarksEachCabinetsModel)
{
    PageRig rig;
    App& app = *rig.app;
    auto& manager = SarvikCabinetManager::getInstance();
    // A catalogue of another size would shift the ids expected below and could put brokenIndex out
    // of range, so the test stops here.
    ASSERT_EQ(manager.getCabinetReferences().size(), static_cast<int>(catalogueNames.size()));
    (void)manager.loadCabinet(brokenIndex);
    // The failed load has to be on record before the menus are built: it is what turns entry 1004
    // into "[off]" in the expected texts.
    ASSERT_TRUE(manager.getCabinetReferences()[brokenIndex].hasFailed());

    // The models are Variants so that a case can store no value at all, which is different from
    // storing an empty text.
    struct Case
    {
        char const* what;
        Tavrel::Variant model1, model2;
        char const* menu1;
        char const* menu2;
        int selected1, selected2;
        char const* shown1;
    };
    std::vector<Case> const cases{
        {"no models", Tavrel::Variant(), Tavrel::Variant(),
         "Alpha 2x12 {Dyn 57 #1001; Ribbon 121 #1002}; Beta 4x12 {Dyn 57 #1003}; Broken 1x12 {Dyn 57 #1004 [off]}; --; "
         "DISCONNECTED - RESISTIVE LOAD #1",
         "Alpha 2x12 {Dyn 57 #1001; Ribbon 121 #1002}; Beta 4x12 {Dyn 57 #1003}; Broken 1x12 {Dyn 57 #1004 [off]}; --; "
         "DISCONNECTED - RESISTIVE LOAD #1",
         1, 1, "DISCONNECTED - RESISTIVE LOAD"},
        {"both cabinets on one entry", text("Alpha 2x12 - Ribbon 121"), text("Alpha 2x12 - Ribbon 121"),
         "Alpha 2x12 [x] {Dyn 57 #1001; Ribbon 121 #1002 [x]}; Beta 4x12 {Dyn 57 #1003}; Broken 1x12 {Dyn 57 #1004 "
         "[off]}; --; "
         "DISCONNECTED - RESISTIVE LOAD #1",
         "Alpha 2x12 [x] {Dyn 57 #1001; Ribbon 121 #1002 [x]}; Beta 4x12 {Dyn 57 #1003}; Broken 1x12 {Dyn 57 #1004 "
         "[off]}; --; "
         "DISCONNECTED - RESISTIVE LOAD #1",
         1002, 1002, "Ribbon 121"},
        {"each its own", text("Beta 4x12 - Dyn 57"), text("Alpha 2x12 - Dyn 57"),
         "Alpha 2x12 {Dyn 57 #1001; Ribbon 121 #1002}; Beta 4x12 [x] {Dyn 57 #1003 [x]}; Broken 1x12 {Dyn 57 #1004 "
         "[off]}; --; "
         "DISCONNECTED - RESISTIVE LOAD #1",
         "Alpha 2x12 [x] {Dyn 57 #1001 [x]; Ribbon 121 #1002}; Beta 4x12 {Dyn 57 #1003}; Broken 1x12 {Dyn 57 #1004 "
         "[off]}; --; "
         "DISCONNECTED - RESISTIVE LOAD #1",
         1003, 1001, "Dyn 57"},
        {"the name with two spaces is no entry of the menu", text("Alpha 2x12 -  Condenser"), Tavrel::Variant(),
         "Alpha 2x12 {Dyn 57 #1001; Ribbon 121 #1002}; Beta 4x12 {Dyn 57 #1003}; Broken 1x12 {Dyn 57 #1004 [off]}; --; "
         "DISCONNECTED - RESISTIVE LOAD #1",
         "Alpha 2x12 {Dyn 57 #1001; Ribbon 121 #1002}; Beta 4x12 {Dyn 57 #1003}; Broken 1x12 {Dyn 57 #1004 [off]}; --; "
         "DISCONNECTED - RESISTIVE LOAD #1",
         1, 1, "DISCONNECTED - RESISTIVE LOAD"},
    };
    Page& page = *rig.page;
    // The cases share one page, so each fill must also clear the ticks left by the case before.
    // The last case shows this: its unknown model brings the first selector from 1003 back to 1.
    for (Case const& c : cases)
    {
        setMetadata(app, "Cab1Model", c.model1);
        setMetadata(app, "Cab2Model", c.model2);
        // The fill is called by hand after the metadata is written, so the checks do not depend on
        // when the page would refresh itself.
        page.populateCabinetSelectors();
        EXPECT_EQ(describe(*page.getModelSelector(0).getRootMenu()), c.menu1) << c.what;
        EXPECT_EQ(describe(*page.getModelSelector(1).getRootMenu()), c.menu2) << c.what;
        EXPECT_EQ(page.getModelSelector(0).getSelectedId(), c.selected1) << c.what;
        EXPECT_EQ(page.getModelSelector(1).getSelectedId(), c.selected2) << c.what;
        // The selector's own text is the entry's text, which is the microphone without its
        // cabinet: "Beta 4x12 - Dyn 57" reads "Dyn 57".
        EXPECT_EQ(page.getModelSelector(0).getText(), c.shown1) << c.what;
    }
    // The manager is a singleton that outlives this test's rig. Without the reset, the failed
    // state of the broken entry would carry over into later tests in the same process.
    manager.resetFailedCabinetsState();
}

//==================================================================================================
// The impulse-response selectors

TEST(CabinetPageSelectors, TheImpulseResponseListHoldsTheWavFilesBesideTheCurrentFile)
{
    // Cabinet 2's selector is filled here while cabinet 1 has no path, so a fill that mixed up the
    // two indices would show in the last check of the loop.
    PageRig rig;
    App& app = *rig.app;
    Page& page = *rig.page;
    TempFolder irs;
    juce::File const b = irs.audio("b.wav");
    irs.audio("A.WAV");
    irs.audio("c.Wav");
    irs.file("notes.txt", "text");
    // The AIFF file can be the current path but is not a WAV file, so it separates "which folder
    // to list" from "which files to list".
    juce::File const aiff = irs.audio("x.aiff");
    irs.audio("sub/inner.wav");
    // A directory whose name ends in .wav: a filter that looked at names alone would list it.
    irs.folder.getChildFile("folder.wav").createDirectory();
    // Exists from the start, so the first two cases list it as the fourth file; the third case
    // deletes it.
    juce::File const gone = irs.audio("gone.wav");

    // Ids are 1000 plus the position in the sorted list, so they are valid for one listing and may
    // name other files after the folder is read again.
    char const* const listed = "Load... #1; --; A.WAV #1000; b.wav #1001; c.Wav #1002; gone.wav #1003";
    // The menu and the list size are expected separately because they can disagree: after a failed
    // lookup the menu has no files while the list still holds the previous ones.
    struct Case
    {
        char const* what;
        juce::String path;
        std::function<void()> after; // run once the path is stored
        char const* menu;
        int selected;
        char const* shown; // empty: the selector shows its nothing-selected text
        bool warning;
        int listSize;
    };
    // The order of the cases matters, since each starts from the list and the folder left by the
    // one before. The list holds 4 files, still holds 4 through the deleted file and the empty
    // path, and drops to 3 when the folder is read again without gone.wav.
    std::vector<Case> const cases{
        {"a WAV file: its folder's WAV files in any case, by name ignoring case; no subfolders, folders or other files",
         b.getFullPathName(),
         {},
         listed,
         1001,
         "b.wav",
         false,
         4},
        {"an AIFF file: the WAV files listed, nothing selected, no warning",
         aiff.getFullPathName(),
         {},
         listed,
         0,
         "",
         false,
         4},
        {"a deleted file: only the load item and the warning; the list keeps the last listing", gone.getFullPathName(),
         [&] { gone.deleteFile(); }, "Load... #1; --", 0, "", true, 4},
        {"an empty path: no warning", "", {}, "Load... #1; --", 0, "", false, 4},
        {"the folder listed again once a file is there",
         b.getFullPathName(),
         {},
         "Load... #1; --; A.WAV #1000; b.wav #1001; c.Wav #1002",
         1001,
         "b.wav",
         false,
         3},
    };
    for (Case const& c : cases)
    {
        // The path is stored while its file still exists and the case's action runs afterwards, so
        // the fill itself is what meets the missing file.
        setMetadata(app, "Cab2IRPath", text(c.path));
        if (c.after)
            c.after();
        // The argument counts cabinets from 0 while the metadata keys count from 1: index 1 reads
        // "Cab2IRPath".
        page.populateIRSelector(1);
        EXPECT_EQ(describe(*page.getIRSelector(1).getRootMenu()), c.menu) << c.what;
        EXPECT_EQ(page.getIRSelector(1).getSelectedId(), c.selected) << c.what;
        EXPECT_EQ(page.getIRSelector(1).getText(), c.shown) << c.what;
        EXPECT_EQ(page.getIRSelector(1).getTextWhenNothingSelected(), "NO EXTERNAL IR DETECTED") << c.what;
        EXPECT_EQ(page.getMissingFileWarning(1).isVisible(), c.warning) << c.what;
        // The tooltip is checked even while the warning is hidden, as the fill writes it in every
        // case. With an empty path the middle line is just the full stop.
        EXPECT_EQ(page.getMissingFileWarning(1).getTooltip(), "Error loading IR from path:\n"
                                                                  + (c.path.isEmpty() ? juce::String() : c.path)
                                                                  + ".\nCheck if the file exists on your drive")
            << c.what;
        EXPECT_EQ(page.getIRFiles(1).size(), c.listSize) << c.what;
        EXPECT_EQ(metadata(app, "Cab2IRPath"), c.path) << c.what << ": a fill never changes the path";
        // Cabinet 1's selector is untouched by cabinet 2's fill.
        EXPECT_EQ(describe(*page.getIRSelector(0).getRootMenu()), "Load... #1; --") << c.what;
    }
}

// Guards the rule that filling a selector is not a user's choice. It watches both signs of a
// breach: change messages from the selectors, and altered metadata.
TEST(CabinetPageSelectors, FillingTheSelectorsSendsNoChangeAndChangesNoChoice)
{
    PageRig rig;
    App& app = *rig.app;
    Page& page = *rig.page;
    TempFolder irs;
    juce::File const a = irs.audio("a.wav");
    irs.audio("b.wav");
    // A model that is not in the catalogue and a missing file: a fill taken for a choice of
    // "nothing" would disconnect the one and erase the other.
    setMetadata(app, "Cab1Model", text("Gamma 1x10 - Gone 1"));
    // Cabinet 2 gets a valid model and an existing file, so the fills are tested with choices they
    // can show as well as with choices they cannot.
    setMetadata(app, "Cab2Model", text("Alpha 2x12 - Dyn 57"));
    juce::File const missing = irs.audio("missing.wav");
    setMetadata(app, "Cab1IRPath", text(missing.getFullPathName()));
    // If the file could not be deleted, cabinet 1's path would be valid and the missing-file half
    // of the test would prove nothing.
    ASSERT_TRUE(missing.deleteFile());
    setMetadata(app, "Cab2IRPath", text(a.getFullPathName()));

    // The counters are held by pointer, so they keep their addresses while the vector grows.
    std::vector<std::unique_ptr<ChangeCounter>> counters;
    // Attached after the metadata is set, so what they count comes from the fills below and not
    // from the preparation.
    for (int c = 0; c < 2; ++c)
    {
        counters.push_back(std::make_unique<ChangeCounter>(page.getModelSelector(c)));
        counters.push_back(std::make_unique<ChangeCounter>(page.getIRSelector(c)));
    }
    // Several rounds, because a refill of a selector that already has a selection clears and
    // restores it, which a first fill does not do. The click callbacks are called directly, one
    // for each kind of selector.
    for (int round = 0; round < 3; ++round)
    {
        page.refreshView();
        page.getModelSelector(0).clickCallback();
        page.getIRSelector(1).clickCallback();
    }
    // A JUCE combo box can deliver its change message later through the message loop; counting
    // without running the loop could miss it and pass wrongly.
    pumpFor(100); // asynchronous changes would arrive here
    for (auto const& counter : counters)
        EXPECT_EQ(counter->changes, 0) << "a fill sends no change";
    // Shows that the fills really took place: a.wav is first in the sorted folder and so has id
    // 1000. Without this, a page that did nothing would also send no change.
    EXPECT_EQ(page.getIRSelector(1).getSelectedId(), 1000);
    // The uncatalogued name must survive although the selector can only show it as the resistive
    // load.
    EXPECT_EQ(metadata(app, "Cab1Model"), "Gamma 1x10 - Gone 1");
    EXPECT_EQ(metadata(app, "Cab2Model"), "Alpha 2x12 - Dyn 57");
    EXPECT_EQ(metadata(app, "Cab1IRPath"), irs.folder.getChildFile("missing.wav").getFullPathName());
    EXPECT_EQ(metadata(app, "Cab2IRPath"), a.getFullPathName());
}

//==================================================================================================
// Construction

TEST(CabinetPage, KnobReadOutsShowTheirPhysicalRangeAndOnlyTheLowPassHasADecimal)
{
    // The position is the knob's normalised travel, from 0 at the bottom to 1 at the top; the text
    // is the read-out after mapping to the physical range.
    struct Case
    {
        int knob;
        double position;
        char const* text;
    };
    // Checking both ends fixes a range: the low pass runs from 6.0 to 22.0 KHz and the level from
    // -18 to 18 dB. The bytes c2 b0 are the degree sign in UTF-8, which is why both sides go
    // through fromUTF8 before they are compared.
    for (Case const& c : std::vector<Case>{{Page::distance, 0.5, "50 %"},
                                           {Page::angle, 1.0, "45 \xc2\xb0"},
                                           {Page::highPass, 0.0, "10 Hz"},
                                           {Page::highPass, 1.0, "400 Hz"},
                                           {Page::lowPass, 0.0, "6.0 KHz"},
                                           {Page::lowPass, 1.0, "22.0 KHz"},
                                           {Page::level, 0.0, "-18 dB"},
                                           {Page::level, 1.0, "18 dB"},
                                           {Page::room, 0.25, "25 %"}})
        EXPECT_EQ(juce::String::fromUTF8(Page::knobMapper(c.knob).getFullTextValueFor(c.position).getCharPointer()),
                  juce::String::fromUTF8(c.text))
            << c.knob << " at " << c.position;
}

// Checks the freshly built page, with no models or paths chosen and no window. The blocks after
// the layout check rely on the page having been made visible, since JUCE's hit test passes over an
// invisible component.
TEST(CabinetPage, ConstructionEdgeCases)
{
    PageRig rig;
    Page& page = *rig.page;
    App& app = *rig.app;

    // The reference space and one layout pass.
    EXPECT_EQ(page.getName(), "CabinetView");
    EXPECT_EQ(page.getReferenceWidth(), 1600);
    EXPECT_EQ(page.getReferenceHeight(), 900);
    EXPECT_EQ(page.getBounds(), juce::Rectangle<int>(0, 0, 1600, 900));
    // These are bounds in the 1600 by 900 reference space, so they hold at this page size and no
    // other.
    EXPECT_EQ(page.getModelSelector(0).getBounds(), juce::Rectangle<int>(183, 142, 400, 36));
    // The label is centred on its selector because it stands in for the text that the selector
    // does not draw.
    EXPECT_EQ(page.getModelLabel(0).getBounds().getCentre(), page.getModelSelector(0).getBounds().getCentre());
    EXPECT_EQ(page.getModelLabel(1).getBounds().getCentre(), page.getModelSelector(1).getBounds().getCentre());

    // The model selectors draw no text; clicks on their labels reach them.
    page.setVisible(true);
    for (int c = 0; c < 2; ++c)
    {
        // An alpha of zero makes the combo box's own text fully transparent; otherwise it would be
        // drawn together with the label.
        EXPECT_EQ(page.getModelSelector(c).findColour(juce::ComboBox::textColourId).getARGB(), 0x00000000u) << c;
        // The hit test returns the deepest component, which may be a child inside the combo box,
        // so a child of the selector counts as well as the selector itself.
        juce::Component* const hit = page.getComponentAt(page.getModelLabel(c).getBounds().getCentre());
        EXPECT_TRUE(hit == &page.getModelSelector(c) || page.getModelSelector(c).isParentOf(hit))
            << c << ": the selector takes the click";
        EXPECT_EQ(page.getIRSelector(c).getTextWhenNothingSelected(), "NO EXTERNAL IR DETECTED") << c;
    }

    // The members that never show and never take a click.
    std::vector<std::pair<char const*, juce::Component*>> const unseen{
        {"cabinet 1 equalizer button", &page.getEqualizerButton(0)},
        {"cabinet 2 equalizer button", &page.getEqualizerButton(1)},
        {"link distance", &page.getLinkButton(0)},
        {"link room", &page.getLinkButton(5)},
        {"mode button", &page.getModeButton()},
        {"cabinet 1 L", &page.getPanLeftLabel(0)},
        {"cabinet 2 R", &page.getPanRightLabel(1)},
        {"cabinet 1 internal caption", &page.getInternalCaption(0)},
        {"cabinet 2 external caption", &page.getExternalCaption(1)},
        {"cabinet 1 info icon", &page.getInfoIcon(0)},
        {"cabinet 2 info icon", &page.getInfoIcon(1)}};
    for (auto const& [what, component] : unseen)
    {
        // Without a parent the component can neither be drawn nor clicked through the page,
        // whatever its own visible flag says.
        EXPECT_EQ(component->getParentComponent(), nullptr) << what << " is no child of the page";
        EXPECT_FALSE(component->isShowing()) << what;
        // The layout pass still places these members, so they need to exist when the page is
        // resized even though they have no parent.
        EXPECT_FALSE(component->getBounds().isEmpty()) << what << " is still laid out";
    }
    for (int c = 0; c < 2; ++c)
    {
        // Unlike the members above, the equalizer panels are children of the page and are kept
        // from view by their visible flag alone.
        EXPECT_EQ(page.getEqualizer(c).getParentComponent(), &page) << c;
        EXPECT_FALSE(page.getEqualizer(c).isVisible()) << "the equalizer panels stay hidden";
        // The panel counts cabinets from 1, while the page's accessors count from 0.
        EXPECT_EQ(page.getEqualizer(c).getCabinetNumber(), c + 1);
        EXPECT_EQ(page.getPositioner(c).getName(), "CabinetMicPositionerView");
        EXPECT_TRUE(page.getPositioner(c).isVisible());
        EXPECT_FALSE(page.getMissingFileWarning(c).isVisible()) << "no path: no warning";
        EXPECT_FALSE(page.getLoadWarning(c).isVisible());
        EXPECT_EQ(page.getLoadWarning(c).getParentComponent(), &page);
    }
    EXPECT_TRUE(page.getInfoIcon(0).getTooltip().startsWith("When using external IRs, the cabinet impedance"));
    EXPECT_TRUE(page.getModeButton().getButtonText() == "MIX MODE");
    EXPECT_EQ(page.getModeButton().getTitle(), "Cabinets processing mode (blend or pan)");

    // Titles replace the parameter names, and the learn targets are the host parameters.
    struct Titled
    {
        // Held as a plain Component because the table mixes knobs, sliders, buttons and selectors;
        // the learn interface is reached by a cast in the loop.
        juce::Component* control;
        char const* title;
        int learns; // the host parameter learned; -1 for none
    };
    // The two cabinets' level and phase parameters lie 8 apart (253 and 261, 252 and 260), while
    // room and pan have neighbouring indices (952 and 953, 954 and 955). An index for cabinet 2
    // therefore cannot be had by adding one fixed offset.
    std::vector<Titled> const titled{
        {&page.getKnob(0, Page::level), "Cabinet 1 Level Level", 253},
        {&page.getKnob(1, Page::level), "Cabinet 2 Level Level", 261},
        {&page.getKnob(0, Page::distance), "Cabinet 1 Microphone Distance", 248},
        {&page.getKnob(1, Page::angle), "Cabinet 2 Microphone Angle", 257},
        {&page.getKnob(0, Page::highPass), "Cabinet 1 High Pass Filter", 250},
        {&page.getKnob(1, Page::lowPass), "Cabinet 2 Low Pass Filter", 259},
        {&page.getKnob(0, Page::room), "Cabinet 1 Room Level", 952},
        {&page.getKnob(1, Page::room), "Cabinet 2 Room Level", 953},
        {&page.getBlendSlider(), "Cabinets Blend", 262},
        {&page.getPanSlider(0), "Cabinet 1 Pan", 954},
        {&page.getPanSlider(1), "Cabinet 2 Pan", 955},
        {&page.getPhaseButton(0), "Cabinet 1 Phase Switch", 252},
        {&page.getPhaseButton(1), "Cabinet 2 Phase Switch", 260},
        {&page.getInternalButton(1), "Internal Cabinet 2 Model", -1},
        {&page.getExternalButton(0), "External Cabinet 1 Impulse Response", -1},
        {&page.getPreviousModelButton(0), "Internal Cabinet 1 Previous Microphone", -1},
        {&page.getNextIRButton(1), "External Cabinet 2 Next Impulse Response", -1},
        {&page.getEqualizerButton(1), "Cabinet 2 Equalizer", -1},
        {&page.getLinkButton(2), "Link Cabinet HPF Settings", -1},
        {&page.getModelSelector(0), "", -1},
        {&page.getIRSelector(1), "", -1},
    };
    for (Titled const& t : titled)
    {
        EXPECT_EQ(t.control->getTitle(), t.title);
        // Even the controls that learn nothing must have the learn interface: for them the test is
        // that no listener is set. The assertion below stops the test before a failed cast is
        // dereferenced.
        auto* learnable = dynamic_cast<MidiConfigurableControl*>(t.control);
        ASSERT_NE(learnable, nullptr) << t.title;
        if (t.learns >= 0)
        {
            // The index alone is not enough: the application must also be the listener, or a learn
            // request would have no receiver.
            EXPECT_EQ(learnable->getMidiLearnData().parameterIndex, t.learns) << t.title;
            EXPECT_EQ(learnable->getMidiLearnListener(), static_cast<MidiLearnListener*>(&app)) << t.title;
        }
        else
            EXPECT_EQ(learnable->getMidiLearnListener(), nullptr) << t.title << " learns nothing";
    }
    // The captions are kept out of the accessibility tree, since the controls carry the full names
    // in their titles. There is one row for each of the six knobs, and the seventh belongs to the
    // phase switch.
    for (int row = 0; row < 7; ++row)
        EXPECT_FALSE(page.getKnobCaption(row).isAccessible()) << row;
    EXPECT_EQ(page.getKnobCaption(0).getText(), "MIC DISTANCE");
    EXPECT_EQ(page.getKnobCaption(6).getText(), "PHASE");
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < Page::numKnobsPerCabinet; ++k)
        {
            // Each read-out must follow the knob with the same cabinet and knob number; a mix-up
            // would show another control's value. The read-outs start hidden.
            EXPECT_EQ(page.getKnobValueLabel(c, k).getBoundSlider(), &page.getKnob(c, k)) << c << " " << k;
            EXPECT_FALSE(page.getKnobValueLabel(c, k).isVisible());
        }
}

// The item copies towards the selector whose menu it was chosen from: on selector 0 it takes
// cabinet 2's value, on selector 1 cabinet 1's. The test runs both directions for the model and
// for the path.
TEST(CabinetPage, CopyFromOtherSlotCopiesTheOtherCabinetsModelOrPathAndRebuildsTheList)
{
    PageRig rig;
    App& app = *rig.app;
    Page& page = *rig.page;
    TempFolder irs;
    juce::File const a = irs.audio("a.wav");
    irs.audio("b.wav");
    setMetadata(app, "Cab2IRPath", text(a.getFullPathName()));
    setMetadata(app, "Cab1Model", text("Alpha 2x12 - Dyn 57"));
    // The source is null while the target holds a model, so the later copy has something to erase.
    setMetadata(app, "Cab2Model", Tavrel::Variant());

    ASSERT_TRUE(runConfigurationItem(page.getIRSelector(0), "Copy from other slot"));
    EXPECT_EQ(metadata(app, "Cab1IRPath"), a.getFullPathName());
    EXPECT_EQ(describe(*page.getIRSelector(0).getRootMenu()), "Load... #1; --; a.wav #1000; b.wav #1001")
        << "rebuilt at once";
    // The copied file is also selected: a.wav comes first in the listing, hence 1000.
    EXPECT_EQ(page.getIRSelector(0).getSelectedId(), 1000);

    ASSERT_TRUE(runConfigurationItem(page.getModelSelector(0), "Copy from other slot"));
    EXPECT_EQ(metadata(app, "Cab1Model"), "<null>") << "a null model is copied too";
    // The copy above left both models null, so cabinet 1 needs a new value before the opposite
    // direction can show anything.
    setMetadata(app, "Cab1Model", text("Beta 4x12 - Dyn 57"));
    ASSERT_TRUE(runConfigurationItem(page.getModelSelector(1), "Copy from other slot"));
    EXPECT_EQ(metadata(app, "Cab2Model"), "Beta 4x12 - Dyn 57");
    // Cabinet 2 still holds the path to a.wav at this point, so the null result below can come
    // only from the copy.
    setMetadata(app, "Cab1IRPath", Tavrel::Variant());
    ASSERT_TRUE(runConfigurationItem(page.getIRSelector(1), "Copy from other slot"));
    EXPECT_EQ(metadata(app, "Cab2IRPath"), "<null>");
    EXPECT_EQ(describe(*page.getIRSelector(1).getRootMenu()), "Load... #1; --");
}

//==================================================================================================
// Through the page's window

TEST_F(CabinetPageWindowTest, EveryBoundControlDraggedThroughTheMouseMovesItsHostParameter)
{
    WindowedPage rig;
    Page& page = *rig.page;
    // The control is a plain Component because knobs and the blend slider share the table; the
    // parameter is the host index that the drag must move.
    struct Case
    {
        char const* what;
        juce::Component* control;
        int parameter;
        juce::Point<float> by; // the drag, in page pixels
    };
    // Screen y grows downwards, so -60 is a drag upwards, which raises a knob; the blend slider is
    // raised by a drag to the right.
    juce::Point<float> const up{0.0f, -60.0f}, right{80.0f, 0.0f};
    std::vector<Case> cases;
    // Used in failure messages only, but indexed by knob number: a further knob needs a further
    // name here, or the loop reads past the end.
    char const* const knobNames[] = {"distance", "angle", "high-pass", "low-pass", "level", "room"};
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < Page::numKnobsPerCabinet; ++k)
            cases.push_back({knobNames[k], &page.getKnob(c, k), Page::knobParameter(c, k), up});
    cases.push_back({"blend", &page.getBlendSlider(), 262, right});
    for (Case const& c : cases)
    {
        // The host parameter, not the slider, is what the test reads after the drag, so the whole
        // path from mouse to binding to host is covered.
        auto& p = rig.parameter(c.parameter);
        // From the low end, so that each drag can only raise the value.
        p.setValueNotifyingHost(0.0f);
        // The slider is put at the same low end without a notification, so that it agrees with the
        // parameter before the drag and does not itself cause a change.
        if (auto* slider = dynamic_cast<juce::Slider*>(c.control))
            slider->setValue(0.0, juce::dontSendNotification);
        // The blend slider and the pan sliders share the middle of the top row; the idle tick
        // shows one kind at a time.
        c.control->toFront(false);
        // At value zero the blend slider's thumb is away from the slider's centre, so the drag
        // starts on the thumb, with its place converted from slider to page coordinates. The knobs
        // can be dragged from their centre.
        juce::Point<float> const from =
            c.control == &page.getBlendSlider()
                ? page.getLocalPoint(c.control, page.getBlendSlider().getThumbBounds().getCentre()).toFloat()
                : rig.centreOf(*c.control);
        rig.drag(from, from + c.by);
        EXPECT_GT(p.getValue(), 0.0f) << c.what << " moves host parameter " << c.parameter;
    }

    // The pan sliders lie in the middle row; each drag moves its own parameter.
    for (int c = 0; c < 2; ++c)
    {
        int const index = c == 0 ? 954 : 955;
        auto& p = rig.parameter(index);
        // Starts from the middle, so the rightward drag has room to raise the value and the check
        // is for more than 0.5.
        p.setValueNotifyingHost(0.5f);
        page.getPanSlider(c).setValue(0.5, juce::dontSendNotification);
        page.getPanSlider(c).toFront(false);
        juce::Point<float> const from = rig.centreOf(page.getPanSlider(c));
        rig.drag(from, from + juce::Point<float>(40.0f, 0.0f));
        EXPECT_GT(p.getValue(), 0.5f) << "pan " << c + 1;
    }

    // A click on a phase switch toggles its parameter.
    for (int c = 0; c < 2; ++c)
    {
        int const index = c == 0 ? 252 : 260;
        auto& p = rig.parameter(index);
        p.setValueNotifyingHost(0.0f);
        // Button and parameter both start off; if they disagreed, one click could switch the
        // button off and leave the parameter at 0.
        page.getPhaseButton(c).setToggleState(false, juce::dontSendNotification);
        rig.click(rig.centreOf(page.getPhaseButton(c)));
        EXPECT_EQ(p.getValue(), 1.0f) << "phase " << c + 1;
    }

    // A drag on a positioner's pointer moves that cabinet's microphone.
    for (int c = 0; c < 2; ++c)
    {
        // The horizontal position is read before and after rather than set, so the test works from
        // whatever place the microphone starts at.
        int const x = c == 0 ? Parameter::Cab1MicXPosition : Parameter::Cab2MicXPosition;
        float const before = rig.parameter(x).getValue();
        CabinetMicPositionerComponent& positioner = page.getPositioner(c);
        // The positioner's idle pass is run by hand before the pointer's place is read, as the
        // drag has to start on the pointer itself.
        positioner.idle(true);
        juce::Point<float> const from = rig.centreOf(positioner.getPointer());
        // The two cabinets are dragged in opposite directions, so both a rise and a fall of the
        // horizontal position are covered.
        rig.drag(from, from + juce::Point<float>(c == 0 ? 50.0f : -50.0f, 0.0f));
        float const after = rig.parameter(x).getValue();
        EXPECT_NE(after, before) << "positioner " << c + 1;
        // For cabinet 1 the value must rise, for cabinet 2 it must not. An unmoved microphone
        // would satisfy the second of these, which is why the inequality above is needed too.
        EXPECT_EQ(after > before, c == 0) << "positioner " << c + 1;
    }
}

// The reset position is the page's own choice and need not be the host default: the table gives
// explicit values for the knobs and the blend, and uses the default for the pans.
TEST_F(CabinetPageWindowTest, DoubleClicksPutEachControlAtItsResetPosition)
{
    WindowedPage rig;
    Page& page = *rig.page;
    struct Case
    {
        char const* what;
        juce::Slider* control;
        int parameter;
        // Normalised from 0 to 1, so any negative number is free to act as the marker for the
        // default.
        float expected; // < 0: the host parameter's default
    };
    std::vector<Case> cases;
    for (int c = 0; c < 2; ++c)
    {
        cases.push_back({"distance", &page.getKnob(c, Page::distance), Page::knobParameter(c, Page::distance), 0.0f});
        cases.push_back({"angle", &page.getKnob(c, Page::angle), Page::knobParameter(c, Page::angle), 0.0f});
        cases.push_back({"high-pass", &page.getKnob(c, Page::highPass), Page::knobParameter(c, Page::highPass), 0.0f});
        cases.push_back(
            {"low-pass: the top", &page.getKnob(c, Page::lowPass), Page::knobParameter(c, Page::lowPass), 1.0f});
        cases.push_back(
            {"level: -18 dB, the bottom", &page.getKnob(c, Page::level), Page::knobParameter(c, Page::level), 0.0f});
        cases.push_back({"room", &page.getKnob(c, Page::room), Page::knobParameter(c, Page::room), 0.0f});
        cases.push_back({"pan: its default", &page.getPanSlider(c), c == 0 ? 954 : 955, -1.0f});
    }
    cases.push_back({"blend: the middle", &page.getBlendSlider(), 262, 0.5f});
    for (Case const& c : cases)
    {
        auto& p = rig.parameter(c.parameter);
        float const expected = c.expected >= 0.0f ? c.expected : p.getDefaultValue();
        // Picks a start that is at least 0.3 from the target, so a double-click that does nothing
        // cannot pass: a target of 1.0 starts at 0.2, and targets of 0.0 and 0.5 start at 0.8.
        float const away = expected > 0.5f ? 0.2f : 0.8f;
        p.setValueNotifyingHost(away);
        c.control->setValue(away, juce::dontSendNotification);
        // The blend and pan sliders overlap, so the one under test is raised first; otherwise
        // another could take the double-click.
        c.control->toFront(false);
        rig.doubleClick(rig.centreOf(*c.control));
        EXPECT_FLOAT_EQ(p.getValue(), expected) << c.what << ", parameter " << c.parameter;
    }
}

// Writes pictures for people to look at; the automatic checks cover that each menu opens, has a
// plausible height and leaves the stored choices as they were.
TEST_F(CabinetPageWindowTest, SnapshotsOfTheModelAndImpulseResponseMenus)
{
    WindowedPage rig;
    Page& page = *rig.page;
    TempFolder irs;
    juce::File const b = irs.audio("b.wav");
    irs.audio("A.WAV");
    irs.audio("c.Wav");
    // A catalogued model and an existing file are stored, so both menus have a current entry to
    // show.
    setMetadata(*rig.app, "Cab1Model", text("Alpha 2x12 - Ribbon 121"));
    setMetadata(*rig.app, "Cab1IRPath", text(b.getFullPathName()));
    page.refreshView();

    struct Case
    {
        char const* name;
        ComboBoxWithClickCallback* selector;
    };
    for (Case const& c :
         std::vector<Case>{{"model_menu", &page.getModelSelector(0)}, {"ir_menu", &page.getIRSelector(0)}})
    {
        // The popup appears in a desktop window of its own, not as a child of the page, and may
        // come up only once the message loop has run.
        c.selector->showPopup();
        // Searches the desktop windows from the last to the first and takes the first showing one
        // that is not the page. This relies on no other window being open during the test.
        auto const findMenu = [&]() -> juce::Component* {
            for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            {
                juce::Component* candidate = juce::Desktop::getInstance().getComponent(i);
                if (candidate != &page && candidate->isShowing())
                    return candidate;
            }
            return nullptr;
        };
        ASSERT_TRUE(SarvikTestSupport::pumpUntil([&] { return findMenu() != nullptr; })) << c.name << " opens";
        // Drawn at once: the menu may close again without a window manager's focus.
        juce::Component* const menu = findMenu();
        // Looked up afresh after the wait, and checked again, because the menu might have closed
        // in between.
        ASSERT_NE(menu, nullptr) << c.name << " opens";
        juce::Image const image = SarvikTestSupport::render(*menu);
        EXPECT_TRUE(SarvikTestSupport::writeSnapshot("CabinetPage", c.name, image)) << c.name;
        // A menu that opened without its items would be a thin strip; more than 40 pixels means
        // that there is content to look at.
        EXPECT_GT(image.getHeight(), 40) << c.name;
        // The menu must be gone before the next round, or the search would find the model menu
        // again and store it as the impulse-response menu. The pumping after it gives the window
        // time to close.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpFor(100);
    }
    EXPECT_EQ(metadata(*rig.app, "Cab1Model"), "Alpha 2x12 - Ribbon 121") << "opening the list chooses nothing";
    EXPECT_EQ(metadata(*rig.app, "Cab1IRPath"), b.getFullPathName());
}
