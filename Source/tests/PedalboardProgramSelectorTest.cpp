// The board and rack program selector and its program cards over the real application, its module
// controller and a private blocks folder holding programs saved through that controller (run
// under xvfb-run -a): order, picture layouts, the rename and delete dialogs and the search as one
// table of edge cases; loading by Return and by a card's click; renaming and deleting changing
// the files and the list; hostile names, corrupt and wrongly shaped files, an upper-case
// extension, a vanished file and a program naming an unknown model, each giving its message or
// picture rule and leaving the folder as it was; the boxes answered through the alert test hook,
// and once by key presses into the real boxes; review snapshots of the selector and the dialogs.

#include "Source/graphics/popups/PedalboardProgramSelectorComponent.h"

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/SelectorFixtures.h"
#include "Source/tests/support/Snapshots.h"

#include <gtest/gtest.h>

#include <deque>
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
using SlotType = Sarvik::Slot::Type;
using List = PedalboardProgramSelectorTableListBox;
using Card = PedalboardProgramSelectorTableItem;
using SarvikTestSupport::pumpFor;
using SarvikTestSupport::pumpUntil;

// Set while static objects are initialised, before any test body runs. The helpers below ask it
// for folder() at each call, so no path is kept at namespace scope.
SarvikTestSupport::DataHome* const dataHome = SarvikTestSupport::addDataHomeAndJuce(
    "sarvik_program_selector_test_", SarvikTestSupport::DataHome::Archive::withModels);

// Four columns across 1600 give 400 for each card, and a row is 240 high. That is the size the
// card test below passes to its Card by hand, so the positions checked there hold for the
// selector's cards as well.
ModelSelectorLayout boardLayout()
{
    ModelSelectorLayout layout;
    layout.columns = 4;
    layout.width = 1600;
    layout.rowHeight = 240;
    layout.top = 100;
    layout.bottomMargin = 240;
    return layout;
}

// Lies inside the data home's own folder. It has to stay there, because the fixture and several
// tests delete it recursively.
juce::File blocksRoot()
{
    return juce::File(juce::String(dataHome->folder().string()))
        .getChildFile("Velmora/Brevanti Lumo OD/Settings/Blocks");
}
// Boards saved for the Stompbox slot type land here as name.block; the tests read, write and
// remove files here directly to check or upset what the controller did.
juce::File boardFolder()
{
    return blocksRoot().getChildFile("Stompbox");
}

/** Every file under the blocks root's parent (so that a file written beside it shows too) with its
    content, in path order: compared before and after an operation that must change nothing. */
std::string listing()
{
    juce::File const top = blocksRoot().getParentDirectory();
    // Directories are asked for too, so an empty folder left behind by an operation changes the
    // result just as a stray file does.
    juce::Array<juce::File> files = top.findChildFiles(juce::File::findFilesAndDirectories, true, "*");
    // A directory search promises no order, so without the sort two listings of the same folder
    // could differ.
    files.sort();
    std::string out;
    // A folder gives "Blocks/Stompbox/" and a file gives its relative path, "=" and its whole
    // text, so a changed content shows as well as a changed name.
    for (auto const& f : files)
        out += f.getRelativePathFrom(top).toStdString()
               + (f.isDirectory() ? "/" : "=" + f.loadFileAsString().toStdString()) + "\n";
    return out;
}

using SarvikTestSupport::ChangeCounter;
using SarvikTestSupport::modelIn;

/** The four stomp-box slots' models, "-" for an empty one. */
juce::String board(App& app)
{
    juce::StringArray models;
    // The result has four parts whatever is loaded: Comp and King in the first two slots give
    // "Comp,King,-,-".
    for (int s = 0; s < 4; ++s)
        models.add(modelIn(app, s));
    return models.joinIntoString(",");
}

/** Puts the models into the first stomp-box slots (the others emptied) and saves the board. */
void saveBoard(App& app, juce::String const& name, std::vector<Model::Value> const& models)
{
    // Goes over all four slots, not just the given models, so nothing is left over from an earlier
    // save: {Scream} after {Comp, King} saves "Scream,-,-,-". The slots keep the saved board
    // afterwards, so a test that wants to see a load must change them first.
    for (int s = 0; s < 4; ++s)
    {
        if (s < static_cast<int>(models.size()))
            app.controller.insertModule(models[(size_t)s], s, nullptr);
        else
            app.controller.removeModule(s);
    }
    // A fatal assertion in a helper returns from the helper only. The calling test runs on after a
    // failed save, with the failure recorded under the program's name.
    ASSERT_TRUE(
        app.controller.saveModuleBlockProgramBySlotType(SlotType::Stompbox, Tavrel::String(name.toRawUTF8())).wasOk())
        << name;
}

/** Records each box and answers it from a script: the result, and for a box with a text field the
    text typed into it first. Unscripted boxes are answered 0 (Cancel or Close). */
