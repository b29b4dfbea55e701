// The preset tags pop-up in the real editor window over the real application and a private
// presets folder (run under xvfb-run -a): its edge cases as one table; opened through the preset
// manager's tags callback, Save writes the preset's bank file with the tags, and refuses (with an
// error box, both bank files untouched) once another preset has become current; malformed stored
// values open an empty editor and leave the stored preset as it was; review snapshots of the
// pop-up filled in and after a failed validation.

#include "Source/graphics/popups/PresetMetafieldsEditorComponent.h"

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/SarvikPresetPersistanceManager.h"
#include "Source/core/SarvikBackwardCompatibilityHandler.h"
#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/tests/support/BankFiles.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/Snapshots.h"
#include "tavrel_core/json/JSONParser.h"
#include "tavrel_core/json/JSONSerializer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;
using Popup = PresetMetafieldsEditorComponent;
using SarvikTestSupport::pumpUntil;
using Tavrel::String;
using Tavrel::Variant;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_preset_tags_test_");

char const* const tagsKey = App::Metadata::Metafields;

/** Any JSON value, read as the member of an object (a root may only be an object or array). */
Variant json(char const* text)
{
    Variant root;
    std::string const wrapped = std::string("{\"v\":") + text + "}";
    EXPECT_TRUE(Tavrel::JSONParser::parse(String(wrapped.c_str()), root).wasOk()) << text;
    return root.isObject() ? root.objectValue().get(String("v")) : Variant();
}

juce::String toText(Variant const& value)
{
    return Tavrel::JSONSerializer::serialize(value).toJuceString();
}

/** A preset of a bank the test writes, with its stored tags (null for none). */
struct TaggedPreset
{
    juce::String name;
    Variant tags;
};

/** Writes a bank file whose presets carry the given tags (before the application that reads it is made). */
void writeTaggedBank(App& app, juce::String const& name, std::vector<TaggedPreset> const& presets)
{
    Tavrel::ProgramBank& first = app.getProgramBanks()[0];
    Tavrel::ProgramBank bank(String(name.toRawUTF8()), first.getPrototypeProgram(), first.getApplicationDescriptor());
    for (auto const& p : presets)
    {
        Tavrel::Program program =
            Tavrel::Program::buildFromPrototype(String(p.name.toRawUTF8()), first.getPrototypeProgram());
        if (!p.tags.isNull())
            program.setMetadataValue(String(tagsKey), p.tags);
        bank.addProgram(program, false);
    }
    bank.removeProgram(0);
    bank.setDefaultProgramIndex(0);
    SarvikPresetPersistanceManager persistence;
    ASSERT_TRUE(
        persistence.saveToFile(Tavrel::File(SarvikTestSupport::presetsFolder().getChildFile(name + ".bank")), bank)
            .wasOk());
}

/** The alert boxes shown meanwhile, answered at once. */
struct RecordedBoxes
{
    RecordedBoxes()
    {
        AlertHelper::setTestResponder([this](AlertHelper::Box& box) {
            boxes.push_back(box);
            return 0;
        });
    }
    ~RecordedBoxes() { AlertHelper::setTestResponder({}); }
    std::vector<AlertHelper::Box> boxes;
};

struct TagsRig : SarvikTestSupport::EditorRig
{
    TagsRig()
    {
        Editor& window = open();
        window.idle(true);
    }

    Popup& popup() { return editor->getPresetTagsEditor(); }
    Variant const& stored(int bank, int preset)
    {
        return banks()[bank].getProgram(preset).getMetadataValue(String(tagsKey));
    }

    /** Opens the pop-up for that preset as the preset options menu's "Edit Tags..." does. */
    void openFor(int bank, int preset)
    {
        app->setCurrentProgram(bank, preset, true);
        editor->getPresetManager().editCurrentPresetMetadata();
        EXPECT_TRUE(popup().isVisible());
    }
    /** A click as a key shortcut or an accessibility client makes it (delivered by the message loop). */
    void click(juce::Button& button)
    {
        button.triggerClick();
        SarvikTestSupport::pumpFor(30);
    }
    void tick(juce::String const& genre) { popup().getGenreList().setItemTickedState(genre, true, true); }
    void select(juce::ComboBox& box, juce::String const& text)
    {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText(i) == text)
                box.setSelectedItemIndex(i, juce::sendNotificationSync);
    }
};

juce::StringArray ticked(Popup& popup)
{
    juce::StringArray names;
    for (auto const& item : popup.getGenreList().getItems())
        if (item.ticked)
            names.add(item.text);
    return names;
}

