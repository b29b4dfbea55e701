// Under test: KobalAudioProcessor.

#include "LooperProjectFixture.h"

#include <functional>

using namespace LooperTest;

namespace
{

// Drives a KobalAudioProcessor through saving and loading real project files in a scratch folder,
// then compares what is on disk and in a second engine with the engine that saved. A project is a
// JSON text plus a sibling folder named after it with "_files", which holds one WAV per saved
// take, named by track and take position. The fixture turns message boxes into "title|text"
// strings and collects action messages in a log, so tests can assert what the user would see and
// which start and end notices were sent. Failure tests check that a refused load or save leaves
// the engine, or the files already there, as they were.
struct LooperProject : ::testing::Test
{
    LooperProject()
    {
        // Joins title and text with a bar, so one string comparison covers both. The lambda
        // captures the fixture, and tests that copy it into a second engine collect into the same
        // list.
        engine.showMessage = [this](juce::String const& title, juce::String const& text) {
            shown.add(title + "|" + text);
        };
        engine.addActionListener(&log);
    }
    // Members are destroyed in reverse order, so the log goes before the engine. Detaching here
    // keeps the engine from holding a pointer to a dead listener.
    ~LooperProject() override { engine.removeActionListener(&log); }

    /** A project with settings away from their defaults and takes on three tracks, some trimmed. */
    void fill(KobalAudioProcessor& e)
    {
        // These values differ from one another and from the defaults, so a setting that is dropped
        // or swapped on the way through the file shows up in the comparison.
        e.snapEnabled = false;
        e.setBpm(97.5f);
        e.setTimeSignature(7, 8);
        e.metronomeEnabled = true;
        e.loopArmed = true;
        e.loopStartIndex = 1000;
        e.loopEndIndex = 50000;
        e.setMasterLevelNormalized(0.6f);
        e.setMetronomeLevelNormalized(0.3f);
        e.waveformViewOffsetSeconds = 1.5f;
        e.waveformViewSizeSeconds = 12.0f;
        e.setPlayHeadPositionSeconds(0.25f);
        // The quotes in the name make the JSON writer escape them and the parser restore them.
        e.tracks[0]->setName("Rhythm \"left\"");
        e.tracks[0]->setLevelNormalized(0.5f);
        e.tracks[0]->setPan(-0.25f);
        addTake(*e.tracks[0], 0, 3000, 1);
        AudioTake* trimmed = addTake(*e.tracks[0], 2000, 5000, 2);
        // Negative end offsets trim from the back. The take spans 2000 to 6999, so with 100 and
        // -200 its visible part is 2100 to 6799. The offsets change after the take was added,
        // hence the publish that follows.
        trimmed->startIndexOffset = 100;
        trimmed->endIndexOffset = -200;
        e.tracks[0]->publishAudioTakes();
        e.tracks[3]->setMuteState(true);
        addTake(*e.tracks[3], 44100, 1000, 3);
        e.tracks[5]->setSoloState(true);
        addTake(*e.tracks[5], 7, 777, 4);
    }

    KobalAudioProcessor engine;
    ActionLog log;
    juce::StringArray shown;
    ScratchFolder dir;
};

// Returns property names in the order they are stored, so a joined comparison checks the key order
// as well as the set of keys. Anything that is not an object gives an empty list.
juce::StringArray keys(juce::var const& object)
{
    juce::StringArray names;
    if (auto* o = object.getDynamicObject())
        for (auto const& p : o->getProperties())
            names.add(p.name.toString());
    return names;
}

} // namespace

