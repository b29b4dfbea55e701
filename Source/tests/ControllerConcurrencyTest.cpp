// Under test: SarvikController.
// Slot changes against the other threads: while the message thread loads programs that place,
// replace, move and remove modules, two host threads automate slot parameters; and, in a second
// run, the audio thread processes blocks the way the plug-in wrappers call it. (Host automation
// racing the audio thread inside a model's parameter hooks is the models' hand-over, not tested
// here.)

#include "Source/SarvikAudioApplication.h"
#include "Source/SarvikController.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "tavrel_core/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

using Tavrel::Program;
using Tavrel::String;
using Tavrel::Variant;
using App = SarvikAudioApplication;
using Model = Sarvik::Model;

namespace
{

/** A host thread's parameter change, serialised with the other setters as the host bridge does. */
void automate(App& app, int index, float value)
{
    auto const guard = app.lockParameterSetters();
    app.getParameters()[index]->setValueNotifyingHost(value);
}

/** The message thread's part: twelve program loads that keep, replace and empty slots, with moves,
    inserts, removals, resets and state writes in between. */
void loadPrograms(App& app)
{
    Program& current = app.getProgramBanks().getDefaultProgramBank().getDefaultProgram();
    // Slot entries to alternate between: the factory Comp in slot 0, and a King there.
    Variant const compEntry = current.getMetadataValue(String("Stompbox 1"));
    Variant const kingEntry = current.getMetadataValue(String("Stompbox 3"));
    Variant const ampEntry = current.getMetadataValue(String("Amplifier"));
    for (int round = 0; round < 12; ++round)
    {
        {
            auto const guard = app.lockParameterSetters();
            bool const odd = (round & 1) != 0;
            current.setMetadataValue(String("Stompbox 1"), odd ? kingEntry : compEntry);
            current.setMetadataValue(String("Amplifier"), odd ? Variant() : ampEntry);
            current.setMetadataValue(String("Effect 2"), odd ? Variant() : compEntry);
        }
        app.controller.synchronizeModules();
        app.controller.moveModule(1, 3);
        app.controller.insertModule(Model::Chorus, 13, nullptr);
        app.controller.removeModule(13);
        app.controller.resetModuleProgramToDefault(0);
        app.controller.synchronizeState();
    }
}

void expectTheLastArrangement(App& app)
{
    EXPECT_FALSE(app.isSuspended());
    for (int slot = 0; slot < Sarvik::Slot::count; ++slot)
        EXPECT_EQ(app.controller.getInstance(slot), app.audioProcessor.getInstance(slot)) << slot;
    // The last round (odd) placed a King in slot 0 and took the amplifier out.
    ASSERT_NE(app.controller.getInstance(0), nullptr);
    EXPECT_EQ(app.controller.getInstance(0)->getModel(), Model::King);
    EXPECT_EQ(app.controller.getInstance(8), nullptr);
}

} // namespace

TEST(ControllerConcurrency, HostAutomationFromTwoThreadsWhileTheMessageThreadLoadsPrograms)
{
    App app;
    std::atomic<bool> stop{false};
    std::atomic<int> changes{0};
    auto host = [&](int index) {
        return std::thread([&app, &stop, &changes, index]() {
            int n = 0;
            while (!stop.load())
            {
                automate(app, index, static_cast<float>((n++ % 100)) / 100.0f);
                changes.fetch_add(1);
            }
        });
    };
    std::thread hostA = host(App::Parameter::from(0, 1));
    std::thread hostB = host(App::Parameter::from(8, 0));
    loadPrograms(app);
    stop.store(true);
    hostA.join();
    hostB.join();
    EXPECT_GT(changes.load(), 0);
    expectTheLastArrangement(app);

    // Afterwards the forwarding reaches the module now in slot 0.
    automate(app, App::Parameter::from(0, 0), 0.37f);
    EXPECT_FLOAT_EQ(app.controller.getInstance(0)->getProcessor(1)->getParameterValue(0), 0.37f);
}

