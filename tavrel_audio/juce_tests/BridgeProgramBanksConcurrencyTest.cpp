// What the bridge lends to the code that manages presets around it: the registered bank-file
// persistence manager and compatibility handler, and a lock of the banks for changes made from
// outside the bridge. Blocks never wait for that lock (they are silent while it is held), values
// the host sets meanwhile are kept for the current program, and banks and programs added and
// removed under it never race the blocks, the host's threads or metadata setters.

#include "TestApplication.h"

#include "tavrel_components/programs/JSONProgramBankPersistenceManager.h"
#include "tavrel_components/programs/ProgramBackwardCompatibilityHandler.h"
#include "tavrel_components/programs/ProgramBank.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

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
        if (duringBlock)
            duringBlock();
        (void) buffer;
        (void) midi;
    }
    void onParameterValueChanged(int, float) override {}
    void onMetadataValueChanged(String const&, Variant const&) override {}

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
{
};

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
    app.registerProgramBankPersistenceManager(AutoPointer<Tavrel::ProgramBankPersistenceManager, ObjectAllocator>(manager));
    app.registerProgramBackwardCompatibilityHandler(
        AutoPointer<Tavrel::ProgramBackwardCompatibilityHandler, ObjectAllocator>(handler));
    EXPECT_EQ(&app.getProgramBankPersistenceManager(), manager);
    EXPECT_EQ(&app.getProgramBackwardCompatibilityHandler(), handler);

    // An empty registration keeps the registered ones.
    app.registerProgramBankPersistenceManager(AutoPointer<Tavrel::ProgramBankPersistenceManager, ObjectAllocator>());
    app.registerProgramBackwardCompatibilityHandler(AutoPointer<Tavrel::ProgramBackwardCompatibilityHandler, ObjectAllocator>());
    EXPECT_EQ(&app.getProgramBankPersistenceManager(), manager);
    EXPECT_EQ(&app.getProgramBackwardCompatibilityHandler(), handler);
}

// While the banks are held, a block returns at once and silent, and a host thread's value
// returns at once too; the value reaches the current program when the hold ends.
TEST(BridgeProgramBanksConcurrent, AHeldLockSilencesBlocksWithoutWaitingAndKeepsValuesSetMeanwhile)
{
    Bridge app;
    ASSERT_FALSE(runBlockAndTellSilence(app)) << "an unhindered block passes its input";
    int const blocksBefore = app.blocksRun.load();
    {
        BanksLock const held(app);
        bool silent = false;
        std::thread audio([&] { silent = runBlockAndTellSilence(app); });
        audio.join(); // returns although the lock is held: the block does not wait
        EXPECT_TRUE(silent);
        EXPECT_EQ(app.blocksRun.load(), blocksBefore) << "the block hook does not run";

        std::thread host([&] { app.getParameters()[gain]->setValueNotifyingHost(0.875f); });
        host.join();
        EXPECT_NE(programValue(app, gain), 0.875f) << "kept, not written under the holder";
    }
    EXPECT_FLOAT_EQ(programValue(app, gain), 0.875f);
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
            (void) runBlockAndTellSilence(app);
    });
    std::thread host([&] {
        for (int i = 0; i < 3000; ++i)
            app.getParameters()[gain]->setValueNotifyingHost(static_cast<float>(i % 1000) / 1000.0f);
        app.getParameters()[gain]->setValueNotifyingHost(0.375f);
    });
    std::thread metadata([&] {
        for (int i = 0; i < 2000; ++i)
            (void) app.setMetadataValueInternal("Cabinet", Variant(String(i % 2 == 0 ? "Open 1x12" : "Closed 4x12")));
        (void) app.setMetadataValueInternal("Cabinet", Variant(String("Closed 2x12")));
    });

    auto& banks = app.getProgramBanks();
    for (int round = 0; round < 300; ++round)
    {
        {
            BanksLock const held(app);
            banks.addProgramBank(ProgramBank("Extra", prototype, &app.getProperties()), false);
            ProgramBank& current = banks.getDefaultProgramBank();
            for (int k = 0; k < 4; ++k)
                current.addProgram(Program::buildFromPrototype(String((juce::String("Added ") + juce::String(k)).toRawUTF8()), prototype), false);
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
    (void) runBlockAndTellSilence(app);

    EXPECT_EQ(banks.size(), 1);
    EXPECT_EQ(banks.getDefaultProgramBank().size(), 1);
    EXPECT_FLOAT_EQ(programValue(app, gain), 0.375f);
    EXPECT_TRUE(app.getMetadataValue("Cabinet").stringValue().equals(String("Closed 2x12")));
}