/** The application with a hook that refuses every preset tags value. */
struct RefusingApp : App
{
    Tavrel::Result onMetadataValueChangeRequested(String const& key, Variant const& value) const override
    {
        if (key.equals(tagsKey))
            return Tavrel::Result(false, "Tags refused");
        return App::onMetadataValueChangeRequested(key, value);
    }
};

class PresetTagsEditorTest : public SarvikTestSupport::WindowTest
{};
} // namespace

//==================================================================================================
TEST_F(PresetTagsEditorTest, ReadsTheStoredFormsAndRefusesMalformedMembers)
{
    struct Case
    {
        char const* stored;
        char const* genres;
        char const* style;
        char const* instrument;
        char const* notes;
    };
    for (Case const c : {
             Case{R"({"Genre":["Rock","Jazz"],"Style":"Clean","Instrument":"Electric Bass","Pickup":"","Notes":"n"})",
                  "Rock,Jazz", "Clean", "Electric Bass", "n"},
             Case{R"({"Genre":"Rock","Style":"Lo Gain"})", "Rock", "Low Gain", "", ""},
             Case{R"({"Genre":"Blues","Style":"Hi Gain"})", "Blues", "High Gain", "", ""},
             Case{R"({"Genre":[1,"Pop",null,{"a":1}],"Style":5,"Instrument":["Synthesizer"],"Notes":true})", "Pop", "",
                  "", ""},
             Case{R"({"Genre":{"Rock":true},"Style":"Clean"})", "", "Clean", "", ""},
             Case{R"(["Rock"])", "", "", "", ""},
             Case{R"("Rock")", "", "", "", ""},
             Case{R"(12)", "", "", "", ""},
             Case{R"(null)", "", "", "", ""},
         })
    {
        Popup::Tags const tags = Popup::readTags(json(c.stored));
        EXPECT_EQ(tags.genres.joinIntoString(","), juce::String(c.genres)) << c.stored;
        EXPECT_EQ(tags.style, juce::String(c.style)) << c.stored;
        EXPECT_EQ(tags.instrument, juce::String(c.instrument)) << c.stored;
        EXPECT_EQ(tags.notes, juce::String(c.notes)) << c.stored;
    }
    Popup::Tags tags;
    tags.genres = {"Rock", "Pop"};
    tags.style = "Clean";
    tags.instrument = "Synthesizer";
    EXPECT_EQ(
        toText(Popup::writeTags(tags)),
        toText(json(R"({"Genre":["Rock","Pop"],"Style":"Clean","Instrument":"Synthesizer","Pickup":"","Notes":""})")));
}

