// Under test: SarvikController.
// The module controller inside a real application: placement, the instance cache, moves, removal,
// resets and model defaults, the messages of the application, editor, preset manager and panels,
// the module synchronisation of loaded programs, host parameter display names and board and rack
// programs.

#include "Source/SarvikController.h"

#include "Source/PluginProperties.h"
#include "Source/SarvikAudioApplication.h"
#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/core/SarvikModelFactory.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "models/dynamics/SimpleCompressor.h"
#include "tavrel_audio/processors/SpecializedAudioProcessorCrossfader.h"
#include "tavrel_components/midi/MidiLearnHandler.h"
#include "tavrel_core/json/JSONParser.h"
#include "tavrel_core/json/JSONSerializer.h"
#include "tavrel_core/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using Tavrel::Program;
using Tavrel::String;
using Tavrel::Variant;
using App = SarvikAudioApplication;
using Instance = SarvikModule::Instance;
using Model = Sarvik::Model;
using SlotType = Sarvik::Slot::Type;

// Reaches into the controller's instance cache, so that a test can decide which instance the next
// insertion of a model will find there.
struct SarvikControllerTestAccess
{
    // Appends the instance as if a slot had given it up. A later insertModule for the same model
    // takes it from the cache instead of building one, which is how a test gets an instance with
    // its own panel into a slot. The tests do not delete the instance afterwards.
    static void park(SarvikController& controller, Instance* instance) { controller.cache.push_back(instance); }
};

