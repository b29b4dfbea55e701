// Under test: SarvikAudioApplication.
// Tempo changes and the MIDI functions "Tuner - Show/Hide" and "Metronome - On/Off" arrive on
// the audio thread; they reach the message thread without the audio thread allocating or
// locking: the hand-over thread posts them. What arrives before the thread runs goes out once it
// starts; an application destroyed with something still waiting posts nothing.

#include "Source/PluginProperties.h"
#include "Source/SarvikAudioApplication.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "tavrel_audio/host/AudioThreadMark.h"
#include "tavrel_components/midi/MidiBinding.h"
#include "tavrel_core/tests/AllocationCounter.h"
#include "tavrel_core/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Tavrel::MidiBinding;
using Tavrel::Variant;

std::string& dataHome()
{
    static std::string folder;
    return folder;
}

/** The application's messages of the kinds handed over, in arrival order (message thread). */
struct Recorder : Tavrel::MessageListener
{
    void onMessage(Tavrel::MessageBroadcaster*, Tavrel::Message const& message) override
    {
        if (message.category != App::Message::getCategory())
            return;
        if (message.type == App::Message::Tempo || message.type == App::Message::ToggleTunerView
            || message.type == App::Message::ToggleMetronome)
            types.push_back(message.type);
    }
    int count(int type) const
    {
        int n = 0;
        for (int t : types)
            n += t == type ? 1 : 0;
        return n;
    }
    std::vector<int> types;
};

MidiBinding special(int id)
{
    return MidiBinding(MidiBinding::Type::Preset, id, Tavrel::MidiMessageType::ControlChange, 1, 0.0f, 1.0f, Variant(),
                       false);
}

/** Runs the calls on a thread marked as the audio thread; the heap allocations made there. */
template <typename Calls>
long allocationsOnAnAudioThread(Calls&& calls)
{
    long allocations = -1;
    std::thread audio([&] {
        Tavrel::AudioThreadMark const processing;
        TestAllocations::Scope const scope;
        calls();
        allocations = scope.allocations();
    });
    audio.join();
    return allocations;
}

/** Runs the message loop until `done` or two seconds have passed. */
template <typename Done>
bool pumpUntil(Done&& done)
{
    for (int i = 0; i < 200 && !done(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return done();
}
} // namespace

TEST(ApplicationHandOver, TempoAndMidiFunctionsFromTheAudioThreadAllocateNothingAndReachTheMessageThread)
{
    App app;
    Recorder recorder;
    app.attachListener(&recorder);
    MidiBinding const tuner = special(MidiBinding::SpecialParameterId::TunerShowHide);
    MidiBinding const metronome = special(MidiBinding::SpecialParameterId::MetronomeOnOff);
    Tavrel::String const status(App::Metadata::Session::MetronomeStatus);
    (void)app.setSessionMetadataValue(status, Variant(false));

    // Before the hand-over thread runs: kept, nothing posted yet.
    long const beforeStart = allocationsOnAnAudioThread([&] {
        app.onBpmChange(97.0f);
        app.onBpmChange(141.0f); // the newest tempo is the one that goes out
        app.onMidiMessageSpecialBinding(tuner);
        app.onMidiMessageSpecialBinding(metronome);
    });
    EXPECT_EQ(beforeStart, 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_TRUE(recorder.types.empty());

    app.prepareToPlay(48000.0, 128);
    EXPECT_TRUE(pumpUntil([&] { return recorder.types.size() >= 3; }));
    EXPECT_EQ(recorder.count(App::Message::Tempo), 1);
    EXPECT_EQ(recorder.count(App::Message::ToggleTunerView), 1);
    EXPECT_EQ(recorder.count(App::Message::ToggleMetronome), 1);
    EXPECT_TRUE(app.getSessionMetadataValue(status).boolValue()) << "the metronome toggle was handled";
    EXPECT_FLOAT_EQ(app.looper.bpm, 141.0f);

    // While the thread runs: two toggles of the tuner give two messages, the audio thread still
    // allocates nothing.
    recorder.types.clear();
    long const whileRunning = allocationsOnAnAudioThread([&] {
        app.onMidiMessageSpecialBinding(tuner);
        app.onMidiMessageSpecialBinding(tuner);
        app.onBpmChange(120.0f);
    });
    EXPECT_EQ(whileRunning, 0);
    EXPECT_TRUE(pumpUntil([&] { return recorder.types.size() >= 3; }));
    EXPECT_EQ(recorder.count(App::Message::ToggleTunerView), 2);
    EXPECT_EQ(recorder.count(App::Message::Tempo), 1);
    EXPECT_FLOAT_EQ(app.looper.bpm, 120.0f);

    app.releaseResources();
    app.detachListener(&recorder);
}

/** A host play head whose tempo another thread moves. */
struct MovingPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(bpm.load());
        return info;
    }
    std::atomic<double> bpm{100.0};
};