TEST_F(LooperProject, FileLayoutKeysAndTypes)
{
    // Track 3 (position 2) holds two takes that are not valid and then a recorded one: its file
    // keeps its list position.
    AudioTrack& track = *engine.tracks[2];
    track.getAudioTakes().add(new AudioTake(2)); // pending, not valid
    auto* hidden = AudioTake::make(2, signalAudio(100, 0), 0).release();
    // The take has 100 frames, so an offset of 200 moves its visible start past its end.
    hidden->startIndexOffset = 200; // visible span empty
    track.getAudioTakes().insert(0, hidden);
    track.getAudioTakes().insert(1, AudioTake::make(2, signalAudio(10, 0), -50).release()); // before 0
    AudioTake* take = AudioTake::make(2, signalAudio(4410, 5), 100).release();
    // The inserts leave the list as hidden, before 0, this take, pending. Its index of 2 gives the
    // last number in audio_take_2_2.wav, even though it is the one take of the track that gets
    // saved.
    track.getAudioTakes().insert(2, take);
    track.publishAudioTakes();

    juce::File const song = dir / "Song.kbp";
    ASSERT_TRUE(engine.saveProject(song).wasOk());
    juce::File const wavFile = (dir / "Song_files").getChildFile("audio_take_2_2.wav");
    EXPECT_EQ(engine.getProjectAudioDataFolder(song), dir / "Song_files");
    // One entry means the three takes that are not valid left no file behind.
    EXPECT_EQ((dir / "Song_files").findChildFiles(juce::File::findFilesAndDirectories, false).size(), 1);
    // Saving points a recorded take at the WAV just written for it.
    EXPECT_EQ(take->file, wavFile);
    EXPECT_EQ(engine.projectName, "Song");

    juce::MemoryBlock bytes;
    ASSERT_TRUE(song.loadFileAsData(bytes));
    ASSERT_GT(bytes.getSize(), 2u);
    // The project text is stored with its terminating zero byte. The count below shows that this
    // is the only zero in the file, so none is embedded in the text.
    EXPECT_EQ(static_cast<char const*>(bytes.getData())[bytes.getSize() - 1], 0);
    EXPECT_EQ(std::count(static_cast<char const*>(bytes.getData()),
                         static_cast<char const*>(bytes.getData()) + bytes.getSize(), 0),
              1);

    juce::var json;
    ASSERT_TRUE(juce::JSON::parse(projectText(song), json).wasOk());
    // The joined string fixes the order of the keys too, so adding, renaming or moving a key in
    // the writer fails here.
    EXPECT_EQ(keys(json).joinIntoString(","),
              "project_name,project_sample_rate,project_metronome_state,project_count_in_state,project_loop_state,"
              "project_loop_start_index,project_loop_end_index,project_tempo_bpm,project_tempo_signature_numerator,"
              "project_tempo_signature_denominator,project_snap,project_waveform_view_offset_seconds,"
              "project_waveform_view_size_seconds,project_play_head_position_seconds,project_master_level_norm,"
              "project_metronome_level_norm,tracks");
    EXPECT_TRUE(json["project_name"].isString());
    EXPECT_TRUE(json["project_metronome_state"].isBool());
    EXPECT_TRUE(json["project_loop_start_index"].isInt());
    EXPECT_TRUE(json["project_tempo_signature_numerator"].isInt());
    EXPECT_TRUE(json["project_tempo_bpm"].isDouble() || json["project_tempo_bpm"].isInt());
    EXPECT_EQ(json["project_name"].toString(), "Song");
    EXPECT_EQ(double(json["project_sample_rate"]), 44100.0);
    auto const* trackList = json["tracks"].getArray();
    ASSERT_NE(trackList, nullptr);
    ASSERT_EQ(trackList->size(), 8);
    juce::var const t2 = (*trackList)[2];
    EXPECT_EQ(keys(t2).joinIntoString(","), "index,name,solo,mute,rec,level,pan,takes");
    EXPECT_TRUE(t2["index"].isInt());
    EXPECT_TRUE(t2["solo"].isBool());
    auto const* takes = t2["takes"].getArray();
    ASSERT_NE(takes, nullptr);
    // The skipped takes have no entry in the JSON either, so the position in this list (0) can
    // differ from the number in the file name (2).
    ASSERT_EQ(takes->size(), 1);
    juce::var const k = (*takes)[0];
    EXPECT_EQ(keys(k).joinIntoString(","), "file,imported,start_index,end_index,start_index_offset,end_index_offset");
    EXPECT_EQ(k["file"].toString(), wavFile.getFullPathName());
    EXPECT_TRUE(k["imported"].isBool());
    EXPECT_EQ(int(k["start_index"]), 100);
    // The end index is inclusive: 100 + 4410 - 1 = 4509.
    EXPECT_EQ(int(k["end_index"]), 4509);

    Wav const wav = readWav(wavFile);
    ASSERT_TRUE(wav.ok);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.bits, 24);
    EXPECT_EQ(wav.rate, 44100.0);
    // The samples are floats in memory and 24-bit in the file, so they are compared within a
    // tolerance and not for equality.
    EXPECT_LE(maxDifference(wav.audio, *take->buffer), quantisationStep);

    // Saving again to the same file gives the same text and folder.
    juce::String const first = projectText(song);
    ASSERT_TRUE(engine.saveProject(song).wasOk());
    EXPECT_EQ(projectText(song), first);
    EXPECT_EQ((dir / "Song_files").findChildFiles(juce::File::findFilesAndDirectories, false).size(), 1);
    // The first count leaves hidden files out and the next one includes them. Both must find just
    // the project file and its data folder, so a hidden leftover would fail the second.
    EXPECT_EQ(
        dir.folder.findChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false).size(),
        2);
    EXPECT_EQ(dir.folder.findChildFiles(juce::File::findFilesAndDirectories, false).size(), 2); // no scratch left
    // Action messages are posted asynchronously, so they have to be delivered before the log is
    // counted. Two saves give two of each.
    deliverMessages();
    EXPECT_EQ(log.count(KobalAudioProcessor::Action::ProjectSaveStarted), 2);
    EXPECT_EQ(log.count(KobalAudioProcessor::Action::ProjectSaveEnded), 2);
}