/** The editor window builds alert windows, which need a display (run under xvfb-run -a). */
static bool windowsCanBeBuilt()
{
    // Without a display JUCE has no primary one and returns null; the tests that open an editor
    // then skip themselves instead of failing.
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

namespace
{

// Returned by reference so that main can assign the folder before the first test runs. The path
// helpers below read it on every call, so they must not be called before that.
std::string& dataHome()
{
    static std::string folder;
    return folder;
}

// Runs the message loop for the given milliseconds, so that calls posted to the message thread are
// delivered. Checks on posted work must come after it, checks that something is not done at once
// before it.
void pump(int ms = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

std::string modelIn(App& app, int slot)
{
    // An empty slot gives "-", so whole rigs can be compared as text. In the factory program slot
    // 5 gives "-" and slot 0 gives "Comp".
    Instance* instance = app.controller.getInstance(slot);
    return instance == nullptr ? std::string("-") : Model::getName(Model::fromId(instance->getModel())).toStdString();
}

// Gives a reference into the live default program, not a snapshot: what it shows changes when the
// controller rewrites the slot's entry. A test that wants to keep or edit an entry copies it
// first.
Variant const& entry(App& app, int slot)
{
    return app.getProgramBanks().getDefaultProgramBank().getDefaultProgram().getMetadataValue(
        String(Sarvik::Slot::getName(slot)));
}

std::string entryModel(App& app, int slot)
{
    Variant const& value = entry(app, slot);
    // Tells an entry written as null, which means an empty slot, from a value that is neither null
    // nor an object, such as a plain text, which gives "?".
    if (!value.isObject())
        return value.isNull() ? "null" : "?";
    return value.objectValue().get("Model").stringValue().toStdString();
}

/** The normalised value of a named parameter in a slot entry; -1 when absent. */
float entryParameter(Variant const& value, char const* name)
{
    // Searches by name, because an entry can leave parameters out and its positions then differ
    // from the processor's indices.
    Program const program = Program::buildFromJSON(value);
    for (int i = 0; i < program.getNumParameters(); ++i)
        if (program.getParameterName(i).equals(String(name)))
            return program.getParameterValue(i);
    // Lies outside the normalised range of 0 to 1, so a missing parameter cannot equal an expected
    // value.
    return -1.0f;
}

float hostValue(App& app, int slot, int offset)
{
    // Parameter::from turns a slot and the parameter's offset in its module into a host index.
    // Slot 0 with offset 1 is index 7, and slot 7 with offset 0 is 6 + 7 × 12 = 90.
    return app.getParameters()[App::Parameter::from(slot, offset)]->getValue();
}

void setHostValue(App& app, int slot, int offset, float value)
{
    // Sets the value and also notifies the parameter's listeners, so the change takes the route of
    // host automation rather than being written silently.
    app.getParameters()[App::Parameter::from(slot, offset)]->setValueNotifyingHost(value);
}

/** Counts application messages 7. */
struct EchoCounter : Tavrel::MessageListener
{
    void onMessage(Tavrel::MessageBroadcaster*, Tavrel::Message const& message) override
    {
        // Checks category and type together, because type numbers are only unique within a
        // category: the panels and the preset manager use small numbers of their own.
        if (message.category == App::Message::getCategory() && message.type == App::Message::HostParameterChanged)
            ++count;
    }
    int count = 0;
};

/** A panel that also speaks to the controller, as the model panels do. */
struct FakePanel : SarvikModule::PlainPanel, Tavrel::MessageBroadcaster
{
    // The data travels as an untyped pointer, so it must point to the structure that the message
    // type calls for and stay alive during the call. The tests pass the address of a local and
    // check the effect right after the send.
    void send(int type, void* data) { broadcastMessage(Tavrel::Message(type, category.c_str(), data)); }
    // A text of its own (not the panels' static): the controller compares the text.
    std::string category = "SarvikModuleEditor";
};

// Builds a Comp instance around a panel the test can speak through. The panel comes back through
// the reference parameter, because the instance's own getter only gives the base type. The
// instance needs two processors, since the controller addresses sides 0 and 1 separately.
Instance* makeFakeComp(FakePanel*& panel)
{
    panel = new FakePanel();
    return new Instance(Model::Comp, panel, new Tavrel::SimpleCompressor("Comp", 44100.0f),
                        new Tavrel::SimpleCompressor("Comp", 44100.0f));
}

// Replaces the view updates with counters, so that a test can tell how often the controller asked
// for each. The base class is still a real editor window, which is why its users check for a
// display first.
struct RecordingEditor : SarvikAudioApplicationEditor
{
    explicit RecordingEditor(App& app) : SarvikAudioApplicationEditor(app, "Recording") {}
    void refreshAllViews() override { ++refreshes; }
    void changeTunerVisibility() override { ++tunerToggles; }
    // Only calls that ask for a rebuild are counted; a plain refresh leaves the counter as it is.
    void refreshPresetSelector(bool rebuild) override { selectorRefreshes += rebuild ? 1 : 0; }
    // Sends the message from the editor itself, so the controller receives it through its link to
    // this editor.
    void requestState() { sendMessage(Message::StateRequested); }
    int refreshes = 0;
    int tunerToggles = 0;
    int selectorRefreshes = 0;
};

struct FakePresetManager : Tavrel::MessageBroadcaster
{
    // The category text is what marks the message as the preset manager's; the type alone would be
    // ambiguous.
    void send(int type) { broadcastMessage(Tavrel::Message(type, "SarvikPresetManager")); }
};

std::filesystem::path blocksFolder(char const* type)
{
    // Has to match the folder the application derives from XDG_DATA_HOME, which main points at the
    // same data home. If the two part, the tests read and write files the controller never looks
    // at.
    return std::filesystem::path(dataHome()) / "Velmora" / "Brevanti Lumo OD" / "Settings" / "Blocks" / type;
}

std::filesystem::path modelsFolder()
{
    return std::filesystem::path(dataHome()) / "Velmora" / "Brevanti Lumo OD" / "Settings" / "Models";
}

std::string readText(std::filesystem::path const& path)
{
    // A file that cannot be opened gives an empty text, the same as an empty file.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeText(std::filesystem::path const& path, std::string const& text)
{
    // An output stream does not create missing folders, and the controller may not have made this
    // one yet.
    std::filesystem::create_directories(path.parent_path());
    // Replaces the old content. The temporary stream is closed at the end of this statement, so
    // the text is on disk before the controller is asked to read it.
    std::ofstream(path) << text;
}

} // namespace

TEST(Controller, TheFactoryProgramFillsTheSlotsAtStartUpAndTheHostSeesTheirValues)
{
    App app;
    // One name per slot, in slot order: the amplifier is entry 8, the effects start at entry 10.
    // The list is indexed without a bounds check, so it must have at least Slot::count entries; a
    // new slot needs a new name here.
    std::vector<std::string> const expected = {
        "Comp", "Scream", "King",       "Rattus", "Comp", "-", "-", "-", "Brevanti Lumo Overdrive",
        "-",    "Chorus", "Dual Delay", "Reverb", "-",    "-", "-", "-", "-"};
    for (int slot = 0; slot < Sarvik::Slot::count; ++slot)
    {
        EXPECT_EQ(modelIn(app, slot), expected[static_cast<std::size_t>(slot)]) << slot;
        // The controller and the audio chain each keep their own slot table. Both must hold the
        // same pointer, otherwise edits would go to an instance that is not the one being played.
        EXPECT_EQ(app.controller.getInstance(slot), app.audioProcessor.getInstance(slot)) << slot;
        if (Instance* instance = app.controller.getInstance(slot))
        {
            EXPECT_EQ(instance->getSlotId(), slot);
        }
    }
    EXPECT_TRUE(app.parameterBroadcastEnabled.load());

    // The registry, sorted by name.
    std::vector<std::string> names;
    // The names are sorted within each kind, not across kinds. The stompboxes are collected first
    // and the effects appended, so "Chorus" follows "Scream" in the expected list.
    for (SarvikModule const& m : app.controller.getModules(SlotType::Stompbox))
        names.push_back(m.getName().toStdString());
    for (SarvikModule const& m : app.controller.getModules(SlotType::Effect))
        names.push_back(m.getName().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"Comp", "King", "Rattus", "Scream", "Chorus", "Dual Delay", "Reverb"}));
    EXPECT_TRUE(app.controller.getModules(SlotType::Cabinet).empty());
    // Every row of the model table, in the list of its kind with its builder.
    for (int model = 0; model < Model::count; ++model)
    {
        std::vector<SarvikModule> const& list = app.controller.getModules(Model::getModuleType(model));
        // Searches by model id, because the lists are split by kind and sorted by name, so a
        // position says nothing about the id.
        auto const entry =
            std::find_if(list.begin(), list.end(), [model](SarvikModule const& m) { return m.getModel() == model; });
        // Has to stop the test here: the next lines dereference the iterator.
        ASSERT_NE(entry, list.end()) << model;
        EXPECT_EQ(entry->getName().toStdString(), Model::getName(Model::fromId(model)).toStdString());
        EXPECT_EQ(entry->getBuilder(), Sarvik::ModelFactory::getBuilder(model)) << model;
        EXPECT_TRUE(app.controller.isModuleRegistered(Model::fromId(model)));
    }

    // Every parameter of processor 0 is on the host, also those the program leaves out (Attack).
    Instance* comp = app.controller.getInstance(0);
    for (int i = 0; i < comp->getProcessor(0)->getNumParameters(); ++i)
        EXPECT_FLOAT_EQ(hostValue(app, 0, i), comp->getProcessor(0)->getParameterValue(i)) << i;
    Instance* amp = app.controller.getInstance(8);
    int const ampCount = std::min(96, amp->getProcessor(0)->getNumParameters());
    // Offsets 0 to 11 lie in a slot's block of twelve, later ones in the extension block. With
    // more than 12 parameters the loop below checks the index mapping on both sides of that
    // border.
    EXPECT_GT(ampCount, 12) << "the amplifier reaches the extension block";
    for (int i = 0; i < ampCount; ++i)
        EXPECT_FLOAT_EQ(hostValue(app, 8, i), amp->getProcessor(0)->getParameterValue(i)) << i;
}

TEST(Controller, InsertingTheSameModelKeepsTheInstanceAndReturnsItToItsDefaults)
{
    App app;
    Instance* comp = app.controller.getInstance(0);
    SarvikModule::Panel* panel = comp->getEditor();
    // Parameter 1 of the Comp is its threshold. Its default is read from the processor, so the
    // test does not depend on the number itself.
    float const threshold = comp->getProcessor(0)->getParameterDefaultValue(1);
    // Both processors are moved away from the default and the slot entry is set to null below. The
    // checks after the insertion can then only pass if it reset both sides and wrote the entry
    // anew.
    comp->getProcessor(0)->setParameterValue(1, 0.9f);
    comp->getProcessor(1)->setParameterValue(1, 0.9f);
    (void)app.setMetadataValue(String("Stompbox 1"), Variant());

    EXPECT_EQ(app.controller.insertModule(Model::Comp, 0, nullptr), comp);
    EXPECT_EQ(comp->getEditor(), panel);
    EXPECT_EQ(app.audioProcessor.getInstance(0), comp);
    for (int side = 0; side < 2; ++side)
        EXPECT_FLOAT_EQ(comp->getProcessor(side)->getParameterValue(1), threshold);
    EXPECT_FLOAT_EQ(hostValue(app, 0, 1), threshold);
    EXPECT_EQ(entryModel(app, 0), "Comp") << "the slot entry is rewritten";
    // The instance never left the slot. A detour through the cache would have told its panel of a
    // slot change for nothing.
    EXPECT_EQ(app.controller.getNumCachedInstances(), 0);

    // With a program, the instance takes it.
    Program program = comp->getProcessor(0)->getProgram();
    // Changes one value in a copy of the module's program. The checks below look for 0.2 on
    // processor 1 and in the entry, two places this line does not touch.
    program.setParameterValue(1, 0.2f);
    EXPECT_EQ(app.controller.insertModule(Model::Comp, 0, &program), comp);
    EXPECT_FLOAT_EQ(comp->getProcessor(1)->getParameterValue(1), 0.2f);
    EXPECT_FLOAT_EQ(entryParameter(entry(app, 0), "Threshold"), 0.2f);
}

/** Makes the factory give its instances plain panels, which keep the slot they are told. */
struct PlainPanels
{
    // Saves the current maker in the initialiser list before the body replaces it. Declare this
    // object before the App: the application places the factory program as it starts, and those
    // instances already take their panels from the maker.
    PlainPanels() : previous(Sarvik::ModelFactory::getPanelMaker())
    {
        Sarvik::ModelFactory::setPanelMaker([](int) -> SarvikModule::Panel* { return new SarvikModule::PlainPanel(); });
    }
    // The maker is shared by the whole process, so without this the following tests would get
    // plain panels too.
    ~PlainPanels() { Sarvik::ModelFactory::setPanelMaker(previous); }
    Sarvik::ModelFactory::PanelMaker previous;
};

TEST(Controller, ReplacedInstancesWaitInTheCacheAndAreReusedReset)
{
    // Must come before the application, or the Comp of the factory program would carry a model
    // panel and the cast below would give null.
    PlainPanels plainPanels;
    App app;
    Instance* comp = app.controller.getInstance(0);
    auto* panel = dynamic_cast<SarvikModule::PlainPanel*>(comp->getEditor());
    ASSERT_NE(panel, nullptr);
    // Left at 0.9 when the instance goes to the cache. Finding the default again after its reuse
    // in slot 5 shows that a cached instance is reset.
    comp->getProcessor(0)->setParameterValue(1, 0.9f);

    Instance* king = app.controller.insertModule(Model::King, 0, nullptr);
    ASSERT_NE(king, nullptr);
    EXPECT_NE(king, comp);
    EXPECT_EQ(app.audioProcessor.getInstance(0), king);
    ASSERT_EQ(app.controller.getNumCachedInstances(), 1);
    EXPECT_EQ(app.controller.getCachedInstance(0), comp);
    // A slot id of -1 marks an instance that is in no slot. The panel keeps an id of its own and
    // has to be told separately.
    EXPECT_EQ(comp->getSlotId(), -1);
    EXPECT_EQ(panel->getSlotId(), -1) << "the panel hears that it went to the cache";
    EXPECT_EQ(entryModel(app, 0), "King");

    // Slot 5 is empty in the factory program.
    EXPECT_EQ(app.controller.insertModule(Model::Comp, 5, nullptr), comp);
    EXPECT_EQ(comp->getEditor(), panel);
    EXPECT_EQ(comp->getSlotId(), 5);
    EXPECT_EQ(panel->getSlotId(), 5);
    EXPECT_EQ(app.controller.getNumCachedInstances(), 0);
    EXPECT_FLOAT_EQ(comp->getProcessor(0)->getParameterValue(1), comp->getProcessor(0)->getParameterDefaultValue(1));
    EXPECT_EQ(app.audioProcessor.getInstance(5), comp);

    // Pasting a program that names a model places that model; one naming none changes nothing.
    Program pasted = king->getProcessor(0)->getProgram();
    // The King is asked for again while slots 0 and 2 each hold one, so slot 6 needs another
    // instance; a model can sit in several slots at once.
    Instance* const fromProgram = app.controller.insertModuleFromProgram(pasted, 6);
    EXPECT_EQ(fromProgram, app.controller.getInstance(6));
    EXPECT_EQ(modelIn(app, 6), "King");
    Program unknown(String("X"), 0, String("Unknown"), String());
    // A null result means that nothing was placed, and the slot is left as it was.
    EXPECT_EQ(app.controller.insertModuleFromProgram(unknown, 7), nullptr);
    EXPECT_EQ(modelIn(app, 7), "-");
}

TEST(Controller, AModuleTakenForAProgramPlaysItsCrossfadedValuesFromItsFirstBlockWhereAPlacedOneFadesToThem)
{
    // A chorus (Depth) and a dual delay (first delay time) placed with a program whose crossfaded
    // value differs from the model default, new and taken from the cache, then given another value
    // in place; 48 kHz blocks of 32 samples, where the chain staggers the effects' fades.
    using Crossfader = Tavrel::SpecializedAudioProcessorCrossfader<double>;
    struct Case
    {
        Model::Value model;
        // Index of the crossfaded parameter. It is valid on the crossfader as well as on the
        // active and standby processors inside it.
        int parameter;
    };
    Case const cases[] = {{Model::Chorus, 3}, {Model::DualDelay, 3}};
    PlainPanels plainPanels;
    App app;
    app.setPlayConfigDetails(2, 2, 48000.0, 32);
    app.prepareToPlay(48000.0, 32);
    juce::AudioBuffer<float> buffer(2, 32);
    juce::MidiBuffer midi;
    // Feeds both channels a quiet sine. Its phase runs on across the blocks of one call, as the
    // sample position is i + 32 × b, but starts again at zero with each call.
    auto play = [&](int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 32; ++i)
                    buffer.setSample(c, i, 0.1f * std::sin(0.05f * static_cast<float>(i + 32 * b)));
            app.processBlock(buffer, midi);
        }
    };
    // Effect 1 is slot 10, so this is slot 14, which is empty in the factory program. Placing here
    // displaces no other module.
    int const slot = Sarvik::Slot::Effect1 + 4;
    for (Case const& c : cases)
    {
        // The order matters: the first round builds an instance and leaves it in the slot, and the
        // second moves that one to the cache and takes it back.
        for (bool cached : {false, true})
        {
            SCOPED_TRACE(testing::Message() << Sarvik::ModelTable::getName(c.model) << (cached ? ", cached" : ", new"));
            if (cached)
            {
                // The instance of the round before waits in the cache.
                app.controller.removeModule(slot);
                bool waiting = false;
                for (int i = 0; i < app.controller.getNumCachedInstances(); ++i)
                    waiting = waiting || app.controller.getCachedInstance(i)->getModel() == c.model;
                // Without a waiting instance the insertion would build a new one, and the round
                // would repeat the first case instead of testing reuse.
                ASSERT_TRUE(waiting);
            }
            // Serves only to read the default value and obtain a program of the right shape. It is
            // never placed, so it is deleted at the end of the round.
            std::unique_ptr<Instance> prototype(Sarvik::ModelFactory::getBuilder(c.model)(String("P")));
            float const fallback = prototype->getProcessor(0)->getParameterDefaultValue(c.parameter);
            // Picks a value at least 0.35 from the default, whichever side that is on. A default
            // of 0.5 gives 0.85 and a default of 0.7 gives 0.15. A fade between the two therefore
            // cannot be overlooked.
            float const wanted = fallback > 0.5f ? 0.15f : 0.85f;
            Program program = prototype->getProcessor(0)->getProgram();
            program.setParameterValue(c.parameter, wanted);
            Instance* const placed = app.controller.insertModule(c.model, slot, &program);
            ASSERT_NE(placed, nullptr);
            // One block is enough: a freshly placed module must not be heard moving from the
            // model's default to the program's value.
            play(1);
            for (int side = 0; side < 2; ++side)
            {
                auto* const fader = dynamic_cast<Crossfader*>(placed->getProcessor(side));
                ASSERT_NE(fader, nullptr);
                // Three things together mean that the value is really in place: no fade is
                // running, the active processor has the value and the standby has it too, so there
                // is nothing left to fade to.
                EXPECT_FALSE(fader->isCrossfading()) << "side " << side;
                EXPECT_FLOAT_EQ(fader->getActive().getParameterValue(c.parameter), wanted) << "side " << side;
                EXPECT_FLOAT_EQ(fader->getStandby().getParameterValue(c.parameter), wanted) << "side " << side;
            }

            // The same model in place fades to a new value (after the chain's stagger).
            play(20);
            program.setParameterValue(c.parameter, fallback);
            // The same pointer must come back: only an instance that stays in place has an old
            // sound to fade from.
            ASSERT_EQ(app.controller.insertModule(c.model, slot, &program), placed);
            play(1);
            for (int side = 0; side < 2; ++side)
            {
                auto* const fader = dynamic_cast<Crossfader*>(placed->getProcessor(side));
                // The active processor keeps the old value while the fade runs; the new one is set
                // on the standby.
                EXPECT_FLOAT_EQ(fader->getActive().getParameterValue(c.parameter), wanted) << "side " << side;
            }
            // The running fade is checked on processor 1 alone. The cast needs no check here,
            // because the assertion after the placement has already proved the type for both
            // sides.
            auto* const heard = dynamic_cast<Crossfader*>(placed->getProcessor(1));
            EXPECT_TRUE(heard->isCrossfading());
            EXPECT_FLOAT_EQ(heard->getStandby().getParameterValue(c.parameter), fallback);
        }
        // Empties the slot, so that the next model's first round starts without a neighbour's
        // instance in place.
        app.controller.removeModule(slot);
    }
}

