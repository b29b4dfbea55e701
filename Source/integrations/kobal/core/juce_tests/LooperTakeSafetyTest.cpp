// Under test: KobalAudioProcessor.

#include "LooperProjectFixture.h"

#include <limits>

using namespace LooperTest;

namespace
{

struct Messages
{
    void attach(KobalAudioProcessor& engine)
    {
        engine.showMessage = [this](juce::String const& title, juce::String const& text) {
            shown.add(title + "|" + text);
        };
    }
    juce::String text() const { return shown.joinIntoString("#"); }
    juce::StringArray shown;
};

} // namespace

// Nothing the user recorded goes because the looper could not load it: the take stays in the
// project, its file is never touched, and the user is told why.
TEST(LooperUnloadedTakes, StayInTheProjectWithTheirFilesUntouchedUntilTheUserDeletesThem)
{
    struct Case
    {
        char const* what;
        float engineRate;
        std::function<bool(juce::File const&)> make; // the take's file; none when it returns false
        std::int64_t start;
        char const* reason;
        bool saves; // false: the take cannot be expressed at the engine rate, so saving is refused
    };
    auto garbage = [](juce::File const& f) { return f.replaceWithText("not audio at all"); };
    auto slowWav = [](juce::File const& f) {
        return writeMono16(f, 100, 20, [](std::int64_t n) { return std::int16_t(n); });
    };
    auto wav = [](juce::File const& f) {
        return writeMono16(f, 100, 8000, [](std::int64_t n) { return std::int16_t(n); });
    };
    Case const cases[] = {
        {"not an audio file", 8000.0f, garbage, 0, "isn't an audio file", true},
        {"rate beyond the converter", 8000.0f, slowWav, 0, "can't be converted from 20 Hz to 8000 Hz", true},
        {"beyond the timeline at the engine rate", 16000.0f, wav, 2000000000,
         "lies beyond what a project can hold at 16000 Hz", false},
        {"missing", 8000.0f, [](juce::File const&) { return false; }, 0, "couldn't be found", true},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchFolder dir;
        juce::File const song = dir / "Kept.kbp";
        juce::File const folder = dir / "Kept_files";
        ASSERT_TRUE(folder.createDirectory());
        juce::File const odd = folder.getChildFile("audio_take_0_0.wav");
        bool const exists = c.make(odd);
        juce::File const good = folder.getChildFile("audio_take_1_0.wav");
        ASSERT_TRUE(wav(good));
        song.replaceWithText(
            juce::JSON::toString(projectJson(8000.0, {{{odd.getFullPathName(), c.start, c.start + 99, 5, -5}},
                                                      {{good.getFullPathName(), 1000, 1099}}})));
        std::string const before = fileBytes(odd);

        KobalAudioProcessor engine;
        engine.setSampleRate(c.engineRate);
        Messages messages;
        messages.attach(engine);
        ASSERT_TRUE(engine.loadProject(song).wasOk());
        EXPECT_TRUE(messages.text().startsWith("Warning|")) << messages.text();
        EXPECT_TRUE(messages.text().contains("audio_take_0_0.wav")) << messages.text();
        EXPECT_TRUE(messages.text().contains(c.reason) || juce::String(c.reason) == "couldn't be found")
            << messages.text();
        EXPECT_EQ(engine.tracks[0]->getAudioTakes().size(), 0);
        ASSERT_EQ(engine.tracks[0]->getUnloadedTakes().size(), 1u);
        EXPECT_TRUE(engine.tracks[0]->getUnloadedTakes()[0].reason.contains(c.reason))
            << engine.tracks[0]->getUnloadedTakes()[0].reason;
        EXPECT_EQ(engine.tracks[1]->getAudioTakes().size(), 1);
        EXPECT_EQ(odd.existsAsFile(), exists);
        EXPECT_EQ(fileBytes(odd), before);

        // Saving names it again and leaves its file alone (or, when it cannot be expressed at
        // this rate, refuses and leaves the project alone).
        juce::String const text = projectText(song);
        juce::Result const saved = engine.saveProject(song);
        EXPECT_EQ(saved.wasOk(), c.saves) << saved.getErrorMessage();
        EXPECT_EQ(odd.existsAsFile(), exists);
        EXPECT_EQ(fileBytes(odd), before);
        if (!c.saves)
        {
            EXPECT_TRUE(saved.getErrorMessage().contains(c.reason)) << saved.getErrorMessage();
            EXPECT_EQ(projectText(song), text);
            continue;
        }
        juce::var const json = juce::JSON::parse(projectText(song));
        juce::var const entry = json["tracks"][0]["takes"][0];
        EXPECT_EQ(entry["file"].toString(), odd.getFullPathName());
        EXPECT_EQ(juce::int64(entry["start_index"]), c.start);
        EXPECT_EQ(juce::int64(entry["end_index"]), c.start + 99);
        EXPECT_EQ(int(entry["start_index_offset"]), 5);
        EXPECT_EQ(int(entry["end_index_offset"]), -5);
        EXPECT_FALSE(engine.hasProjectBeenEdited());

        // Loaded again, it is still there and still reported.
        KobalAudioProcessor again;
        again.setSampleRate(c.engineRate);
        Messages more;
        more.attach(again);
        ASSERT_TRUE(again.loadProject(song).wasOk());
        EXPECT_TRUE(more.text().contains("audio_take_0_0.wav"));
        EXPECT_EQ(again.tracks[0]->getUnloadedTakes().size(), 1u);

        // The user's own delete is the one that lets it go.
        again.tracks[0]->removeUnloadedTake(0);
        EXPECT_TRUE(again.hasProjectBeenEdited());
        ASSERT_TRUE(again.saveProject(song).wasOk());
        EXPECT_FALSE(odd.exists());
        EXPECT_TRUE(good.existsAsFile());
        EXPECT_EQ(juce::JSON::parse(projectText(song))["tracks"][0]["takes"].size(), 0);
    }
}

