// Under test: AudioApplication.
// What the bridge lends to the code that manages presets around it: the registered bank-file
// persistence manager and compatibility handler, and a lock of the banks for changes made from
// outside the bridge. Blocks never wait for that lock and render while it is held, values the
// blocks and the host set meanwhile are kept for the current program, and banks and programs added and
// removed under it never race the blocks, the host's threads or metadata setters. Preset
// functions bound to MIDI change the current program on the message thread without racing the
// states the host saves and restores meanwhile.

#include "MidiBridgeFixture.h"
#include "TestApplication.h"

#include "tavrel_components/programs/JSONProgramBankPersistenceManager.h"
#include "tavrel_components/programs/ProgramBackwardCompatibilityHandler.h"
#include "tavrel_components/programs/ProgramBank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Tavrel::AutoPointer;
using Tavrel::ObjectAllocator;
using Tavrel::Program;
using Tavrel::ProgramBank;
using Tavrel::String;
using Tavrel::Variant;
using BanksLock = Tavrel::juce_ext::AudioApplication::ScopedProgramBanksLock;

constexpr int gain = 0;
constexpr int level = 1;

/** The test bridge without the call records (written from one thread only) and with a block hook
    for extra work while the block holds the programs. */
class Bridge : public Tavrel::testing::TestApplication
{
public:
    void onProcessBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        blocksRun.fetch_add(1);
        if (routeMidiInBlock)
            routeMidiMessages(midi);
        if (duringBlock)
            duringBlock();
        (void)buffer;
    }
    void onParameterValueChanged(int, float) override {}
    void onMetadataValueChanged(String const&, Variant const&) override {}
    void onSessionMetadataValueChanged(String const&, Variant const&) override {}

    std::function<void()> duringBlock;
    std::atomic<int> blocksRun{0};
};

/** A block of constant input; true when it came out silent. */
bool runBlockAndTellSilence(Bridge& app)
{
    juce::AudioBuffer<float> buffer(2, 32);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 32; ++i)
            buffer.setSample(c, i, 0.5f);
    juce::MidiBuffer midi;
    app.processBlock(buffer, midi);
    return buffer.getMagnitude(0, 32) == 0.0f;
}

float programValue(Bridge& app, int index)
{
    return app.getProgramBanks().getDefaultProgramBank().getDefaultProgram().getParameterValue(index);
}

struct CountingPersistence : Tavrel::JSONProgramBankPersistenceManager
{};

} // namespace

TEST(BridgeProgramBanks, TheRegisteredPersistenceManagerAndCompatibilityHandlerAreLentOut)
{
    Bridge app;
    // There always is one of each, from construction on.
    Tavrel::ProgramBankPersistenceManager* const initialManager = &app.getProgramBankPersistenceManager();
    Tavrel::ProgramBackwardCompatibilityHandler* const initialHandler = &app.getProgramBackwardCompatibilityHandler();
    EXPECT_NE(initialManager, nullptr);
    EXPECT_NE(initialHandler, nullptr);

    auto* const manager = new CountingPersistence;
    auto* const handler = new Tavrel::DummyProgramBackwardCompatibilityHandler(7);
    app.registerProgramBankPersistenceManager(
        AutoPointer<Tavrel::ProgramBankPersistenceManager, ObjectAllocator>(manager));
    app.registerProgramBackwardCompatibilityHandler(
        AutoPointer<Tavrel::ProgramBackwardCompatibilityHandler, ObjectAllocator>(handler));
    EXPECT_EQ(&app.getProgramBankPersistenceManager(), manager);
    EXPECT_EQ(&app.getProgramBackwardCompatibilityHandler(), handler);

    // An empty registration keeps the registered ones.
    app.registerProgramBankPersistenceManager(AutoPointer<Tavrel::ProgramBankPersistenceManager, ObjectAllocator>());
    app.registerProgramBackwardCompatibilityHandler(
        AutoPointer<Tavrel::ProgramBackwardCompatibilityHandler, ObjectAllocator>());
    EXPECT_EQ(&app.getProgramBankPersistenceManager(), manager);
    EXPECT_EQ(&app.getProgramBackwardCompatibilityHandler(), handler);
}