TEST(Controller, RemovingKeepsTheHostParametersAndWritesNull)
{
    App app;
    // An unusual value, so that a removal which reset the host parameters would be noticed.
    setHostValue(app, 0, 1, 0.42f);
    std::vector<float> before;
    // Goes past offset 11, so the comparison after the removal covers the slot's extension block
    // as well.
    for (int i = 0; i < 52; ++i)
        before.push_back(hostValue(app, 0, i));
    Instance* comp = app.controller.getInstance(0);

    app.controller.removeModule(0);
    EXPECT_EQ(app.controller.getInstance(0), nullptr);
    EXPECT_EQ(app.audioProcessor.getInstance(0), nullptr);
    EXPECT_EQ(app.controller.getCachedInstance(0), comp);
    EXPECT_EQ(entryModel(app, 0), "null");
    for (int i = 0; i < 52; ++i)
        EXPECT_FLOAT_EQ(hostValue(app, 0, i), before[static_cast<std::size_t>(i)]) << i;

    app.controller.removeModule(0); // an empty slot: nothing
    // Still one: removing from an empty slot must not put a null or a second copy into the cache.
    EXPECT_EQ(app.controller.getNumCachedInstances(), 1);
}

TEST(Controller, MovesFollowTheGapRuleInTheControllerTheChainAndTheEntries)
{
    struct Case
    {
        // Removes the module of slot 2 first, so the row starts as "AB_D" instead of "ABCD".
        bool emptyThird;
        int from, to;
        char const* expected; // slots 0 to 3, by letter of the instance that started there
    };
    // The moved instance leaves a gap, and those between the target and the nearest gap shift by
    // one. From "AB_D", moving 0 to 3 pushes D into slot 2 and leaves B alone: "_BDA". From
    // "ABCD", moving 0 to 2 has only the gap at 0, so B and C both shift: "BCAD". Moving a slot
    // onto itself changes nothing.
    for (Case const c :
         {Case{true, 0, 3, "_BDA"}, Case{true, 3, 0, "DAB_"}, Case{false, 0, 2, "BCAD"}, Case{false, 1, 1, "ABCD"}})
    {
        App app;
        if (c.emptyThird)
            app.controller.removeModule(2);
        Instance* start[4];
        // Remembers the instances by pointer. Model names would not prove that an instance was
        // moved rather than built again.
        for (int s = 0; s < 4; ++s)
            start[s] = app.controller.getInstance(s);
        EchoCounter echoes;
        // Attached after the removal above, so only messages caused by the move are counted.
        app.attachListener(&echoes);

        app.controller.moveModule(c.from, c.to);

        std::string got;
        for (int s = 0; s < 4; ++s)
        {
            Instance* now = app.controller.getInstance(s);
            char letter = '_';
            // The null check matters: the removed slot is stored as null in start, and an empty
            // slot would otherwise match it and be given the letter C.
            for (int k = 0; k < 4; ++k)
                if (now != nullptr && now == start[k])
                    letter = static_cast<char>('A' + k);
            got += letter;
            EXPECT_EQ(app.audioProcessor.getInstance(s), now) << s;
            if (now != nullptr)
            {
                EXPECT_EQ(now->getSlotId(), s);
                EXPECT_EQ(entryModel(app, s), modelIn(app, s));
                // The host parameters belong to slots, not to modules, so after a move each slot
                // must show the values of the module it now holds.
                EXPECT_FLOAT_EQ(hostValue(app, s, 0), now->getProcessor(0)->getParameterValue(0));
            }
            else
            {
                EXPECT_EQ(entryModel(app, s), "null");
            }
        }
        EXPECT_EQ(got, c.expected) << c.from << " -> " << c.to;
        EXPECT_EQ(echoes.count, 0) << "the pushes are not broadcast back";
        // Processing must be running again once the move is done, or the rig would stay silent.
        EXPECT_FALSE(app.isSuspended());
        // The counter is destroyed before the application, so it has to be detached while it still
        // exists.
        app.detachListener(&echoes);
    }
}