TEST_F(LooperProject, SaveThenLoadGivesTheSameProjectAndAudio)
{
    fill(engine);
    juce::File const song = dir / "Round trip.kbp";
    ASSERT_TRUE(engine.saveProject(song).wasOk());

    // A separate engine starts from defaults, so a value that matches afterwards must have come
    // from the file.
    KobalAudioProcessor loaded;
    loaded.showMessage = [this](juce::String const& title, juce::String const& text) { shown.add(title + "|" + text); };
    ASSERT_TRUE(loaded.loadProject(song).wasOk());
    // A load without missing takes shows no message at all.
    EXPECT_TRUE(shown.isEmpty()) << shown.joinIntoString("\n");

    juce::var saved;
    ASSERT_TRUE(juce::JSON::parse(projectText(song), saved).wasOk());
    // Regenerates the JSON from the loaded state and compares it with the file. Both sides go
    // through the same formatter, so only differences in content count.
    EXPECT_EQ(juce::JSON::toString(loaded.generateProjectJsonObject(song)), juce::JSON::toString(saved));
    EXPECT_FALSE(loaded.hasProjectBeenEdited());
    EXPECT_EQ(loaded.projectFile, song);
    EXPECT_EQ(loaded.projectName, "Round trip");

    for (int t = 0; t < KobalAudioProcessor::numTracks; ++t)
    {
        auto const& a = engine.tracks[t]->getAudioTakes();
        auto const& b = loaded.tracks[t]->getAudioTakes();
        // Stops the test on a mismatch, since the loop below indexes both lists with the same
        // position.
        ASSERT_EQ(a.size(), b.size()) << t;
        for (int k = 0; k < a.size(); ++k)
        {
            EXPECT_EQ(b[k]->startIndex, a[k]->startIndex);
            EXPECT_EQ(b[k]->endIndex, a[k]->endIndex);
            EXPECT_EQ(b[k]->startIndexOffset, a[k]->startIndexOffset);
            EXPECT_EQ(b[k]->endIndexOffset, a[k]->endIndexOffset);
            EXPECT_LE(maxDifference(*b[k]->buffer, *a[k]->buffer), quantisationStep);
        }
    }
    EXPECT_TRUE(loaded.tracks[3]->isMuted());
    EXPECT_TRUE(loaded.tracks[5]->isSoloed());
    EXPECT_EQ(loaded.playHeadPosition.load(), engine.playHeadPosition.load());
    EXPECT_FLOAT_EQ(loaded.masterGain.load(), engine.masterGain.load());
    EXPECT_FLOAT_EQ(loaded.tracks[0]->getGain(), engine.tracks[0]->getGain());
    // The first engine got tempo and signature through its setters, the second from the file.
    // Equal lengths show that loading also brings the metronome's bar buffer in line.
    EXPECT_EQ(loaded.metronomeBarBuffer->getNumSamples(), engine.metronomeBarBuffer->getNumSamples());
    // Another track's solo silences the unsoloed ones in playback, as it did when saved.
    EXPECT_EQ(loaded.tracks[0]->getPlaybackValue(10, 0) != 0.0f, true);

    // Editing makes the project differ from its file.
    loaded.tracks[0]->setLevelNormalized(0.51f);
    EXPECT_TRUE(loaded.hasProjectBeenEdited());
    // Putting the old level back makes the project unedited again, so the check compares the
    // current state with the saved one and does not just remember that something was touched.
    loaded.tracks[0]->setLevelNormalized(0.5f);
    EXPECT_FALSE(loaded.hasProjectBeenEdited());
    // A shift of one frame is enough, and it counts without the takes being published.
    loaded.tracks[3]->getAudioTakes()[0]->startIndex += 1;
    EXPECT_TRUE(loaded.hasProjectBeenEdited());
}