struct Boxes
{
    struct Answer
    {
        // Handed back as the box's result: in these tests 1 confirms a rename or delete and 0 is
        // Cancel or Close.
        int result;
        // Used only when the box has a text field, and dropped otherwise, so a delete is scripted
        // as {1, {}}.
        juce::String typed;
    };
    Boxes()
    {
        // The responder is one static hook that captures this object, so one Boxes may live at a
        // time and it must stay where it was built. Tests that want the real windows create no
        // Boxes.
        AlertHelper::setTestResponder([this](AlertHelper::Box& box) {
            // Recorded before the script is looked at, so a box nobody expected still appears in
            // titles() and fails the comparison there.
            shown.push_back(box);
            if (script.empty())
                return 0;
            // Copied out, since pop_front destroys the element.
            Answer const a = script.front();
            script.pop_front();
            // A plain message box has no body or no custom component in it. The cast leaves a
            // first component of another kind untouched.
            if (box.body != nullptr && box.body->getNumCustomComponents() > 0)
                if (auto* field = dynamic_cast<juce::TextEditor*>(box.body->getCustomComponent(0)))
                    field->setText(a.typed, false);
            return a.result;
        });
    }
    // The installed lambda points at this object, so it is taken out before the object goes; a box
    // opened later would otherwise run it on a dead one.
    ~Boxes() { AlertHelper::setTestResponder({}); }
    juce::String titles() const
    {
        // In order of showing: a rename refused because of its name reads "Rename Preset|Error",
        // and no box at all reads "".
        juce::StringArray t;
        for (auto const& b : shown)
            t.add(b.title);
        return t.joinIntoString("|");
    }
    juce::String lastMessage() const { return shown.empty() ? juce::String() : shown.back().message; }

    // Keeps growing until a test clears it, so titles() can cover several steps in one string.
    std::vector<AlertHelper::Box> shown;
    // Taken from the front, one answer for each box. The tests assign it whole before each step,
    // which also drops an answer the last step left unused.
    std::deque<Answer> script;
};

class ProgramSelectorTest : public SarvikTestSupport::WindowTest
{
protected:
    // The data home is shared by the tests of this program, so the programs one test saved are
    // removed before the next. The base class is set up first.
    void SetUp() override
    {
        SarvikTestSupport::WindowTest::SetUp();
        blocksRoot().deleteRecursively();
    }
};

/** The real editor window with a program selector over its top, shown as the board shows it. */
struct SelectorRig : SarvikTestSupport::SelectorOverWindow<PedalboardProgramSelectorComponent>
{
    explicit SelectorRig(SlotType::Value type = SlotType::Stompbox) : SelectorOverWindow(type, boardLayout()) {}

    List& list() { return selector->getProgramList(); }
    // Looks a card up by its shown name among the list's entries, and gives null when no entry has
    // that name or its card does not exist. The tests call it again after each rebuild of the list
    // instead of keeping the pointer.
    Card* card(juce::String const& name)
    {
        for (int i = 0; i < list().getEntries().size(); ++i)
            if (auto* c = list().getCard(i); c != nullptr && c->getName() == name)
                return c;
        return nullptr;
    }
    juce::Point<float> centreOf(juce::Component& c)
    {
        // Turns the centre from the component's own coordinates into the editor's, which is what
        // the click through the window's peer needs.
        return editor->getLocalPoint(&c, c.getLocalBounds().getCentre()).toFloat();
    }
    // The click enters at window level, so the component lying at that point receives it. A 400 by
    // 240 card is hit at (200, 120), which is above its rename and delete buttons at height 208
    // and in the gap between the second picture (up to 195) and the third (from 205).
    void click(juce::Component& c) { SarvikTestSupport::clickThroughPeer(peer(), centreOf(c), {}); }
    void type(juce::String const& text) { typeInto(list(), text); }
    /** Lets the cards' messages arrive and the list rebuild. */
    void settle() { pumpFor(60); }
};

// In the list's own order, so comparing the string checks the sorting together with the content.
juce::String names(List& list)
{
    return list.getNames().joinIntoString(",");
}
} // namespace

// Cards -------------------------------------------------------------------------------------------

struct PictureCase
{
    std::vector<Model::Value> models;
    // One centre for each model, in the card's own coordinates.
    std::vector<juce::Point<int>> centres;
};