TEST(ApplicationHandOver, HostTempoChangesReachTheChainAtABlockStartWhileItPlays)
{
    constexpr int n = 64;
    App app;
    app.prepareToPlay(48000.0, n);
    MovingPlayHead head;
    app.setPlayHead(&head);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    bool finite = true;

    // The factory rig (its dual delay synced to the tempo) plays on an audio thread while a host
    // thread moves the tempo over the whole range the rig accepts.
    long allocations = -1;
    std::thread audio([&] {
        Tavrel::AudioThreadMark const processing;
        juce::AudioBuffer<float> buffer(2, n);
        juce::MidiBuffer midi;
        std::unique_ptr<TestAllocations::Scope> scope;
        for (int b = 0; !stop.load() || b < 300; ++b)
        {
            if (b == 20)
                scope = std::make_unique<TestAllocations::Scope>();
            for (int i = 0; i < n; ++i)
            {
                float const x = 0.3f * std::sin(0.05f * static_cast<float>(b * n + i));
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, x);
            }
            app.processBlock(buffer, midi);
            for (int i = 0; i < n; ++i)
                finite = finite && std::isfinite(buffer.getSample(0, i)) && std::isfinite(buffer.getSample(1, i));
            blocks.fetch_add(1);
        }
        allocations = scope->allocations();
    });
    std::thread host([&] {
        double const tempos[] = {100.0, 60.0, 2.0, 40.0, 960.0, 20.0, 120.0, 3.5};
        for (int k = 0; blocks.load() < 300; ++k)
        {
            head.bpm.store(tempos[k % 8]);
            std::this_thread::yield();
        }
        head.bpm.store(75.0);
        int const seen = blocks.load();
        while (blocks.load() < seen + 3)
            std::this_thread::yield();
        stop.store(true);
    });
    host.join();
    audio.join();
    EXPECT_TRUE(finite);
    EXPECT_EQ(allocations, 0) << "tempo changes reach the chain without allocating";
    EXPECT_FLOAT_EQ(app.audioProcessor.getBpm(), 75.0f);
    pumpUntil([&] { return app.looper.bpm == 75.0f; });
    EXPECT_FLOAT_EQ(app.looper.bpm, 75.0f);
    app.setPlayHead(nullptr);
    app.releaseResources();
}

TEST(ApplicationHandOver, WhatWaitsWhenTheApplicationGoesIsDropped)
{
    Recorder recorder;
    {
        App app;
        app.attachListener(&recorder);
        long const allocations = allocationsOnAnAudioThread([&] {
            app.onBpmChange(90.0f);
            app.onMidiMessageSpecialBinding(special(MidiBinding::SpecialParameterId::TunerShowHide));
        });
        EXPECT_EQ(allocations, 0);
        app.detachListener(&recorder);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_TRUE(recorder.types.empty());
}

int main(int argc, char** argv)
{
    // Removed with everything in it once the tests have run.
    TavrelTest::ScratchFolder const folder("velmora-hand-over-");
    dataHome() = !folder.path().empty() ? folder.path() : "/tmp";
    setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
    setenv("XDG_DATA_DIRS", (dataHome() + "/nowhere").c_str(), 1);
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}