TEST_F(LooperProject, EditedCheckWithoutProjectFileLooksForTakes)
{
    // With no project file there is nothing to compare with, so a fresh engine counts as unedited
    // until a track holds a take.
    EXPECT_FALSE(engine.hasProjectBeenEdited());
    addTake(*engine.tracks[6], 0, 10, 1);
    EXPECT_TRUE(engine.hasProjectBeenEdited());
}

TEST_F(LooperProject, SavingMakesTheSavedFileTheProject)
{
    addTake(*engine.tracks[6], 0, 10, 1);
    juce::File const song = dir / "New.kbp";
    ASSERT_TRUE(engine.saveProject(song).wasOk());
    EXPECT_EQ(engine.projectFile, song);
    // The take alone made the engine count as edited before the save. Now the saved file is the
    // reference, and it contains that take.
    EXPECT_FALSE(engine.hasProjectBeenEdited());
    engine.tracks[6]->setLevelNormalized(0.2f);
    EXPECT_TRUE(engine.hasProjectBeenEdited());

    // A failed save keeps the project the engine had.
    juce::File const blocked = dir / "Blocked.kbp";
    (dir / "Blocked_files").replaceWithText("in the way");
    // A plain file occupies the name the data folder needs, so the save cannot create it. The
    // project file must still be the one from the earlier save.
    EXPECT_TRUE(engine.saveProject(blocked).failed());
    EXPECT_EQ(engine.projectFile, song);
}

TEST_F(LooperProject, LoadingAtAnotherRateScalesIndicesAndConvertsAudio)
{
    KobalAudioProcessor at48;
    // The rate comes first because the play head set below in seconds is turned into a frame index
    // with it.
    at48.setSampleRate(48000.0f);
    at48.snapEnabled = false;
    AudioTake* take = addTake(*at48.tracks[1], 48000, 48000, 2);
    // The lengths are chosen to scale without rounding. At 44100 / 48000 = 0.91875, 4800 becomes
    // 4410 and -480 becomes -441.
    take->startIndexOffset = 4800;
    take->endIndexOffset = -480;
    at48.tracks[1]->publishAudioTakes();
    at48.setPlayHeadPositionSeconds(2.0f);
    juce::File const song = dir / "Rate.kbp";
    ASSERT_TRUE(at48.saveProject(song).wasOk());

    engine.snapEnabled = false;
    ASSERT_TRUE(engine.loadProject(song).wasOk());
    auto const& takes = engine.tracks[1]->getAudioTakes();
    ASSERT_EQ(takes.size(), 1);
    EXPECT_EQ(takes[0]->startIndex, 44100);
    EXPECT_EQ(takes[0]->getNumFrames(), 44100);
    // The end follows from the converted audio: 44100 + 44100 - 1 = 88199. It has to agree with
    // the frame count, or the take would not be playable.
    EXPECT_EQ(takes[0]->endIndex, 88199);
    EXPECT_EQ(takes[0]->startIndexOffset, 4410);
    EXPECT_EQ(takes[0]->endIndexOffset, -441);
    EXPECT_TRUE(AudioTrack::isPlayable(*takes[0]));
    // The file stores the play head in seconds, so 2.0 s lands on 2 × 44100 = 88200, where the
    // saving engine had 96000.
    EXPECT_EQ(engine.playHeadPosition.load(), 88200); // the same time
}

TEST_F(LooperProject, MissingTakeFileLoadsTheOthersAndWarns)
{
    fill(engine);
    juce::File const song = dir / "Gaps.kbp";
    ASSERT_TRUE(engine.saveProject(song).wasOk());
    // Removes the audio of the second, trimmed take on the first track, while the JSON still lists
    // it.
    ASSERT_TRUE((dir / "Gaps_files").getChildFile("audio_take_0_1.wav").deleteFile());

    KobalAudioProcessor loaded;
    loaded.showMessage = engine.showMessage;
    loaded.addActionListener(&log);
    // A missing WAV is a warning and not a failure: the result is ok and the other takes are
    // loaded.
    EXPECT_TRUE(loaded.loadProject(song).wasOk());
    deliverMessages();
    loaded.removeActionListener(&log);
    EXPECT_EQ(shown.joinIntoString("#"), "Warning|Some audio tracks couldn't be found:\n\naudio_take_0_1.wav");
    // One of the two takes on this track is left, and the tracks with intact files keep theirs.
    EXPECT_EQ(loaded.tracks[0]->getAudioTakes().size(), 1);
    EXPECT_EQ(loaded.tracks[3]->getAudioTakes().size(), 1);
    EXPECT_EQ(loaded.tracks[5]->getAudioTakes().size(), 1);
    EXPECT_EQ(log.count(KobalAudioProcessor::Action::ProjectLoadEnded), 1);
}

