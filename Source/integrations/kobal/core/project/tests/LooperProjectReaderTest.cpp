/*
 * Checks the reader against one valid project and small edits of it. The first test reads the text
 * as it stands, and the second swaps one fragment at a time through readWith, expecting a given
 * message and an unchanged Description. The last test calls confinedTakeName directly, without any
 * JSON.
 */
#include "Source/integrations/kobal/core/project/LooperProjectReader.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// The list holds nine tracks, one more than maximumTracks, so the last must be dropped. The empty
// objects show that a track with no keys is accepted with default values. Edits in the cases below
// must match this text exactly, spacing included.
std::string const valid = R"({
  "project_name": "Song", "project_sample_rate": 48000, "project_metronome_state": true,
  "project_loop_start_index": 10, "project_loop_end_index": 20, "project_tempo_bpm": 97.5,
  "project_tempo_signature_numerator": 7, "project_tempo_signature_denominator": 8,
  "project_master_level_norm": 0.75, "project_metronome_level_norm": 1,
  "tracks": [
    {"index": 0, "name": "One", "solo": false, "mute": true, "rec": false, "level": 0.5, "pan": -1,
     "takes": [{"file": "/old/place/Song_files/audio_take_0_3.wav", "imported": false, "start_index": 5,
                "end_index": 99, "start_index_offset": 2, "end_index_offset": -3}]},
    {}, {}, {}, {}, {}, {}, {}, {"name": "ninth, ignored"}
  ]
})";

// Replaces the first occurrence of a fragment in a copy of the valid text and reads the result, so
// the shared text stays intact between cases.
std::string readWith(std::string const& from, std::string const& to, LooperProject::Description& d)
{
    std::string text = valid;
    auto const at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    return LooperProject::readText(text.data(), text.size(), d);
}

} // namespace

TEST(LooperProjectReader, ReadsEveryValueOfAValidProject)
{
    LooperProject::Description d;
    ASSERT_EQ(LooperProject::readText(valid.data(), valid.size(), d), "");
    EXPECT_EQ(d.name, "Song");
    EXPECT_EQ(d.rate, 48000.0);
    EXPECT_TRUE(d.metronome);
    EXPECT_FALSE(d.countIn); // missing: false
    EXPECT_EQ(d.loopStart, 10);
    EXPECT_EQ(d.loopEnd, 20);
    EXPECT_EQ(d.tempo, 97.5);
    EXPECT_EQ(d.numerator, 7);
    EXPECT_EQ(d.denominator, 8);
    EXPECT_EQ(d.headSeconds, 0.0); // missing: 0
    // This must stop the test on failure, because the lines below index into the tracks.
    ASSERT_EQ(d.tracks.size(), 8u);
    EXPECT_EQ(d.tracks[0].name, "One");
    EXPECT_TRUE(d.tracks[0].mute);
    EXPECT_EQ(d.tracks[0].pan, -1.0);
    ASSERT_EQ(d.tracks[0].takes.size(), 1u);
    auto const& take = d.tracks[0].takes[0];
    EXPECT_EQ(take.name, "audio_take_0_3.wav");
    EXPECT_EQ(take.start, 5);
    EXPECT_EQ(take.end, 99);
    EXPECT_EQ(take.startOffset, 2);
    EXPECT_EQ(take.endOffset, -3);
    EXPECT_TRUE(d.tracks[1].takes.empty());
}

TEST(LooperProjectReader, RefusesValuesOutOfRangeOrOfTheWrongType)
{
    // Some cases depend on the first error being kept: a tempo of -1.0 fails its range, is
    // replaced by 0 and then also fails the above-0 check, yet the range message is the one
    // returned. A numerator of 0 lies inside the range 0 to 64 and is caught only by the later
    // check. The "x" key takes over the old track array so that the text remains well-formed JSON.
    struct Case
    {
        char const* from;
        char const* to;
        char const* message;
    } const cases[] = {
        {"\"project_sample_rate\": 48000", "\"project_sample_rate\": 0", "The sample rate must be above 0"},
        {"\"project_sample_rate\": 48000", "\"project_sample_rate\": \"fast\"", "The sample rate is not a number"},
        {"\"project_tempo_bpm\": 97.5", "\"project_tempo_bpm\": -1.0", "The tempo is out of range"},
        {"\"project_tempo_signature_numerator\": 7", "\"project_tempo_signature_numerator\": 0",
         "The time signature must count"},
        {"\"project_tempo_signature_denominator\": 8", "\"project_tempo_signature_denominator\": 65",
         "The time signature is out of range"},
        {"\"project_master_level_norm\": 0.75", "\"project_master_level_norm\": 1.25",
         "The master level is out of range"},
        {"\"project_loop_end_index\": 20", "\"project_loop_end_index\": 9", "The loop ends before it starts"},
        {"\"tracks\": [", "\"tracks\": 5, \"x\": [", "The track list is not a list"},
        {"\"level\": 0.5", "\"level\": 1.5", "A track level is out of range"},
        {"\"mute\": true", "\"mute\": 1", "A track's mute state is not true or false"},
        {"\"start_index\": 5", "\"start_index\": -5", "A take start is out of range"},
        {"\"start_index_offset\": 2", "\"start_index_offset\": -2", "A take's front trim is out of range"},
        {"\"end_index_offset\": -3", "\"end_index_offset\": 3", "A take's end trim is out of range"},
        {"\"end_index\": 99", "\"end_index\": 4", "A take ends before it starts"},
        {"\"start_index\": 5", "\"start_index\": 5.5", "A take start is not a whole number"},
        {"/old/place/Song_files/audio_take_0_3.wav", "/old/place/..", "is not a file name"},
        {"/old/place/Song_files/audio_take_0_3.wav", "~", "is not a file name"},
        {"{\n  \"project_name\"", "[{\n  \"project_name\"", "not JSON"},
    };
    for (auto const& c : cases)
    {
        LooperProject::Description d;
        // A marker value: read fills a local Description and moves it out only on success, so a
        // refused project must leave this name alone.
        d.name = "untouched";
        std::string const error = readWith(c.from, c.to, d);
        // Searches for a part of the message, since range errors go on with the value, as in
        // "(1.250000)".
        EXPECT_NE(error.find(c.message), std::string::npos) << c.to << ": " << error;
        EXPECT_EQ(d.name, "untouched") << c.to;
    }
}

TEST(LooperProjectReader, TakeNamesAreTheLastPathComponent)
{
    EXPECT_EQ(LooperProject::confinedTakeName("a.wav"), "a.wav");
    EXPECT_EQ(LooperProject::confinedTakeName("/x/y/a.wav"), "a.wav");
    EXPECT_EQ(LooperProject::confinedTakeName("..\\..\\a.wav"), "a.wav");
    EXPECT_EQ(LooperProject::confinedTakeName("../"), "");
    EXPECT_EQ(LooperProject::confinedTakeName("x/.."), "");
    EXPECT_EQ(LooperProject::confinedTakeName("x/."), "");
    EXPECT_EQ(LooperProject::confinedTakeName("~user"), "");
    // The explicit length of 3 carries the NUL into the string; without it the text would end
    // after "a".
    EXPECT_EQ(LooperProject::confinedTakeName(std::string("a\0b", 3)), "");
}