TEST_F(PresetTagsEditorTest, EdgeCases)
{
    {
        App writer;
        writeTaggedBank(
            writer, "Tags",
            {{"A Plain", Variant()},
             {"B Single",
              json(R"({"Genre":"Rock","Style":"Clean","Instrument":"Electric Guitar","Pickup":"","Notes":""})")},
             {"C Old Style",
              json(R"({"Genre":["Metal"],"Style":"Lo Gain","Instrument":"Electric Bass","Pickup":"","Notes":""})")},
             {"D Five",
              json(R"({"Genre":["Jazz","Pop","Funk","Rock","Folk"],"Style":"Clean","Instrument":"Synthesizer"})")}});
    }
    TagsRig rig;
    int const bank = rig.bankIndex("Tags");
    ASSERT_GE(bank, 0);
    Popup& p = rig.popup();
    RecordedBoxes alerts;

    // The first showing: the labels lose their asterisks; a preset without tags unticks all.
    EXPECT_EQ(p.getGenreLabel().getText(), "Genre *");
    rig.openFor(bank, 0);
    EXPECT_EQ(p.getGenreLabel().getText(), "Genre");
    EXPECT_EQ(p.getStyleLabel().getText(), "Style");
    EXPECT_EQ(p.getInstrumentLabel().getText(), "Instrument");
    EXPECT_TRUE(ticked(p).isEmpty());

    // Mandatory marks: Save with only the style chosen marks the instrument box and the list.
    rig.select(p.getStyleBox(), "Clean");
    rig.click(p.getSaveButton());
    pumpUntil([] { return false; }, 50);
    EXPECT_TRUE(p.isVisible()) << "a failed validation keeps the pop-up open";
    EXPECT_FALSE(Popup::isMarked(p.getStyleBox()));
    EXPECT_TRUE(Popup::isMarked(p.getInstrumentBox()));
    EXPECT_TRUE(Popup::isMarked(p.getGenreList()));
    EXPECT_TRUE(rig.stored(bank, 0).isNull()) << "nothing is stored";
    rig.select(p.getInstrumentBox(), "Synthesizer");
    EXPECT_FALSE(Popup::isMarked(p.getInstrumentBox())) << "choosing an instrument clears its mark";
    EXPECT_TRUE(Popup::isMarked(p.getGenreList())) << "only that one";

    // A fourth genre is refused with the alert.
    for (char const* g : {"Pop", "Rock", "Metal", "Blues"})
        rig.tick(g);
    EXPECT_FALSE(Popup::isMarked(p.getGenreList()));
    EXPECT_EQ(ticked(p).joinIntoString(","), "Pop,Rock,Metal");
    ASSERT_EQ(alerts.boxes.size(), 1u);
    EXPECT_EQ(alerts.boxes[0].title, "Error");
    EXPECT_EQ(alerts.boxes[0].message, "You can select up to 3 values for Genre");
    EXPECT_EQ(alerts.boxes[0].icon, juce::MessageBoxIconType::WarningIcon);

    // No pickup and notes with surrounding spaces: the pickup is written empty, the notes trimmed.
    p.getNotesEditor().setText("  warm lead \n ", false);
    rig.click(p.getSaveButton());
    EXPECT_FALSE(p.isVisible()) << "a good Save closes the pop-up";
    EXPECT_EQ(
        toText(rig.stored(bank, 0)),
        toText(json(
            R"({"Genre":["Pop","Rock","Metal"],"Style":"Clean","Instrument":"Synthesizer","Pickup":"","Notes":"warm lead"})")));

    // A single genre text shows ticked; opening leaves the stored value (and the preset) alone.
    rig.banks()[bank].getProgram(1).clearModified();
    juce::String const singleBefore = toText(rig.stored(bank, 1));
    rig.openFor(bank, 1);
    EXPECT_EQ(ticked(p).joinIntoString(","), "Rock");
    EXPECT_EQ(toText(rig.stored(bank, 1)), singleBefore) << "the older form is converted in the editor only";
    EXPECT_FALSE(rig.banks()[bank].getProgram(1).isModified());
    rig.click(p.getCloseButton());
    EXPECT_FALSE(p.isVisible());

    // A renamed style selects its new name, and Save writes it.
    rig.openFor(bank, 2);
    EXPECT_EQ(p.getStyleBox().getText(), "Low Gain");
    EXPECT_EQ(p.getInstrumentBox().getText(), "Electric Bass");
    EXPECT_EQ(toText(rig.stored(bank, 2)).contains("Lo Gain"), true) << "not before Save";
    rig.click(p.getSaveButton());
    EXPECT_EQ(rig.stored(bank, 2).objectValue().get(String("Style")).stringValue().toJuceString(), "Low Gain");

    // Five stored genres: the first three in stored order, the fourth and fifth refused each.
    alerts.boxes.clear();
    rig.openFor(bank, 3);
    EXPECT_EQ(ticked(p).joinIntoString(","), "Pop,Jazz,Funk") << "list order of the three first stored";
    EXPECT_EQ(alerts.boxes.size(), 2u);

    // Reopening for a preset without tags: genres unticked, notes empty, the boxes keep theirs.
    p.setVisible(false);
    rig.openFor(bank, 0);
    p.setVisible(false);
    rig.banks()[bank].getProgram(0).setMetadataValue(String(tagsKey), Variant());
    juce::String const style = p.getStyleBox().getText(), instrument = p.getInstrumentBox().getText();
    rig.openFor(bank, 0);
    EXPECT_TRUE(ticked(p).isEmpty());
    EXPECT_TRUE(p.getNotesEditor().getText().isEmpty());
    EXPECT_EQ(p.getStyleBox().getText(), style);
    EXPECT_EQ(p.getInstrumentBox().getText(), instrument);

    // showFor while showing is ignored; indices naming no preset open nothing.
    p.showFor(bank, 2, false);
    EXPECT_EQ(p.getTargetPresetName(), "A Plain");
    p.setVisible(false);
    for (auto const& [b, i] : std::vector<std::pair<int, int>>{{-1, 0}, {bank, -1}, {bank, 99}, {99, 0}})
    {
        p.showFor(b, i, false);
        EXPECT_FALSE(p.isVisible()) << b << " " << i;
    }
}