TEST_F(LooperProject, UnreadableProjectShowsTheErrorAndChangesNothing)
{
    addTake(*engine.tracks[0], 0, 100, 1);
    // The texts cover a parse error, a document cut short, valid JSON whose root is an array and
    // not an object, and an empty file.
    for (char const* text : {"not json", "{\"tracks\": [", "[1, 2]", ""})
    {
        shown.clear();
        juce::File const bad = dir / "Bad.kbp";
        bad.replaceWithText(text);
        EXPECT_TRUE(engine.loadProject(bad).failed()) << text;
        EXPECT_EQ(shown.joinIntoString("#"), "Error|Unable to open the selected project") << text;
    }
    shown.clear();
    EXPECT_TRUE(engine.loadProject(dir / "Absent.kbp").failed());
    EXPECT_EQ(shown.joinIntoString("#"), "Error|Unable to open the selected project");
    EXPECT_EQ(engine.tracks[0]->getAudioTakes().size(), 1);
    // The default File stands for no project, so a failed load has not adopted the path it was
    // given.
    EXPECT_EQ(engine.projectFile, juce::File());
    deliverMessages();
    EXPECT_EQ(log.count(KobalAudioProcessor::Action::ProjectLoadStarted), 5);
    // Four bad texts and the absent file make five loads. The end notice is sent for failed loads
    // too, so listeners can rely on it to close what the start notice opened.
    EXPECT_EQ(log.count(KobalAudioProcessor::Action::ProjectLoadEnded), 5);
}

TEST_F(LooperProject, TracksWithoutEntryKeepTheirTakes)
{
    addTake(*engine.tracks[0], 0, 100, 1);
    addTake(*engine.tracks[4], 0, 100, 1);
    // The saved name and take of this track differ from the target's, so the checks below can tell
    // whose values survived.
    engine.tracks[4]->setName("Kept");
    juce::File const song = dir / "Short.kbp";
    ASSERT_TRUE(engine.saveProject(song).wasOk());
    juce::var json;
    ASSERT_TRUE(juce::JSON::parse(projectText(song), json).wasOk());
    // getArray() points into the parsed object, so the resize changes the JSON in place. Entries
    // for the first two tracks remain.
    json["tracks"].getArray()->resize(2);
    song.replaceWithText(juce::JSON::toString(json));

    KobalAudioProcessor target;
    addTake(*target.tracks[4], 5, 50, 2);
    target.tracks[4]->setName("Mine");
    ASSERT_TRUE(target.loadProject(song).wasOk());
    EXPECT_EQ(target.tracks[0]->getAudioTakes().size(), 1);
    ASSERT_EQ(target.tracks[4]->getAudioTakes().size(), 1);
    // The take at 5 is the target's own. The saved one started at 0.
    EXPECT_EQ(target.tracks[4]->getAudioTakes()[0]->startIndex, 5);
    EXPECT_EQ(target.tracks[4]->getName(), "Mine");
}

