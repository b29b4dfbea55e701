// Under test: AudioApplication.
// An offline render: the audio thread runs blocks back to back, each holding the programs for as
// long as it renders, while another thread saves the state or reads the current program. The
// other thread must get the programs between two blocks within a bounded number of blocks
// (counted, not timed), and no block may come out silent for it. Both threads share one core, as
// on a loaded machine: the other thread then runs only when the audio thread is preempted, which is
// nearly always inside a block.

#include "TestApplication.h"

#include "tavrel_audio/host/AudioThreadMark.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace
{
using Tavrel::testing::TestApplication;

constexpr int blockSize = 64;

/** The first core the process may run on. */
int firstAllowedCore()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0)
        for (int core = 0; core < CPU_SETSIZE; ++core)
            if (CPU_ISSET(core, &allowed))
                return core;
    return -1;
}

/** Keeps the calling thread on one core (nothing when none is known). */
void pinCallingThreadTo(int core)
{
    if (core < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
}

/** The test bridge with a block that takes a while, as a rig's does: the programs are held for
    most of the time the audio thread runs. */
class BusyBlockApplication : public TestApplication
{
public:
    void onProcessBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        TestApplication::onProcessBlock(buffer, midi);
        float* const samples = buffer.getWritePointer(0);
        for (int pass = 0; pass < 200; ++pass)
        {
            float state = 0.0f;
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                state = 0.5f * state + 0.5f * samples[i];
                sink = state;
            }
        }
    }

    volatile float sink = 0.0f;
};

struct OtherThreadCase
{
    char const* name;
    /** One round of the other thread's work; true when it produced what it should. */
    std::function<bool(BusyBlockApplication&)> round;
};

OtherThreadCase const otherThreadCases[] = {
    {"state save",
     [](BusyBlockApplication& app) {
         juce::MemoryBlock state;
         app.getStateInformation(state);
         return state.getSize() > 0;
     }},
    {"current program reload",
     [](BusyBlockApplication& app) {
         app.reloadCurrentProgram();
         return true;
     }},
    {"preset edit under the banks lock",
     [](BusyBlockApplication& app) {
         Tavrel::juce_ext::AudioApplication::ScopedProgramBanksLock const held(app);
         app.getProgramBanks().getDefaultProgramBank().getDefaultProgram().setParameterValue(1, 0.3f);
         return true;
     }},
};

} // namespace

TEST(StateSavesDuringBlocks, EveryRoundOfAnotherThreadCompletesWhileBlocksRunBackToBack)
{
    constexpr int rounds = 20;
    // Far more blocks than a round needs once it gets the programs after the running block, with
    // room for the scheduler's time slices (the audio thread runs a slice of blocks whenever the
    // other thread is off the core); a thread that has to catch the instant between two blocks
    // can wait for any number of them.
    constexpr int blocksAllowedPerRound = 2000;

    int const core = firstAllowedCore();
    for (auto const& c : otherThreadCases)
    {
        SCOPED_TRACE(c.name);
        BusyBlockApplication app;
        app.prepareToPlay(48000.0, blockSize);

        std::atomic<int> roundsDone{0};
        std::atomic<int> roundsFailed{0};
        std::atomic<bool> started{false};
        int blocks = 0;
        int silentBlocks = 0;
        int roundsDoneWhenBlocksStopped = 0;

        std::thread audio([&] {
            pinCallingThreadTo(core);
            juce::AudioBuffer<float> buffer(2, blockSize);
            juce::MidiBuffer midi;
            double phase = 0.0;
            started.store(true);
            while (roundsDone.load() < rounds && blocks < rounds * blocksAllowedPerRound)
            {
                for (int i = 0; i < blockSize; ++i, phase += 0.0577)
                {
                    auto const x = static_cast<float>(0.5 * std::sin(phase));
                    buffer.setSample(0, i, x);
                    buffer.setSample(1, i, x);
                }
                {
                    juce::ScopedLock const callback(app.getCallbackLock());
                    Tavrel::AudioThreadMark const processing;
                    app.processBlock(buffer, midi);
                }
                if (buffer.getMagnitude(0, 0, blockSize) == 0.0f)
                    ++silentBlocks;
                ++blocks;
            }
            roundsDoneWhenBlocksStopped = roundsDone.load();
        });

        std::thread other([&] {
            pinCallingThreadTo(core);
            while (!started.load())
                std::this_thread::yield();
            for (int r = 0; r < rounds; ++r)
            {
                if (!c.round(app))
                    ++roundsFailed;
                ++roundsDone;
            }
        });

        audio.join();
        other.join(); // with the blocks stopped, a starved round gets through
        app.releaseResources();

        EXPECT_EQ(roundsDoneWhenBlocksStopped, rounds)
            << "only " << roundsDoneWhenBlocksStopped << " rounds completed over " << blocks << " blocks";
        EXPECT_EQ(roundsFailed.load(), 0);
        EXPECT_EQ(silentBlocks, 0) << "of " << blocks << " blocks";
        EXPECT_GT(blocks, 0);
        std::printf("%s: %d rounds over %d blocks\n", c.name, roundsDoneWhenBlocksStopped, blocks);
    }
}