// While the banks are held, a block neither waits nor goes silent: it renders, and the values
// its dispatch and a host thread set meanwhile return at once; they reach the current program
// when the hold ends.
TEST(BridgeProgramBanksConcurrent, AHeldLockNeitherSilencesNorDelaysBlocksAndKeepsValuesSetMeanwhile)
{
    Bridge app;
    ASSERT_FALSE(runBlockAndTellSilence(app)) << "an unhindered block passes its input";
    int const blocksBefore = app.blocksRun.load();
    app.duringBlock = [&] { app.parameterValueChanged(level, 0.625f); };
    {
        BanksLock const held(app);
        bool silent = true;
        std::thread audio([&] { silent = runBlockAndTellSilence(app); });
        audio.join(); // returns although the lock is held: the block does not wait
        EXPECT_FALSE(silent) << "the block renders";
        EXPECT_EQ(app.blocksRun.load(), blocksBefore + 1) << "the block hook runs";
        EXPECT_NE(programValue(app, level), 0.625f) << "the block's value is kept, not written under the holder";

        std::thread host([&] { app.getParameters()[gain]->setValueNotifyingHost(0.875f); });
        host.join();
        EXPECT_NE(programValue(app, gain), 0.875f) << "kept, not written under the holder";
    }
    EXPECT_FLOAT_EQ(programValue(app, gain), 0.875f);
    EXPECT_FLOAT_EQ(programValue(app, level), 0.625f);
    app.duringBlock = nullptr;
    EXPECT_FALSE(runBlockAndTellSilence(app));
}

// The message thread adds and removes banks and programs of the current bank (its program list
// grows and shrinks, moving the current program) while blocks write the current program, a host
// thread automates and another sets metadata. Under ThreadSanitizer this shows any access to the
// current program that the lock does not order; the last values are in the program afterwards.
TEST(BridgeProgramBanksConcurrent, BanksChangedUnderTheLockNeverRaceBlocksHostThreadsOrMetadata)
{
    Bridge app;
    Program const prototype = app.getProgramBanks().getDefaultProgramBank().getPrototypeProgram();
    std::atomic<bool> stop{false};
    std::atomic<int> sweep{0};
    app.duringBlock = [&] {
        // A block's own dispatch writes the current program directly.
        app.parameterValueChanged(level, static_cast<float>(sweep.fetch_add(1) % 100) / 100.0f);
    };

    std::thread audio([&] {
        while (!stop.load())
            (void)runBlockAndTellSilence(app);
    });
    std::thread host([&] {
        for (int i = 0; i < 3000; ++i)
            app.getParameters()[gain]->setValueNotifyingHost(static_cast<float>(i % 1000) / 1000.0f);
        app.getParameters()[gain]->setValueNotifyingHost(0.375f);
    });
    std::thread metadata([&] {
        for (int i = 0; i < 2000; ++i)
            (void)app.setMetadataValueInternal("Cabinet", Variant(String(i % 2 == 0 ? "Open 1x12" : "Closed 4x12")));
        (void)app.setMetadataValueInternal("Cabinet", Variant(String("Closed 2x12")));
    });

    auto& banks = app.getProgramBanks();
    for (int round = 0; round < 300; ++round)
    {
        {
            BanksLock const held(app);
            banks.addProgramBank(ProgramBank("Extra", prototype, &app.getProperties()), false);
            ProgramBank& current = banks.getDefaultProgramBank();
            for (int k = 0; k < 4; ++k)
                current.addProgram(Program::buildFromPrototype(
                                       String((juce::String("Added ") + juce::String(k)).toRawUTF8()), prototype),
                                   false);
        }
        {
            BanksLock const held(app);
            banks.removeProgramBank(banks.getProgramBankIndex("Extra"));
            ProgramBank& current = banks.getDefaultProgramBank();
            for (int k = 0; k < 4; ++k)
                current.removeProgram(current.size() - 1);
        }
    }
    host.join();
    metadata.join();
    stop.store(true);
    audio.join();
    app.duringBlock = nullptr;
    (void)runBlockAndTellSilence(app);

    EXPECT_EQ(banks.size(), 1);
    EXPECT_EQ(banks.getDefaultProgramBank().size(), 1);
    EXPECT_FLOAT_EQ(programValue(app, gain), 0.375f);
    EXPECT_TRUE(app.getMetadataValue("Cabinet").stringValue().equals(String("Closed 2x12")));
}

