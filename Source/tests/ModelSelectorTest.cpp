// The model selector and its grid of model cards over the real application and its module
// controller (run under xvfb-run -a): the layout for the three owners' tag sets and the card
// geometry; the filters and orders as one table; picks, the empty grid area, outside clicks,
// Return, the down-arrow list, Escape and the close button driven through JUCE's mouse and key
// API in the real editor window, each way out ending in one closing with one change message;
// drop-down ids and card messages that name no placeable model do nothing; review snapshots of
// the selector for each kind of slot and of searches, with a check that each model's picture
// fits its card above the name.

#include "Source/graphics/popups/ModelSelectorComponent.h"

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/SelectorFixtures.h"
#include "Source/tests/support/Snapshots.h"
#include "tavrel_core/containers/Array.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;
using Model = Sarvik::Model;
using Slot = Sarvik::Slot;
using List = ModelSelectorTableListBox;
using Card = ModelSelectorTableItem;
using SarvikTestSupport::pumpFor;
using SarvikTestSupport::pumpUntil;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce(
    "sarvik_model_selector_test_", SarvikTestSupport::DataHome::Archive::withModels);

// Fifteen tags, so this set takes two button rows, eight above and seven below. Only commas split
// the text, which keeps "Class A" and "Class AB" whole although they hold a space.
char const* const ampTags =
    "Bass,Vintage,Modern,Low-Watt,High-Watt,Head,Combo,Preamp,Poweramp,Class A,Class AB,Jazz,Blues,Rock,Metal";
// Ten tags also need a second row, holding the last two. No stomp box of the catalogue carries
// "Fuzz", and the filter table relies on that for its case of a tag without models.
char const* const stompTags = "Boost,Overdrive,Distortion,Modulation,Dynamics,Expression,Pitch,Ambience,Bass,Fuzz";
char const* const effectTags = "Ambience,Dynamics,Equalizer,Expression,Modulation,Pitch";

/** The owners' layouts: tags split at commas and sorted naturally. */
ModelSelectorLayout layoutOf(int columns, char const* tagText)
{
    // Sizes are in reference units, for a panel 1600 wide. The tests expect the whole panel to
    // come out 820 high, with the list from y 100 to y 640.
    ModelSelectorLayout layout;
    layout.columns = columns;
    layout.width = 1600;
    layout.rowHeight = 240;
    layout.top = 100;
    layout.bottomMargin = 240;
    // The third argument names the quote character: a comma inside double quotes would not split a
    // tag.
    layout.tags.addTokens(tagText, ",", "\"");
    // Button i is expected to show tag i of this sorted list, so the order of the words in the
    // constants above does not matter, but code that needs one button must look it up by its text.
    layout.tags.sortNatural();
    return layout;
}
ModelSelectorLayout stompLayout()
{
    return layoutOf(4, stompTags);
}
ModelSelectorLayout ampLayout()
{
    return layoutOf(3, ampTags);
}
ModelSelectorLayout effectLayout()
{
    return layoutOf(4, effectTags);
}

juce::String joined(juce::StringArray const& names)
{
    return names.joinIntoString(", ");
}

using SarvikTestSupport::ChangeCounter;
using SarvikTestSupport::modelIn;

/** The application alone (no window) with a selector at its reference size. */
struct Bench
{
    Bench(Slot::Value slot, ModelSelectorLayout const& layout) : selector(app, slot, layout) {}
    // The application is declared before the selector because the selector is constructed from it.
    // Members are destroyed in reverse order, so the application also outlives the selector.
    App app;
    ModelSelectorComponent selector;
};

// Layout ------------------------------------------------------------------------------------------

struct TagRowsCase
{
    char const* owner;
    ModelSelectorLayout layout;
    int count;
    std::vector<int> rowYs; // y of each button, in reference units
};

TEST(ModelSelectorLayout, TagButtonsFormOneRowUpToEightAndTwoRowsBeyond)
{
    // Builds the expected y of each button: a set of up to eight sits on one line at 50, a larger
    // one has its first eight at 30 and the rest at 70. For ten tags that gives eight times 30,
    // then twice 70.
    auto ys = [](int count) {
        std::vector<int> out;
        for (int i = 0; i < count; ++i)
            out.push_back(count <= 8 ? 50 : (i < 8 ? 30 : 70));
        return out;
    };
    std::vector<TagRowsCase> const cases = {{"amplifier", ampLayout(), 15, ys(15)},
                                            {"stomp boxes", stompLayout(), 10, ys(10)},
                                            {"effects", effectLayout(), 6, ys(6)}};
    for (auto const& c : cases)
    {
        // The same slot serves all three layouts, so the differences in button count and rows can
        // come from the layout alone.
        Bench bench(Slot::Stompbox1, c.layout);
        auto& selector = bench.selector;
        // The size is asserted first because the pixel positions below equal reference units only
        // at 1600 by 820.
        ASSERT_EQ(selector.getWidth(), 1600) << c.owner;
        ASSERT_EQ(selector.getHeight(), 820) << c.owner;
        // This stops the test on a wrong count, before the loop asks for buttons that might not
        // exist.
        ASSERT_EQ(selector.getNumTagButtons(), c.count) << c.owner;
        for (int i = 0; i < c.count; ++i)
        {
            auto& button = selector.getTagButton(i);
            EXPECT_EQ(button.getButtonText(), c.layout.tags[i]) << c.owner << " " << i;
            // Columns are 110 apart and start again after eight. Button 9 has 9 % 8 = 1, so its
            // centre is x 444 + 110 = 554, on the second line at y 70.
            EXPECT_EQ(button.getBounds().getCentre(), juce::Point<int>(444 + 110 * (i % 8), c.rowYs[(size_t)i]))
                << c.owner << " " << i;
            // A width of 100 on a pitch of 110 leaves a gap of 10 between neighbours.
            EXPECT_EQ(button.getBounds().getWidth(), 100);
            EXPECT_TRUE(button.getClickingTogglesState());
            EXPECT_FALSE(button.getToggleState());
        }
    }
    // The last button of the two-row sets sits where the rows end.
    Bench amp(Slot::Amplifier, ampLayout());
    // Button 7 ends the first row at 444 + 770 = 1214. Button 14 is the seventh of the second row,
    // as 14 % 8 = 6, which puts it at x 1104.
    EXPECT_EQ(amp.selector.getTagButton(7).getBounds().getCentreX(), 1214);
    EXPECT_EQ(amp.selector.getTagButton(14).getBounds().getCentre(), juce::Point<int>(444 + 110 * 6, 70));
}

