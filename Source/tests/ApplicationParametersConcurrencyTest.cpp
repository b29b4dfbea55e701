// Under test: SarvikAudioApplication.
// The application under a host that sets parameters from several threads at once, and the
// threads the application runs: none from its construction, its hand-over threads only while
// prepared.

#include "Source/SarvikAudioApplication.h"

#include "Source/core/SarvikChainBindings.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "tavrel_audio/host/AudioThreadMark.h"
#include "tavrel_core/json/JSONParser.h"
#include "tavrel_core/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using App = SarvikAudioApplication;

namespace
{

int countThreads()
{
    int threads = 0;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/task"))
    {
        (void)entry;
        ++threads;
    }
    return threads;
}

/** The application's own threads: the one that hands host parameter values and posted MIDI calls
    over (Linux keeps thread names of up to 15 characters). */
int countHandOverThreads()
{
    int threads = 0;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "Hand-over")
            ++threads;
    }
    return threads;
}

/** Runs the message loop until `done` holds or five seconds pass; whether it holds. */
template <typename Condition>
bool eventually(Condition done)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
    return true;
}

/** A host parameter bound to the chain and the chain parameter it drives. */
struct Bound
{
    int host;
    int chain;
};

std::vector<Bound> chainBindings()
{
    std::vector<Bound> bound;
    for (int i = 0; i < SarvikChainBindings::count; ++i)
        bound.push_back({SarvikChainBindings::get(i).host, SarvikChainBindings::get(i).chain});
    return bound;
}

} // namespace

TEST(ApplicationThreads, ConstructionStartsNoThreadAndPreparedThreadsStopWithTheResources)
{
    int const before = countThreads();
    {
        App app;
        EXPECT_EQ(countThreads(), before) << "no thread starts in the constructor";

        app.prepareToPlay(48000.0, 64);
        EXPECT_TRUE(eventually([] { return countHandOverThreads() == 1; }))
            << "the hand-over thread runs while prepared";
        app.prepareToPlay(96000.0, 128); // a second preparation starts nothing more
        EXPECT_TRUE(eventually([] { return countHandOverThreads() == 1; }));

        app.releaseResources();
        // (A stopped thread leaves the task list a moment after it has been joined.)
        EXPECT_TRUE(eventually([] { return countHandOverThreads() == 0; })) << "stopped with the resources";

        app.prepareToPlay(48000.0, 64); // and start again
        EXPECT_TRUE(eventually([] { return countHandOverThreads() == 1; }));
    }
    EXPECT_TRUE(eventually([] { return countHandOverThreads() == 0; })) << "destroyed while prepared";
}

// Two host threads automate the chain's parameters while a third delivers automation with its
// blocks (as a host's audio thread does): the processors take the values one setter at a time,
// and once the threads stop each processor holds the last value its host parameter was given.
TEST(ApplicationThreads, HostThreadsAndTheAudioThreadAutomatingAtOnceLeaveTheLastValues)
{
    App app;
    app.prepareToPlay(48000.0, 64);
    std::vector<Bound> const bound = chainBindings();
    ASSERT_GE(bound.size(), 6u);
    auto const& parameters = app.getParameters();

    std::atomic<bool> stop{false};
    auto automate = [&](unsigned seed, bool asAudioThread) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::size_t> pick(0, bound.size() - 1);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        juce::AudioBuffer<float> buffer(2, 64);
        juce::MidiBuffer midi;
        for (int i = 0; i < 400 && !stop.load(); ++i)
        {
            if (asAudioThread)
            {
                {
                    Tavrel::AudioThreadMark const processing; // the host's process call
                    parameters[bound[pick(random)].host]->setValueNotifyingHost(value(random));
                }
                buffer.clear();
                app.processBlock(buffer, midi);
            }
            else
            {
                parameters[bound[pick(random)].host]->setValueNotifyingHost(value(random));
            }
        }
    };
    std::thread hostA(automate, 1u, false);
    std::thread hostB(automate, 2u, false);
    std::thread audio(automate, 3u, true);
    hostA.join();
    hostB.join();
    audio.join();

    // Last values, one thread per parameter, the audio thread's handed over.
    float const last[3] = {0.125f, 0.375f, 0.875f};
    std::thread([&] { parameters[bound[0].host]->setValueNotifyingHost(last[0]); }).join();
    std::thread([&] { parameters[bound[1].host]->setValueNotifyingHost(last[1]); }).join();
    std::thread([&] {
        Tavrel::AudioThreadMark const processing;
        parameters[bound[2].host]->setValueNotifyingHost(last[2]);
    }).join();

    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(eventually([&] {
            auto const lock = app.lockParameterSetters();
            return std::abs(app.audioProcessor.getParameterValue(bound[static_cast<size_t>(k)].chain) - last[k])
                   < 1e-6f;
        })) << "host parameter "
            << bound[static_cast<size_t>(k)].host;
}

// The audio thread never waits for the setters' lock: a value it delivers while another thread
// holds the lock reaches the chain once the lock is free.
TEST(ApplicationThreads, AnAudioThreadValueNeverWaitsForTheSettersLock)
{
    App app;
    app.prepareToPlay(48000.0, 64);
    Bound const target = chainBindings().front();
    std::future<void> delivered;
    {
        auto const held = app.lockParameterSetters();
        delivered = std::async(std::launch::async, [&] {
            Tavrel::AudioThreadMark const processing;
            app.getParameters()[target.host]->setValueNotifyingHost(0.3125f);
        });
        ASSERT_EQ(delivered.wait_for(std::chrono::seconds(5)), std::future_status::ready)
            << "the audio thread waited for the lock";
        EXPECT_NE(app.audioProcessor.getParameterValue(target.chain), 0.3125f) << "set behind the lock holder's back";
    }
    EXPECT_TRUE(eventually([&] {
        auto const lock = app.lockParameterSetters();
        return std::abs(app.audioProcessor.getParameterValue(target.chain) - 0.3125f) < 1e-6f;
    }));
    EXPECT_FLOAT_EQ(app.getParameters()[target.host]->getValue(), 0.3125f);
}