TEST(Controller, AModuleWithFewerParametersLeavesTheRestOfTheSlotsHostParameters)
{
    App app;
    // Slot 2 holds the King, with more parameters than the Comp.
    Instance* king = app.controller.getInstance(2);
    int const kingCount = king->getProcessor(0)->getNumParameters();
    ASSERT_GT(kingCount, 6);
    // Offset 10 belongs to the King here. The Comp that replaces it writes only the offsets it has
    // itself, so 0.77 must survive. A loop over the whole slot would overwrite it.
    setHostValue(app, 2, 10, 0.77f);
    Instance* comp = app.controller.insertModule(Model::Comp, 2, nullptr);
    int const compCount = comp->getProcessor(0)->getNumParameters();
    for (int i = 0; i < compCount; ++i)
        EXPECT_FLOAT_EQ(hostValue(app, 2, i), comp->getProcessor(0)->getParameterValue(i));
    EXPECT_FLOAT_EQ(hostValue(app, 2, 10), 0.77f);
}

TEST(Controller, HostAutomationReachesBothProcessorsUnlessProcessorZeroLocksIt)
{
    App app;
    Instance* comp = app.controller.getInstance(0);
    setHostValue(app, 0, 1, 0.31f); // host index 7: Threshold
    EXPECT_FLOAT_EQ(comp->getProcessor(0)->getParameterValue(1), 0.31f);
    EXPECT_FLOAT_EQ(comp->getProcessor(1)->getParameterValue(1), 0.31f);
    EXPECT_NE(entryParameter(entry(app, 0), "Threshold"), 0.31f) << "the entry waits for a state synchronisation";

    // Taken from processor 1 before the change. The lock is set on processor 0, yet it must keep
    // the host's value from the other side too.
    float const attack = comp->getProcessor(1)->getParameterValue(3);
    setHostValue(app, 0, 3, 0.99f); // host index 9: Attack, locked on processor 0
    EXPECT_FLOAT_EQ(comp->getProcessor(1)->getParameterValue(3), attack);

    // An empty slot and an offset beyond the module: nothing, no crash.
    setHostValue(app, 6, 0, 0.5f);
    setHostValue(app, 0, 30, 0.5f);

    // While the controller pushes, nothing comes back; afterwards a host change is forwarded again.
    EchoCounter echoes;
    app.attachListener(&echoes);
    // Placing the King pushes its values to the parameters of slot 6. If those pushes came back as
    // host changes, the module would be set again by its own values.
    app.controller.insertModule(Model::King, 6, nullptr);
    EXPECT_EQ(echoes.count, 0);
    setHostValue(app, 6, 0, 0.123f);
    // Exactly one message for one change shows that forwarding is back on after the insertion.
    EXPECT_EQ(echoes.count, 1);
    EXPECT_FLOAT_EQ(app.controller.getInstance(6)->getProcessor(1)->getParameterValue(0), 0.123f);
    app.detachListener(&echoes);
}

