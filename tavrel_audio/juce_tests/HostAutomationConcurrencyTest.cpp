// Under test: AudioApplication.
// A host automating parameters from threads of its own (neither the audio thread nor the
// message thread) while blocks run: every value reaches the current program, which is what the
// state and saved presets hold, at the latest after the block that was running.

#include "TestApplication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

constexpr int gain = 0;
constexpr int level = 1;

/** The test bridge without the call records (written from one thread only), and with a block
    hook that can run extra work while the block holds the bridge. */
class AutomatedApplication : public Tavrel::testing::TestApplication
{
public:
    void onProcessBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        TestApplication::onProcessBlock(buffer, midi);
        if (duringBlock)
            duringBlock();
    }
    void onParameterValueChanged(int, float) override {}

    std::function<void()> duringBlock;
};

void runBlock(AutomatedApplication& app)
{
    juce::AudioBuffer<float> buffer(2, 32);
    buffer.clear();
    juce::MidiBuffer midi;
    app.processBlock(buffer, midi);
}

float programValue(AutomatedApplication& app, int index)
{
    return app.getProgramBanks().getDefaultProgramBank().getDefaultProgram().getParameterValue(index);
}

} // namespace

// Two host threads set values while a block is held open: both reach the program once the block
// ends, and the state written afterwards holds them.
TEST(HostAutomationConcurrent, ValuesSetFromTwoHostThreadsDuringABlockReachTheProgramAfterIt)
{
    AutomatedApplication app;
    std::mutex m;
    std::condition_variable cv;
    bool inside = false;
    bool release = false;
    app.duringBlock = [&] {
        std::unique_lock<std::mutex> hold(m);
        inside = true;
        cv.notify_all();
        cv.wait(hold, [&] { return release; });
    };

    std::thread audio([&] { runBlock(app); });
    {
        std::unique_lock<std::mutex> hold(m);
        cv.wait(hold, [&] { return inside; });
    }
    std::thread first([&] {
        app.getParameters()[gain]->setValueNotifyingHost(0.2f);
        app.getParameters()[gain]->setValueNotifyingHost(0.875f); // the newer value wins
    });
    std::thread second([&] { app.getParameters()[level]->setValueNotifyingHost(0.625f); });
    first.join();
    second.join();
    {
        std::lock_guard<std::mutex> hold(m);
        release = true;
    }
    cv.notify_all();
    audio.join();
    app.duringBlock = nullptr;

    EXPECT_FLOAT_EQ(programValue(app, gain), 0.875f);
    EXPECT_FLOAT_EQ(programValue(app, level), 0.625f);

    // The state written afterwards holds them.
    juce::MemoryBlock state;
    app.getStateInformation(state);
    AutomatedApplication restored;
    restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_FLOAT_EQ(programValue(restored, gain), 0.875f);
    EXPECT_FLOAT_EQ(programValue(restored, level), 0.625f);
}

// Blocks run back to back while two host threads each sweep a parameter; when they stop, the
// program holds each thread's last value after the next block.
TEST(HostAutomationConcurrent, TwoHostThreadsAutomatingWhileBlocksRunLeaveTheirLastValues)
{
    AutomatedApplication app;
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        while (!stop.load())
        {
            runBlock(app);
            blocks.fetch_add(1);
        }
    });
    while (blocks.load() == 0)
        std::this_thread::yield();

    auto sweep = [&app](int index, float last) {
        for (int i = 0; i < 20000; ++i)
            app.getParameters()[index]->setValueNotifyingHost(static_cast<float>(i % 1000) / 1000.0f);
        app.getParameters()[index]->setValueNotifyingHost(last);
    };
    std::thread first(sweep, gain, 0.375f);
    std::thread second(sweep, level, 0.9375f);
    first.join();
    second.join();
    stop.store(true);
    audio.join();
    runBlock(app);

    EXPECT_GT(blocks.load(), 0);
    EXPECT_FLOAT_EQ(programValue(app, gain), 0.375f);
    EXPECT_FLOAT_EQ(programValue(app, level), 0.9375f);
}