TEST_F(PresetTagsEditorTest, SaveWritesTheBankFileOnlyWhileThePresetIsStillCurrent)
{
    {
        App writer;
        SarvikTestSupport::writeBank(writer, "Alpha", {{"A One"}, {"A Two"}}, false);
        SarvikTestSupport::writeBank(writer, "Beta", {{"B One"}}, false);
    }
    auto const fileText = [](char const* name) { return SarvikTestSupport::bankFile(name).loadFileAsString(); };
    juce::String const alphaBefore = fileText("Alpha"), betaBefore = fileText("Beta");
    TagsRig rig;
    int const alpha = rig.bankIndex("Alpha"), beta = rig.bankIndex("Beta");
    Popup& p = rig.popup();
    RecordedBoxes alerts;

    // Opened for A, B made current (as a MIDI program change does, without the window's refresh):
    // Save is refused, both files stay as they were and the user is told.
    rig.openFor(alpha, 1);
    rig.tick("Rock");
    rig.select(p.getStyleBox(), "Clean");
    rig.select(p.getInstrumentBox(), "Electric Guitar");
    rig.banks().setDefaultProgramBankIndex(beta);
    rig.banks()[beta].setDefaultProgramIndex(0);
    rig.click(p.getSaveButton());
    pumpUntil([] { return false; }, 100);
    EXPECT_TRUE(p.isVisible());
    ASSERT_EQ(alerts.boxes.size(), 1u);
    EXPECT_EQ(alerts.boxes[0].title, "Error");
    EXPECT_TRUE(alerts.boxes[0].message.contains("A Two"));
    EXPECT_EQ(fileText("Alpha"), alphaBefore);
    EXPECT_EQ(fileText("Beta"), betaBefore);
    EXPECT_TRUE(rig.stored(alpha, 1).isNull());
    EXPECT_TRUE(rig.stored(beta, 0).isNull());

    // A program reload through the window closes the pop-up.
    rig.app->setCurrentProgram(alpha, 1, true);
    rig.editor->refreshAllViews();
    EXPECT_FALSE(p.isVisible());

    // Without a change, Save writes A's bank file with the tags.
    alerts.boxes.clear();
    rig.openFor(alpha, 1);
    rig.tick("Rock");
    rig.click(p.getSaveButton());
    EXPECT_TRUE(alerts.boxes.empty()) << (alerts.boxes.empty() ? juce::String() : alerts.boxes[0].message);
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(p.getTarget()[0], alpha);
    EXPECT_EQ(p.getTarget()[1], 1);
    SarvikPresetPersistanceManager persistence;
    SarvikBackwardCompatibilityHandler compatibility;
    auto const written = SarvikTestSupport::readBankFile(rig.banks()[0], persistence, compatibility, "Alpha");
    ASSERT_NE(written, nullptr);
    int const two = written->getProgramIndex(String("A Two"));
    ASSERT_GE(two, 0);
    EXPECT_EQ(
        toText(written->getProgram(two).getMetadataValue(String(tagsKey))),
        toText(json(R"({"Genre":["Rock"],"Style":"Clean","Instrument":"Electric Guitar","Pickup":"","Notes":""})")));
    int const one = written->getProgramIndex(String("A One"));
    ASSERT_GE(one, 0);
    EXPECT_TRUE(written->getProgram(one).getMetadataValue(String(tagsKey)).isNull());
    EXPECT_EQ(fileText("Beta"), betaBefore);
}

TEST_F(PresetTagsEditorTest, AValueTheApplicationRefusesKeepsThePopupOpenAndSavesNothing)
{
    {
        App writer;
        SarvikTestSupport::writeBank(writer, "Alpha", {{"A One"}}, false);
    }
    juce::String const before = SarvikTestSupport::bankFile("Alpha").loadFileAsString();
    TagsRig rig;
    rig.close();
    rig.app = std::make_unique<RefusingApp>();
    rig.open().idle(true);
    int const alpha = rig.bankIndex("Alpha");
    Popup& p = rig.popup();
    RecordedBoxes alerts;
    bool announced = false;
    struct Listener : Tavrel::MessageListener
    {
        bool& heard;
        explicit Listener(bool& flag) : heard(flag) {}
        void onMessage(Tavrel::MessageBroadcaster*, Tavrel::Message const&) override { heard = true; }
    } listener(announced);
    p.attachListener(&listener);

    rig.openFor(alpha, 0);
    rig.tick("Funk");
    rig.select(p.getStyleBox(), "Clean");
    rig.select(p.getInstrumentBox(), "Synthesizer");
    rig.click(p.getSaveButton());
    EXPECT_TRUE(p.isVisible());
    EXPECT_FALSE(announced);
    ASSERT_EQ(alerts.boxes.size(), 1u);
    EXPECT_EQ(alerts.boxes[0].title, "Error");
    EXPECT_TRUE(alerts.boxes[0].message.contains("Tags refused")) << alerts.boxes[0].message;
    EXPECT_TRUE(rig.stored(alpha, 0).isNull());
    EXPECT_EQ(SarvikTestSupport::bankFile("Alpha").loadFileAsString(), before);
    p.detachListener(&listener);
}