TEST(Controller, LoadingAProgramKeepsReplacesOrEmptiesTheSlots)
{
    if (!windowsCanBeBuilt())
        GTEST_SKIP() << "the editor window needs a display (run under xvfb-run -a)";
    App app;
    // A reference to the live program: the metadata set below is what the reload reads.
    Program& current = app.getProgramBanks().getDefaultProgramBank().getDefaultProgram();
    Instance* comp = app.controller.getInstance(0);
    Instance* scream = app.controller.getInstance(1);

    // Stompbox 1 keeps its Comp with new values; Stompbox 2 gets a King; Effect 3 is emptied;
    // Stompbox 4 names a model nobody knows.
    Variant compEntry = entry(app, 0);
    // Edits the entry by way of a Program, so that the result has the form the controller writes
    // itself. The parameter is found by name, since its position in the entry is not fixed.
    Program changed = Program::buildFromJSON(compEntry);
    for (int i = 0; i < changed.getNumParameters(); ++i)
        if (changed.getParameterName(i).equals(String("Threshold")))
            changed.setParameterValue(i, 0.6f);
    Variant changedJson(Variant::Type::Object);
    changed.toJSON(changedJson);
    // Slot names count from one and slots from zero, so this is the entry of "Stompbox 3". Stored
    // under "Stompbox 2", it makes slot 1 change from Scream to King.
    Variant kingJson = entry(app, 2);
    Variant unknown(Variant::Type::Object);
    unknown.objectValue().set(String("Model"), Variant("Unknown"));
    current.setMetadataValue(String("Stompbox 1"), changedJson);
    current.setMetadataValue(String("Stompbox 2"), kingJson);
    current.setMetadataValue(String("Stompbox 4"), unknown);
    current.setMetadataValue(String("Effect 3"), Variant());

    RecordingEditor editor(app);
    app.controller.setAudioApplicationEditor(&editor);
    // Linking the editor already causes a refresh, so the count is taken after it. The load must
    // add exactly one, not one per slot.
    int const refreshes = editor.refreshes;
    app.reloadCurrentProgram(); // message 0

    EXPECT_EQ(app.controller.getInstance(0), comp) << "the same model stays in place";
    EXPECT_FLOAT_EQ(comp->getProcessor(0)->getParameterValue(1), 0.6f);
    EXPECT_FLOAT_EQ(comp->getProcessor(1)->getParameterValue(1), 0.6f);
    EXPECT_FLOAT_EQ(hostValue(app, 0, 1), 0.6f);
    EXPECT_EQ(modelIn(app, 1), "King");
    // The replaced instance is alive in the cache, so it may still be asked for its slot.
    EXPECT_EQ(scream->getSlotId(), -1);
    // An unknown model empties the slot instead of keeping the Rattus, since that is not part of
    // the loaded program.
    EXPECT_EQ(modelIn(app, 3), "-");
    EXPECT_EQ(app.audioProcessor.getInstance(3), nullptr);
    EXPECT_EQ(modelIn(app, 12), "-");
    EXPECT_EQ(app.audioProcessor.getInstance(12), nullptr);
    EXPECT_EQ(modelIn(app, 11), "Dual Delay");
    EXPECT_EQ(editor.refreshes, refreshes + 1);
    // Synchronising the modules only reads the program. The entry keeps its text although the slot
    // is empty.
    EXPECT_EQ(entryModel(app, 3), "Unknown") << "module synchronisation writes no entry";
}

TEST(Controller, LoadingAProgramWhoseHostValuesLagItsEntriesLeavesItUnmodified)
{
    App app;
    Program& current = app.getProgramBanks().getDefaultProgramBank().getDefaultProgram();
    float const threshold = app.controller.getInstance(0)->getProcessor(0)->getParameterValue(1);

    // The stored host value of slot 0's "Threshold" disagrees with the slot entry.
    current.setParameterValue(SarvikAudioApplication::Parameter::from(0, 1), threshold < 0.5f ? 0.9f : 0.1f);
    // Setting the value marks the program as modified, so the mark is cleared before the load;
    // otherwise the check could not tell who set it.
    current.clearModified();
    app.reloadCurrentProgram(); // message 0

    EXPECT_FLOAT_EQ(hostValue(app, 0, 1), threshold) << "the host follows the module";
    EXPECT_FALSE(current.isModified()) << "a load is no change of the user's";

    // A program the user had changed stays modified.
    current.setParameterValue(SarvikAudioApplication::Parameter::from(0, 1), threshold < 0.5f ? 0.9f : 0.1f);
    ASSERT_TRUE(current.isModified());
    app.reloadCurrentProgram();
    // The load has to give back the mark it found. Simply clearing it after the pushes would pass
    // the first half of this test and fail here.
    EXPECT_TRUE(current.isModified());
}