TEST(ControllerConcurrency, BlocksRunWhileTheMessageThreadChangesTheSlots)
{
    App app;
    app.prepareToPlay(48000.0, 128);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<bool> finite{true};
    std::atomic<int> suspended{0};

    // The chain's blocks, inside what the wrappers do around each block (the callback lock and the
    // suspension test). The bridge's own block work (storing kept host values into the current
    // program) is left out: its stores race the bridge's metadata setter, which is the bridge's.
    std::thread audio([&]() {
        float in[128], outL[128], outR[128];
        int k = 0;
        while (!stop.load())
        {
            for (int i = 0; i < 128; ++i, ++k)
                in[i] = 0.2f * std::sin(0.03f * static_cast<float>(k));
            {
                juce::ScopedLock const callback(app.getCallbackLock());
                if (app.isSuspended())
                {
                    // The wrapper renders silence for such a block.
                    std::fill(outL, outL + 128, 0.0f);
                    std::fill(outR, outR + 128, 0.0f);
                    suspended.fetch_add(1);
                }
                else
                {
                    app.audioProcessor.processMonoToStereo(in, outL, outR, 128);
                }
            }
            for (int i = 0; i < 128; ++i)
                if (!std::isfinite(outL[i]) || !std::isfinite(outR[i]))
                    finite.store(false);
            blocks.fetch_add(1);
        }
    });

    loadPrograms(app);
    // A few blocks over the last arrangement.
    int const seen = blocks.load();
    for (int wait = 0; wait < 5000 && blocks.load() < seen + 4; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.store(true);
    audio.join();

    EXPECT_TRUE(finite.load());
    EXPECT_EQ(suspended.load(), 0) << "slot changes never silence a block";
    EXPECT_GT(blocks.load(), seen);
    expectTheLastArrangement(app);
}

TEST(ControllerConcurrency, TryHoldSlotsOwnsTheSettersOnlyWhenNoOtherThreadHoldsThem)
{
    App app;
    struct Case
    {
        char const* name;
        bool heldByOtherThread;
        bool heldByThisThread;
        bool owns;
    };
    Case const cases[] = {
        {"free", false, false, true},
        {"held by this thread", false, true, true},
        {"held by another thread", true, false, false},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::atomic<bool> holding{false};
        std::atomic<bool> release{false};
        std::thread other;
        if (c.heldByOtherThread)
        {
            other = std::thread([&] {
                auto const guard = app.lockParameterSetters();
                holding.store(true);
                while (!release.load())
                    std::this_thread::yield();
            });
            while (!holding.load())
                std::this_thread::yield();
        }
        {
            std::unique_lock<std::recursive_mutex> mine;
            if (c.heldByThisThread)
                mine = app.lockParameterSetters();
            auto const held = app.controller.tryHoldSlots();
            EXPECT_EQ(held.owns_lock(), c.owns);
        }
        release.store(true);
        if (other.joinable())
            other.join();
    }
}

TEST(ControllerConcurrency, TheEditorsTickReadsTheSlotsWhileAHostThreadRestoresStates)
{
    // Two states with other modules in the first slots; a host thread restores them in turn while
    // the message thread reads the slots as the editor's tick does: through tryHoldSlots, skipping
    // the read while it owns nothing. Within one hold the slots stay as they were.
    App app;
    Program& current = app.getProgramBanks().getDefaultProgramBank().getDefaultProgram();
    juce::MemoryBlock first;
    app.getStateInformation(first);
    {
        auto const guard = app.lockParameterSetters();
        Variant const king = current.getMetadataValue(String("Stompbox 3"));
        current.setMetadataValue(String("Stompbox 1"), king);
        current.setMetadataValue(String("Effect 2"), king);
    }
    app.controller.synchronizeModules();
    juce::MemoryBlock second;
    app.getStateInformation(second);

    std::atomic<bool> stop{false};
    std::atomic<int> restored{0};
    std::thread host([&] {
        for (int n = 0; !stop.load(); ++n)
        {
            juce::MemoryBlock const& state = (n & 1) != 0 ? first : second;
            app.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            ++restored;
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // the slots free now and then
        }
    });

    int reads = 0;
    int changedWithinAHold = 0;
    for (int tick = 0; tick < 5000 && (reads < 20 || restored.load() < 6); ++tick)
    {
        {
            auto const held = app.controller.tryHoldSlots();
            if (held.owns_lock())
            {
                SarvikController::Instance* seen[Sarvik::Slot::count];
                for (int slot = 0; slot < Sarvik::Slot::count; ++slot)
                {
                    seen[slot] = app.controller.getInstance(slot);
                    if (seen[slot] != nullptr)
                        (void)seen[slot]->getModel();
                }
                std::this_thread::yield();
                for (int slot = 0; slot < Sarvik::Slot::count; ++slot)
                    if (app.controller.getInstance(slot) != seen[slot])
                        ++changedWithinAHold;
                ++reads;
            }
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    stop.store(true);
    host.join();

    EXPECT_GT(reads, 0);
    EXPECT_GT(restored.load(), 0);
    EXPECT_EQ(changedWithinAHold, 0) << "over " << reads << " reads and " << restored.load() << " restores";
}

int main(int argc, char** argv)
{
    // Removed with everything in it once the tests have run.
    TavrelTest::ScratchFolder const folder("velmora-controller-threads-");
    std::string const home = !folder.path().empty() ? folder.path() : "/tmp";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("XDG_DATA_DIRS", (home + "/nowhere").c_str(), 1);
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}
