// The looper page's timeline edits while an audio thread plays and records: trims, cut mode, the
// cut, copy and paste keys, dropped files, moves across tracks, track moves and cuts while a
// track records run on the message thread as scripted gestures. Run under ThreadSanitizer (no
// race between the edits and the audio thread's reads) and AddressSanitizer (no read of a removed
// take or of a list being changed); the recording survives every edit.

#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/LooperEditingFixtures.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
::testing::Environment* const dataHome =
    SarvikTestSupport::addDataHomeAndJuce("sarvik_looper_timeline_editing_concurrency_test_");

using namespace LooperEditing;
using State = KobalAudioProcessor::PlayingState;
using Mods = juce::ModifierKeys;

/** Plays blocks on its own thread until stopped, as a host's audio thread would. */
class AudioThread
{
public:
    explicit AudioThread(KobalAudioProcessor& e) : engine(e)
    {
        thread = std::thread([this] { run(); });
    }
    ~AudioThread() { stop(); }
    void stop()
    {
        running.store(false);
        if (thread.joinable())
            thread.join();
    }
    long long blocks() const { return processed.load(); }
    bool allFinite() const { return finite.load(); }
    bool heardSomething() const { return heard.load(); }

private:
    void run()
    {
        constexpr int n = 128;
        std::vector<float> left(n), right(n), outL(n), outR(n);
        long long frame = 0;
        while (running.load())
        {
            for (int j = 0; j < n; ++j, ++frame)
            {
                left[size_t(j)] = 0.3f * std::sin(0.02f * float(frame % 100000));
                right[size_t(j)] = -left[size_t(j)];
            }
            engine.process(left.data(), right.data(), outL.data(), outR.data(), n);
            for (int j = 0; j < n; ++j)
            {
                if (!std::isfinite(outL[size_t(j)]) || !std::isfinite(outR[size_t(j)]))
                    finite.store(false);
                if (outL[size_t(j)] != 0.0f)
                    heard.store(true);
            }
            processed.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }

    KobalAudioProcessor& engine;
    std::atomic<bool> running{true};
    std::atomic<long long> processed{0};
    std::atomic<bool> finite{true};
    std::atomic<bool> heard{false};
    std::thread thread;
};

/** Every take is held by the track of its index, and no take sits in two lists. */
void expectConsistent(KobalAudioProcessor const& engine)
{
    std::vector<AudioTake const*> seen;
    for (int t = 0; t < engine.tracks.size(); ++t)
    {
        EXPECT_EQ(engine.tracks[t]->getIndex(), t);
        for (auto* take : engine.tracks[t]->getAudioTakes())
        {
            EXPECT_EQ(take->trackIndex, t);
            EXPECT_EQ(std::find(seen.begin(), seen.end(), take), seen.end());
            seen.push_back(take);
        }
    }
}

struct ScratchFile
{
    ScratchFile()
    {
        std::string pattern =
            (juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName() + "/looper_edit_race_XXXXXX")
                .toStdString();
        char const* made = ::mkdtemp(pattern.data());
        folder = made != nullptr ? juce::File(juce::String::fromUTF8(made)) : juce::File();
        file = folder.getChildFile("drop.wav");
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer{
            wav.createWriterFor(new juce::FileOutputStream(file), 44100.0, 2, 16, {}, 0)};
        juce::AudioBuffer<float> audio(2, 30000);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample(c, i, 0.3f * std::sin(0.03f * float(i)));
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
    }
    ~ScratchFile() { folder.deleteRecursively(); }
    juce::File folder, file;
};

TEST(LooperTimelineEditingConcurrency, EditsWhileTheAudioThreadPlaysAndRecords)
{
    ScratchFile drop;
    ASSERT_TRUE(drop.file.existsAsFile());
    Page p;
    p.engine.setBlockSize(128);
    Mods const command{Mods::commandModifier};
    for (int t = 0; t < 4; ++t)
        p.addTake(t, 0, 96000);
    p.engine.setPlayingState(State::playing);
    AudioThread audio(p.engine);

    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE(round);
        // Plays over the takes again from the start, now and then.
        p.engine.setPlayHeadPositionSeconds(0.0f);

        // A file dropped on lane 1 at 0.5 s (converted from 44.1 kHz).
        p.view->filesDropped({drop.file.getFullPathName()}, xOf(24000), yOf(1));

        // Trims of a take on track 0: its start, then its end.
        auto takes0 = p.takesOf(0);
        if (!takes0.empty())
        {
            AudioTake* t = takes0.back();
            p.click({xOf(int(t->getVisibleStart())) + 30, yOf(0)});
            juce::Point<int> const startHandle{xOf(int(t->getVisibleStart())) + 2, yOf(0)};
            p.drag(startHandle, startHandle + juce::Point<int>(3, 0), {}, 3);
            juce::Point<int> const endHandle{xOf(int(t->getVisibleEnd())) - 2, yOf(0)};
            p.drag(endHandle, endHandle - juce::Point<int>(3, 0), {}, 3);
        }

        // Cut mode on track 2 at 0.25 s.
        p.view->scissorsMode = true;
        p.click({xOf(12000 + 750 * round), yOf(2)});
        p.view->scissorsMode = false;

        // Copy a take of track 2, paste it at the head on lane 3, move the paste to lane 5.
        auto takes2 = p.takesOf(2);
        if (!takes2.empty())
        {
            p.click({xOf(int(takes2.front()->getVisibleStart())) + 10, yOf(2)});
            p.key(Page::command('C'));
            p.click({xOf(150000), yOf(3)});
            p.key(Page::command('V'));
            if (!p.view->selectedAudioTakes.isEmpty())
            {
                AudioTake* pasted = p.view->selectedAudioTakes.getFirst();
                juce::Point<int> const from{xOf(int(pasted->getVisibleStart())) + 20, yOf(pasted->trackIndex)};
                p.drag(from, {from.x + 10, yOf(5)});
            }
        }

        // A track moved: lane 0 onto lane 2, and back.
        p.drag({100, yOf(0)}, {100, yOf(2)});
        p.drag({100, yOf(2)}, {100, yOf(0)});

        // Recording on track 6 while the takes are cut and the recording track is cut at.
        p.engine.tracks[6]->setRecordingState(true);
        p.engine.setPlayingState(State::recording);
        for (int k = 0; k < 200
                        && (p.engine.tracks[6]->getRecording() == nullptr
                            || p.engine.tracks[6]->getRecording()->getFramesWritten(0) < 2000);
             ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        p.engine.serviceRecording();
        auto takes5 = p.takesOf(5);
        if (!takes5.empty())
        {
            p.click({xOf(int(takes5.front()->getVisibleStart())) + 5, yOf(5)});
            p.key(Page::command('X'));
        }
        p.view->scissorsMode = true;
        p.click({xOf(3000), yOf(6)});
        p.view->scissorsMode = false;
        p.click({xOf(3000), yOf(6)});
        p.key(Page::command('X')); // the take being recorded is never selected nor removed
        ASSERT_NE(p.engine.tracks[6]->getRecording(), nullptr) << "the recording goes on";
        p.engine.setPlayingState(State::playing);
        p.engine.tracks[6]->setRecordingState(false);
        expectConsistent(p.engine);
    }
    audio.stop();
    EXPECT_GT(audio.blocks(), 0);
    EXPECT_TRUE(audio.allFinite());
    EXPECT_TRUE(audio.heardSomething());
    // Every recording became a take of track 6.
    int recorded = 0;
    auto const sixth = p.takesOf(6);
    for (auto* take : sixth)
        recorded += take->consolidated && !take->imported ? 1 : 0;
    EXPECT_GE(recorded, 12);
    expectConsistent(p.engine);
}
} // namespace