TEST(ModelSelectorLayout, PanelElementsSitWhereTheirReferencePlacesAreAtEveryScale)
{
    Bench bench(Slot::Stompbox1, stompLayout());
    auto& s = bench.selector;
    // One selector is resized step by step, so each layout has to follow from the current size and
    // not from the one before. At 0.75 the panel is 1200 by 615, at 0.5 it is 800 by 410.
    for (double scale : {1.0, 0.75, 0.5})
    {
        s.setSize(juce::roundToInt(1600 * scale), juce::roundToInt(820 * scale));
        auto at = [scale](int v) { return juce::roundToInt(v * scale); };
        // Bounds are whole pixels, so halving an odd width or rounding a scaled place can shift a
        // centre by one. At 0.75 the close button is expected near 1182, 18.
        auto near = [&](juce::Point<int> p, int x, int y, char const* what) {
            EXPECT_NEAR(p.x, at(x), 1) << what << " at " << scale;
            EXPECT_NEAR(p.y, at(y), 1) << what << " at " << scale;
        };
        near(s.getCloseButton().getBounds().getCentre(), 1576, 24, "close button");
        EXPECT_NEAR(s.getCloseButton().getWidth(), at(28), 1);
        near(s.getSearchField().getBounds().getCentre(), 216, 50, "search field");
        EXPECT_NEAR(s.getSearchField().getWidth(), at(280), 1);
        // The drop-down shares its centre with the search field. The two do not clash because the
        // drop-down stays hidden, as checked further down.
        near(s.getDropDown().getBounds().getCentre(), 216, 50, "drop-down");
        near(s.getSearchLabel().getBounds().getCentre(), 216, 20, "search label");
        // The sort button and its label mirror the search field about the middle: 216 from the
        // right edge, so x 1384 at full size.
        near(s.getSortButton().getBounds().getCentre(), 1600 - 216, 50, "sort button");
        near(s.getSortLabel().getBounds().getCentre(), 1600 - 216, 20, "sort label");
        near(s.getModelList().getBounds().getTopLeft(), 0, 100, "list");
        EXPECT_NEAR(s.getModelList().getWidth(), at(1600), 1);
        EXPECT_NEAR(s.getModelList().getHeight(), at(540), 1);
        near(s.getNoResultsLabel().getBounds().getCentre(), 800, 140, "no-results label");
        near(s.getDisclaimerLabel().getBounds().getTopLeft(), 0, 656, "disclaimer");
        // The row height has to shrink with the panel, to 180 at 0.75, or the rows would no longer
        // match the scaled list.
        EXPECT_NEAR(s.getModelList().getRowHeight(), at(240), 1) << scale;
    }
    EXPECT_EQ(s.getName(), "ModelSelectorView");
    EXPECT_EQ(s.getCloseButton().getTitle(), "Close model selector");
    EXPECT_EQ(s.getSearchField().getTitle(), "Search model");
    EXPECT_EQ(s.getSortButton().getTitle(), "Sort by");
    // Escape is bound to the close button as a shortcut, so the key and a click on the button take
    // the same route.
    EXPECT_TRUE(s.getCloseButton().isRegisteredForShortcut(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(s.getDropDown().isVisible());
    // The order before any click is the latest first, which the list expresses as criterion 1, not
    // ascending.
    EXPECT_EQ(s.getSortButton().getButtonText(), "Latest");
}

TEST(ModelSelectorLayout, GridRowsFollowTheOfferedModelsAndTheColumns)
{
    // Expected rows are the offered models divided by the columns, rounded up: four models over
    // three columns give two rows, three over one column give three, and none give none. The cast
    // values 18 and -1 are no model slots and must offer nothing without failing.
    struct Case
    {
        Slot::Value slot;
        int columns;
        int offered;
        int rows;
    };
    // Four stomp boxes fill one row of four; over three or two columns they spill into a second.
    std::vector<Case> const cases = {{Slot::Stompbox1, 4, 4, 1},
                                     {Slot::Stompbox8, 3, 4, 2},
                                     {Slot::Stompbox2, 2, 4, 2},
                                     {Slot::Effect1, 4, 3, 1},
                                     {Slot::Effect8, 1, 3, 3},
                                     {Slot::Amplifier, 3, 1, 1},
                                     {Slot::Cabinet, 4, 0, 0},
                                     {static_cast<Slot::Value>(18), 4, 0, 0},
                                     {static_cast<Slot::Value>(-1), 4, 0, 0}};
    App app;
    for (auto const& c : cases)
    {
        List list(app, c.slot, layoutOf(c.columns, ""));
        EXPECT_EQ(list.getNumOffered(), c.offered) << "slot " << c.slot << ", " << c.columns << " columns";
        EXPECT_EQ(list.getNumRows(), c.rows) << "slot " << c.slot << ", " << c.columns << " columns";
        EXPECT_EQ(list.getHeader().getNumColumns(true), c.columns);
        // The table keeps one header column for each grid column, since those define the cells,
        // but the header has no height and takes no room from the cards.
        EXPECT_EQ(list.getHeaderHeight(), 0);
        // The call succeeds with exactly one model on offer, which here is the amplifier slot.
        // Both several models and none at all return false.
        EXPECT_EQ(list.selectItemIfOnlyOneAvailable(), c.offered == 1) << "slot " << c.slot;
    }
}

TEST(ModelSelectorLayout, CardsPlaceTheirNameAndDescriptionBelowThePicture)
{
    // The two widths are a quarter and a third of the 1600 panel, the latter rounded down from
    // 533.33. The vertical places are the same for both because they follow the height of 240.
    struct Case
    {
        int width, height;
        int nameY, descriptionY, descriptionHeight;
    };
    for (auto const& c : std::vector<Case>{{400, 240, 168, 196, 60}, {533, 240, 168, 196, 60}})
    {
        // The first two arguments are the row, counted from 0, and the column, counted from 1.
        // They take no part in the geometry; the message a card sends is built from such a pair.
        Card card(1, 3, Model::Scream, c.width, c.height);
        EXPECT_EQ(card.getBounds(), juce::Rectangle<int>(0, 0, c.width, c.height));
        // JUCE calls resized() by itself when a size changes. Calling it here runs the layout once
        // more at the constructed size.
        card.resized();
        EXPECT_EQ(card.getNameLabel().getY(), c.nameY);
        EXPECT_EQ(card.getNameLabel().getWidth(), c.width);
        EXPECT_EQ(card.getNameLabel().getHeight(), 36);
        EXPECT_EQ(card.getDescriptionLabel().getY(), c.descriptionY);
        EXPECT_EQ(card.getDescriptionLabel().getHeight(), c.descriptionHeight);
        EXPECT_EQ(card.getNameLabel().getText(), "Scream");
        // The description passes through UTF-8 explicitly, so that characters beyond ASCII compare
        // equal.
        EXPECT_EQ(card.getDescriptionLabel().getText(),
                  juce::String::fromUTF8(Model::getDescriptor(Model::Scream)->getDescription().toRawUTF8()));
        // An eighth of the width stays free on each side: a 400 card has its picture area from x
        // 50 to x 350, and 180 high. That reaches below the name's top at 168, so the area alone
        // does not prove that picture and name stay apart. The picture test further down measures
        // the drawn pixels for that.
        EXPECT_EQ(card.getPictureArea(),
                  juce::Rectangle<float>(0.125f * c.width, 0.0f, 0.75f * c.width, 0.75f * c.height));
        // Half the size: everything follows.
        card.setSize(c.width / 2, c.height / 2);
        // At half size a 240 card is 120 high, and the name moves from 168 to 84 and the
        // description from 196 to 98.
        EXPECT_EQ(card.getNameLabel().getY(), c.nameY / 2);
        EXPECT_EQ(card.getDescriptionLabel().getY(), c.descriptionY / 2);
        EXPECT_NEAR(card.getNameLabel().getFont().getHeight(), 9.5f, 0.01f);
    }
    // Row comes before column. The list reads such a message back when a card is clicked, so both
    // ends must keep this format.
    EXPECT_EQ(Card::messageFor(1, 3), "ModelSelectorTableItemClicked#1#3");
}

// Filters and orders ------------------------------------------------------------------------------

struct FilterCase
{
    char const* what;
    Slot::Value slot;
    std::vector<char const*> tags; // added in order
    char const* text;
    // 0 orders by name and 1 by the version a model came with. The direction is separate: A-Z is 0
    // with ascending true, the latest first is 1 with ascending false.
    int criterion;
    bool ascending;
    char const* expected;
};

TEST(ModelSelectorList, OffersTheSlotsModelsFilteredAndOrdered)
{
    // Tags widen the choice among themselves, while the text narrows what they leave: "Overdrive"
    // and "Distortion" give King, Rattus and Scream, and "rat" on top leaves Rattus. The text is
    // looked for in names, descriptions and tags, so "re" finds Scream by its name and Comp
    // through the word "compressor" in its description.
    std::vector<FilterCase> const cases = {
        {"no filter, latest first (no versions: by name)",
         Slot::Stompbox1,
         {},
         "",
         1,
         false,
         "Comp, King, Rattus, Scream"},
        {"A-Z", Slot::Stompbox1, {}, "", 0, true, "Comp, King, Rattus, Scream"},
        {"Z-A", Slot::Stompbox1, {}, "", 0, false, "Scream, Rattus, King, Comp"},
        {"one tag", Slot::Stompbox1, {"Overdrive"}, "", 0, true, "King, Scream"},
        {"tags combined: either", Slot::Stompbox1, {"Overdrive", "Distortion"}, "", 0, true, "King, Rattus, Scream"},
        {"tags and text both apply", Slot::Stompbox1, {"Overdrive", "Distortion"}, "rat", 0, true, "Rattus"},
        {"tags ignore case", Slot::Stompbox1, {"overdrive"}, "", 0, true, "King, Scream"},
        {"duplicate tag", Slot::Stompbox1, {"Dynamics", "Dynamics"}, "", 0, true, "Comp"},
        {"tag nobody has", Slot::Stompbox1, {"Fuzz"}, "", 0, true, ""},
        {"text: name, any case", Slot::Stompbox1, {}, "SCREAM", 0, true, "Scream"},
        {"text: description", Slot::Stompbox1, {}, "compressor", 0, true, "Comp"},
        {"text: a tag", Slot::Stompbox1, {}, "dynamics", 0, true, "Comp"},
        {"text: part of names and descriptions", Slot::Stompbox1, {}, "re", 0, true, "Comp, Scream"},
        {"text trimmed", Slot::Stompbox1, {}, "  rattus  ", 0, true, "Rattus"},
        {"spaces only filter nothing", Slot::Stompbox1, {}, "   ", 0, true, "Comp, King, Rattus, Scream"},
        {"plain text, not a pattern", Slot::Stompbox1, {}, ".*", 0, true, ""},
        {"plain text, not a wildcard", Slot::Stompbox1, {}, "R*", 0, true, ""},
        {"no match", Slot::Stompbox1, {}, "zzz", 0, true, ""},
        {"amplifier slot", Slot::Amplifier, {}, "", 1, false, "Brevanti Lumo Overdrive"},
        {"amplifier by its tag", Slot::Amplifier, {"Metal"}, "", 1, false, "Brevanti Lumo Overdrive"},
        {"effects, latest", Slot::Effect3, {}, "", 1, false, "Chorus, Dual Delay, Reverb"},
        {"effects, tag", Slot::Effect1, {"Modulation"}, "", 1, false, "Chorus"},
        {"effects, stomp-box text", Slot::Effect1, {}, "rattus", 1, false, ""},
        {"cabinet slot takes none of these", Slot::Cabinet, {}, "", 1, false, ""},
        {"no slot of the rig", static_cast<Slot::Value>(42), {}, "", 1, false, ""},
    };
    App app;
    for (auto const& c : cases)
    {
        // A new list for each case keeps filters from carrying over. The stomp-box layout serves
        // the other slots too, because the tags of a layout do not limit the filters: "Metal" is
        // not among them and still finds the amplifier.
        List list(app, c.slot, stompLayout());
        for (auto* tag : c.tags)
            list.addTagFilter(tag);
        list.setTextFilter(c.text);
        list.setSortingConfig({c.criterion, c.ascending});
        EXPECT_EQ(joined(list.getOfferedNames()), c.expected) << c.what;
        // The list keeps the trimmed text, so "  rattus  " reads back as "rattus".
        EXPECT_EQ(list.getTextFilter(), juce::String(c.text).trim()) << c.what;
    }
}

// Two comparisons must not be confused. Stored filters are told apart by exact case, while
// matching a filter against a model's tags ignores case, so "Overdrive" and "overdrive" can both
// be stored and select the same models.
TEST(ModelSelectorList, TagFiltersKeepNoRepeatsAndCompareCaseSensitively)
{
    App app;
    List list(app, Slot::Stompbox1, stompLayout());
    auto loads = [&] { return list.getLoadCount(); };
    // The count is compared with this starting value and not with zero, as building the list may
    // already have loaded it.
    std::uint64_t before = loads();
    list.addTagFilter("Overdrive");
    EXPECT_EQ(loads(), before + 1);
    list.addTagFilter("Overdrive");
    EXPECT_EQ(loads(), before + 1) << "a tag present already does not reload";
    list.addTagFilter("overdrive");
    EXPECT_EQ(loads(), before + 2) << "another case is another filter";
    EXPECT_EQ(joined(list.getTagFilters()), "Overdrive, overdrive");
    list.removeTagFilter("Distortion");
    EXPECT_EQ(loads(), before + 2) << "an absent tag does not reload";
    // Removal goes by exact case as well: the capitalised filter stays and still yields King and
    // Scream.
    list.removeTagFilter("overdrive");
    EXPECT_EQ(joined(list.getTagFilters()), "Overdrive");
    EXPECT_EQ(joined(list.getOfferedNames()), "King, Scream");
    list.removeTagFilter("Overdrive");
    EXPECT_EQ(joined(list.getOfferedNames()), "Comp, King, Rattus, Scream");
}

TEST(ModelSelectorList, LatestOrderPutsNewerVersionsFirstAndModelsWithoutAVersionLastByName)
{
    using Entry = List::DataEntry;
    struct Case
    {
        char const* what;
        std::vector<Entry> entries;
        bool bySince;
        bool ascending;
        char const* expected;
    };
    auto e = [](Model::Value m, char const* name, char const* since) { return Entry{m, name, since}; };
    // In the first case reverb and Scream tie at 2024.03, so the name decides, ignoring case. A
    // plain character comparison would put the capital S before the small r. Comp follows with
    // 2023.10, and the models without a version close the list from A to Z.
    std::vector<Case> const cases = {
        {"latest: versions down, then the unversioned by name",
         {e(Model::King, "King", ""), e(Model::Comp, "comp", "2023.10"), e(Model::Scream, "Scream", "2024.03"),
          e(Model::Rattus, "Rattus", ""), e(Model::Reverb, "reverb", "2024.03"), e(Model::Chorus, "Chorus", "")},
         true,
         false,
         "reverb, Scream, comp, Chorus, King, Rattus"},
        {"latest, ascending: the reverse",
         {e(Model::King, "King", ""), e(Model::Comp, "Comp", "2024.03"), e(Model::Scream, "Scream", "")},
         true,
         true,
         "Scream, King, Comp"},
        {"name order ignores case",
         {e(Model::King, "king", ""), e(Model::Comp, "Comp", "2024.03"), e(Model::Scream, "alpha", "")},
         false,
         true,
         "alpha, Comp, king"},
    };
    for (auto const& c : cases)
    {
        Tavrel::Array<Entry> entries(16);
        for (auto const& entry : c.entries)
            entries.add(entry);
        // The end index is inclusive, hence size() - 1. One flag turns the whole order round,
        // names included: with it false the newest come first and tied names run A to Z, with it
        // true the names run Z to A. The version comparator therefore has to rank names backwards
        // itself.
        if (c.bySince)
            entries.sort(Entry::SinceVersionComparator::getInstance(), 0, entries.size() - 1, c.ascending);
        else
            entries.sort(Entry::NameComparator::getInstance(), 0, entries.size() - 1, c.ascending);
        juce::StringArray names;
        for (int i = 0; i < entries.size(); ++i)
            names.add(entries[i].name);
        EXPECT_EQ(joined(names), c.expected) << c.what;
    }
    Entry const a = e(Model::King, "King", "");
    // Equality goes by the model alone. The same model with another name and version is equal,
    // while another model with the same name and version is not.
    EXPECT_TRUE(Entry::NameComparator::getInstance().equals(a, e(Model::King, "Other", "1")));
    EXPECT_FALSE(Entry::SinceVersionComparator::getInstance().equals(a, e(Model::Comp, "King", "")));
}

// In the window -------------------------------------------------------------------------------------

class ModelSelectorTest : public SarvikTestSupport::WindowTest
{};

/** The real editor window with a selector over its top, shown as its owners show it. */
struct SelectorRig : SarvikTestSupport::SelectorOverWindow<ModelSelectorComponent>
{
    SelectorRig(Slot::Value slot, ModelSelectorLayout const& layout) : SelectorOverWindow(slot, layout) {}

    List& list() { return selector->getModelList(); }
    juce::Point<float> inWindow(juce::Component& c, juce::Point<int> local)
    {
        // The tests hand mouse positions to the window's peer in the editor's coordinates, so a
        // point inside a nested component has to be converted first.
        return editor->getLocalPoint(&c, local).toFloat();
    }
    juce::Point<float> centreOf(juce::Component& c) { return inWindow(c, c.getLocalBounds().getCentre()); }
    /** The card showing that model, or null. */
    Card* card(juce::String const& name)
    {
        // Table rows count from 0 and columns from 1. A cell past the last model need not hold a
        // card, which the cast turns into null and skips. The card belongs to the table, so look
        // it up again after the list reloads and do not keep the pointer.
        for (int row = 0; row < list().getNumRows(); ++row)
            for (int column = 1; column <= list().getLayout().getColumns(); ++column)
                if (auto* c = dynamic_cast<Card*>(list().getCellComponent(column, row)))
                    if (Model::getName(c->getModel()) == name)
                        return c;
        return nullptr;
    }
    /** A press at one point and its release at another, through the window's peer. */
    void pressAndRelease(juce::Point<float> from, juce::Point<float> to)
    {
        // Static, so the count runs on across rigs. Each press is stamped a further second ahead,
        // which keeps JUCE from taking two quick presses for a double click.
        static int presses = 0;
        auto t = juce::Time::currentTimeMillis() + 1000 * ++presses;
        juce::ModifierKeys const none, left(juce::ModifierKeys::leftButtonModifier);
        // Each event is stamped 20 ms after the one before, so a whole press lasts well under the
        // second that separates it from the next.
        auto send = [&](juce::Point<float> p, juce::ModifierKeys mods) {
            peer().handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    t += 20);
        };
        // The first event moves the mouse there without a button, as a real pointer would arrive,
        // and the press follows. The point halfway makes the movement a drag. With equal points
        // the sequence is a plain click.
        send(from, none);
        send(from, left);
        send((from + to) / 2.0f, left);
        send(to, left);
        send(to, none);
    }
    /** Types the text into the search field, key by key, and waits for the list to take it. */
    void type(juce::String const& text)
    {
        typeInto(list(), text);
        // Checks that the field holds the whole text, so a lost key shows here and not as a
        // puzzling filter result later.
        EXPECT_EQ(selector->getSearchField().getText(), text);
    }
    /** Waits for the panel to close, then a little longer for any second message. */
    bool waitClosed()
    {
        bool const closed = pumpUntil([&] { return !selector->isVisible(); });
        pumpFor(80);
        return closed;
    }
};

struct WayOut
{
    char const* what;
    // Runs after the panel is shown, focused and filled. An ASSERT inside returns from this
    // function alone, so the checks after it in the test still run.
    std::function<void(SelectorRig&)> act;
    // Null means that the slot keeps the Comp it was given before the panel opened.
    char const* placed; // the stomp-box slot's model afterwards
};

TEST_F(ModelSelectorTest, EveryWayOutClosesOnceWithOneChangeMessage)
{
    std::vector<WayOut> const ways = {
        {"a card click",
         [](SelectorRig& r) { SarvikTestSupport::clickThroughPeer(r.peer(), r.centreOf(*r.card("Rattus")), {}); },
         "Rattus"},
        {"a press that leaves the card before its release",
         [](SelectorRig& r) {
             // The press lands on the card and the release on the disclaimer, outside the grid.
             // King is still placed, so leaving the card before the release does not cancel a
             // pick.
             Card& card = *r.card("King");
             r.pressAndRelease(r.centreOf(card), r.centreOf(r.s().getDisclaimerLabel()));
         },
         "King"},
        {"a click in the grid's empty area",
         [](SelectorRig& r) {
             // Four models over four columns fill one row. One and a half rows down, 360 of the
             // list's 540 reference units, is thus inside the list but below the last card.
             auto& l = r.list();
             r.pressAndRelease(r.inWindow(l, {l.getWidth() / 2, l.getRowHeight() + l.getRowHeight() / 2}),
                               r.inWindow(l, {l.getWidth() / 2, l.getRowHeight() + l.getRowHeight() / 2}));
         },
         nullptr},
        {"a click outside the panel",
         [](SelectorRig& r) {
             // The panel covers the top of the window, so a point 4 pixels above the window's
             // bottom edge lies outside it.
             SarvikTestSupport::clickThroughPeer(r.peer(), {10.0f, static_cast<float>(r.editor->getHeight() - 4)}, {});
         },
         nullptr},
        {"Escape from the search field",
         [](SelectorRig& r) {
             ASSERT_TRUE(r.s().getSearchField().hasKeyboardFocus(false));
             r.key(juce::KeyPress(juce::KeyPress::escapeKey));
         },
         nullptr},
        {"Escape with the keyboard focus outside the search field",
         [](SelectorRig& r) {
             // Without the focus the text field cannot handle the key, so this covers the panel's
             // own handling of Escape.
             r.s().getSearchField().giveAwayKeyboardFocus();
             ASSERT_FALSE(r.s().getSearchField().hasKeyboardFocus(false));
             r.key(juce::KeyPress(juce::KeyPress::escapeKey));
         },
         nullptr},
        {"the close button",
         [](SelectorRig& r) { SarvikTestSupport::clickThroughPeer(r.peer(), r.centreOf(r.s().getCloseButton()), {}); },
         nullptr},
        {"Return with one match",
         [](SelectorRig& r) {
             // "ratt" leaves Rattus as the single card, which Return needs in order to pick.
             // type() waits for the list to take the text; a Return sent sooner could still meet
             // all four cards.
             r.type("ratt");
             r.key(juce::KeyPress(juce::KeyPress::returnKey));
         },
         "Rattus"},
    };
    for (auto const& way : ways)
    {
        // Each way gets its own rig, because it closes the panel and may change the slot.
        SelectorRig rig(Slot::Stompbox3, stompLayout());
        // Comp differs from both Rattus and King, so a placed model and an untouched slot can be
        // told apart.
        rig.app->controller.insertModule(Model::Comp, Slot::Stompbox3, nullptr);
        // Recorded after Comp went in and before the panel opens, so any later difference comes
        // from the way out itself. The owner's slot is recorded too, to keep the indexes equal to
        // the slot numbers, and is left out of the comparison.
        std::vector<juce::String> others;
        for (int slot = 0; slot < Slot::count; ++slot)
            others.push_back(modelIn(*rig.app, slot));
        rig.show();
        ASSERT_TRUE(rig.s().isCurrentlyModal(false)) << way.what;
        ASSERT_TRUE(rig.list().isVisible()) << way.what;
        // The focus arrives through the message loop after show(), and the key cases depend on it,
        // so the test waits for it here.
        ASSERT_TRUE(pumpUntil([&] { return rig.s().getSearchField().hasKeyboardFocus(false); })) << way.what;
        ASSERT_EQ(joined(rig.list().getOfferedNames()), "Comp, King, Rattus, Scream");
        ASSERT_NE(rig.card("Rattus"), nullptr);

        way.act(rig);
        EXPECT_TRUE(rig.waitClosed()) << way.what;
        // Messages and closings are counted separately: a panel that closed twice behind one
        // message, or sent two messages for one closing, would fail one of the two checks.
        EXPECT_EQ(rig.changes.count, 1) << way.what;
        EXPECT_EQ(rig.s().getNumClosings(), 1u) << way.what;
        EXPECT_FALSE(rig.s().isCurrentlyModal(false)) << way.what;
        EXPECT_FALSE(rig.list().isVisible()) << way.what << ": the list hides with the panel";
        EXPECT_EQ(modelIn(*rig.app, Slot::Stompbox3), way.placed != nullptr ? way.placed : "Comp") << way.what;
        for (int slot = 0; slot < Slot::count; ++slot)
            if (slot != Slot::Stompbox3)
                EXPECT_EQ(modelIn(*rig.app, slot), others[(size_t)slot])
                    << way.what << ": only the owner's slot changes";

        // Closing again, or a second overlapping way out, sends nothing more.
        rig.s().closeSelector();
        SarvikTestSupport::clickThroughPeer(rig.peer(), {10.0f, static_cast<float>(rig.editor->getHeight() - 4)}, {});
        pumpFor(60);
        EXPECT_EQ(rig.changes.count, 1) << way.what;
    }
}

TEST_F(ModelSelectorTest, ReturnWithTwoMatchesOrNoneDoesNothing)
{
    // "re" leaves two cards and "zzz" none. Three spaces filter nothing, so all four stay on
    // offer. In none of these cases is there a single card for Return to pick.
    for (char const* text : {"re", "zzz", "   "})
    {
        SelectorRig rig(Slot::Stompbox1, stompLayout());
        juce::String const before = modelIn(*rig.app, Slot::Stompbox1);
        rig.show();
        rig.type(text);
        rig.key(juce::KeyPress(juce::KeyPress::returnKey));
        // A closing would come through the message loop, so the test gives it time to happen
        // before claiming that nothing did.
        pumpFor(120);
        EXPECT_TRUE(rig.s().isVisible()) << text;
        EXPECT_EQ(rig.changes.count, 0) << text;
        EXPECT_EQ(modelIn(*rig.app, Slot::Stompbox1), before) << text;
    }
}

TEST_F(ModelSelectorTest, TheNoResultsLabelShowsAtTheIdleTickAfterTheLastCardGoes)
{
    SelectorRig rig(Slot::Effect2, effectLayout());
    rig.show();
    // The tick is called by hand, so the test decides when the label may change and can look at it
    // both before and after.
    rig.s().idle(true);
    EXPECT_FALSE(rig.s().getNoResultsLabel().isVisible());
    rig.type("zz");
    EXPECT_EQ(rig.list().getNumRows(), 0);
    EXPECT_FALSE(rig.s().getNoResultsLabel().isVisible()) << "not before the tick";
    rig.s().idle(true);
    EXPECT_TRUE(rig.s().getNoResultsLabel().isVisible());
    // Two backspaces take "zz" away again. The list follows with a delay, so the test waits until
    // the three effects are back in their single row.
    rig.key(juce::KeyPress(juce::KeyPress::backspaceKey));
    rig.key(juce::KeyPress(juce::KeyPress::backspaceKey));
    ASSERT_TRUE(pumpUntil([&] { return rig.list().getNumRows() == 1; }));
    rig.s().idle(true);
    EXPECT_FALSE(rig.s().getNoResultsLabel().isVisible());
}

TEST_F(ModelSelectorTest, TagButtonsAndTheSortButtonFilterAndOrderTheCards)
{
    SelectorRig rig(Slot::Stompbox1, stompLayout());
    rig.show();
    // Looks a button up by its text, since sorting decides its index. The explicit return type
    // keeps this a reference; a deduced one would try to copy the button.
    auto tagButton = [&](juce::String const& tag) -> juce::TextButton& {
        for (int i = 0; i < rig.s().getNumTagButtons(); ++i)
            if (rig.s().getTagButton(i).getButtonText() == tag)
                return rig.s().getTagButton(i);
        // ADD_FAILURE records the error without stopping, and a reference must still be returned,
        // so the first button stands in.
        ADD_FAILURE() << tag;
        return rig.s().getTagButton(0);
    };
    auto click = [&](juce::Component& c) {
        SarvikTestSupport::clickThroughPeer(rig.peer(), rig.centreOf(c), {});
        pumpFor(20);
    };
    click(tagButton("Overdrive"));
    EXPECT_TRUE(tagButton("Overdrive").getToggleState());
    click(tagButton("Distortion"));
    EXPECT_EQ(joined(rig.list().getOfferedNames()), "King, Rattus, Scream");
    EXPECT_NE(rig.card("King"), nullptr);
    EXPECT_EQ(rig.card("Comp"), nullptr);
    // A second click releases the button and takes its filter away. King carries both tags, so it
    // stays, while Scream, which has only "Overdrive" of the two, goes.
    click(tagButton("Overdrive"));
    EXPECT_FALSE(tagButton("Overdrive").getToggleState());
    EXPECT_EQ(joined(rig.list().getTagFilters()), "Distortion");
    EXPECT_EQ(joined(rig.list().getOfferedNames()), "King, Rattus");

    // The button switches between two settings and changes criterion and direction together: A-Z
    // is 0 ascending, and the next click returns to 1 descending.
    click(rig.s().getSortButton());
    EXPECT_EQ(rig.s().getSortButton().getButtonText(), "A-Z");
    EXPECT_EQ(rig.list().getSortingConfig().criterion, 0);
    EXPECT_TRUE(rig.list().getSortingConfig().ascending);
    click(rig.s().getSortButton());
    EXPECT_EQ(rig.s().getSortButton().getButtonText(), "Latest");
    EXPECT_EQ(rig.list().getSortingConfig().criterion, 1);
    EXPECT_FALSE(rig.list().getSortingConfig().ascending);
    EXPECT_TRUE(rig.s().isVisible()) << "none of this closes the panel";
    EXPECT_EQ(rig.changes.count, 0);

    // The search text, the pressed tags and the order survive closing; showing again reloads.
    rig.type("rat");
    rig.s().closeSelector();
    // Read between closing and showing, so the increase checked next can come only from show().
    auto const loads = rig.list().getLoadCount();
    rig.show();
    EXPECT_GT(rig.list().getLoadCount(), loads);
    EXPECT_EQ(rig.s().getSearchField().getText(), "rat");
    // With the old text selected, the next key typed replaces it. The range 0 to 3 covers all of
    // "rat".
    EXPECT_EQ(rig.s().getSearchField().getHighlightedRegion(), juce::Range<int>(0, 3)) << "the text is selected";
    EXPECT_TRUE(tagButton("Distortion").getToggleState());
    EXPECT_EQ(joined(rig.list().getOfferedNames()), "Rattus");
}

TEST_F(ModelSelectorTest, TheDownArrowListsMatchesByNameIgnoringTagsAndPlacesTheChosenOne)
{
    SelectorRig rig(Slot::Stompbox5, stompLayout());
    rig.show();
    // A pressed tag that leaves no card does not touch the drop-down list.
    rig.list().addTagFilter("Distortion");
    // "re" finds Comp and Scream, and neither carries "Distortion", so the grid is empty while the
    // drop-down still has two entries to list.
    rig.type("re");
    EXPECT_EQ(rig.list().getNumOffered(), 0);
    rig.key(juce::KeyPress(juce::KeyPress::downKey));
    auto& box = rig.s().getDropDown();
    // The selector is modal itself, so an active popup is not enough. The test waits until another
    // component, the menu, has become the modal one and can take the keys below.
    ASSERT_TRUE(pumpUntil(
        [&] { return box.isPopupActive() && juce::Component::getCurrentlyModalComponent() != rig.selector.get(); }));
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add(box.getItemText(i) + "=" + juce::String(box.getItemId(i)));
    // An entry's id is 1000 plus the model's value, and the entries run by name.
    EXPECT_EQ(joined(items),
              "Comp=" + juce::String(1000 + Model::Comp) + ", Scream=" + juce::String(1000 + Model::Scream));
    EXPECT_FALSE(box.isVisible()) << "the drop-down itself never shows";

    // The menu takes keys as a user's: the second entry, then Return.
    juce::Component* const menu = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE(menu, nullptr);
    // Nothing is highlighted at first: one press of the down arrow reaches Comp, the second
    // Scream, and Return chooses it.
    menu->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
    menu->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
    menu->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(rig.waitClosed());
    EXPECT_EQ(modelIn(*rig.app, Slot::Stompbox5), "Scream");
    EXPECT_EQ(rig.changes.count, 1);
}

TEST_F(ModelSelectorTest, DropDownIdsThatNameNoPlaceableModelDoNothing)
{
    struct Case
    {
        char const* what;
        int id;
        char const* placed; // null: nothing happens
    };
    // An id counts when, less 1000, it is a model's value and that model suits the slot. 999 falls
    // one below the first model and 1000 + Model::count one past the last. The amplifier and
    // Reverb are real models but of the wrong kind for a stomp-box slot.
    std::vector<Case> const cases = {
        {"below the offset", 999, nullptr},
        {"past the catalogue", 1000 + Model::count, nullptr},
        {"far past", 0x7FFFFFFF, nullptr},
        {"negative", -5, nullptr},
        {"the amplifier, for a stomp-box slot", 1000 + Model::BrevantiLumoOverdrive, nullptr},
        {"an effect, for a stomp-box slot", 1000 + Model::Reverb, nullptr},
        {"a stomp box", 1000 + Model::King, "King"},
    };
    for (auto const& c : cases)
    {
        SelectorRig rig(Slot::Stompbox2, stompLayout());
        rig.app->controller.insertModule(Model::Comp, Slot::Stompbox2, nullptr);
        rig.show();
        auto& box = rig.s().getDropDown();
        // A JUCE combo box reports an id as selected only if it has an item with that id, so even
        // the bad ids need an entry to get as far as the selector's own check.
        box.addItem("entry", c.id);
        // The synchronous notification runs the handler before this call returns, so the selector
        // has seen the id when the checks start.
        box.setSelectedId(c.id, juce::sendNotificationSync);
        if (c.placed == nullptr)
        {
            pumpFor(60);
            EXPECT_TRUE(rig.s().isVisible()) << c.what;
            EXPECT_EQ(rig.changes.count, 0) << c.what;
            EXPECT_EQ(modelIn(*rig.app, Slot::Stompbox2), "Comp") << c.what;
        }
        else
        {
            EXPECT_TRUE(rig.waitClosed()) << c.what;
            EXPECT_EQ(rig.changes.count, 1) << c.what;
            EXPECT_EQ(modelIn(*rig.app, Slot::Stompbox2), c.placed) << c.what;
        }
    }
}

TEST_F(ModelSelectorTest, CardMessagesOutsideTheGridDoNothing)
{
    juce::String const p = Card::getMessagePrefix();
    // The grid here is row 0 with columns 1 to 4, so column 5, column 0 and row 1 are all outside
    // it. The two numbers must be plain digits with nothing before, between or after them: a
    // blank, a hex form or a third part voids the message. 2147483648 is one more than a 32-bit
    // int can hold and must not wrap round to a valid row.
    std::vector<std::pair<juce::String, char const*>> const cases = {
        {p + "#0#5", nullptr},     {p + "#0#0", nullptr},
        {p + "#-1#1", nullptr},    {p + "#1#1", nullptr},
        {p + "#99999#1", nullptr}, {p + "#0#1#2", nullptr},
        {p + "#0# 2", nullptr},    {p + "#0x0#2", nullptr},
        {p + "#0", nullptr},       {p + "##", nullptr},
        {p + "#0#", nullptr},      {"Other#0#2", nullptr},
        {p + "X#0#2", nullptr},    {p + "#2147483648#2", nullptr},
        {p + "#0#2", "King"}, // the second card of the first row
    };
    for (auto const& [message, placed] : cases)
    {
        SelectorRig rig(Slot::Stompbox4, stompLayout());
        rig.app->controller.insertModule(Model::Comp, Slot::Stompbox4, nullptr);
        rig.show();
        juce::ActionBroadcaster sender;
        // The list itself receives the cards' messages, so any broadcaster can play the part of a
        // card and send text that a real card would not.
        sender.addActionListener(&rig.list());
        sender.sendActionMessage(message);
        if (placed == nullptr)
        {
            // JUCE delivers action messages later, through the message loop. Without this wait the
            // checks would pass before the list had seen the message.
            pumpFor(80);
            EXPECT_TRUE(rig.s().isVisible()) << message;
            EXPECT_EQ(rig.changes.count, 0) << message;
            EXPECT_EQ(modelIn(*rig.app, Slot::Stompbox4), "Comp") << message;
        }
        else
        {
            EXPECT_TRUE(rig.waitClosed()) << message;
            EXPECT_EQ(rig.changes.count, 1) << message;
            EXPECT_EQ(modelIn(*rig.app, Slot::Stompbox4), placed) << message;
        }
        // The list goes away with the rig at the end of each round, so the sender must not keep it
        // as a listener.
        sender.removeActionListener(&rig.list());
    }
}

TEST_F(ModelSelectorTest, PointedAtAnotherSlotItOffersAndPlacesThatSlotsModels)
{
    SelectorRig rig(Slot::Stompbox1, stompLayout());
    // The slot is changed before the panel is shown. The offer, the pick and the placing all have
    // to follow the new slot, though the rig was built for a stomp box with that layout.
    rig.s().setSlotId(Slot::Effect4);
    EXPECT_EQ(rig.s().getSlotId(), Slot::Effect4);
    rig.show();
    EXPECT_EQ(joined(rig.list().getOfferedNames()), "Chorus, Dual Delay, Reverb");
    juce::String const stompBefore = modelIn(*rig.app, Slot::Stompbox1);
    SarvikTestSupport::clickThroughPeer(rig.peer(), rig.centreOf(*rig.card("Reverb")), {});
    EXPECT_TRUE(rig.waitClosed());
    EXPECT_EQ(modelIn(*rig.app, Slot::Effect4), "Reverb");
    EXPECT_EQ(modelIn(*rig.app, Slot::Stompbox1), stompBefore);
    EXPECT_EQ(rig.changes.count, 1);

    // A slot outside the rig offers nothing and places nothing.
    rig.s().setSlotId(static_cast<Slot::Value>(Slot::count));
    rig.show();
    EXPECT_EQ(rig.list().getNumRows(), 0);
    EXPECT_FALSE(rig.list().selectItemIfOnlyOneAvailable());
    // Row 0, column 1 would be the first card, but there are no rows, so the call finds no model.
    // The count of 1 checked next is still the closing from the first half.
    rig.list().selectModel(0, 1);
    pumpFor(40);
    EXPECT_EQ(rig.changes.count, 1);
    EXPECT_TRUE(rig.s().isVisible());
}

TEST_F(ModelSelectorTest, HoveringACardLightsItsLabelsAndLeavingPutsThemBack)
{
    SelectorRig rig(Slot::Stompbox1, stompLayout());
    rig.show();
    Card* const card = rig.card("Scream");
    ASSERT_NE(card, nullptr);
    // Moves without a button. The growing time stamps keep the events in order across calls.
    auto move = [&](juce::Point<float> p) {
        static int moves = 0;
        rig.peer().handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p, {},
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis() + 1000 * ++moves);
    };
    // Reads both labels afresh each time it is called, because the colours are compared before,
    // during and after the hover.
    auto colours = [&] {
        return std::pair{card->getNameLabel().findColour(juce::Label::textColourId),
                         card->getDescriptionLabel().findColour(juce::Label::textColourId)};
    };
    juce::Colour const primary = SarvikLookAndFeelImpl::getThemePrimaryColour();
    EXPECT_EQ(colours(), std::pair(juce::Colours::white, juce::Colours::white));
    move(rig.centreOf(*card));
    EXPECT_EQ(colours(), std::pair(primary, primary));
    // The card learns that the pointer has left when it moves over something else, here the
    // disclaimer below the grid.
    move(rig.centreOf(rig.s().getDisclaimerLabel()));
    EXPECT_EQ(colours(), std::pair(juce::Colours::white, juce::Colours::white));
    EXPECT_EQ(rig.changes.count, 0) << "hovering picks nothing";
}