TEST(ProgramCard, PicturesNameAndButtonsSitWhereTheLayoutPutsThem)
{
    using M = Model;
    // Pictures stand 90 apart from 65: 65, 155, 245, 335. Up to four share one row at half the
    // card's height, 120. A fifth starts a second row back at 65, and the rows then stand at 70
    // and 154. Five is more than the stomp-box slots hold, so only a card built by hand reaches
    // that case.
    std::vector<PictureCase> const cases = {
        {{}, {}},
        {{M::Comp, M::King}, {{65, 120}, {155, 120}}},
        {{M::Comp, M::King, M::Rattus, M::Scream}, {{65, 120}, {155, 120}, {245, 120}, {335, 120}}},
        {{M::Comp, M::King, M::Rattus, M::Scream, M::Comp}, {{65, 70}, {155, 70}, {245, 70}, {335, 70}, {65, 154}}},
    };
    // Declared outside the loop, since each card is given a reference to it and must not outlive
    // it.
    App app;
    for (auto const& c : cases)
    {
        Tavrel::Array<Model::Value> models;
        for (auto m : c.models)
            models.add(m);
        Card card(0, 1, app, SlotType::Stompbox, models, "Board", 400, 240);
        // Fatal, because the loop below indexes the expected centres by the card's own picture
        // count and one picture too many would read past the end.
        ASSERT_EQ(card.getNumPictures(), static_cast<int>(c.centres.size()));
        for (int i = 0; i < card.getNumPictures(); ++i)
        {
            EXPECT_EQ(card.getPicture(i).getBounds().getCentre(), c.centres[(size_t)i]) << c.models.size() << " " << i;
            EXPECT_EQ(card.getPicture(i).getWidth(), 80);
            EXPECT_TRUE(card.getPicture(i).getImage().isValid()) << "each known model has its picture";
            // Both start as true, so the check on self passes only if the call really wrote false.
            bool self = true, children = true;
            card.getPicture(i).getInterceptsMouseClicks(self, children);
            EXPECT_FALSE(self) << "a click on a picture is the card's";
        }
        // The same three positions are expected in each case: the name and the buttons do not move
        // with the number of pictures. The name sits on the middle of the 400 wide card, and the
        // buttons are 32 apart to its right.
        EXPECT_EQ(card.getNameLabel().getBounds().getCentre(), juce::Point<int>(200, 208));
        EXPECT_EQ(card.getRenameButton().getBounds().getCentre(), juce::Point<int>(326, 208));
        EXPECT_EQ(card.getDeleteButton().getBounds().getCentre(), juce::Point<int>(358, 208));
        EXPECT_EQ(card.getNameLabel().getText(), "Board");
    }
}

TEST(ProgramCard, SectionNamesOfTheSlotTypes)
{
    EXPECT_EQ(PedalboardProgramDialogs::sectionName(0), "Stompbox");
    EXPECT_EQ(PedalboardProgramDialogs::sectionName(1), "Amplifier");
    EXPECT_EQ(PedalboardProgramDialogs::sectionName(2), "Cabinet");
    EXPECT_EQ(PedalboardProgramDialogs::sectionName(3), "Effect");
    // One past the last section and one below the first both give an empty name and not a
    // neighbour's.
    EXPECT_EQ(PedalboardProgramDialogs::sectionName(4), "");
    EXPECT_EQ(PedalboardProgramDialogs::sectionName(-1), "");
}

// Edge cases as one table -------------------------------------------------------------------------

struct EdgeCase
{
    char const* what;
    std::vector<char const*> saved;                // boards saved first, each with Comp and King
    std::function<void(SelectorRig&, Boxes&)> act; // on the shown selector
    char const* names;                             // the list afterwards
    char const* titles;                            // the boxes shown, in order
    char const* message;                           // the last box's message (null: not checked)
    // Closing the panel sends one such message, with or without a load, so the 0 in each row below
    // says that the panel never closed.
    int changes;                                   // change messages of the selector
};