// A host thread's value does not wait for the setters' lock either: JUCE delivers it holding the
// parameter's listener lock, which the lock's holder may want next (a program being loaded notifies
// the host of its values), so waiting would deadlock. The value reaches the chain once the lock is
// free.
TEST(ApplicationThreads, AHostThreadValueNeverWaitsForTheSettersLock)
{
    App app;
    app.prepareToPlay(48000.0, 64);
    Bound const target = chainBindings().front();
    std::future<void> delivered;
    {
        auto const held = app.lockParameterSetters();
        delivered =
            std::async(std::launch::async, [&] { app.getParameters()[target.host]->setValueNotifyingHost(0.3125f); });
        ASSERT_EQ(delivered.wait_for(std::chrono::seconds(5)), std::future_status::ready)
            << "the host thread waited for the lock inside the parameter's listener";
        // The holder notifies the host of the same parameter: its listener lock is free.
        app.getParameters()[target.host]->setValueNotifyingHost(0.625f);
    }
    EXPECT_TRUE(eventually([&] {
        auto const lock = app.lockParameterSetters();
        return std::abs(app.audioProcessor.getParameterValue(target.chain) - 0.625f) < 1e-6f;
    }));
    EXPECT_FLOAT_EQ(app.getParameters()[target.host]->getValue(), 0.625f);
}

// Message 7 for a value the audio thread delivered goes out on the hand-over thread, once.
TEST(ApplicationThreads, AudioThreadValuesAreAnnouncedOffTheAudioThread)
{
    struct Listener : Tavrel::MessageListener
    {
        void onMessage(Tavrel::MessageBroadcaster*, Tavrel::Message const& message) override
        {
            if (message.category != App::Message::getCategory() || message.type != App::Message::HostParameterChanged)
                return;
            if (Tavrel::AudioThreadMark::isCurrentThreadProcessing())
                onAudioThread = true;
            index = static_cast<App::Message::ParameterChange*>(message.data)->index;
            ++count;
        }
        std::atomic<int> count{0};
        std::atomic<int> index{-1};
        std::atomic<bool> onAudioThread{false};
    } listener;

    App app;
    app.prepareToPlay(48000.0, 64);
    app.attachListener(&listener);
    app.parameterBroadcastEnabled = true;
    Bound const target = chainBindings().front();
    float const current = app.getParameters()[target.host]->getValue();
    std::thread([&] {
        Tavrel::AudioThreadMark const processing;
        app.getParameters()[target.host]->setValueNotifyingHost(current < 0.5f ? 0.75f : 0.25f);
    }).join();
    EXPECT_TRUE(eventually([&] { return listener.count.load() == 1; }));
    EXPECT_EQ(listener.index.load(), target.host);
    EXPECT_FALSE(listener.onAudioThread.load());
    app.releaseResources();
    app.detachListener(&listener);
}

// A preset that a MIDI binding selects is made current and reloaded in one step for the threads
// that save a state (they take the setters' lock first): while a host thread holds that lock, the
// posted selection waits for it, and the program current does not change under the holder.
TEST(ApplicationThreads, APresetSelectedByAMidiBindingWaitsForTheSettersLockBeforeItBecomesCurrent)
{
    App app;
    app.prepareToPlay(48000.0, 64);
    Tavrel::ProgramBank& bank = app.getProgramBanks().getDefaultProgramBank();
    if (bank.size() < 2)
        bank.addProgram(Tavrel::Program::buildFromPrototype(Tavrel::String("Second"), bank.getPrototypeProgram()),
                        false);
    ASSERT_GE(bank.size(), 2);
    int const start = bank.getDefaultProgramIndex();
    int const next = start < bank.size() - 1 ? start + 1 : 0;
    Tavrel::Variant bindings;
    ASSERT_TRUE(
        Tavrel::JSONParser::parse(
            Tavrel::String("{\"CC\":[{\"64\":\"Preset - Next\",\"Min\":0,\"Max\":1,\"Data\":null,\"Tap\":false}]}"),
            bindings)
            .wasOk());
    ASSERT_NE(app.getMidiLearnHandler(), nullptr);
    ASSERT_TRUE(app.getMidiLearnHandler()->importBindingsFromJSON(bindings, false).wasOk());
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), 0);
    app.processBlock(buffer, midi); // posts the selection for the message thread

    std::promise<void> holding;
    std::atomic<bool> release{false};
    int seenWhileHeld = -1;
    std::thread host([&] {
        auto const held = app.lockParameterSetters();
        holding.set_value();
        // Time for the message thread to run the posted call: one that did not wait for the lock
        // would have made the next program current by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        seenWhileHeld = bank.getDefaultProgramIndex();
        release.store(true);
    });
    holding.get_future().wait();
    EXPECT_EQ(app.processPostedMidiCalls(), 1);
    EXPECT_TRUE(release.load()) << "the selection ran while the host thread held the setters";
    host.join();
    EXPECT_EQ(seenWhileHeld, start);
    EXPECT_EQ(bank.getDefaultProgramIndex(), next);
}

int main(int argc, char** argv)
{
    // Removed with everything in it once the tests have run.
    TavrelTest::ScratchFolder const folder("velmora-application-threads-");
    std::string const home = !folder.path().empty() ? folder.path() : "/tmp";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("XDG_DATA_DIRS", (home + "/nowhere").c_str(), 1);
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}