TEST_F(LooperProject, OutOfRangeValuesAreRefusedAndChangeNothing)
{
    fill(engine);
    juce::File const song = dir / "Valid.kbp";
    ASSERT_TRUE(engine.saveProject(song).wasOk());
    juce::var original;
    ASSERT_TRUE(juce::JSON::parse(projectText(song), original).wasOk());

    // A WAV outside the data folder under the name a take asks for: never read.
    juce::File const outside = dir.folder.getChildFile("outside.wav");
    // The copy is a real, readable WAV. If a load ever followed a path out of the data folder, it
    // would succeed without a warning and the checks further down would fail.
    ASSERT_TRUE((dir / "Valid_files").getChildFile("audio_take_0_0.wav").copyFileTo(outside));

    using Edit = std::function<void(juce::var&)>;
    // The edits run after these helpers have returned, so key and value are captured by copy.
    auto root = [](char const* key, juce::var v) {
        return Edit([=](juce::var& j) { j.getDynamicObject()->setProperty(key, v); });
    };
    auto track0 = [](char const* key, juce::var v) {
        return Edit([=](juce::var& j) { j["tracks"][0].getDynamicObject()->setProperty(key, v); });
    };
    auto take0 = [](char const* key, juce::var v) {
        return Edit([=](juce::var& j) { j["tracks"][0]["takes"][0].getDynamicObject()->setProperty(key, v); });
    };
    struct Case
    {
        char const* what;
        Edit edit;
        char const* message;
    };
    // Each row breaks one value and names a piece of the expected error text. Some depend on what
    // fill() saved: a loop end of 10 is wrong because the loop starts at 1000, and a take end of
    // -1 because the take starts at 0. 3.0e9 is above the largest 32-bit int, 2147483647.
    Case const cases[] = {
        {"rate 0", root("project_sample_rate", 0), "The sample rate"},
        {"rate missing", [](juce::var& j) { j.getDynamicObject()->removeProperty("project_sample_rate"); },
         "The sample rate"},
        {"rate negative", root("project_sample_rate", -48000.0), "The sample rate"},
        {"rate text", root("project_sample_rate", "48000"), "The sample rate"},
        {"tempo 0", root("project_tempo_bpm", 0), "The tempo"},
        {"tempo negative", root("project_tempo_bpm", -120.0), "The tempo"},
        {"numerator 0", root("project_tempo_signature_numerator", 0), "The time signature"},
        {"denominator 0", root("project_tempo_signature_denominator", 0), "The time signature"},
        {"numerator fraction", root("project_tempo_signature_numerator", 3.5), "The time signature"},
        {"numerator huge", root("project_tempo_signature_numerator", 1.0e12), "The time signature"},
        {"master above 1", root("project_master_level_norm", 1.5), "The master level"},
        {"metronome below 0", root("project_metronome_level_norm", -0.1), "The metronome level"},
        {"loop start negative", root("project_loop_start_index", -1), "The loop start"},
        {"loop end before start", root("project_loop_end_index", 10), "The loop ends"},
        {"play head negative", root("project_play_head_position_seconds", -3.0), "The play head"},
        {"tracks not a list", root("tracks", "none"), "The track list"},
        {"track level above 1", track0("level", 1.01), "A track level"},
        {"track level below 0", track0("level", -0.5), "A track level"},
        {"pan beyond 1", track0("pan", 2.0), "A track pan"},
        {"solo not a bool", track0("solo", 1), "solo"},
        {"start negative", take0("start_index", -5), "A take start"},
        {"start beyond int", take0("start_index", 3.0e9), "A take start"},
        {"end before start", take0("end_index", -1), "A take end"},
        {"front trim negative", take0("start_index_offset", -1), "front trim"},
        {"end trim positive", take0("end_index_offset", 1), "end trim"},
        {"file dot dot", take0("file", "/x/.."), "is not a file name"},
        {"file empty", take0("file", ""), "is not a file name"},
        {"file home", take0("file", "~"), "is not a file name"},
        {"file not a text", take0("file", 3), "A take's file"},
    };
    for (auto const& c : cases)
    {
        // A var shares its object by reference, so editing a plain copy would carry each case's
        // damage into the next. Printing and parsing again gives an independent tree.
        juce::var json = juce::JSON::parse(juce::JSON::toString(original));
        c.edit(json);
        juce::File const edited = song; // its data folder holds the takes
        edited.replaceWithText(juce::JSON::toString(json));
        KobalAudioProcessor target;
        // The target owns a take of its own, so the test can see whether a refused load replaced
        // it.
        AudioTake* mine = addTake(*target.tracks[0], 3, 30, 9);
        shown.clear();
        target.showMessage = engine.showMessage;
        juce::Result const result = target.loadProject(edited);
        EXPECT_TRUE(result.failed()) << c.what;
        // A refused value gives the general message, a blank line and then the reason. Unparsable
        // files give the general message alone.
        EXPECT_TRUE(result.getErrorMessage().startsWith("Unable to open the selected project\n\n")) << c.what;
        EXPECT_TRUE(result.getErrorMessage().contains(c.message)) << c.what << ": " << result.getErrorMessage();
        EXPECT_EQ(shown.size(), 1) << c.what;
        ASSERT_EQ(target.tracks[0]->getAudioTakes().size(), 1) << c.what;
        // Comparing pointers shows that the take was never removed and rebuilt, which equal values
        // would not prove.
        EXPECT_EQ(target.tracks[0]->getAudioTakes()[0], mine) << c.what;
        // 120 is the target's untouched tempo, while fill() saved 97.5. Values are thus checked
        // before any is applied.
        EXPECT_EQ(target.bpm, 120.0f) << c.what;
        EXPECT_EQ(target.projectFile, juce::File()) << c.what;
    }

    // Take paths: only the file name counts, looked up in the project's own data folder.
    for (auto const* path : {"../outside.wav", "/tmp/../outside.wav", "..\\outside.wav", "outside.wav"})
    {
        juce::var json = juce::JSON::parse(juce::JSON::toString(original));
        json["tracks"][0]["takes"][0].getDynamicObject()->setProperty("file", path);
        juce::File const edited = song; // its data folder holds the takes
        edited.replaceWithText(juce::JSON::toString(json));
        KobalAudioProcessor target;
        shown.clear();
        target.showMessage = engine.showMessage;
        EXPECT_TRUE(target.loadProject(edited).wasOk()) << path;
        EXPECT_EQ(shown.joinIntoString("#"), "Warning|Some audio tracks couldn't be found:\n\noutside.wav") << path;
        EXPECT_EQ(target.tracks[0]->getAudioTakes().size(), 1) << path; // the second take only
    }

    // Nor through a link placed in the data folder.
    juce::File const link = (dir / "Valid_files").getChildFile("audio_take_0_0.wav");
    ASSERT_TRUE(link.deleteFile());
    // The link has the name the first take asks for and leads to a readable WAV, so the warning
    // can only come from the load declining to follow it.
    ASSERT_TRUE(outside.createSymbolicLink(link, true));
    // Restores the valid JSON, because the last loop pass left its altered path in the file.
    song.replaceWithText(juce::JSON::toString(original));
    KobalAudioProcessor target;
    shown.clear();
    target.showMessage = engine.showMessage;
    EXPECT_TRUE(target.loadProject(song).wasOk());
    EXPECT_EQ(shown.joinIntoString("#"), "Warning|Some audio tracks couldn't be found:\n\naudio_take_0_0.wav");
}

