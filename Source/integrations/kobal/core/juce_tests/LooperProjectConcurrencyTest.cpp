// Under test: KobalAudioProcessor.

#include "LooperProjectFixture.h"

#include <atomic>
#include <random>
#include <thread>

using namespace LooperTest;
using PlayingState = KobalAudioProcessor::PlayingState;

namespace
{

/** Plays blocks on its own thread until stopped, as a host's audio thread would. */
class PlayingThread
{
public:
    explicit PlayingThread(KobalAudioProcessor& e) : engine(e)
    {
        // The thread starts in the constructor body, when the flags it uses are already
        // initialised. The engine is held by reference and must outlive this object.
        thread = std::thread([this] {
            std::vector<float> in(128, 0.01f), outL(128), outR(128);
            while (running.load())
            {
                engine.process(in.data(), in.data(), outL.data(), outR.data(), 128);
                for (size_t j = 0; j < 128; ++j)
                    if (!std::isfinite(outL[j]) || !std::isfinite(outR[j]))
                        finite.store(false);
                blocks.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        });
    }
    // Joins on an early exit from the test too, since a std::thread destroyed while joinable
    // terminates the program.
    ~PlayingThread() { stop(); }
    void stop()
    {
        running.store(false);
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> finite{true};
    std::atomic<long long> blocks{0};

private:
    KobalAudioProcessor& engine;
    std::atomic<bool> running{true};
    std::thread thread;
};

} // namespace

// A worker saves, renders and loads while the audio thread plays and the message thread keeps
// editing the takes; run under ThreadSanitizer in CI.
TEST(LooperProjectConcurrent, SaveRenderAndLoadOnAWorkerWhileTakesChange)
{
    ScratchFolder dir;
    KobalAudioProcessor engine;
    engine.setSampleRate(8000.0f);
    engine.setBlockSize(128);
    engine.snapEnabled = false;
    juce::StringArray shown;
    engine.showMessage = [&](juce::String const& title, juce::String const& text) { shown.add(title + text); };
    for (int t = 0; t < KobalAudioProcessor::numTracks; ++t)
        addTake(*engine.tracks[t], 50 * t, 6000, t);
    engine.setLoopRegionSeconds(0.0f, 1.0f, false);
    engine.loopArmed = true;
    engine.setPlayingState(PlayingState::playing);
    PlayingThread audio(engine);

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    // The worker counts failures instead of asserting, and the test thread checks the count after
    // the join.
    std::thread worker([&] {
        for (int round = 0; round < 6; ++round)
        {
            // The names alternate between Song0 and Song1, so from the third round on a save
            // replaces a project written two rounds earlier, and each load reads what the same
            // round saved.
            juce::File const song = dir.folder.getChildFile("Song" + juce::String(round % 2) + ".kbp");
            failures += engine.saveProject(song).failed() ? 1 : 0;
            failures += engine.render(dir / "mix.wav", 0, -1, 44100.0f).failed() ? 1 : 0;
            failures += engine.loadProject(song).failed() ? 1 : 0;
        }
        // Set after the last call into the engine, so the loop below keeps serving messages for as
        // long as the worker may need them.
        done.store(true);
    });

    std::mt19937 random(38);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    while (!done.load())
    {
        // The worker's jobs can wait for the message thread, so it has to be run here. Just
        // joining the worker could block both threads.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        // Track and takes are looked up again after the messages have run, because a load may have
        // replaced the takes in the meantime.
        AudioTrack& track = *engine.tracks[pick(KobalAudioProcessor::numTracks)];
        auto& takes = track.getAudioTakes();
        switch (pick(5))
        {
            case 0:
                track.cutAudioTakeAtSampleIndex(pick(6000));
                break;
            case 1:
                // Deleting needs at least two takes, so this case does not empty a track.
                if (takes.size() > 1)
                    track.deleteAudioTake(takes[pick(takes.size())], true, false);
                break;
            case 2:
                if (takes.size() > 0)
                {
                    // Both ends shift by 10 before publishing, which leaves the length unchanged
                    // for the check at the end.
                    takes[0]->startIndex += 10;
                    takes[0]->endIndex += 10;
                    track.publishAudioTakes();
                }
                break;
            case 3:
                track.setLevelNormalized(float(pick(11)) / 10.0f);
                break;
            default:
                engine.moveTrack(pick(KobalAudioProcessor::numTracks), pick(KobalAudioProcessor::numTracks));
                break;
        }
    }
    // The worker is joined first, so the audio thread keeps playing through its whole run. With
    // both ended, the takes can be read from here without a race.
    worker.join();
    audio.stop();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(shown.isEmpty()) << shown.joinIntoString("\n");
    EXPECT_TRUE(audio.finite.load());
    EXPECT_GT(audio.blocks.load(), 10);
    for (auto* track : engine.tracks)
        for (auto* take : track->getAudioTakes())
        {
            // Nothing is recorded in this test, so a take without a buffer is an error here and
            // not a pending recording.
            ASSERT_NE(take->buffer, nullptr);
            EXPECT_EQ(take->endIndex - take->startIndex + 1, take->getNumFrames());
        }
}