// Snapshots ---------------------------------------------------------------------------------------

/** The rows of the card's render with any opaque pixel, from the top. */
std::vector<bool> opaqueRows(juce::Image const& image)
{
    std::vector<bool> rows((size_t)image.getHeight(), false);
    juce::Image::BitmapData const bits(image, juce::Image::BitmapData::readOnly);
    // An alpha up to 8 of 255 counts as empty, so a faint soft edge does not stretch the picture's
    // height. The inner loop leaves a row at its first visible pixel.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth() && !rows[(size_t)y]; ++x)
            rows[(size_t)y] = bits.getPixelColour(x, y).getAlpha() > 8;
    return rows;
}
int lastTrue(std::vector<bool> const& rows)
{
    for (int y = (int)rows.size() - 1; y >= 0; --y)
        if (rows[(size_t)y])
            return y;
    // No marked row at all gives -1, which callers must rule out before they compare positions.
    return -1;
}
int firstTrue(std::vector<bool> const& rows)
{
    for (int y = 0; y < (int)rows.size(); ++y)
        if (rows[(size_t)y])
            return y;
    return -1;
}

TEST_F(ModelSelectorTest, EachModelsPictureFitsItsCardAboveTheName)
{
    for (int width : {400, 533})
        for (int v = 0; v < Model::count; ++v)
        {
            auto const model = Model::fromId(v);
            juce::Image const picture = Model::getDescriptor(model)->getBackgroundImageSupplier()();
            // A missing picture would leave the card blank and give nothing to measure, so the
            // test stops here and names the model.
            ASSERT_TRUE(picture.isValid()) << Model::getName(model) << ": the archive has its picture";
            Card card(0, 1, model, width, 240);
            // With both labels hidden the first render holds the picture alone. The second adds
            // the name but not the description, so whatever differs between the two is the name.
            card.getNameLabel().setVisible(false);
            card.getDescriptionLabel().setVisible(false);
            juce::Image const pictureOnly = SarvikTestSupport::render(card);
            card.getNameLabel().setVisible(true);
            juce::Image const withName = SarvikTestSupport::render(card);
            auto const pictureRows = opaqueRows(pictureOnly);
            // Marks the rows where the two renders differ. This finds the drawn letters and not
            // the label's box, so empty space above the text does not count as part of the name.
            std::vector<bool> nameRows((size_t)withName.getHeight(), false);
            for (int y = 0; y < withName.getHeight(); ++y)
                for (int x = 0; x < withName.getWidth() && !nameRows[(size_t)y]; ++x)
                    nameRows[(size_t)y] = withName.getPixelAt(x, y) != pictureOnly.getPixelAt(x, y);
            int const pictureBottom = lastTrue(pictureRows);
            int const nameTop = firstTrue(nameRows);
            // Both rows must have been found: a -1 for the picture would be less than any name row
            // and let the comparison below pass with nothing drawn.
            ASSERT_GE(pictureBottom, 0) << Model::getName(model);
            ASSERT_GE(nameTop, 0) << Model::getName(model);
            EXPECT_LT(pictureBottom, nameTop)
                << Model::getName(model) << " on a " << width << "-wide card: the picture runs into the name";
            // Across, the picture stays within its quarter margins.
            auto const area = card.getPictureArea();
            // Looks at the card's outer columns and just outside the picture area. At width 400
            // the area runs from 50 to 350, so the columns are 0, 48, 351 and 399. They have to be
            // fully transparent, without the tolerance used for the rows.
            for (int y = 0; y < pictureOnly.getHeight(); ++y)
                for (int x : {0, juce::roundToInt(area.getX()) - 2, juce::roundToInt(area.getRight()) + 1, width - 1})
                    EXPECT_EQ(pictureOnly.getPixelAt(x, y).getAlpha(), 0)
                        << Model::getName(model) << " at " << x << "," << y;
            SarvikTestSupport::writeSnapshot("ModelSelector", "card_" + juce::String(width) + "_" + juce::String(v),
                                             withName);
        }
}