TEST_F(LooperProject, SavingKeepsFilesTheProjectDoesNotOwn)
{
    juce::File const song = dir / "Shared.kbp";
    juce::File const folder = dir / "Shared_files";
    folder.createDirectory();
    folder.getChildFile("notes.txt").replaceWithText("my notes");
    // Starts like a take file but ends in .bak, so matching on the beginning of the name alone
    // would delete it.
    folder.getChildFile("audio_take_0_0.wav.bak").replaceWithText("keep");
    folder.getChildFile("sub").createDirectory();
    folder.getChildFile("sub").getChildFile("deep.wav").replaceWithText("keep too");
    // This engine never wrote the file and has no such take. Its name, in the pattern of a take
    // file, is what makes the save remove it.
    folder.getChildFile("audio_take_7_9.wav").replaceWithText("an old take file");

    addTake(*engine.tracks[0], 0, 500, 1);
    ASSERT_TRUE(engine.saveProject(song).wasOk());
    EXPECT_EQ(folder.getChildFile("notes.txt").loadFileAsString(), "my notes");
    EXPECT_EQ(folder.getChildFile("audio_take_0_0.wav.bak").loadFileAsString(), "keep");
    EXPECT_EQ(folder.getChildFile("sub").getChildFile("deep.wav").loadFileAsString(), "keep too");
    EXPECT_FALSE(folder.getChildFile("audio_take_7_9.wav").exists()); // a take file of the old project
    EXPECT_TRUE(readWav(folder.getChildFile("audio_take_0_0.wav")).ok);
    EXPECT_EQ(dir.folder.findChildFiles(juce::File::findFilesAndDirectories, false).size(), 2); // no scratch left
}