TEST_F(ProgramSelectorTest, EdgeCasesOfTheSelectorAndItsCards)
{
    // Makes the act of a rename case. The two pointers are captured by value and refer to string
    // literals, so they stay valid for as long as the table does.
    auto rename = [](char const* from, char const* typed) {
        return [from, typed](SelectorRig& rig, Boxes& boxes) {
            // The first answer confirms the rename dialog with the typed text, the second closes
            // the error box after it. When the rename is accepted, as with the leading space, no
            // second box comes and the second answer stays unused.
            boxes.script = {{1, typed}, {0, {}}};
            // Leaves only this lambda on failure; the common checks after the act still run for
            // the case.
            ASSERT_NE(rig.card(from), nullptr);
            rig.click(rig.card(from)->getRenameButton());
            rig.settle();
        };
    };
    // An empty titles string is a check too: it means that no box may have been shown.
    std::vector<EdgeCase> const cases = {
        {"names in order ignoring case", {"b", "A", "c"}, [](SelectorRig&, Boxes&) {}, "A,b,c", "", nullptr, 0},
        {"spaces-only name",
         {"Blues"},
         rename("Blues", "   "),
         "Blues",
         "Rename Preset|Error",
         "Preset name cannot be empty.",
         0},
        {"empty name",
         {"Blues"},
         rename("Blues", ""),
         "Blues",
         "Rename Preset|Error",
         "Preset name cannot be empty.",
         0},
        {"renamed to its own name",
         {"Blues"},
         rename("Blues", "Blues"),
         "Blues",
         "Rename Preset|Preset already exists",
         "A preset named 'Blues' already exists for the Stompbox section.\nPlease enter a different name.",
         0},
        {"renamed to a taken name",
         {"Blues", "Rock"},
         rename("Blues", "Rock"),
         "Blues,Rock",
         "Rename Preset|Preset already exists",
         "A preset named 'Rock' already exists for the Stompbox section.\nPlease enter a different name.",
         0},
        {"leading space passes to the controller",
         {"Blues"},
         rename("Blues", " Blues"),
         " Blues",
         "Rename Preset",
         nullptr,
         0},
        {"rename cancelled",
         {"Blues"},
         [](SelectorRig& rig, Boxes& boxes) {
             // Text is typed and the box then cancelled, so the case fails if the name is taken
             // from the field without regard to the result.
             boxes.script = {{0, "Other"}};
             rig.click(rig.card("Blues")->getRenameButton());
             rig.settle();
         },
         "Blues",
         "Rename Preset",
         nullptr,
         0},
        {"deleting the only program",
         {"Blues"},
         [](SelectorRig& rig, Boxes& boxes) {
             boxes.script = {{1, {}}};
             rig.click(rig.card("Blues")->getDeleteButton());
             rig.settle();
             // The label for an empty list is looked at only after an idle pass, here and in the
             // case without saved programs.
             rig.s().idle(true);
             EXPECT_EQ(rig.list().getNumRows(), 0);
             EXPECT_TRUE(rig.s().getNoResultsLabel().isVisible());
             EXPECT_TRUE(rig.s().isVisible()) << "the panel stays open";
         },
         "",
         "Delete preset",
         "Preset named 'Blues' will be deleted.\nDo you wish to continue?",
         0},
        {"delete cancelled",
         {"Blues"},
         [](SelectorRig& rig, Boxes& boxes) {
             boxes.script = {{0, {}}};
             rig.click(rig.card("Blues")->getDeleteButton());
             rig.settle();
         },
         "Blues",
         "Delete preset",
         nullptr,
         0},
        {"search narrows ignoring case",
         {"Blues", "Rock", "Blue Moon"},
         [](SelectorRig& rig, Boxes&) { rig.type("BLUE"); },
         "Blue Moon,Blues",
         "",
         nullptr,
         0},
        {"Return with two cards loads nothing",
         {"Blues", "Blue Moon"},
         [](SelectorRig& rig, Boxes&) {
             // Matches both "Blues" and "Blue Moon", so Return has no single card to choose. The
             // test after this one covers the search that leaves exactly one.
             rig.type("blue");
             rig.key(juce::KeyPress(juce::KeyPress::returnKey));
             rig.settle();
             EXPECT_TRUE(rig.s().isVisible());
         },
         "Blue Moon,Blues",
         "",
         nullptr,
         0},
        {"no saved program",
         {},
         [](SelectorRig& rig, Boxes&) {
             rig.s().idle(true);
             EXPECT_TRUE(rig.s().getNoResultsLabel().isVisible());
         },
         "",
         "",
         nullptr,
         0},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        // SetUp clears the folder once for the whole test, so each case has to clear it again for
        // itself.
        blocksRoot().deleteRecursively();
        // A new window and application for each case, so slots, search text and change count start
        // afresh.
        SelectorRig rig;
        for (char const* name : c.saved)
            saveBoard(*rig.app, name, {Model::Comp, Model::King});
        // Something else in the slots, so that a load would show.
        rig.app->controller.insertModule(Model::Scream, 0, nullptr);
        // With programs saved this is "Scream,King,-,-" and not the "Comp,King,-,-" that each of
        // them holds, so loading any of them by mistake would show.
        juce::String const before = board(*rig.app);
        Boxes boxes;
        // Shown after the saves because the list reads the folder when the selector is shown.
        rig.show();
        c.act(rig, boxes);
        // Needed for acts that return without settling, such as the search case, before the list
        // is read.
        rig.settle();
        EXPECT_EQ(names(rig.list()), c.names);
        EXPECT_EQ(boxes.titles(), c.titles);
        if (c.message != nullptr)
        {
            EXPECT_EQ(boxes.lastMessage(), c.message);
        }
        EXPECT_EQ(rig.changes.count, c.changes);
        EXPECT_EQ(board(*rig.app), before) << "the rename and delete buttons and the search load nothing";
    }
}

// Loading, renaming and deleting ------------------------------------------------------------------

