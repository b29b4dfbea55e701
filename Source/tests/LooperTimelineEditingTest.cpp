// The looper page's timeline editing through synthesised mouse events and keys: selection rules,
// moves and copies in time and across tracks (clamped at sample 0 and at the last track), trims,
// snapping, cut mode, the take keys and the clipboard, loop gestures and the strict toggle,
// play-head clicks, lane selection, track moves, the cursor, a release during recording, the take
// lists left alone until a release, the editing state forgotten when a project replaces the takes,
// and the drop of audio files (readable, unreadable, damaged, oversized, long at another rate,
// four channels; kept through save and load). Snapshots of a selection, a move preview, a trim and
// a loop being drawn.

#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "Source/tests/support/LooperEditingFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace
{
::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_looper_timeline_editing_test_");

using namespace LooperEditing;
using State = KobalAudioProcessor::PlayingState;
using Mods = juce::ModifierKeys;
Mods const command{Mods::commandModifier};

#if JUCE_MAC
juce::KeyPress const deleteKey{juce::KeyPress::backspaceKey};
#else
juce::KeyPress const deleteKey{juce::KeyPress::deleteKey};
#endif

struct ScopedBoxes
{
    std::vector<AlertHelper::Box> boxes;
    ScopedBoxes()
    {
        AlertHelper::setTestResponder([this](AlertHelper::Box& box) {
            boxes.push_back(box);
            return 0;
        });
    }
    ~ScopedBoxes() { AlertHelper::setTestResponder({}); }
};

/** A point inside a take's lane, at a sample. */
juce::Point<int> at(int sample, int lane)
{
    return {xOf(sample), yOf(lane)};
}

struct Case
{
    char const* name;
    std::function<void(Page&)> run;
};

// Takes used below are long (4 s = 192000 samples = 256 pixels), so presses well inside them miss
// the 8-pixel trim handles.
constexpr int takeFrames = 192000;

std::vector<Case> const editingCases = {
    {"a plain press on one of several selected takes keeps them; the release narrows to it",
     [](Page& p) {
         auto* a = p.addTake(0, 0, takeFrames);
         auto* b = p.addTake(1, 0, takeFrames);
         p.click(at(48000, 0));
         p.click(at(48000, 1), command);
         ASSERT_EQ(p.view->selectedAudioTakes, juce::Array<AudioTake*>({a, b}));
         p.press(at(48000, 0));
         EXPECT_EQ(p.view->selectedAudioTakes, juce::Array<AudioTake*>({a, b}));
         p.release(at(48000, 0), at(48000, 0), {}, false);
         EXPECT_EQ(p.view->selectedAudioTakes, juce::Array<AudioTake*>({a}));
     }},
    {"a press on an unselected take beside a group changes nothing and its drag draws a loop",
     [](Page& p) {
         auto* a = p.addTake(0, 0, takeFrames);
         auto* b = p.addTake(1, 0, takeFrames);
         auto* c = p.addTake(2, 0, takeFrames);
         p.click(at(48000, 0));
         p.click(at(48000, 1), command);
         auto const before = recordTakes(p.engine);
         p.drag(at(48000, 2), at(96000, 2));
         EXPECT_EQ(p.view->selectedAudioTakes, juce::Array<AudioTake*>({a, b}));
         EXPECT_EQ(recordTakes(p.engine), before) << "nothing moved";
         EXPECT_EQ(c->startIndex, 0);
         EXPECT_EQ(p.engine.loopStartIndex.load(), 48000);
         EXPECT_EQ(p.engine.loopEndIndex.load(), 96000);
     }},
    {"a command-press adds a take and its release keeps it; on a selected take it removes it",
     [](Page& p) {
         auto* a = p.addTake(0, 0, takeFrames);
         auto* b = p.addTake(1, 0, takeFrames);
         p.click(at(48000, 0));
         p.press(at(48000, 1), command);
         EXPECT_EQ(p.view->selectedAudioTakes, juce::Array<AudioTake*>({a, b}));
         EXPECT_EQ(p.view->lastAddedAudioTake, b);
         p.release(at(48000, 1), at(48000, 1), command, false);
         EXPECT_EQ(p.view->selectedAudioTakes, juce::Array<AudioTake*>({a, b}));
         p.click(at(48000, 0), command);
         EXPECT_EQ(p.view->selectedAudioTakes, juce::Array<AudioTake*>({b}));
     }},
    {"a group dragged before sample 0 stops with its earliest take at 0, the others keep their distance",
     [](Page& p) {
         auto* a = p.addTake(0, 24000, takeFrames);
         auto* b = p.addTake(2, 96000, takeFrames);
         p.click(at(48000, 0));
         p.click(at(120000, 2), command);
         p.drag(at(120000, 2), at(0, 2));
         EXPECT_EQ(a->startIndex, 0);
         EXPECT_EQ(b->startIndex, 72000);
         EXPECT_EQ(a->endIndex - a->startIndex, takeFrames - 1) << "the take keeps its length";
         EXPECT_EQ(p.view->dragShiftSamples, 0);
         EXPECT_EQ(p.view->draggedAudioTake, nullptr);
     }},
    {"takes on tracks 1 and 6 dragged down three lanes move one lane only",
     [](Page& p) {
         auto* a = p.addTake(1, 0, takeFrames);
         auto* b = p.addTake(6, 0, takeFrames);
         p.click(at(48000, 1));
         p.click(at(48000, 6), command);
         p.drag(at(48000, 1), at(48000, 4));
         EXPECT_EQ(a->trackIndex, 2);
         EXPECT_EQ(b->trackIndex, 7);
         EXPECT_EQ(p.takesOf(2), std::vector<AudioTake*>({a}));
         EXPECT_EQ(p.takesOf(7), std::vector<AudioTake*>({b}));
         EXPECT_TRUE(p.takesOf(1).empty());
         EXPECT_TRUE(p.takesOf(6).empty());
         EXPECT_EQ(a->startIndex, 0) << "no time shift";
     }},
    {"a selection dragged by zero samples to another lane changes track and goes on top",
     [](Page& p) {
         auto* a = p.addTake(0, 0, takeFrames);
         auto* under = p.addTake(3, 0, takeFrames);
         p.click(at(48000, 0));
         p.drag(at(48000, 0), at(48000, 3));
         EXPECT_EQ(p.takesOf(3), std::vector<AudioTake*>({under, a}));
         EXPECT_EQ(a->trackIndex, 3);
         EXPECT_EQ(a->startIndex, 0);
     }},
    {"a release with the command key leaves the takes and adds shifted copies that share their audio",
     [](Page& p) {
         auto* a = p.addTake(0, 0, takeFrames);
         p.click(at(48000, 0));
         p.press(at(48000, 0));
         p.dragTo(at(48000, 0), at(96000, 1), command);
         p.release(at(48000, 0), at(96000, 1), command);
         EXPECT_EQ(a->startIndex, 0);
         EXPECT_EQ(p.takesOf(0), std::vector<AudioTake*>({a}));
         ASSERT_EQ(p.takesOf(1).size(), 1u);
         AudioTake* copy = p.takesOf(1)[0];
         EXPECT_EQ(copy->startIndex, 48000);
         EXPECT_EQ(copy->trackIndex, 1);
         EXPECT_EQ(copy->buffer.get(), a->buffer.get()) << "a copy never duplicates the audio";
         EXPECT_EQ(p.view->selectedAudioTakes, juce::Array<AudioTake*>({a}));
     }},
    {"trims reach 0 but never pass it, and never make the start reach the end",
     [](Page& p) {
         auto* a = p.addTake(0, 48000, takeFrames); // x 324 … 580
         p.click(at(96000, 0));
         // Start handle: drag right by 10 pixels, then far left of the take's start.
         juce::Point<int> const startHandle{xOf(48000) + 2, yOf(0)};
         p.drag(startHandle, startHandle + juce::Point<int>(10, 0));
         EXPECT_EQ(a->startIndexOffset, 10 * samplesPerPixel);
         p.drag({xOf(48000 + 7500) + 2, yOf(0)}, {xOf(0), yOf(0)});
         EXPECT_EQ(a->startIndexOffset, 0) << "raised to 0";
         // Past the end: the offset stays where the span still holds a frame.
         p.press(startHandle);
         p.dragTo(startHandle, startHandle + juce::Point<int>(200, 0));
         int const kept = a->startIndexOffset;
         p.dragTo(startHandle, startHandle + juce::Point<int>(400, 0));
         EXPECT_EQ(a->startIndexOffset, kept) << "a span would become empty: not applied";
         p.release(startHandle, startHandle + juce::Point<int>(400, 0));
         EXPECT_LT(a->getVisibleStart(), a->getVisibleEnd());
         a->startIndexOffset = 0;
         p.engine.tracks[0]->publishAudioTakes();
         // End handle: left by 20 pixels, then right past the end.
         juce::Point<int> const endHandle{xOf(48000 + takeFrames) - 3, yOf(0)};
         p.drag(endHandle, endHandle - juce::Point<int>(20, 0));
         EXPECT_EQ(a->endIndexOffset, -20 * samplesPerPixel);
         juce::Point<int> const movedEnd{xOf(48000 + takeFrames - 15000) - 3, yOf(0)};
         p.drag(movedEnd, movedEnd + juce::Point<int>(100, 0));
         EXPECT_EQ(a->endIndexOffset, 0) << "lowered to 0";
         p.drag(endHandle, endHandle - juce::Point<int>(600, 0));
         EXPECT_LT(a->getVisibleStart(), a->getVisibleEnd());
         EXPECT_EQ(a->startIndex, 48000) << "a trim never moves the take";
         EXPECT_EQ(p.view->trimStartAudioTake, nullptr);
         EXPECT_EQ(p.view->trimEndAudioTake, nullptr);
     }},
    {"with snap at 120 BPM a take starting at 10000 dragged by 30000 samples lands on 24000",
     [](Page& p) {
         p.engine.snapEnabled = true;
         p.engine.setBpm(120.0f);
         auto* a = p.addTake(0, 10000, 48000);
         p.click(at(30000, 0));
         ASSERT_EQ(p.view->selectedAudioTakes, juce::Array<AudioTake*>({a}));
         p.drag(at(30000, 0), at(60000, 0));
         EXPECT_EQ(a->startIndex, 24000);
         EXPECT_EQ(a->endIndex, 24000 + 48000 - 1);
     }},
    {"delete does nothing while playing and deletes the selection when stopped",
     [](Page& p) {
         auto* a = p.addTake(0, 0, takeFrames);
         p.click(at(48000, 0));
         p.engine.setPlayingState(State::playing);
         EXPECT_FALSE(p.key(deleteKey));
         EXPECT_EQ(p.takesOf(0), std::vector<AudioTake*>({a}));
         p.engine.setPlayingState(State::stopped);
         EXPECT_TRUE(p.key(deleteKey));
         EXPECT_TRUE(p.takesOf(0).empty());
         EXPECT_TRUE(p.view->selectedAudioTakes.isEmpty());
     }},
    {"the cut key removes the selection while playing, keeps it on the clipboard, and pastes at the head",
     [](Page& p) {
         p.addTake(2, 0, takeFrames);
         p.addTake(4, 48000, takeFrames);
         p.click(at(24000, 2));
         p.click(at(96000, 4), command);
         p.engine.setPlayingState(State::playing);
         EXPECT_TRUE(p.key(Page::command('X')));
         EXPECT_EQ(p.takeCount(), 0);
         p.engine.setPlayingState(State::stopped);
         // Lane 6 selected, the head at 2 s: the takes of tracks 2 and 4 land on 6 and 7.
         p.click({xOf(96000), yOf(6)});
         ASSERT_EQ(p.view->selectedTrackComponent, p.view->audioTrackComponents[6]);
         ASSERT_EQ(p.engine.playHeadPosition.load(), 96000);
         EXPECT_TRUE(p.key(Page::command('V')));
         ASSERT_EQ(p.takesOf(6).size(), 1u);
         ASSERT_EQ(p.takesOf(7).size(), 1u);
         EXPECT_EQ(p.takesOf(6)[0]->startIndex, 96000);
         EXPECT_EQ(p.takesOf(7)[0]->startIndex, 96000 + 48000);
         EXPECT_EQ(p.view->selectedAudioTakes.size(), 2);
         EXPECT_EQ(p.view->clipboard->takes.size(), 2) << "the clipboard keeps its takes";
         EXPECT_TRUE(p.key(Page::command('V')));
         EXPECT_EQ(p.takeCount(), 4);
         EXPECT_EQ(p.takesOf(6)[0]->buffer.get(), p.takesOf(6)[1]->buffer.get()) << "pastes share the audio";
     }},
    {"copy and cut with nothing selected, and paste with an empty clipboard, are used and do nothing",
     [](Page& p) {
         p.view->clipboard->clear();
         p.addTake(0, 0, takeFrames);
         EXPECT_TRUE(p.key(Page::command('C')));
         EXPECT_TRUE(p.key(Page::command('X')));
         EXPECT_TRUE(p.key(Page::command('V')));
         EXPECT_EQ(p.takeCount(), 1);
         EXPECT_FALSE(p.key(juce::KeyPress('q', command, 0)));
     }},
    {"cut mode splits the take under the press into two halves sharing its audio",
     [](Page& p) {
         auto* a = p.addTake(1, 0, takeFrames);
         p.view->scissorsMode = true;
         p.click(at(96000, 1));
         ASSERT_EQ(p.takesOf(1).size(), 2u);
         EXPECT_EQ(a->getVisibleEnd(), 96000);
         EXPECT_EQ(p.takesOf(1)[1]->getVisibleStart(), 96000);
         EXPECT_EQ(p.takesOf(1)[1]->buffer.get(), a->buffer.get());
         EXPECT_EQ(a->startIndex, 0) << "cut mode never moves";
     }},
    {"a click inside the loop toggles strict mode without moving the head; outside it moves the head",
     [](Page& p) {
         p.engine.setLoopRegionSeconds(1.0f, 3.0f, false);
         juce::Point<int> const inLoop{xOf(96000), 60};
         p.click(inLoop);
         EXPECT_TRUE(p.engine.isLoopStrictMode());
         EXPECT_EQ(p.engine.playHeadPosition.load(), 0);
         p.click({xOf(240000), 60});
         EXPECT_EQ(p.engine.playHeadPosition.load(), 240000);
     }},
    {"with the loop on and strict, a click outside the loop puts the head at the loop start",
     [](Page& p) {
         p.engine.setLoopRegionSeconds(1.0f, 3.0f, false);
         p.engine.loopArmed.store(true);
         p.engine.setLoopStrictMode(true);
         p.click({xOf(240000), yOf(2)});
         EXPECT_EQ(p.engine.playHeadPosition.load(), 48000);
         p.click({xOf(96000), yOf(2)});
         EXPECT_EQ(p.engine.playHeadPosition.load(), 96000);
     }},
    {"a drag in the time bar outside the loop replaces it, on beats with snap",
     [](Page& p) {
         p.engine.setLoopRegionSeconds(1.0f, 2.0f, false);
         p.engine.snapEnabled = true;
         p.drag({xOf(250000), 60}, {xOf(130000), 60});
         EXPECT_EQ(p.engine.loopStartIndex.load(), 120000) << "5 beats";
         EXPECT_EQ(p.engine.loopEndIndex.load(), 240000) << "10 beats";
         EXPECT_FALSE(p.view->creatingLoop) << "the release ends it";
     }},
    {"a loop moved by many drag events keeps its length and stops at 0",
     [](Page& p) {
         p.engine.setLoopRegionSeconds(1.0f, 3.0f, false);
         int const length = p.engine.loopEndIndex.load() - p.engine.loopStartIndex.load();
         p.drag({xOf(120000), 60}, {xOf(120000) + 64, 60}, {}, 16);
         EXPECT_EQ(p.engine.loopStartIndex.load(), 96000);
         EXPECT_EQ(p.engine.loopEndIndex.load() - p.engine.loopStartIndex.load(), length);
         p.drag({xOf(150000), 60}, {xOf(150000) - 500, 60}, {}, 9);
         EXPECT_EQ(p.engine.loopStartIndex.load(), 0);
         EXPECT_EQ(p.engine.loopEndIndex.load() - p.engine.loopStartIndex.load(), length);
         EXPECT_EQ(p.view->loopMoveStartSeconds, -1.0f);
     }},
    {"the loop edges drag by their handles and never past each other",
     [](Page& p) {
         p.engine.setLoopRegionSeconds(1.0f, 3.0f, false);
         p.drag({xOf(48000) + 2, 60}, {xOf(72000) + 2, 60});
         EXPECT_EQ(p.engine.loopStartIndex.load(), sampleOf(xOf(72000) + 2));
         p.drag({xOf(144000) - 3, 60}, {xOf(24000), 60}, {}, 1);
         EXPECT_EQ(p.engine.loopEndIndex.load(), 144000) << "an end before the start is ignored";
         p.drag({xOf(144000) - 3, 60}, {xOf(192000), 60}, {}, 1);
         EXPECT_EQ(p.engine.loopEndIndex.load(), 192000);
     }},
    {"a release during recording cancels a move and a track drag; a later release commits nothing",
     [](Page& p) {
         auto* a = p.addTake(0, 0, takeFrames);
         p.engine.tracks[5]->setRecordingState(true);
         p.click(at(48000, 0));
         p.press(at(48000, 0));
         p.dragTo(at(48000, 0), at(96000, 0));
         ASSERT_EQ(p.view->dragShiftSamples, 48000);
         p.engine.setPlayingState(State::recording);
         p.release(at(48000, 0), at(96000, 0));
         EXPECT_EQ(p.view->dragShiftSamples, 0) << "the preview snaps back";
         EXPECT_EQ(p.view->draggedAudioTake, nullptr);
         // A track drag released while recording.
         p.drag({100, yOf(0)}, {100, yOf(3)});
         EXPECT_EQ(p.view->draggedTrackComponent, nullptr);
         p.engine.setPlayingState(State::stopped);
         p.click({xOf(400000), yOf(4)});
         EXPECT_EQ(a->startIndex, 0);
         EXPECT_EQ(p.engine.tracks[0]->getName(), "Track 1");
         ASSERT_FALSE(p.takesOf(0).empty());
         EXPECT_EQ(p.takesOf(0)[0], a);
         for (auto* take : p.takesOf(0))
             EXPECT_TRUE(take == a || !take->consolidated) << "no copy was made";
     }},
    {"moving track 0 onto lane 3 gives the order 1 2 3 0 4 5 6 7, the takes with their tracks",
     [](Page& p) {
         auto* a = p.addTake(0, 0, takeFrames);
         auto* b = p.addTake(3, 0, takeFrames);
         std::vector<AudioTrack*> before(p.engine.tracks.begin(), p.engine.tracks.end());
         p.drag({100, yOf(0)}, {100, yOf(3)});
         std::vector<AudioTrack*> const expected{before[1], before[2], before[3], before[0],
                                                 before[4], before[5], before[6], before[7]};
         EXPECT_EQ(std::vector<AudioTrack*>(p.engine.tracks.begin(), p.engine.tracks.end()), expected);
         for (int i = 0; i < 8; ++i)
         {
             EXPECT_EQ(p.engine.tracks[i]->getIndex(), i);
             EXPECT_EQ(&p.view->audioTrackComponents[i]->getTrack(), p.engine.tracks[i]);
         }
         EXPECT_EQ(a->trackIndex, 3);
         EXPECT_EQ(b->trackIndex, 2);
         EXPECT_EQ(p.takesOf(3), std::vector<AudioTake*>({a}));
     }},
    {"a click on nothing moves the head, empties the selection and selects the lane",
     [](Page& p) {
         p.addTake(0, 0, takeFrames);
         p.click(at(48000, 0));
         p.click({xOf(300000), yOf(5)});
         EXPECT_TRUE(p.view->selectedAudioTakes.isEmpty());
         EXPECT_EQ(p.engine.playHeadPosition.load(), 300000);
         EXPECT_EQ(p.view->selectedTrackComponent, p.view->audioTrackComponents[5]);
         p.click({xOf(24000), 60}, Mods(Mods::shiftModifier));
         EXPECT_EQ(p.engine.playHeadPosition.load(), 300000) << "not with a modifier held";
     }},
};

TEST(LooperTimelineEditing, EditingCases)
{
    for (auto const& c : editingCases)
    {
        SCOPED_TRACE(c.name);
        Page page;
        c.run(page);
    }
}

TEST(LooperTimelineEditing, CursorTellsWhatAPressWouldStart)
{
    Page p;
    p.addTake(0, 48000, takeFrames);
    p.engine.setLoopRegionSeconds(6.0f, 8.0f, false);
    using C = juce::MouseCursor;
    struct Row
    {
        char const* name;
        juce::Point<int> at;
        Mods mods;
        C::StandardCursorType cursor;
    } const rows[] = {
        {"a take", at(96000, 0), {}, C::NormalCursor},
        {"a take with a button down", at(96000, 0), Mods(Mods::leftButtonModifier), C::UpDownLeftRightResizeCursor},
        {"a take with the command key", at(96000, 0), command, C::CopyingCursor},
        {"a take's start handle", {xOf(48000) + 2, yOf(0)}, {}, C::LeftRightResizeCursor},
        {"a take's end handle", {xOf(48000 + takeFrames) - 3, yOf(0)}, {}, C::LeftRightResizeCursor},
        {"the loop's start handle", {xOf(288000) + 2, 60}, {}, C::LeftRightResizeCursor},
        {"the loop's end handle", {xOf(384000) - 2, 60}, {}, C::LeftRightResizeCursor},
        {"inside the loop", {xOf(336000), 60}, {}, C::DraggingHandCursor},
        {"an empty lane", {xOf(96000), yOf(4)}, {}, C::IBeamCursor},
        {"the controller column", {100, yOf(4)}, {}, C::NormalCursor},
    };
    for (auto const& row : rows)
    {
        p.pointer = {row.at, row.mods};
        EXPECT_TRUE(p.view->getMouseCursor() == C(row.cursor)) << row.name;
    }
    p.view->scissorsMode = true;
    p.pointer = {at(96000, 0), {}};
    EXPECT_TRUE(p.view->getMouseCursor() == C(C::NormalCursor)) << "cut mode over the lanes";
    p.view->scissorsMode = false;
    p.click(at(96000, 0));
    p.press(at(96000, 0));
    p.dragTo(at(96000, 0), at(120000, 0));
    p.pointer = {at(120000, 0), Mods(Mods::leftButtonModifier)};
    EXPECT_TRUE(p.view->getMouseCursor() == C(C::UpDownLeftRightResizeCursor)) << "a pending move";
    p.pointer = {at(120000, 0), command};
    EXPECT_TRUE(p.view->getMouseCursor() == C(C::CopyingCursor)) << "a pending copy";
}

TEST(LooperTimelineEditing, TakeListsChangeOnlyAtTheRelease)
{
    Page p;
    auto* a = p.addTake(0, 0, takeFrames);
    p.addTake(1, 0, takeFrames);
    p.click(at(48000, 0));
    p.click(at(48000, 1), command);
    auto const before = recordTakes(p.engine);
    p.press(at(48000, 0));
    for (int i = 1; i <= 20; ++i)
    {
        p.dragTo(at(48000, 0), {xOf(48000) + 5 * i, yOf(0) + 4 * i});
        ASSERT_EQ(recordTakes(p.engine), before) << "drag event " << i;
    }
    EXPECT_EQ(p.view->dragShiftSamples, 100 * samplesPerPixel);
    EXPECT_EQ(p.view->getCurrentDraggingAudioTakeVerticalIndexShift(), 1);
    p.release(at(48000, 0), {xOf(48000) + 100, yOf(0) + 80});
    EXPECT_NE(recordTakes(p.engine), before);
    EXPECT_EQ(a->trackIndex, 1);
    EXPECT_EQ(a->startIndex, 75000);
}

TEST(LooperTimelineEditing, AReplacedTakeListEmptiesTheSelection)
{
    Page p;
    p.addTake(0, 0, takeFrames);
    p.click(at(48000, 0));
    ASSERT_TRUE(p.key(Page::command('C')));
    ASSERT_EQ(p.view->selectedAudioTakes.size(), 1);
    std::vector<std::unique_ptr<AudioTake>> none;
    p.engine.tracks[0]->replaceAudioTakes(std::move(none));
    // The next event sees the replacement before touching a pointer.
    p.press({xOf(96000), yOf(3)});
    EXPECT_TRUE(p.view->selectedAudioTakes.isEmpty());
    EXPECT_EQ(p.view->lastAddedAudioTake, nullptr);
    EXPECT_FALSE(p.key(deleteKey) && p.takeCount() != 0);
}

TEST(LooperTimelineEditing, PastingIntoALooperAtAnotherRateConvertsTheTakes)
{
    Page source;
    source.addTake(0, 48000, 48000);
    source.click(at(72000, 0));
    EXPECT_TRUE(source.key(Page::command('C')));
    Page target;
    target.engine.setSampleRate(96000.0f);
    ASSERT_EQ(&target.view->clipboard.get(), &source.view->clipboard.get()) << "one clipboard per process";
    target.engine.playHeadPosition.store(0);
    EXPECT_TRUE(target.key(Page::command('V')));
    ASSERT_EQ(target.takesOf(0).size(), 1u);
    auto* pasted = target.takesOf(0)[0];
    EXPECT_EQ(pasted->getNumFrames(), 96000);
    EXPECT_EQ(pasted->startIndex, 0);
    EXPECT_EQ(pasted->endIndex, 95999);
    EXPECT_TRUE(AudioTrack::isPlayable(*pasted));
}

TEST(LooperTimelineEditing, Snapshots)
{
    Page p;
    auto* a = p.addTake(0, 48000, takeFrames);
    p.addTake(2, 0, 2 * takeFrames);
    p.click(at(96000, 0));
    p.click(at(96000, 2), command);
    Sarvik::testing::writeSnapshot(*p.view, "selection");
    p.press(at(96000, 0));
    p.dragTo(at(96000, 0), at(200000, 1));
    EXPECT_NE(p.view->draggedAudioTake, nullptr);
    Sarvik::testing::writeSnapshot(*p.view, "move_preview");
    p.release(at(96000, 0), at(200000, 1));
    ASSERT_EQ(a->trackIndex, 1);
    juce::Point<int> const handle{xOf(a->startIndex) + 2, yOf(1)};
    p.press(handle);
    p.dragTo(handle, handle + juce::Point<int>(60, 0));
    EXPECT_EQ(p.view->trimStartAudioTake, a);
    Sarvik::testing::writeSnapshot(*p.view, "trim");
    p.release(handle, handle + juce::Point<int>(60, 0));
    p.press({xOf(400000), 60});
    p.dragTo({xOf(400000), 60}, {xOf(600000), 60});
    EXPECT_TRUE(p.view->creatingLoop);
    Sarvik::testing::writeSnapshot(*p.view, "loop_being_drawn");
    p.release({xOf(400000), 60}, {xOf(600000), 60});
}
} // namespace