TEST(Controller, AStateRequestWritesEverySlotsLatestSettings)
{
    App app;
    // Makes the entries out of date in several ways: a host change, a value set directly on a
    // processor, a removed module and a wrong entry for an empty slot. The state request must
    // bring all of them up to date.
    setHostValue(app, 0, 1, 0.27f);
    app.controller.getInstance(11)->getProcessor(0)->setParameterValue(0, 0.66f);
    app.controller.removeModule(4);
    (void)app.setMetadataValue(String("Stompbox 5"), Variant("stale"));

    juce::MemoryBlock state;
    app.getStateInformation(state); // message 1 before the chunk is written
    EXPECT_FLOAT_EQ(entryParameter(entry(app, 0), "Threshold"), 0.27f);
    EXPECT_NEAR(entryParameter(entry(app, 11),
                               app.controller.getInstance(11)->getProcessor(0)->getParameterName(0).getCharPointer()),
                0.66f, 1e-6f);
    // The stale text in "Stompbox 5" is replaced by null, so an empty slot is written as well and
    // not skipped.
    EXPECT_EQ(entryModel(app, 4), "null");
    EXPECT_EQ(entryModel(app, 9), "null") << "the cabinet slot holds no module";

    // The chunk carries them: a second application restored from it places the same rig.
    App restored;
    restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(modelIn(restored, 4), "-");
    // Read from processor 1 to show that the restored value reaches that side too.
    EXPECT_FLOAT_EQ(restored.controller.getInstance(0)->getProcessor(1)->getParameterValue(1), 0.27f);
}

TEST(Controller, EditorAndPresetManagerMessages)
{
    if (!windowsCanBeBuilt())
        GTEST_SKIP() << "the editor window needs a display (run under xvfb-run -a)";
    App app;
    {
        // The inner block ends the editor's life while the application goes on; the checks after
        // it depend on that order.
        RecordingEditor editor(app);
        app.controller.setAudioApplicationEditor(&editor);
        // Linking an editor brings its views up to date at once.
        EXPECT_EQ(editor.refreshes, 1);

        setHostValue(app, 0, 1, 0.19f);
        // The host change alone does not reach the entry; the editor's request makes the
        // controller write it.
        editor.requestState();
        EXPECT_FLOAT_EQ(entryParameter(entry(app, 0), "Threshold"), 0.19f);

        app.onMidiMessageSpecialBinding(Tavrel::MidiBinding(
            Tavrel::MidiBinding::Type::Preset, Tavrel::MidiBinding::SpecialParameterId::TunerShowHide,
            Tavrel::MidiMessageType::ControlChange, 1, 0.0f, 1.0f, Variant(), false));
        // The tuner message is delivered through the message loop, so the count is read only after
        // pumping.
        pump();
        EXPECT_EQ(editor.tunerToggles, 1);

        app.onProgramBanksRegistered();
        EXPECT_EQ(editor.selectorRefreshes, 0) << "posted, not called at once";
        pump();
        EXPECT_EQ(editor.selectorRefreshes, 1);
    }
    EXPECT_EQ(app.controller.getAudioApplicationEditor(), nullptr) << "the closing window unlinks itself";
    app.onProgramBanksRegistered();
    pump(); // no editor: nothing to call

    // Message 10 toggles the metronome's session value.
    String const status(App::Metadata::Session::MetronomeStatus);
    (void)app.setSessionMetadataValue(status, Variant(true));
    for (bool expected : {false, true})
    {
        app.onMidiMessageSpecialBinding(Tavrel::MidiBinding(
            Tavrel::MidiBinding::Type::Preset, Tavrel::MidiBinding::SpecialParameterId::MetronomeOnOff,
            Tavrel::MidiMessageType::ControlChange, 1, 0.0f, 1.0f, Variant(), false));
        pump();
        EXPECT_EQ(app.getSessionMetadataValue(status).boolValue(), expected);
    }

    FakePresetManager manager;
    app.controller.setPresetManager(&manager);
    for (int type : {0, 1, 2})
    {
        // A different value for each type (0.1, 0.2, 0.3), so no round can pass on the entry
        // written by the round before.
        float const value = 0.1f * static_cast<float>(type + 1);
        setHostValue(app, 0, 1, value);
        manager.send(type);
        EXPECT_FLOAT_EQ(entryParameter(entry(app, 0), "Threshold"), value) << type;
    }
    setHostValue(app, 0, 1, 0.55f);
    manager.send(9); // ignored
    EXPECT_NE(entryParameter(entry(app, 0), "Threshold"), 0.55f);
    // Type 13 unlinks the manager. It comes last, as the manager is a local that is destroyed
    // before the application.
    manager.send(13);
    EXPECT_EQ(app.controller.getPresetManager(), nullptr);
}

TEST(Controller, PanelMessagesMarkThePresetAndReachTheHost)
{
    App app;
    FakePanel* panel = nullptr;
    // Parked before the insertion, so that slot 6 takes this instance and the test can send
    // messages through a panel it knows.
    SarvikControllerTestAccess::park(app.controller, makeFakeComp(panel));
    Instance* placed = app.controller.insertModule(Model::Comp, 6, nullptr);
    ASSERT_EQ(placed->getEditor(), panel) << "the cached instance is reused";
    EXPECT_EQ(panel->getControlMode(), SarvikModule::Panel::instanceControlMode);
    EXPECT_TRUE(panel->isAttached(&app.controller));

    Program& current = app.getProgramBanks().getDefaultProgramBank().getDefaultProgram();
    current.clearModified();
    // The number is the parameter's offset within the module, not a host index. The controller
    // adds the panel's slot, so it arrives at slot 6, offset 1.
    App::Message::ParameterChange change{1, 0.25f};
    panel->send(0, &change);
    EXPECT_TRUE(current.isModified());
    EXPECT_FLOAT_EQ(hostValue(app, 6, 1), 0.25f);

    current.clearModified();
    Tavrel::String const key("Key");
    Variant const value(1.0);
    App::Message::MetadataChange metadata{key, value};
    panel->send(1, &metadata);
    EXPECT_TRUE(current.isModified());

    Tavrel::MidiLearnRequest::Data request;
    request.parameterIndex = 2;
    for (int type : {2, 3})
    {
        // Learning is switched off before each message, so the second type cannot pass because the
        // first has started it.
        app.disableMidiLearn();
        panel->send(type, &request);
        EXPECT_TRUE(app.getMidiLearnHandler()->isLearning()) << type;
    }
    app.disableMidiLearn();

    // Another category is not a panel's; a parked panel has no slot: only the mark.
    panel->category = "SomethingElse";
    current.clearModified();
    // The same message as before with another category: neither the mark nor the host may react.
    panel->send(0, &change);
    EXPECT_FALSE(current.isModified());
    panel->category = "SarvikModuleEditor";
    // The panel goes to the cache with its instance and can still send. With no slot there is no
    // host index to aim at, so the host value stays at 0.25 instead of 0.75 and learning does not
    // start.
    app.controller.removeModule(6);
    change.value = 0.75f;
    panel->send(0, &change);
    panel->send(2, &request);
    EXPECT_TRUE(current.isModified());
    EXPECT_FLOAT_EQ(hostValue(app, 6, 1), 0.25f);
    EXPECT_FALSE(app.getMidiLearnHandler()->isLearning());
}