TEST_F(ProgramSelectorTest, ReturnWithOneCardLoadsItIntoTheSlotsAndCloses)
{
    SelectorRig rig;
    saveBoard(*rig.app, "Blues", {Model::Comp, Model::King});
    saveBoard(*rig.app, "Rock", {Model::Rattus, Model::Scream, Model::Comp});
    // The second save left Rattus,Scream,Comp in the slots, which is what Rock holds. Emptying the
    // first makes them -,Scream,Comp,- so that the load is visible.
    rig.app->controller.removeModule(0);
    Boxes boxes;
    rig.show();
    ASSERT_EQ(names(rig.list()), "Blues,Rock");
    rig.type("ROC");
    ASSERT_EQ(names(rig.list()), "Rock");
    rig.key(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(pumpUntil([&] { return !rig.s().isVisible(); }));
    // Pumps on after the panel has closed, so that a second change message or a late box would
    // arrive before the counts are checked.
    pumpFor(60);
    EXPECT_EQ(board(*rig.app), "Rattus,Scream,Comp,-");
    EXPECT_EQ(rig.changes.count, 1);
    EXPECT_EQ(rig.s().getNumClosings(), 1u);
    EXPECT_FALSE(rig.s().isCurrentlyModal(false));
    EXPECT_EQ(boxes.titles(), "");
    EXPECT_EQ(rig.s().getSearchField().getText(), "ROC") << "the search text survives closing";
}

TEST_F(ProgramSelectorTest, ACardsClickLoadsItsProgramAndANewProgramShowsAtTheNextShowing)
{
    SelectorRig rig;
    saveBoard(*rig.app, "Blues", {Model::Comp, Model::King});
    Boxes boxes;
    rig.show();
    ASSERT_EQ(names(rig.list()), "Blues");
    // This closing sends the first of the two change messages counted at the end; the load by the
    // click sends the other.
    rig.s().closeSelector();
    // Saving also puts Scream alone into the slots, so the final "Comp,King,-,-" can only come
    // from the load.
    saveBoard(*rig.app, "Rock", {Model::Scream});
    rig.show();
    ASSERT_EQ(names(rig.list()), "Blues,Rock") << "the list reloads when shown";
    ASSERT_NE(rig.card("Blues"), nullptr);
    rig.click(*rig.card("Blues"));
    ASSERT_TRUE(pumpUntil([&] { return !rig.s().isVisible(); }));
    pumpFor(60);
    EXPECT_EQ(board(*rig.app), "Comp,King,-,-");
    EXPECT_EQ(rig.changes.count, 2);
}

TEST_F(ProgramSelectorTest, RenameAndDeleteChangeTheFilesAndTheListWhileThePanelStaysOpen)
{
    SelectorRig rig;
    saveBoard(*rig.app, "Blues", {Model::Comp, Model::King});
    saveBoard(*rig.app, "Rock", {Model::Scream});
    // Read before the rename and compared with the new file after it: a rename must carry the
    // content over unchanged.
    std::string const blues = boardFolder().getChildFile("Blues.block").loadFileAsString().toStdString();
    Boxes boxes;
    rig.show();
    // "Zydeco" sorts behind "Rock" where "Blues" stood before it, so the check also shows that the
    // list is put in order again.
    boxes.script = {{1, "Zydeco"}};
    rig.click(rig.card("Blues")->getRenameButton());
    rig.settle();
    EXPECT_EQ(names(rig.list()), "Rock,Zydeco");
    EXPECT_FALSE(boardFolder().getChildFile("Blues.block").exists());
    EXPECT_EQ(boardFolder().getChildFile("Zydeco.block").loadFileAsString().toStdString(), blues);
    ASSERT_NE(rig.card("Zydeco"), nullptr);
    EXPECT_EQ(rig.card("Zydeco")->getNumPictures(), 2);

    // The record of shown boxes is not cleared here, so the titles at the end cover the rename and
    // the delete together.
    boxes.script = {{1, {}}};
    rig.click(rig.card("Rock")->getDeleteButton());
    rig.settle();
    EXPECT_EQ(names(rig.list()), "Zydeco");
    EXPECT_FALSE(boardFolder().getChildFile("Rock.block").exists());
    EXPECT_TRUE(rig.s().isVisible());
    EXPECT_EQ(rig.changes.count, 0);
    EXPECT_EQ(boxes.titles(), "Rename Preset|Delete preset");
}

// Bad names and bad files -------------------------------------------------------------------------

struct HostileCase
{
    char const* typed;
    char const* title; // of the box after the rename dialog
    char const* message;
};

TEST_F(ProgramSelectorTest, HostileNamesAreRefusedWithTheirMessageAndTheFolderStaysAsItWas)
{
    std::vector<HostileCase> const cases = {
        {"../escape", "Error", "The name must not contain \"/\" or \"\\\""},
        {"a/b", "Error", "The name must not contain \"/\" or \"\\\""},
        {"..\\up", "Error", "The name must not contain \"/\" or \"\\\""},
        {"/tmp/abs", "Error", "The name must not contain \"/\" or \"\\\""},
        {".", "Error", "The name must not be \".\" or \"..\""},
        {"..", "Error", "The name must not be \".\" or \"..\""},
        {"~home", "Error", "The name must not begin with \"~\""},
        {"~", "Error", "The name must not begin with \"~\""},
        {"", "Error", "Preset name cannot be empty."},
        {" \t ", "Error", "Preset name cannot be empty."},
        {"Rock", "Preset already exists",
         "A preset named 'Rock' already exists for the Stompbox section.\nPlease enter a different name."},
    };
    // One selector serves all the cases. That works because each name must be refused and so
    // leaves "Blues" and "Rock" for the next; a name that got through would make the following
    // cases fail as well.
    SelectorRig rig;
    saveBoard(*rig.app, "Blues", {Model::Comp});
    saveBoard(*rig.app, "Rock", {Model::King});
    Boxes boxes;
    rig.show();
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.typed);
        // The listing starts a level above the blocks folder, so a file that "../escape" put
        // beside the Stompbox folder would appear in it.
        std::string const before = listing();
        // Cleared so that index 0 is this case's rename dialog and index 1 the refusal.
        boxes.shown.clear();
        boxes.script = {{1, c.typed}, {0, {}}};
        ASSERT_NE(rig.card("Blues"), nullptr);
        rig.click(rig.card("Blues")->getRenameButton());
        rig.settle();
        // Fatal, because the second box is indexed right below.
        ASSERT_EQ(boxes.shown.size(), 2u);
        EXPECT_EQ(boxes.shown[1].title, c.title);
        EXPECT_EQ(boxes.shown[1].message, c.message);
        EXPECT_EQ(boxes.shown[1].buttons.joinIntoString("|"), "Close");
        EXPECT_EQ(listing(), before);
        EXPECT_EQ(names(rig.list()), "Blues,Rock");
        EXPECT_TRUE(rig.s().isVisible());
    }
    EXPECT_EQ(rig.changes.count, 0);
}