TEST_F(ModelSelectorTest, SnapshotsOfEachSlotKindAndOfSearches)
{
    struct Case
    {
        char const* name;
        Slot::Value slot;
        ModelSelectorLayout layout;
        char const* text;
        // Cards on offer after the search. Zero also means that the no-results label must show.
        int cards;
    };
    std::vector<Case> const cases = {
        {"stompbox", Slot::Stompbox1, stompLayout(), "", 4},
        {"amplifier", Slot::Amplifier, ampLayout(), "", 1},
        {"effect", Slot::Effect1, effectLayout(), "", 3},
        {"stompbox_search_re", Slot::Stompbox1, stompLayout(), "re", 2},
        {"stompbox_search_no_match", Slot::Stompbox1, stompLayout(), "nothing like it", 0}};
    for (auto const& c : cases)
    {
        SelectorRig rig(c.slot, c.layout);
        rig.show();
        if (juce::String(c.text).isNotEmpty())
            rig.type(c.text);
        // The label changes at the tick and not with the search, so without this call the render
        // could show an empty grid without it.
        rig.s().idle(true);
        EXPECT_EQ(rig.list().getNumOffered(), c.cards) << c.name;
        EXPECT_EQ(rig.s().getNoResultsLabel().isVisible(), c.cards == 0) << c.name;
        juce::Image const image = SarvikTestSupport::render(rig.s());
        // The panel is the theme's darker background; a card's picture shows in the grid.
        EXPECT_EQ(image.getPixelAt(4, image.getHeight() - 4), SarvikLookAndFeelImpl::getThemeBackgroundColourDarker())
            << c.name;
        if (c.cards > 0)
        {
            auto* const first = dynamic_cast<Card*>(rig.list().getCellComponent(1, 0));
            ASSERT_NE(first, nullptr) << c.name;
            // The centre of the picture area is in the card's coordinates, while the image was
            // rendered from the whole panel, so the point is converted.
            auto const centre = rig.s().getLocalPoint(first, first->getPictureArea().getCentre().toInt());
            // The pixel near the lower left corner was just shown to be bare background. A
            // different colour at the centre of the card means that something was drawn there.
            EXPECT_NE(image.getPixelAt(centre.x, centre.y), image.getPixelAt(4, image.getHeight() - 4)) << c.name;
        }
        EXPECT_TRUE(SarvikTestSupport::writeSnapshot("ModelSelector", c.name, image)) << c.name;
    }
}
} // namespace
