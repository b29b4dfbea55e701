// Under test: KobalAudioProcessor.

#include "LooperProjectFixture.h"

#include <atomic>
#include <memory>

using namespace LooperTest;

// A job the engine runs never outlives it: destroying the engine ends the job's waits for the
// message thread and joins it, at whatever stage the job is. Run under ThreadSanitizer in CI.
TEST(LooperJobs, DestroyingTheEngineStopsAndJoinsItsJobs)
{
    ScratchFolder dir;
    juce::File const song = dir / "Song.kbp";
    {
        KobalAudioProcessor writer;
        writer.setSampleRate(8000.0f);
        for (int t = 0; t < 4; ++t)
            addTake(*writer.tracks[t], 100 * t, 40000, t);
        ASSERT_TRUE(writer.saveProject(song).wasOk());
    }

    for (int round = 0; round < 24; ++round)
    {
        auto ended = std::make_shared<std::atomic<int>>(0);
        auto engine = std::make_unique<KobalAudioProcessor>();
        engine->setSampleRate(round % 2 == 0 ? 8000.0f : 16000.0f); // with and without conversion
        engine->showMessage = [](juce::String const&, juce::String const&) {};
        KobalAudioProcessor* e = engine.get();
        for (int j = 0; j < 2; ++j)
            engine->launchJob([e, song, ended, j] {
                if (j == 0)
                    (void)e->loadProject(song);
                else
                    (void)e->render(song.getSiblingFile("mix.wav"), 0, -1, 44100.0f);
                ended->fetch_add(1);
            });
        // The message thread runs for a while (the jobs get some of their calls through), then
        // the engine goes with the jobs at different stages.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(round % 6);
        engine.reset();
        EXPECT_EQ(ended->load(), 2) << round;
        deliverMessages(); // calls posted by the jobs find no engine and do nothing
    }

    // Jobs launched one after another are joined as they end.
    KobalAudioProcessor engine;
    std::atomic<int> runs{0};
    for (int j = 0; j < 5; ++j)
        engine.launchJob([&runs] { runs.fetch_add(1); });
    while (runs.load() < 5)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}