struct FileCase
{
    char const* what;
    char const* file;
    char const* text;
    char const* listedAs; // null: not listed
    int pictures;
    char const* loadBox; // the box's message on load; null: loads
    // The four slots after a load, or null to check the second slot alone.
    char const* boardAfter;
};

TEST_F(ProgramSelectorTest, FilesFromOutsideAreListedLoadedOrRefusedWithTheirMessage)
{
    // A file that cannot be loaded is still listed, with no pictures, and is refused on the click.
    // A single slot of the wrong shape refuses the whole file, even with a good first slot. An
    // unknown model does not: the known one beside it is pictured and loaded, with no box. A
    // refused name keeps the file out of the list altogether.
    std::vector<FileCase> const cases = {
        {"corrupt", "Broken.block", "{\"Stompbox 1\":", "Broken", 0, "Error parsing file, data may be corrupted",
         nullptr},
        {"not an object", "List.block", "[1,2]", "List", 0, "Error parsing file, data may be corrupted", nullptr},
        {"slot of the wrong shape", "Shape.block", R"({"Stompbox 1":{"Model":"Comp"},"Stompbox 2":"King"})", "Shape", 0,
         "Error parsing file, data may be corrupted", nullptr},
        {"upper-case extension", "Upper.BLOCK",
         R"({"Stompbox 1":{"Model":"King"},"Stompbox 2":null,"Stompbox 3":null,"Stompbox 4":null})", "Upper", 1,
         nullptr, "King,-,-,-"},
        {"unknown model", "Odd.block",
         R"({"Stompbox 1":{"Model":"No Such Pedal"},"Stompbox 2":{"Model":"Rattus"},"Stompbox 3":null,"Stompbox 4":null})",
         "Odd", 1, nullptr, nullptr},
        {"refused name", "~home.block", R"({"Stompbox 1":{"Model":"King"}})", nullptr, 0, nullptr, nullptr},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        blocksRoot().deleteRecursively();
        SelectorRig rig;
        // Besides giving the list one sound entry, this save makes the Stompbox folder again after
        // the deletion above, so the file can be written into it.
        saveBoard(*rig.app, "Good", {Model::Comp});
        // Different from what "Good" and the files hold in the first slot, so a refused load that
        // still touched it would show.
        rig.app->controller.insertModule(Model::Scream, 0, nullptr);
        // Joined by hand: the toolkit would read a leading "~" as the home folder.
        ASSERT_TRUE(juce::File(boardFolder().getFullPathName() + "/" + c.file).replaceWithText(c.text));
        juce::String const slotsBefore = board(*rig.app);
        // Taken after the file was written by hand, so that the file itself belongs to the
        // expected state.
        std::string const before = listing();
        Boxes boxes;
        rig.show();
        // A file that is not listed has no card to click, so the case ends with the list.
        if (c.listedAs == nullptr)
        {
            EXPECT_EQ(names(rig.list()), "Good");
            continue;
        }
        Card* const card = rig.card(c.listedAs);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->getNumPictures(), c.pictures);
        rig.click(*card);
        rig.settle();
        if (c.loadBox != nullptr)
        {
            EXPECT_EQ(boxes.titles(), "Error");
            EXPECT_EQ(boxes.lastMessage(), c.loadBox);
            EXPECT_TRUE(rig.s().isVisible()) << "the panel stays open";
            EXPECT_EQ(rig.changes.count, 0);
            EXPECT_EQ(board(*rig.app), slotsBefore) << "a failed load changes no slot";
        }
        else
        {
            EXPECT_EQ(boxes.titles(), "");
            EXPECT_FALSE(rig.s().isVisible());
            EXPECT_EQ(rig.changes.count, 1);
            if (c.boardAfter != nullptr)
            {
                EXPECT_EQ(board(*rig.app), c.boardAfter);
            }
            else
            {
                // For the unknown model only the known neighbour is checked; what becomes of the
                // first slot is left open here.
                EXPECT_EQ(modelIn(*rig.app, 1), "Rattus");
            }
        }
        EXPECT_EQ(listing(), before) << "loading writes nothing";
    }
}

TEST_F(ProgramSelectorTest, AProgramThatVanishedShowsFileNotFoundAndTheListLosesIt)
{
    SelectorRig rig;
    saveBoard(*rig.app, "Blues", {Model::Comp});
    saveBoard(*rig.app, "Gone", {Model::King});
    rig.app->controller.insertModule(Model::Scream, 0, nullptr);
    Boxes boxes;
    rig.show();
    ASSERT_EQ(names(rig.list()), "Blues,Gone");
    // Removed behind the selector's back: its card is still there and can be clicked.
    ASSERT_TRUE(boardFolder().getChildFile("Gone.block").deleteFile());
    rig.click(*rig.card("Gone"));
    rig.settle();
    EXPECT_EQ(boxes.titles(), "Error");
    EXPECT_EQ(boxes.lastMessage(), "File not found");
    EXPECT_EQ(names(rig.list()), "Blues") << "the list shows what the disk holds";
    EXPECT_TRUE(rig.s().isVisible());
    EXPECT_EQ(modelIn(*rig.app, 0), "Scream");

    // Rename and delete of a program gone meanwhile: the controller's message, the list reloaded.
    saveBoard(*rig.app, "Gone", {Model::King});
    // The file was saved while the panel was open, and the list reads the folder at showing, so it
    // is reloaded by hand: first the entries, then the rows made from them.
    rig.list().loadData();
    rig.list().updateContent();
    ASSERT_NE(rig.card("Gone"), nullptr);
    ASSERT_TRUE(boardFolder().getChildFile("Gone.block").deleteFile());
    boxes.shown.clear();
    // One answer is enough, since the error box that follows gets the default 0.
    boxes.script = {{1, "Elsewhere"}};
    rig.click(rig.card("Gone")->getRenameButton());
    rig.settle();
    EXPECT_EQ(boxes.titles(), "Rename Preset|Error");
    EXPECT_EQ(boxes.lastMessage(), "File named Gone does not exist.");
    EXPECT_FALSE(boardFolder().getChildFile("Elsewhere.block").exists());
    EXPECT_EQ(names(rig.list()), "Blues");
}