TEST(Controller, DisplayNamesFollowWhatEachIndexControlsNow)
{
    App app;
    app.controller.insertModule(Model::King, 1, nullptr);
    struct Case
    {
        int index;
        char const* name;
    };
    // Index 7 is slot 0, offset 1, hence "Comp/Threshold"; 90 is slot 7, offset 0, which is empty,
    // hence "Unused". Indices outside the host's parameters give "-", also negative ones. The
    // global parameters have names of their own without a module.
    for (Case const c :
         {Case{-1, "-"}, Case{7, "Comp/Threshold"}, Case{265, "Unused"}, Case{1, "Noise Gate Threshold"},
          Case{263, "Output Level"}, Case{0, "UNUSED"}, Case{992, "-"}, Case{5000, "-"}, Case{90, "Unused"}})
        EXPECT_EQ(app.controller.resolveParameterName(c.index).toStdString(), c.name) << c.index;

    // Slot 1's extension block: offset 13 of the King.
    int const extension = App::Parameter::from(1, 13);
    EXPECT_EQ(app.controller.resolveParameterName(extension).toStdString(),
              "King/" + app.controller.getInstance(1)->getProcessor(0)->getParameterName(13).toStdString());
    // States the name as fixed text, because the check above takes both its sides from the same
    // processor and would also accept a wrong one.
    EXPECT_EQ(app.controller.getInstance(1)->getProcessor(0)->getParameterName(13).toStdString(), "Switch 1 B");

    app.controller.removeModule(0);
    // The name is worked out from what the slot holds now. One remembered from before the removal
    // would still say "Comp/Threshold".
    EXPECT_EQ(app.controller.resolveParameterName(7).toStdString(), "Unused");

    // After a move from slot 4 (a Comp) to slot 7 (empty), index 6 + 7 × 12 names its first parameter.
    app.controller.moveModule(4, 7);
    EXPECT_EQ(app.controller.resolveParameterName(App::Parameter::from(7, 0)).toStdString(),
              "Comp/" + app.controller.getInstance(7)->getProcessor(0)->getParameterName(0).toStdString());
    EXPECT_EQ(app.controller.resolveParameterName(App::Parameter::from(4, 0)).toStdString(), "Unused");

    SarvikController detached;
    EXPECT_EQ(detached.resolveParameterName(7).toStdString(), "-") << "no application yet";
}

TEST(Controller, BoardProgramsSaveLoadListRenameAndDelete)
{
    App app;
    SarvikController& c = app.controller;
    app.controller.removeModule(2);
    // Kept to show later that loading a stompbox board leaves the amplifier and the effects in
    // place.
    Instance* amp = c.getInstance(8);
    Instance* delay = c.getInstance(11);
    setHostValue(app, 0, 1, 0.33f); // not yet in the entry: the save synchronises first

    EXPECT_EQ(c.saveModuleBlockProgramBySlotType(SlotType::Stompbox, String("Board A")).wasOk(), true);
    std::string const text = readText(blocksFolder("Stompbox") / "Board A.block");
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
    Variant parsed;
    ASSERT_TRUE(Tavrel::JSONParser::parse(String(text), parsed).wasOk());
    ASSERT_TRUE(parsed.isObject());
    // A board holds the four slots "Stompbox 1" to "Stompbox 4", in slot order. The Comp in slot 4
    // is "Stompbox 5" and is not part of it.
    ASSERT_EQ(parsed.objectValue().size(), 4);
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(parsed.objectValue().getNameAt(n).toStdString(), "Stompbox " + std::to_string(n + 1));
    EXPECT_TRUE(parsed.objectValue().get(String("Stompbox 3")).isNull()) << "the empty slot";
    EXPECT_FLOAT_EQ(entryParameter(parsed.objectValue().get(String("Stompbox 1")), "Threshold"), 0.33f);
    EXPECT_TRUE(c.hasModuleBlockProgramWithName(SlotType::Stompbox, String("Board A")));

    // Refused: the amplifier type, and names that would leave the folder.
    Tavrel::Result const ko = c.saveModuleBlockProgramBySlotType(SlotType::Amplifier, String("Amp"));
    EXPECT_FALSE(ko.wasOk());
    EXPECT_EQ(ko.message.toStdString(), "KO");
    // The refusal must come before anything is written, so not even the folder for that type may
    // exist.
    EXPECT_FALSE(std::filesystem::exists(blocksFolder("Amplifier")));
    for (char const* bad : {"../escape", "a/b", "..", "~home"})
        EXPECT_FALSE(c.saveModuleBlockProgramBySlotType(SlotType::Stompbox, String(bad)).wasOk()) << bad;

    // Loading fills slot 2 again and empties it when the file says so; other slots keep their
    // instances and their current settings.
    c.insertModule(Model::Rattus, 2, nullptr);
    // Set directly on the processor, so the program's entry still has the old value. A load that
    // went by old entries for the slots outside the board would undo this change.
    app.controller.getInstance(11)->getProcessor(0)->setParameterValue(0, 0.61f);
    Tavrel::Result const loaded = c.loadModuleBlockProgramBySlotType(SlotType::Stompbox, String("Board A"));
    EXPECT_TRUE(loaded.wasOk());
    EXPECT_EQ(loaded.message.toStdString(), "OK");
    EXPECT_EQ(modelIn(app, 2), "-");
    EXPECT_EQ(c.getInstance(8), amp);
    EXPECT_EQ(c.getInstance(11), delay);
    EXPECT_FLOAT_EQ(delay->getProcessor(0)->getParameterValue(0), 0.61f);

    // A file without "Stompbox 4" empties slot 3; an array root and bad JSON are refused.
    writeText(blocksFolder("Stompbox") / "Short.block", "{\"Stompbox 1\":null}");
    EXPECT_TRUE(c.loadModuleBlockProgramBySlotType(SlotType::Stompbox, String("Short")).wasOk());
    EXPECT_EQ(modelIn(app, 3), "-");
    EXPECT_EQ(modelIn(app, 0), "-");
    for (char const* body : {"[1,2]", "{broken"})
    {
        // An array is valid JSON but has no slot names, so it gets the same message as broken
        // text.
        writeText(blocksFolder("Stompbox") / "Bad.block", body);
        Tavrel::Result const bad = c.loadModuleBlockProgramBySlotType(SlotType::Stompbox, String("Bad"));
        EXPECT_EQ(bad.message.toStdString(), "Error parsing file, data may be corrupted") << body;
    }
    EXPECT_EQ(c.loadModuleBlockProgramBySlotType(SlotType::Stompbox, String("Missing")).message.toStdString(),
              "File not found");

    // Listing: only ".block" in any case, sorted ignoring case.
    std::filesystem::remove(blocksFolder("Effect"));
    writeText(blocksFolder("Effect") / "b.block", "{}");
    writeText(blocksFolder("Effect") / "A.BLOCK", "{}");
    writeText(blocksFolder("Effect") / "c.txt", "{}");
    std::vector<std::string> names;
    for (String const& n : c.getModuleBlockProgramNamesBySlotType(SlotType::Effect))
        names.push_back(n.toStdString());
    // The names come without their extension, and "c.txt" is left out.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b"}));

    // The models of a block: objects under slot names with a text "Model".
    writeText(blocksFolder("Effect") / "Cards.block",
              "{\"Stompbox 1\":{\"Model\":\"Comp\"},\"Stompbox 2\":null,\"Other\":{\"Model\":\"King\"},"
              "\"Effect 1\":{\"Model\":\"Nobody\"}}");
    auto const models = c.getModelsInModuleBlockProgramBySlotType(SlotType::Effect, String("Cards"));
    // Only "Stompbox 1" counts: "Stompbox 2" is null, "Other" is no slot name and "Nobody" is no
    // known model. The slot names are not limited to the type asked for.
    ASSERT_EQ(models.size(), 1);
    EXPECT_EQ(models[0], Model::Comp);

    // Rename, without and with overwriting, and delete.
    writeText(blocksFolder("Effect") / "First.block", "{\"Effect 1\":null}");
    Tavrel::Result const taken =
        c.renameModuleBlockProgramBySlotType(SlotType::Effect, String("First"), String("b"), false);
    EXPECT_EQ(taken.message.toStdString(), "File named b already exists.");
    // A refused rename must leave the existing file's content alone.
    EXPECT_EQ(readText(blocksFolder("Effect") / "b.block"), "{}");
    EXPECT_TRUE(c.renameModuleBlockProgramBySlotType(SlotType::Effect, String("First"), String("b"), true).wasOk());
    EXPECT_FALSE(std::filesystem::exists(blocksFolder("Effect") / "First.block"));
    EXPECT_EQ(readText(blocksFolder("Effect") / "b.block"), "{\"Effect 1\":null}");
    EXPECT_EQ(
        c.renameModuleBlockProgramBySlotType(SlotType::Effect, String("Z"), String("Y"), false).message.toStdString(),
        "File named Z does not exist.");
    // The second call for the same name shows that a file already gone is reported as an error and
    // not passed over as deleted.
    EXPECT_EQ(c.deleteModuleBlockProgramBySlotType(SlotType::Effect, String("b")).message.toStdString(), "OK");
    EXPECT_EQ(c.deleteModuleBlockProgramBySlotType(SlotType::Effect, String("b")).message.toStdString(),
              "The selected file does not exist, it may have been deleted by another instance.");
}