// Saving into another folder takes an unloaded take's file along (copied; the original stays).
TEST(LooperUnloadedTakes, SavingElsewhereCopiesTheirFiles)
{
    ScratchFolder dir;
    juce::File const song = dir / "First.kbp";
    ASSERT_TRUE((dir / "First_files").createDirectory());
    juce::File const odd = (dir / "First_files").getChildFile("audio_take_0_0.wav");
    ASSERT_TRUE(odd.replaceWithText("unreadable"));
    song.replaceWithText(juce::JSON::toString(projectJson(44100.0, {{{odd.getFullPathName(), 0, 9}}})));
    KobalAudioProcessor engine;
    Messages messages;
    messages.attach(engine);
    ASSERT_TRUE(engine.loadProject(song).wasOk());

    juce::File const other = dir / "Second.kbp";
    ASSERT_TRUE(engine.saveProject(other).wasOk());
    juce::File const copy = (dir / "Second_files").getChildFile("audio_take_0_0.wav");
    EXPECT_EQ(copy.loadFileAsString(), "unreadable");
    EXPECT_EQ(odd.loadFileAsString(), "unreadable");
    EXPECT_EQ(engine.tracks[0]->getUnloadedTakes()[0].file, copy);
    EXPECT_EQ(juce::JSON::parse(projectText(other))["tracks"][0]["takes"][0]["file"].toString(),
              copy.getFullPathName());
}

// Indices beyond single precision (2^24 and up) keep every frame: a one-hour project saves and
// loads to the same text.
TEST(LooperProjectIndices, OneHourProjectSavesAndLoadsToIdenticalJson)
{
    ScratchFolder dir;
    KobalAudioProcessor engine;
    engine.snapEnabled = false;
    int const hour = 44100 * 3600;
    for (int t = 0; t < KobalAudioProcessor::numTracks; ++t)
    {
        int const start = t == 0 ? 16777217 : hour - 1001 * t - 1; // odd, far beyond 2^24
        AudioTake* take = addTake(*engine.tracks[t], start, 1000 + t, t);
        take->startIndexOffset = 3 + 2 * t;
        take->endIndexOffset = -(5 + 2 * t);
        engine.tracks[t]->publishAudioTakes();
    }
    engine.loopStartIndex = 16777217;
    engine.loopEndIndex = hour - 3;
    engine.setPlayHeadPositionSeconds(3599.5f);
    juce::File const song = dir / "Hour.kbp";
    ASSERT_TRUE(engine.saveProject(song).wasOk());
    juce::String const saved = projectText(song);

    KobalAudioProcessor loaded;
    loaded.snapEnabled = false;
    ASSERT_TRUE(loaded.loadProject(song).wasOk());
    EXPECT_EQ(juce::JSON::toString(loaded.generateProjectJsonObject(song), false, 15), saved);
    EXPECT_FALSE(loaded.hasProjectBeenEdited());
    EXPECT_EQ(loaded.tracks[0]->getAudioTakes()[0]->startIndex, 16777217);
    EXPECT_EQ(loaded.tracks[0]->getAudioTakes()[0]->endIndex, 16777217 + 999);
    EXPECT_EQ(loaded.tracks[7]->getAudioTakes()[0]->startIndex, hour - 1001 * 7 - 1);
    EXPECT_EQ(loaded.loopStartIndex.load(), 16777217);
    EXPECT_EQ(loaded.loopEndIndex.load(), hour - 3);
    ASSERT_TRUE(loaded.saveProject(song).wasOk());
    EXPECT_EQ(projectText(song), saved);
}