TEST_F(LooperProject, FailedSaveLeavesThePreviousProject)
{
    juce::File const song = dir / "Keep.kbp";
    addTake(*engine.tracks[0], 0, 500, 1);
    ASSERT_TRUE(engine.saveProject(song).wasOk());
    juce::String const text = projectText(song);
    // Keeps the WAV's bytes, since the check after the failed save must show that the file was not
    // rewritten, not merely that it can still be read.
    juce::MemoryBlock wavBefore;
    (dir / "Keep_files").getChildFile("audio_take_0_0.wav").loadFileAsData(wavBefore);

    // A take whose audio cannot be written as a stereo WAV makes the save fail part-way.
    engine.tracks[0]->getAudioTakes().clear();
    // This take is good and gets the same file name as the one saved before. If the save wrote
    // straight into the data folder, it would overwrite the old WAV before reaching the broken
    // take.
    addTake(*engine.tracks[0], 10, 300, 2);
    auto mono = std::make_shared<juce::AudioBuffer<float>>(1, 200);
    mono->clear();
    auto* broken = AudioTake::make(1, mono, 0).release();
    engine.tracks[1]->getAudioTakes().add(broken);
    engine.tracks[1]->publishAudioTakes();
    // Saving normally renames the project after its file, here to "Keep". A distinct name shows
    // that a failed save leaves it alone.
    engine.projectName = "Before";

    juce::Result const result = engine.saveProject(song);
    EXPECT_TRUE(result.failed());
    // The message names the file that could not be written: track 1, take 0.
    EXPECT_TRUE(result.getErrorMessage().contains("audio_take_1_0.wav")) << result.getErrorMessage();
    EXPECT_EQ(projectText(song), text);
    juce::MemoryBlock wavAfter;
    (dir / "Keep_files").getChildFile("audio_take_0_0.wav").loadFileAsData(wavAfter);
    EXPECT_EQ(wavAfter, wavBefore);
    EXPECT_FALSE((dir / "Keep_files").getChildFile("audio_take_1_0.wav").exists());
    EXPECT_EQ(dir.folder.findChildFiles(juce::File::findFilesAndDirectories, false).size(), 2); // no scratch left
    EXPECT_EQ(engine.projectName, "Before");
    deliverMessages();
    // One successful and one failed save: the end notice is sent for both.
    EXPECT_EQ(log.count(KobalAudioProcessor::Action::ProjectSaveEnded), 2);

    // Something that is not a folder under the data folder's name is not replaced.
    engine.tracks[1]->getAudioTakes().clear();
    engine.tracks[1]->publishAudioTakes();
    juce::File const other = dir / "Other.kbp";
    (dir / "Other_files").replaceWithText("a file, not a folder");
    // The mono take is gone by now, so the plain file under the folder's name is the one thing
    // left to make this save fail.
    EXPECT_TRUE(engine.saveProject(other).failed());
    EXPECT_EQ((dir / "Other_files").loadFileAsString(), "a file, not a folder");
    EXPECT_FALSE(other.exists());
}

TEST_F(LooperProject, ImportedTakesAreSavedIntoTheDataFolderToo)
{
    juce::File const source = dir / "source.wav";
    juce::AudioBuffer<float> audio(*signalAudio(1000, 3));
    {
        // The writer must be destroyed before the file is used, because that completes the WAV
        // header and closes the stream. The enclosing block sees to it.
        std::unique_ptr<juce::AudioFormatWriter> w(
            juce::WavAudioFormat().createWriterFor(source.createOutputStream().release(), 44100.0, 2, 24, {}, 0));
        ASSERT_NE(w, nullptr);
        w->writeFromAudioSampleBuffer(audio, 0, 1000);
    }
    AudioTake* take = addTake(*engine.tracks[2], 0, 1000, 3);
    take->imported = true;
    take->file = source;
    juce::File const song = dir / "Imported.kbp";
    ASSERT_TRUE(engine.saveProject(song).wasOk());
    // Unlike a recorded take, whose file changes to the saved copy, an imported one keeps pointing
    // at its source while that exists.
    EXPECT_EQ(take->file, source); // still names its source
    juce::File const saved = (dir / "Imported_files").getChildFile("audio_take_2_0.wav");
    EXPECT_TRUE(readWav(saved).ok);

    // Without the source, the load below can only succeed from the copy in the data folder.
    source.deleteFile();
    KobalAudioProcessor loaded;
    ASSERT_TRUE(loaded.loadProject(song).wasOk());
    ASSERT_EQ(loaded.tracks[2]->getAudioTakes().size(), 1);
    EXPECT_TRUE(loaded.tracks[2]->getAudioTakes()[0]->imported);
    EXPECT_EQ(loaded.tracks[2]->getAudioTakes()[0]->file, saved);

    // With its source gone the take names its saved copy.
    ASSERT_TRUE(engine.saveProject(song).wasOk());
    EXPECT_EQ(take->file, saved);
}