TEST_F(ProgramSelectorTest, WaysOutCloseWithoutLoading)
{
    struct Way
    {
        char const* what;
        std::function<void(SelectorRig&)> act;
    };
    std::vector<Way> const ways = {
        {"Escape in the search field",
         [](SelectorRig& rig) {
             // The key goes to the component with the focus, so the field has to have it for this
             // way out to be the one tested.
             rig.s().getSearchField().grabKeyboardFocus();
             rig.key(juce::KeyPress(juce::KeyPress::escapeKey));
         }},
        {"close button", [](SelectorRig& rig) { rig.click(rig.s().getCloseButton()); }},
        {"the close button's Escape shortcut",
         [](SelectorRig& rig) {
             // The shortcut fires from the keyboard's real state, which synthetic key events do
             // not set: its registration is checked and the button triggered as the shortcut does.
             ASSERT_TRUE(rig.s().getCloseButton().isRegisteredForShortcut(juce::KeyPress(juce::KeyPress::escapeKey)));
             rig.s().getCloseButton().triggerClick();
         }},
        {"click outside",
         [](SelectorRig& rig) {
             // Four pixels above the window's lower edge, below the selector, which lies over the
             // window's top.
             SarvikTestSupport::clickThroughPeer(rig.peer(), {10.0f, static_cast<float>(rig.editor->getHeight() - 4)},
                                                 {});
         }},
    };
    for (auto const& way : ways)
    {
        SCOPED_TRACE(way.what);
        blocksRoot().deleteRecursively();
        SelectorRig rig;
        saveBoard(*rig.app, "Blues", {Model::Comp});
        rig.app->controller.insertModule(Model::Scream, 0, nullptr);
        rig.show();
        way.act(rig);
        EXPECT_TRUE(pumpUntil([&] { return !rig.s().isVisible(); }));
        pumpFor(60);
        // Closing without a load still sends its one change message; only the slot below tells it
        // from a load, with Scream where "Blues" would have put Comp.
        EXPECT_EQ(rig.changes.count, 1);
        EXPECT_EQ(modelIn(*rig.app, 0), "Scream");
    }
}

// The real boxes, answered with key presses --------------------------------------------------------

namespace
{
// Waits for a visible alert window among the editor's direct children. The result of the wait is
// not needed: the pointer stays null if none appeared in time, and callers check it.
juce::AlertWindow* openBox(Editor& editor)
{
    juce::AlertWindow* found = nullptr;
    pumpUntil([&] {
        for (auto* child : editor.getChildren())
            if (auto* w = dynamic_cast<juce::AlertWindow*>(child); w != nullptr && w->isVisible())
                found = w;
        return found != nullptr;
    });
    return found;
}

// Looks once and does not wait, so it can be polled for a box to go away; openBox would wait its
// full time there.
bool hasBoxOpen(Editor& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* w = dynamic_cast<juce::AlertWindow*>(child); w != nullptr && w->isVisible())
            return true;
    return false;
}

// Searches depth first and returns the first text field, since the field may sit inside other
// components of the box. Null when there is none.
juce::TextEditor* fieldOf(juce::Component& box)
{
    for (auto* child : box.getChildren())
    {
        if (auto* field = dynamic_cast<juce::TextEditor*>(child))
            return field;
        if (auto* inner = fieldOf(*child))
            return inner;
    }
    return nullptr;
}
} // namespace

