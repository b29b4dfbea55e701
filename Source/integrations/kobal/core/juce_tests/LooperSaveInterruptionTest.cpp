// Under test: KobalAudioProcessor.

#include "LooperProjectFixture.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace LooperTest;
using SavePoint = KobalAudioProcessor::SavePoint;

namespace
{

/** Every take's indices and audio, track by track. */
struct Contents
{
    struct Take
    {
        int start, end, front, back;
        juce::AudioBuffer<float> audio;
    };
    std::vector<std::vector<Take>> tracks;
};

Contents contentsOf(KobalAudioProcessor const& engine)
{
    Contents c;
    for (auto* track : engine.tracks)
    {
        c.tracks.emplace_back();
        for (auto* take : track->getAudioTakes())
            c.tracks.back().push_back(
                {take->startIndex, take->endIndex, take->startIndexOffset, take->endIndexOffset, *take->buffer});
    }
    return c;
}

void expectSameContents(Contents const& a, Contents const& b)
{
    ASSERT_EQ(a.tracks.size(), b.tracks.size());
    for (size_t t = 0; t < a.tracks.size(); ++t)
    {
        ASSERT_EQ(a.tracks[t].size(), b.tracks[t].size()) << "track " << t;
        for (size_t k = 0; k < a.tracks[t].size(); ++k)
        {
            auto const& x = a.tracks[t][k];
            auto const& y = b.tracks[t][k];
            EXPECT_EQ(x.start, y.start);
            EXPECT_EQ(x.end, y.end);
            EXPECT_EQ(x.front, y.front);
            EXPECT_EQ(x.back, y.back);
            EXPECT_LE(maxDifference(x.audio, y.audio), quantisationStep) << "track " << t << " take " << k;
        }
    }
}

/** Runs the save in a child process that is killed (SIGKILL) where the save reaches the point;
    returns whether it died that way. */
bool saveKilledAt(KobalAudioProcessor& engine, juce::File const& song, SavePoint where, int nth)
{
    pid_t const child = ::fork();
    if (child == 0)
    {
        int reached = 0;
        engine.savePointHook = [&](SavePoint p) {
            if (p == where && ++reached == nth)
                ::raise(SIGKILL);
        };
        (void)engine.saveProject(song);
        ::_exit(3); // the point was never reached
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace

// A save killed after a new take file is in place, after the new project file is written beside
// the old one, or after it has replaced the old one, leaves a project that loads whole: the old
// one until the new project file is in place, the new one after.
TEST(LooperSaveInterruption, KilledSaveLeavesTheOldProjectAndItsTakesLoadable)
{
    ScratchFolder dir;
    juce::File const song = dir / "Song.kbp";
    KobalAudioProcessor engine;
    engine.snapEnabled = false;
    addTake(*engine.tracks[0], 0, 3000, 1);
    addTake(*engine.tracks[0], 4000, 2000, 2);
    addTake(*engine.tracks[2], 100, 5000, 3);
    ASSERT_TRUE(engine.saveProject(song).wasOk());
    juce::String const oldText = projectText(song);
    Contents const oldContents = contentsOf(engine);

    // The edit the killed saves write: the first take deleted (the others move up a place, onto
    // names the old project uses), a new take, another level.
    engine.tracks[0]->deleteAudioTake(engine.tracks[0]->getAudioTakes()[0], true, false);
    addTake(*engine.tracks[0], 9000, 1500, 4);
    addTake(*engine.tracks[5], 0, 700, 5);
    engine.tracks[2]->setLevelNormalized(0.4f);
    Contents const newContents = contentsOf(engine);

    struct Case
    {
        char const* what;
        SavePoint point;
        int nth;
        bool newProject;
    };
    Case const cases[] = {
        {"after the first new take file", SavePoint::takeWritten, 1, false},
        {"after the last new take file", SavePoint::takeWritten, 2, false},
        {"new project file beside the old one", SavePoint::projectWritten, 1, false},
        {"new project file in place", SavePoint::committed, 1, true},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(saveKilledAt(engine, song, c.point, c.nth));
        KobalAudioProcessor loaded;
        loaded.snapEnabled = false;
        juce::StringArray shown;
        loaded.showMessage = [&](juce::String const& title, juce::String const& text) {
            shown.add(title + "|" + text);
        };
        ASSERT_TRUE(loaded.loadProject(song).wasOk());
        EXPECT_TRUE(shown.isEmpty()) << shown.joinIntoString("\n");
        if (c.newProject)
            expectSameContents(contentsOf(loaded), newContents);
        else
        {
            EXPECT_EQ(projectText(song), oldText);
            expectSameContents(contentsOf(loaded), oldContents);
        }
    }

    // The next complete save clears what the killed ones left.
    ASSERT_TRUE(engine.saveProject(song).wasOk());
    for (auto const& entry : dir.folder.findChildFiles(juce::File::findFilesAndDirectories, true))
        EXPECT_FALSE(entry.getFileName().startsWith(".")) << entry.getFullPathName();
    EXPECT_EQ((dir / "Song_files").findChildFiles(juce::File::findFiles, false).size(), 4);
    KobalAudioProcessor loaded;
    ASSERT_TRUE(loaded.loadProject(song).wasOk());
    expectSameContents(contentsOf(loaded), newContents);
}