// The loop region moves to the engine rate on load as the takes do (its end inclusive).
TEST(LooperProjectIndices, LoopRegionFollowsTheRateOnLoad)
{
    struct Case
    {
        double projectRate;
        float engineRate;
        int start, end, expectedStart, expectedEnd;
    };
    Case const cases[] = {
        {48000.0, 44100.0f, 48000, 95999, 44100, 88199},
        {44100.0, 88200.0f, 1000, 1999, 2000, 3999},
        {44100.0, 44100.0f, 16777217, 16777219, 16777217, 16777219},
        {8000.0, 48000.0f, 0, 0, 0, 5},
    };
    for (auto const& c : cases)
    {
        ScratchFolder dir;
        juce::File const song = dir / "Loop.kbp";
        song.replaceWithText(juce::JSON::toString(projectJson(c.projectRate, {}, c.start, c.end)));
        KobalAudioProcessor engine;
        engine.setSampleRate(c.engineRate);
        ASSERT_TRUE(engine.loadProject(song).wasOk());
        EXPECT_EQ(engine.loopStartIndex.load(), c.expectedStart) << c.projectRate << " to " << c.engineRate;
        EXPECT_EQ(engine.loopEndIndex.load(), c.expectedEnd) << c.projectRate << " to " << c.engineRate;
    }
}

// A take the engine cannot convert on a rate change keeps its audio as recorded and is never
// saved labelled with a rate it is not at.
TEST(LooperRateChange, TakeThatCannotBeConvertedKeepsItsRateAndIsSavedAtIt)
{
    ScratchFolder dir;
    KobalAudioProcessor engine;
    Messages messages;
    messages.attach(engine);
    engine.setSampleRate(1000.0f);
    AudioTake* take = rampTake(*engine.tracks[2], 500, 1000, 0.0f);
    SharedTakeAudio const recorded = take->buffer;
    engine.setSampleRate(384000.0f); // 384 times: beyond the converter
    EXPECT_EQ(messages.text(),
              "Warning|Some takes couldn't be converted to 384000 Hz. They keep their audio as recorded and stay "
              "silent until the looper runs at a rate they can be converted to; saving keeps them at their "
              "own rate:\n\nTrack 3, take 1");
    EXPECT_EQ(take->buffer, recorded);
    EXPECT_EQ(take->audioRate, 1000.0);
    EXPECT_FALSE(AudioTrack::isPlayable(*take));
    EXPECT_EQ(engine.tracks[2]->getPlaybackValue(500 * 384 + 10, 0), 0.0f);

    juce::File const song = dir / "Rates.kbp";
    ASSERT_TRUE(engine.saveProject(song).wasOk());
    juce::var const json = juce::JSON::parse(projectText(song));
    EXPECT_EQ(double(json["project_sample_rate"]), 384000.0);
    juce::var const entry = json["tracks"][2]["takes"][0];
    EXPECT_EQ(int(entry["start_index"]), 500 * 384);
    EXPECT_EQ(int(entry["end_index"]), 1500 * 384 - 1);
    Wav const wav = readWav(juce::File(entry["file"].toString()));
    ASSERT_TRUE(wav.ok);
    EXPECT_EQ(wav.rate, 1000.0);
    EXPECT_EQ(wav.audio.getNumSamples(), 1000);

    // Loaded at the take's rate it is the recording again, at its place.
    KobalAudioProcessor back;
    back.setSampleRate(1000.0f);
    ASSERT_TRUE(back.loadProject(song).wasOk());
    ASSERT_EQ(back.tracks[2]->getAudioTakes().size(), 1);
    AudioTake const* loaded = back.tracks[2]->getAudioTakes()[0];
    EXPECT_EQ(loaded->startIndex, 500);
    EXPECT_EQ(loaded->endIndex, 1499);
    EXPECT_TRUE(AudioTrack::isPlayable(*loaded));

    // A later rate it can be converted to makes it play again.
    messages.shown.clear();
    engine.setSampleRate(48000.0f);
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_EQ(take->audioRate, 0.0);
    EXPECT_EQ(take->startIndex, 24000);
    EXPECT_EQ(take->getNumFrames(), 48000);
    EXPECT_TRUE(AudioTrack::isPlayable(*take));
}