TEST_F(ProgramSelectorTest, TheRealBoxesAnsweredWithKeysRenameAndDelete)
{
    SelectorRig rig;
    saveBoard(*rig.app, "Blues", {Model::Comp});
    saveBoard(*rig.app, "Rock", {Model::King});
    rig.show();

    rig.click(rig.card("Blues")->getRenameButton());
    juce::AlertWindow* box = openBox(*rig.editor);
    ASSERT_NE(box, nullptr);
    juce::TextEditor* field = fieldOf(*box);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getText(), "Blues");
    field->grabKeyboardFocus();
    // The typed keys go to whatever has the focus, so typing waits until the field has it.
    ASSERT_TRUE(pumpUntil([&] { return field->hasKeyboardFocus(false); }));
    // Selects the old name the field starts with, so that the first letter typed replaces it and
    // the rest follow, leaving just "Jazz".
    rig.key(juce::KeyPress('a', juce::ModifierKeys::ctrlModifier, 'a'));
    for (auto c : juce::String("Jazz"))
        rig.key(juce::KeyPress(static_cast<int>(c), {}, c));
    EXPECT_EQ(field->getText(), "Jazz");
    rig.key(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(pumpUntil([&] { return names(rig.list()) == "Jazz,Rock"; }));
    EXPECT_TRUE(boardFolder().getChildFile("Jazz.block").existsAsFile());
    EXPECT_FALSE(boardFolder().getChildFile("Blues.block").exists());

    // Escape cancels the delete; Return confirms it.
    rig.click(rig.card("Rock")->getDeleteButton());
    box = openBox(*rig.editor);
    ASSERT_NE(box, nullptr);
    // Gives the box the focus so that Escape reaches it and not the selector behind, which closes
    // on the same key.
    box->grabKeyboardFocus();
    rig.key(juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(pumpUntil([&] { return !hasBoxOpen(*rig.editor); }));
    // Gives a delete or a closing of the panel that came late the time to happen, before both are
    // ruled out below.
    pumpFor(100);
    EXPECT_TRUE(boardFolder().getChildFile("Rock.block").existsAsFile());
    EXPECT_TRUE(rig.s().isVisible()) << "Escape in the box closes only the box";

    rig.click(rig.card("Rock")->getDeleteButton());
    box = openBox(*rig.editor);
    ASSERT_NE(box, nullptr);
    box->grabKeyboardFocus();
    rig.key(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(pumpUntil([&] { return names(rig.list()) == "Jazz"; }));
    EXPECT_FALSE(boardFolder().getChildFile("Rock.block").exists());
    EXPECT_TRUE(rig.s().isVisible());
    EXPECT_EQ(rig.changes.count, 0);
}

// Snapshots ---------------------------------------------------------------------------------------

TEST_F(ProgramSelectorTest, SnapshotsOfTheSelectorAndItsDialogs)
{
    SelectorRig rig;
    saveBoard(*rig.app, "Blues Night", {Model::Comp, Model::King});
    saveBoard(*rig.app, "Full Board", {Model::Comp, Model::King, Model::Rattus, Model::Scream});
    saveBoard(*rig.app, "Lead", {Model::Scream});
    // A board with all four slots empty, so the picture also shows a card that has a name and no
    // pictures.
    saveBoard(*rig.app, "Empty Board", {});
    ASSERT_TRUE(
        boardFolder()
            .getChildFile("Odd One.block")
            .replaceWithText(
                R"({"Stompbox 1":{"Model":"No Such Pedal"},"Stompbox 2":{"Model":"Rattus"},"Stompbox 3":null,"Stompbox 4":null})"));
    rig.show();
    rig.s().idle(true);
    ASSERT_EQ(names(rig.list()), "Blues Night,Empty Board,Full Board,Lead,Odd One");
    ASSERT_NE(rig.card("Odd One"), nullptr);
    EXPECT_EQ(rig.card("Odd One")->getNumPictures(), 1) << "the unknown model has no picture";
    // Written out as a snapshot and then sampled at one pixel. An eighth of the width is the
    // middle of the first of the four columns: 200 when the picture is 1600 wide.
    juce::Image const selector = SarvikTestSupport::render(rig.s());
    EXPECT_TRUE(SarvikTestSupport::writeSnapshot("ProgramSelector", "boards", selector));
    // The card backgrounds are drawn: the grid is not black where the first card is.
    EXPECT_NE(selector.getPixelAt(selector.getWidth() / 8, rig.list().getY() + 30).getARGB(), 0xFF000000u);

    // The word stands at the end of both names, so this also shows that the search does not match
    // only from the start.
    rig.type("board");
    ASSERT_EQ(names(rig.list()), "Empty Board,Full Board");
    juce::Image const searched = SarvikTestSupport::render(rig.s());
    EXPECT_TRUE(SarvikTestSupport::writeSnapshot("ProgramSelector", "search_board", searched));

    ASSERT_NE(rig.card("Full Board"), nullptr);
    rig.click(rig.card("Full Board")->getRenameButton());
    juce::AlertWindow* box = openBox(*rig.editor);
    ASSERT_NE(box, nullptr);
    pumpFor(100);
    EXPECT_TRUE(SarvikTestSupport::writeSnapshot("ProgramSelector", "rename_dialog", SarvikTestSupport::render(*box)));
    // Ends the dialog with result 0, the same as Cancel, so that "Full Board" is still there under
    // its name for the delete dialog.
    box->exitModalState(0);
    pumpFor(100);

    ASSERT_NE(rig.card("Full Board"), nullptr);
    rig.click(rig.card("Full Board")->getDeleteButton());
    box = openBox(*rig.editor);
    ASSERT_NE(box, nullptr);
    pumpFor(100);
    EXPECT_TRUE(SarvikTestSupport::writeSnapshot("ProgramSelector", "delete_dialog", SarvikTestSupport::render(*box)));
    box->exitModalState(0);
    pumpFor(100);
    EXPECT_TRUE(boardFolder().getChildFile("Full Board.block").existsAsFile()) << "both dialogs were cancelled";
}