TEST(Controller, AnUnreadableDefaultFileMeansThePrototypeAndIsReadAgainNextTime)
{
    App app;
    std::filesystem::path const file = modelsFolder() / "Rattus.default";
    writeText(file, "{not json");
    Instance* rattus = app.controller.getInstance(3);
    // Moved away from the default, so that the reset has something to undo.
    rattus->getProcessor(0)->setParameterValue(0, 0.91f);
    app.controller.resetModuleProgramToDefault(3);
    EXPECT_FLOAT_EQ(rattus->getProcessor(0)->getParameterValue(0),
                    rattus->getProcessor(0)->getParameterDefaultValue(0));
    // A failed read must not be remembered, or the good file written below would never be looked
    // at.
    EXPECT_FALSE(SarvikController::DefaultModelSettingsCache::getInstance().contains(Model::Rattus));

    // Now a good file: the next reset reads it.
    rattus->getProcessor(0)->setParameterValue(0, 0.44f);
    Variant json(Variant::Type::Object);
    rattus->getProcessor(0)->getProgram().toJSON(json);
    // Written while the processor is at 0.44. The next line moves it to 0.9, so the 0.44 found
    // after the reset can only come from the file.
    writeText(file, Tavrel::JSONSerializer::serialize(json).toStdString());
    rattus->getProcessor(0)->setParameterValue(0, 0.9f);
    app.controller.resetModuleProgramToDefault(3);
    EXPECT_FLOAT_EQ(rattus->getProcessor(0)->getParameterValue(0), 0.44f);
    EXPECT_FLOAT_EQ(rattus->getProcessor(1)->getParameterValue(0), 0.44f);
    EXPECT_FLOAT_EQ(hostValue(app, 3, 0), 0.44f);
    // After a successful read the settings are kept in the cache, which later resets can use
    // without the file.
    EXPECT_TRUE(SarvikController::DefaultModelSettingsCache::getInstance().contains(Model::Rattus));
}

TEST(Controller, ASavedDefaultReachesNewInstancesOfEveryApplicationWithoutTheFile)
{
    App app;
    Instance* scream = app.controller.getInstance(1);
    scream->getProcessor(0)->setParameterValue(0, 0.13f);
    // Saving writes the file and also fills the shared cache, which the second half of this test
    // relies on.
    EXPECT_TRUE(app.controller.saveModuleProgramAsDefault(1).wasOk());
    std::filesystem::path const file = modelsFolder() / "Scream.default";
    std::string const text = readText(file);
    Variant parsed;
    ASSERT_TRUE(Tavrel::JSONParser::parse(String(text), parsed).wasOk());
    ASSERT_TRUE(parsed.isObject());
    EXPECT_EQ(parsed.objectValue().getNameAt(0).toStdString(), "Model");
    EXPECT_EQ(parsed.objectValue().get(String("Model")).stringValue().toStdString(), "Scream");
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(text.find("\"Hot\""), std::string::npos) << "the locked, unsaved parameter is left out";
    EXPECT_TRUE(app.controller.saveModuleProgramAsDefault(7).wasOk()) << "an empty slot: nothing to save";

    // With the file gone, the second application can only get 0.13 from the cache that all
    // applications of the process share.
    std::filesystem::remove(file);
    App other;
    Instance* placed = other.controller.insertModule(Model::Scream, 5, nullptr);
    EXPECT_FLOAT_EQ(placed->getProcessor(0)->getParameterValue(0), 0.13f);
    EXPECT_FLOAT_EQ(placed->getProcessor(1)->getParameterValue(0), 0.13f);
}

int main(int argc, char** argv)
{
    // Removed with everything in it once the tests have run.
    TavrelTest::ScratchFolder const folder("velmora-controller-");
    // Falls back to the system's temporary folder if no scratch folder could be made. The
    // environment has to be set before the tests run, since the applications they create look up
    // their folders from it.
    dataHome() = !folder.path().empty() ? folder.path() : "/tmp";
    setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
    // Points to a folder that does not exist, so files installed on the machine cannot affect the
    // results.
    setenv("XDG_DATA_DIRS", (dataHome() + "/nowhere").c_str(), 1);
    // The tests run while the return value is computed, so the scratch folder, a local of main, is
    // still there and is removed only afterwards.
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}