// Preset functions bound to MIDI run on the message thread while the host saves states and
// restores earlier ones (of other presets) on a thread of its own, automates from another and
// blocks dispatch the program changes and write the current program. A selection looks the
// preset up, discards the unsaved edits of the program it leaves and makes the new one current:
// under ThreadSanitizer this shows any of that done outside the locks the savers, restorers and
// blocks hold. Every saved state names a preset of its bank, and the last selection stands.
TEST(BridgeProgramBanksConcurrent, PresetSelectionsNeverRaceStatesSavedAndRestoredOrBlocks)
{
    using Tavrel::testing::bindingElement;
    using Tavrel::testing::cc;
    using Tavrel::testing::pc;
    Tavrel::testing::MidiBridgeOf<Bridge> bridge;
    Bridge& app = bridge.app;
    auto& banks = app.getProgramBanks();
    Program const prototype = banks.getDefaultProgramBank().getPrototypeProgram();
    ProgramBank live("Live", prototype, &app.getProperties());
    for (char const* name : {"Verse", "Chorus", "Bridge", "Outro"})
        live.addProgram(Program::buildFromPrototype(name, prototype), false);
    banks.addProgramBank(live, false);
    for (char const* name : {"P1", "P2"})
        banks.getDefaultProgramBank().addProgram(Program::buildFromPrototype(name, prototype), false);
    // The presets of each bank as they stand before the threads start (a bank comes with its
    // own "Default").
    std::map<std::string, std::vector<std::string>> presets;
    for (int b = 0; b < banks.size(); ++b)
        for (int p = 0; p < banks[b].size(); ++p)
            presets[banks[b].getName().toStdString()].push_back(banks[b].getProgram(p).getName().toStdString());
    ASSERT_EQ(presets.size(), 2u);

    bridge.bind(
        "{\"PC\":[" + bindingElement(1, "Preset - User selected", 0, 1, false, R"({"Bank":"Live","Preset":"Verse"})")
            + "," + bindingElement(2, "Preset - User selected", 0, 1, false, R"({"Bank":"Live","Preset":"Chorus"})")
            + "," + bindingElement(3, "Preset - User selected", 0, 1, false, R"({"Bank":"Factory","Preset":"P2"})")
            + "," + bindingElement(4, "Preset - User selected", 0, 1, false, R"({"Bank":"Factory","Preset":"Default"})")
            + "],\"CC\":[" + bindingElement(64, "Preset - Next", 0, 1) + ","
            + bindingElement(65, "Preset - Previous", 0, 1) + "]}",
        false);
    app.routeMidiInBlock = true;

    std::atomic<bool> stop{false};
    std::atomic<int> statesSaved{0}, statesRestored{0}, unknownPresetsSaved{0};
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 32);
        juce::MidiBuffer midi;
        for (int i = 0; !stop.load(); ++i)
        {
            midi.clear();
            midi.addEvent(i % 3 == 0 ? cc(64 + (i / 3) % 2, 127) : pc(1 + i % 4), 0);
            buffer.clear();
            app.processBlock(buffer, midi);
        }
    });
    std::thread automation([&] {
        for (int i = 0; !stop.load(); ++i)
            app.getParameters()[gain]->setValueNotifyingHost(static_cast<float>(i % 1000) / 1000.0f);
    });
    std::thread host([&] {
        std::vector<juce::MemoryBlock> earlier;
        for (int i = 0; i < 400; ++i)
        {
            juce::MemoryBlock state;
            app.getStateInformation(state);
            statesSaved.fetch_add(1);
            // The program the state names is one of its bank's.
            Program saved(prototype);
            Variant const root = Tavrel::testing::parse(std::string(static_cast<char const*>(state.getData())));
            if (saved.fromJSON(root, nullptr).failed())
                unknownPresetsSaved.fetch_add(1);
            else
            {
                auto const names = presets.find(saved.getBankName().toStdString());
                if (names == presets.end()
                    || std::find(names->second.begin(), names->second.end(), saved.getName().toStdString())
                           == names->second.end())
                    unknownPresetsSaved.fetch_add(1);
            }
            if (earlier.size() < 8)
                earlier.push_back(state);
            if (i % 5 == 4)
            {
                juce::MemoryBlock const& restore = earlier[static_cast<size_t>(i) % earlier.size()];
                app.setStateInformation(restore.getData(), static_cast<int>(restore.getSize()));
                statesRestored.fetch_add(1);
            }
        }
    });

    // This thread is the message thread: it runs the posted preset functions.
    int selections = 0;
    while (statesSaved.load() < 400)
        selections += bridge.runPosted();
    host.join();
    stop.store(true);
    audio.join();
    automation.join();
    selections += bridge.runPosted();

    EXPECT_GT(selections, 0);
    EXPECT_GT(statesRestored.load(), 0);
    EXPECT_EQ(unknownPresetsSaved.load(), 0);
    // Every restored state found its bank and its preset (none was added as a new one).
    ASSERT_EQ(banks.size(), 2);
    for (int b = 0; b < banks.size(); ++b)
        EXPECT_EQ(static_cast<size_t>(banks[b].size()), presets[banks[b].getName().toStdString()].size());

    // With the threads gone, the last selection stands and the program left lost its edits.
    bridge.block({pc(2)});
    bridge.runPosted();
    ASSERT_TRUE(bridge.program().getName().equals("Chorus"));
    float const stored = bridge.program().getParameterValue(level);
    bridge.set(level, stored < 0.5f ? 0.9f : 0.1f);
    Program const* const left = &bridge.program();
    bridge.block({pc(1)});
    bridge.runPosted();
    EXPECT_TRUE(bridge.program().getName().equals("Verse"));
    EXPECT_FLOAT_EQ(left->getParameterValue(level), stored);
}