TEST_F(PresetTagsEditorTest, MalformedStoredTagsOpenAnEmptyEditorAndStayAsStored)
{
    std::vector<char const*> const malformed = {R"("Rock")",
                                                R"(42)",
                                                R"(true)",
                                                R"(["Rock","Jazz"])",
                                                R"({})",
                                                R"({"Genre":7,"Style":["Clean"],"Instrument":{"x":1},"Notes":3})",
                                                R"({"Genre":[null,1,2.5,[],{}],"Style":null,"Pickup":false})",
                                                R"({"Genre":["Nope","Rock!"],"Style":"clean"})"};
    {
        App writer;
        std::vector<TaggedPreset> presets;
        for (size_t i = 0; i < malformed.size(); ++i)
            presets.push_back({"Bad " + juce::String(static_cast<int>(i)), json(malformed[i])});
        writeTaggedBank(writer, "Bad", presets);
    }
    TagsRig rig;
    int const bank = rig.bankIndex("Bad");
    ASSERT_GE(bank, 0);
    Popup& p = rig.popup();
    RecordedBoxes alerts;
    for (size_t i = 0; i < malformed.size(); ++i)
    {
        int const preset =
            rig.banks()[bank].getProgramIndex(String(("Bad " + juce::String(static_cast<int>(i))).toRawUTF8()));
        ASSERT_GE(preset, 0);
        rig.banks()[bank].getProgram(preset).clearModified();
        juce::String const before = toText(rig.stored(bank, preset));
        rig.openFor(bank, preset);
        EXPECT_TRUE(ticked(p).isEmpty()) << malformed[i];
        EXPECT_EQ(p.getStyleBox().getSelectedId(), 0) << malformed[i];
        EXPECT_EQ(p.getInstrumentBox().getSelectedId(), 0) << malformed[i];
        EXPECT_EQ(p.getPickupBox().getSelectedId(), 0) << malformed[i];
        EXPECT_TRUE(p.getNotesEditor().getText().isEmpty()) << malformed[i];
        EXPECT_EQ(toText(rig.stored(bank, preset)), before) << malformed[i];
        EXPECT_FALSE(rig.banks()[bank].getProgram(preset).isModified()) << malformed[i];
        rig.click(p.getSaveButton());
        EXPECT_TRUE(p.isVisible()) << "an empty editor does not validate: " << malformed[i];
        p.setVisible(false);
    }
    EXPECT_TRUE(alerts.boxes.empty());
}

TEST_F(PresetTagsEditorTest, Snapshots)
{
    {
        App writer;
        writeTaggedBank(
            writer, "Shots",
            {{"Tagged", json(R"j({"Genre":["Rock","Blues"],"Style":"Mid Gain","Instrument":"Electric Guitar",
                                                               "Pickup":"Humbucker (Pas.)","Notes":"Crunchy rhythm, neck pickup."})j")},
             {"Untagged", Variant()}});
    }
    TagsRig rig;
    int const bank = rig.bankIndex("Shots");
    ASSERT_GE(bank, 0);
    Popup& p = rig.popup();
    rig.openFor(bank, 0);
    pumpUntil([] { return false; }, 100);
    EXPECT_TRUE(
        SarvikTestSupport::writeSnapshot("PresetTagsEditor", "filled_in", SarvikTestSupport::render(*rig.editor)));
    p.setVisible(false);

    rig.openFor(bank, 1);
    p.getStyleBox().setSelectedId(0, juce::sendNotificationSync);
    p.getInstrumentBox().setSelectedId(0, juce::sendNotificationSync);
    rig.click(p.getSaveButton());
    pumpUntil([] { return false; }, 100);
    EXPECT_TRUE(Popup::isMarked(p.getStyleBox()));
    EXPECT_TRUE(SarvikTestSupport::writeSnapshot("PresetTagsEditor", "failed_validation",
                                                 SarvikTestSupport::render(*rig.editor)));
}
