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
#include "Source/tests/support/LooperWindowFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <juce_audio_formats/juce_audio_formats.h>
#include <string>

namespace
{
::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_looper_timeline_editing_test_");

using namespace LooperEditing;
using State = KobalAudioProcessor::PlayingState;
using Mods = juce::ModifierKeys;
// JUCE maps this modifier to Cmd on a Mac and to Ctrl elsewhere, so one constant serves the
// presses, drags and releases on both.
Mods const command{Mods::commandModifier};

#if JUCE_MAC
// The key a Mac labels delete reports itself as backspace, so the delete case has to send that
// code there.
juce::KeyPress const deleteKey{juce::KeyPress::backspaceKey};
#else
juce::KeyPress const deleteKey{juce::KeyPress::deleteKey};
#endif

using SarvikTestSupport::ScopedBoxes;

/** A point inside a take's lane, at a sample. */
juce::Point<int> at(int sample, int lane)
{
    // The fixtures' scale is 750 samples to a pixel (192000 samples over 256 pixels), so a
    // multiple of 750 converts to a pixel without rounding. Sample 48000, for instance, lies
    // exactly 64 pixels right of sample 0.
    return {xOf(sample), yOf(lane)};
}

// One editing scenario. The body returns void because the ASSERT macros leave the function they
// stand in with a plain return. A fatal failure therefore ends that scenario alone and the runner
// goes on to the next.
struct Case
{
    // Handed to SCOPED_TRACE by the runner, so a failure inside the shared test says which
    // scenario it came from.
    char const* name;
    // Receives a freshly built page, so a scenario can count on an untouched engine and view. The
    // clipboard is the exception, because it belongs to the process and carries over.
    std::function<void(Page&)> run;
};

// Takes used below are long (4 s = 192000 samples = 256 pixels), so presses well inside them miss
// the 8-pixel trim handles.
constexpr int takeFrames = 192000;

// Built during static initialisation, before main. That works because the entries hold just names
// and lambdas; a page, which needs the environment registered above, is created when the test
// runs.
std::vector<Case> const editingCases = {
    {"a plain press on one of several selected takes keeps them; the release narrows to it",
     [](Page& p) {
         auto* a = p.addTake(0, 0, takeFrames);
         auto* b = p.addTake(1, 0, takeFrames);
         p.click(at(48000, 0));
         p.click(at(48000, 1), command);
         ASSERT_EQ(p.view->selectedAudioTakes, juce::Array<AudioTake*>({a, b}));
         // A plain press can't yet tell a click from the start of a group drag, so the selection
         // must survive it. The release comes back at the same point, which makes it a click and
         // leaves just the pressed take.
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
         // The pressed take isn't part of the group, so the gesture is treated as if it began on
         // empty space. The loop takes the drag's two ends, 48000 and 96000, and the group stays
         // selected.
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
         // The toggle happened at the press. If the release toggled or narrowed as well, b would
         // drop out again or a would be lost.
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
         // The pointer asks for -120000 samples, but the earliest take has just 24000 to give. The
         // whole group is limited to -24000, so b goes from 96000 to 72000 and the distance of
         // 72000 between the two is kept.
         p.drag(at(120000, 2), at(0, 2));
         EXPECT_EQ(a->startIndex, 0);
         EXPECT_EQ(b->startIndex, 72000);
         EXPECT_EQ(a->endIndex - a->startIndex, takeFrames - 1) << "the take keeps its length";
         // Both preview fields must be cleared by the release, otherwise the takes would go on
         // being drawn as if the drag were still under way.
         EXPECT_EQ(p.view->dragShiftSamples, 0);
         EXPECT_EQ(p.view->draggedAudioTake, nullptr);
     }},
    {"takes on tracks 1 and 6 dragged down three lanes move one lane only",
     [](Page& p) {
         auto* a = p.addTake(1, 0, takeFrames);
         auto* b = p.addTake(6, 0, takeFrames);
         p.click(at(48000, 1));
         p.click(at(48000, 6), command);
         // The pressed take has room for three lanes, but the one on track 6 can go down by one
         // before it reaches the last track, 7. The smallest room in the group decides for all, so
         // 1 becomes 2 and 6 becomes 7.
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
         // The list order is the stacking order, with the last entry on top. The arriving take is
         // therefore expected after the one that was already there.
         EXPECT_EQ(p.takesOf(3), std::vector<AudioTake*>({under, a}));
         EXPECT_EQ(a->trackIndex, 3);
         EXPECT_EQ(a->startIndex, 0);
     }},
    {"a release with the command key leaves the takes and adds shifted copies that share their audio",
     [](Page& p) {
         auto* a = p.addTake(0, 0, takeFrames);
         p.click(at(48000, 0));
         // The press comes without the command key, because a command-press on a selected take
         // would remove it from the selection. The key joins in during the drag, and its state at
         // the release is what turns the move into a copy.
         p.press(at(48000, 0));
         p.dragTo(at(48000, 0), at(96000, 1), command);
         p.release(at(48000, 0), at(96000, 1), command);
         EXPECT_EQ(a->startIndex, 0);
         EXPECT_EQ(p.takesOf(0), std::vector<AudioTake*>({a}));
         ASSERT_EQ(p.takesOf(1).size(), 1u);
         AudioTake* copy = p.takesOf(1)[0];
         EXPECT_EQ(copy->startIndex, 48000);
         EXPECT_EQ(copy->trackIndex, 1);
         // Comparing the buffer pointers, not the samples, shows that original and copy hold the
         // same audio object.
         EXPECT_EQ(copy->buffer.get(), a->buffer.get()) << "a copy never duplicates the audio";
         EXPECT_EQ(p.view->selectedAudioTakes, juce::Array<AudioTake*>({a}));
     }},
    {"trims reach 0 but never pass it, and never make the start reach the end",
     [](Page& p) {
         auto* a = p.addTake(0, 48000, takeFrames); // x 324 … 580
         p.click(at(96000, 0));
         // Start handle: drag right by 10 pixels, then far left of the take's start.
         juce::Point<int> const startHandle{xOf(48000) + 2, yOf(0)};
         // Ten pixels are 7500 samples. The handle follows the visible start, which is why the
         // next drag begins at 48000 + 7500.
         p.drag(startHandle, startHandle + juce::Point<int>(10, 0));
         EXPECT_EQ(a->startIndexOffset, 10 * samplesPerPixel);
         // The pointer goes 76 pixels left, which is -57000 samples and would give an offset of
         // -49500. Audio before the take's first frame doesn't exist, so the result is held at 0.
         p.drag({xOf(48000 + 7500) + 2, yOf(0)}, {xOf(0), yOf(0)});
         EXPECT_EQ(a->startIndexOffset, 0) << "raised to 0";
         // Past the end: the offset stays where the span still holds a frame.
         p.press(startHandle);
         // 200 pixels are 150000 samples, still inside the 192000 of the take, so this offset is
         // applied. The 400 pixels of the next event are 300000, past the end, and that event is
         // left out while the earlier value stays.
         p.dragTo(startHandle, startHandle + juce::Point<int>(200, 0));
         int const kept = a->startIndexOffset;
         p.dragTo(startHandle, startHandle + juce::Point<int>(400, 0));
         EXPECT_EQ(a->startIndexOffset, kept) << "a span would become empty: not applied";
         p.release(startHandle, startHandle + juce::Point<int>(400, 0));
         EXPECT_LT(a->getVisibleStart(), a->getVisibleEnd());
         // The start trim is undone by hand so that the end handle is tested on the full span of
         // 192000 samples again.
         a->startIndexOffset = 0;
         p.engine.tracks[0]->publishAudioTakes();
         // End handle: left by 20 pixels, then right past the end.
         juce::Point<int> const endHandle{xOf(48000 + takeFrames) - 3, yOf(0)};
         // The end offset counts backwards from the take's end and is zero or negative: 20 pixels
         // to the left give -15000.
         p.drag(endHandle, endHandle - juce::Point<int>(20, 0));
         EXPECT_EQ(a->endIndexOffset, -20 * samplesPerPixel);
         juce::Point<int> const movedEnd{xOf(48000 + takeFrames - 15000) - 3, yOf(0)};
         // 100 pixels to the right are 75000 samples, which would turn -15000 into +60000, past
         // the recorded audio. The offset is held at 0.
         p.drag(movedEnd, movedEnd + juce::Point<int>(100, 0));
         EXPECT_EQ(a->endIndexOffset, 0) << "lowered to 0";
         // 600 pixels are 450000 samples, more than twice the take's length. The exact offset
         // depends on the drag events in between, so the check is just that the visible span isn't
         // empty.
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
         // The drag would put the start at 10000 + 30000 = 40000. A beat at 120 BPM is 24000
         // samples, and the position goes down to the beat before it, 24000, although 48000 is
         // nearer. It is the resulting start that snaps, not the distance dragged.
         p.drag(at(30000, 0), at(60000, 0));
         EXPECT_EQ(a->startIndex, 24000);
         EXPECT_EQ(a->endIndex, 24000 + 48000 - 1);
     }},
    {"delete does nothing while playing and deletes the selection when stopped",
     [](Page& p) {
         auto* a = p.addTake(0, 0, takeFrames);
         p.click(at(48000, 0));
         p.engine.setPlayingState(State::playing);
         // A false result means the key was not used, so it can still be handled elsewhere. The
         // cut key differs here: it works during playback too.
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
         // Both takes leave their tracks here, yet the paste further down still needs them. The
         // clipboard must therefore hold takes of its own rather than point into the track lists.
         EXPECT_TRUE(p.key(Page::command('X')));
         EXPECT_EQ(p.takeCount(), 0);
         p.engine.setPlayingState(State::stopped);
         // Lane 6 selected, the head at 2 s: the takes of tracks 2 and 4 land on 6 and 7.
         p.click({xOf(96000), yOf(6)});
         ASSERT_EQ(p.view->selectedTrackComponent, p.view->audioTrackComponents[6]);
         ASSERT_EQ(p.engine.playHeadPosition.load(), 96000);
         // The topmost clipboard track lands on the selected lane and the others keep their
         // distance to it: track 2 goes to 6, and track 4 would go to 8 but stops at the last one,
         // 7. In time the earliest take starts at the head, 96000, and the other one 48000 later.
         EXPECT_TRUE(p.key(Page::command('V')));
         ASSERT_EQ(p.takesOf(6).size(), 1u);
         ASSERT_EQ(p.takesOf(7).size(), 1u);
         EXPECT_EQ(p.takesOf(6)[0]->startIndex, 96000);
         EXPECT_EQ(p.takesOf(7)[0]->startIndex, 96000 + 48000);
         EXPECT_EQ(p.view->selectedAudioTakes.size(), 2);
         EXPECT_EQ(p.view->clipboard->takes.size(), 2) << "the clipboard keeps its takes";
         // The second paste finds the head and the selected lane unchanged, so its takes lie
         // exactly over the first ones: four takes, two on each of the two tracks.
         EXPECT_TRUE(p.key(Page::command('V')));
         EXPECT_EQ(p.takeCount(), 4);
         EXPECT_EQ(p.takesOf(6)[0]->buffer.get(), p.takesOf(6)[1]->buffer.get()) << "pastes share the audio";
     }},
    {"copy and cut with nothing selected, and paste with an empty clipboard, are used and do nothing",
     [](Page& p) {
         // The clipboard is shared by the whole process, so takes cut or copied in an earlier
         // scenario would still be there and the paste below would add them.
         p.view->clipboard->clear();
         p.addTake(0, 0, takeFrames);
         // The key counts as used even though there is nothing to copy, so it doesn't travel on to
         // another handler. A command key the page has no use for, such as Q below, does return
         // false.
         EXPECT_TRUE(p.key(Page::command('C')));
         EXPECT_TRUE(p.key(Page::command('X')));
         EXPECT_TRUE(p.key(Page::command('V')));
         EXPECT_EQ(p.takeCount(), 1);
         EXPECT_FALSE(p.key(juce::KeyPress('q', command, 0)));
     }},
    {"the cut key never removes the take being recorded, the others go in any state",
     [](Page& p) {
         auto* a = p.addTake(3, 0, takeFrames);
         p.engine.tracks[3]->setRecordingState(true);
         // Entering the recording state with an armed track adds the take that will receive the
         // audio. It is second in the list and not consolidated, the mark by which editing tells
         // it from finished takes.
         p.engine.setPlayingState(State::recording);
         auto const list = p.takesOf(3);
         ASSERT_EQ(list.size(), 2u);
         AudioTake* pending = list[1];
         ASSERT_FALSE(pending->consolidated);
         p.click(at(48000, 3));
         ASSERT_EQ(p.view->selectedAudioTakes, juce::Array<AudioTake*>({a})) << "a click never selects it";
         // Put into the selection by hand, since a click won't do it. This shows that the cut
         // itself leaves out the pending take and doesn't just rely on the selection rules.
         p.view->selectedAudioTakes.add(pending);
         EXPECT_TRUE(p.key(Page::command('X')));
         // The finished take is gone and the pending one remains. Removing the pending take would
         // pull the recording's destination away in the middle of it.
         EXPECT_EQ(p.takesOf(3), std::vector<AudioTake*>({pending}));
         EXPECT_NE(p.engine.tracks[3]->getRecording(), nullptr) << "the recording goes on";
     }},
    {"a take cut by the key during its trim ends the trim",
     [](Page& p) {
         p.addTake(0, 48000, takeFrames);
         juce::Point<int> const handle{xOf(48000) + 2, yOf(0)};
         // There is no click first. The press on the handle both starts the trim and selects the
         // take, otherwise the cut key below would have nothing to remove.
         p.press(handle);
         p.dragTo(handle, handle + juce::Point<int>(5, 0));
         ASSERT_NE(p.view->trimStartAudioTake, nullptr);
         EXPECT_TRUE(p.key(Page::command('X')));
         // The trim refers to the take by pointer. The pointer has to be cleared with the cut,
         // because the drag and the release that follow would otherwise go through it to a take
         // that has left the track.
         EXPECT_EQ(p.view->trimStartAudioTake, nullptr);
         p.dragTo(handle, handle + juce::Point<int>(9, 0));
         p.release(handle, handle + juce::Point<int>(9, 0));
         EXPECT_EQ(p.takeCount(), 0);
     }},
    {"cut mode splits the take under the press into two halves sharing its audio",
     [](Page& p) {
         auto* a = p.addTake(1, 0, takeFrames);
         p.view->scissorsMode = true;
         // The original keeps the left half and the new take is the right one, added after it.
         // Both edges are at 96000, so the halves meet without a gap, and the shared buffer means
         // that a cut costs no audio memory.
         p.click(at(96000, 1));
         ASSERT_EQ(p.takesOf(1).size(), 2u);
         EXPECT_EQ(a->getVisibleEnd(), 96000);
         EXPECT_EQ(p.takesOf(1)[1]->getVisibleStart(), 96000);
         EXPECT_EQ(p.takesOf(1)[1]->buffer.get(), a->buffer.get());
         EXPECT_EQ(a->startIndex, 0) << "cut mode never moves";
     }},
    {"a click inside the loop toggles strict mode without moving the head; outside it moves the head",
     [](Page& p) {
         // One to three seconds are samples 48000 to 144000 at 48 kHz. The height of 60 used for
         // the clicks lies in the time bar, above the lanes.
         p.engine.setLoopRegionSeconds(1.0f, 3.0f, false);
         juce::Point<int> const inLoop{xOf(96000), 60};
         p.click(inLoop);
         EXPECT_TRUE(p.engine.isLoopStrictMode());
         EXPECT_EQ(p.engine.playHeadPosition.load(), 0);
         // The loop is strict by now but not armed, so the head goes to the clicked sample. Arming
         // it as well changes the result, as the next case shows.
         p.click({xOf(240000), 60});
         EXPECT_EQ(p.engine.playHeadPosition.load(), 240000);
     }},
    {"with the loop on and strict, a click outside the loop puts the head at the loop start",
     [](Page& p) {
         p.engine.setLoopRegionSeconds(1.0f, 3.0f, false);
         // Strict mode limits the head only while the loop is armed, so both are set. The click at
         // 240000 then ends at the loop start, 48000, while the one at 96000, inside the loop, is
         // taken as it is.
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
         // Drawn from right to left, so the ends have to be put in order. With beats of 24000
         // samples, 130000 becomes 120000 and 250000 becomes 240000.
         p.drag({xOf(250000), 60}, {xOf(130000), 60});
         EXPECT_EQ(p.engine.loopStartIndex.load(), 120000) << "5 beats";
         EXPECT_EQ(p.engine.loopEndIndex.load(), 240000) << "10 beats";
         EXPECT_FALSE(p.view->creatingLoop) << "the release ends it";
     }},
    {"a loop moved by many drag events keeps its length and stops at 0",
     [](Page& p) {
         p.engine.setLoopRegionSeconds(1.0f, 3.0f, false);
         int const length = p.engine.loopEndIndex.load() - p.engine.loopStartIndex.load();
         // 64 pixels are one second, spread over 16 drag events. The loop must end exactly 48000
         // further on, which fails if the shift is added up event by event with rounding or is
         // applied again to a loop that has already moved.
         p.drag({xOf(120000), 60}, {xOf(120000) + 64, 60}, {}, 16);
         EXPECT_EQ(p.engine.loopStartIndex.load(), 96000);
         EXPECT_EQ(p.engine.loopEndIndex.load() - p.engine.loopStartIndex.load(), length);
         // 500 pixels left are 375000 samples, but the loop starts at 96000. It stops at 0 as a
         // whole: if the start alone were held there, the loop would get shorter.
         p.drag({xOf(150000), 60}, {xOf(150000) - 500, 60}, {}, 9);
         EXPECT_EQ(p.engine.loopStartIndex.load(), 0);
         EXPECT_EQ(p.engine.loopEndIndex.load() - p.engine.loopStartIndex.load(), length);
         // The value -1 means that no loop move is going on. Zero couldn't serve for that, since
         // it is a valid start time.
         EXPECT_EQ(p.view->loopMoveStartSeconds, -1.0f);
     }},
    {"the loop edges drag by their handles and never past each other",
     [](Page& p) {
         p.engine.setLoopRegionSeconds(1.0f, 3.0f, false);
         p.drag({xOf(48000) + 2, 60}, {xOf(72000) + 2, 60});
         // The edge goes to the sample under the pointer and doesn't keep the 2 pixels by which
         // the handle was grabbed, so the start is 73500 and not 72000.
         EXPECT_EQ(p.engine.loopStartIndex.load(), sampleOf(xOf(72000) + 2));
         // The last argument asks for a single drag event. With several, the ones on the way would
         // still lie after the loop start and would move the end, and the value checked below
         // would no longer be 144000.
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
         // The state changes between the last drag event and the release, so the release has to
         // look at it again. A check made at the press alone would let the move through.
         p.engine.setPlayingState(State::recording);
         p.release(at(48000, 0), at(96000, 0));
         EXPECT_EQ(p.view->dragShiftSamples, 0) << "the preview snaps back";
         EXPECT_EQ(p.view->draggedAudioTake, nullptr);
         // A track drag released while recording.
         p.drag({100, yOf(0)}, {100, yOf(3)});
         EXPECT_EQ(p.view->draggedTrackComponent, nullptr);
         p.engine.setPlayingState(State::stopped);
         // A click elsewhere after the recording. If the cancelled gestures had left a pending
         // shift or track behind, this release would apply it.
         p.click({xOf(400000), yOf(4)});
         EXPECT_EQ(a->startIndex, 0);
         // The track's name shows that the first place still holds the same track, so the
         // cancelled track drag didn't change the order.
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
         // The dragged track takes the place of the lane it is dropped on, and the tracks between
         // move up by one: 1, 2 and 3 go to 0, 1 and 2, while 4 to 7 stay.
         p.drag({100, yOf(0)}, {100, yOf(3)});
         std::vector<AudioTrack*> const expected{before[1], before[2], before[3], before[0],
                                                 before[4], before[5], before[6], before[7]};
         EXPECT_EQ(std::vector<AudioTrack*>(p.engine.tracks.begin(), p.engine.tracks.end()), expected);
         // A track's stored index and its lane component both have to follow the new order. A
         // stale index would send later edits to the wrong track, and a stale component would show
         // another track's takes.
         for (int i = 0; i < 8; ++i)
         {
             EXPECT_EQ(p.engine.tracks[i]->getIndex(), i);
             EXPECT_EQ(&p.view->audioTrackComponents[i]->getTrack(), p.engine.tracks[i]);
         }
         // The takes store a track index of their own, which has to be renumbered as well: a goes
         // with its track from 0 to 3, and b moves up from 3 to 2.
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
         // The same kind of click on the time bar would move the head to 24000 without the shift
         // key.
         p.click({xOf(24000), 60}, Mods(Mods::shiftModifier));
         EXPECT_EQ(p.engine.playHeadPosition.load(), 300000) << "not with a modifier held";
     }},
};

// Runs the whole table in one test. Each page lives for one turn of the loop, so takes, loop and
// play state don't reach the next scenario.
TEST(LooperTimelineEditing, EditingCases)
{
    for (auto const& c : editingCases)
    {
        SCOPED_TRACE(c.name);
        Page page;
        c.run(page);
    }
}

// The cursor's kind is compared, not the cursor: JUCE builds its copying cursor from an embedded
// GIF picture whose decoder trips the undefined-behaviour checker.
TEST(LooperTimelineEditing, CursorTellsWhatAPressWouldStart)
{
    Page p;
    p.addTake(0, 48000, takeFrames);
    // The loop covers samples 288000 to 384000 and the take ends at 240000, so no row has to deal
    // with both at once.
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
        // Sets the position and modifiers that the view reads when asked for its cursor. No mouse
        // event is sent, so a row can't change the selection or start a gesture.
        p.pointer = {row.at, row.mods};
        EXPECT_EQ(p.view->getMouseCursorType(), row.cursor) << row.name;
    }
    p.view->scissorsMode = true;
    p.pointer = {at(96000, 0), {}};
    EXPECT_EQ(p.view->getMouseCursorType(), C::NormalCursor) << "cut mode over the lanes";
    p.view->scissorsMode = false;
    p.click(at(96000, 0));
    p.press(at(96000, 0));
    // The drag is left open, because the last two checks are about the cursor while a move is
    // pending.
    p.dragTo(at(96000, 0), at(120000, 0));
    p.pointer = {at(120000, 0), Mods(Mods::leftButtonModifier)};
    EXPECT_EQ(p.view->getMouseCursorType(), C::UpDownLeftRightResizeCursor) << "a pending move";
    // The pointer stays where it is and just the key changes. The cursor must follow the key's
    // present state, since that also decides between move and copy at the release.
    p.pointer = {at(120000, 0), command};
    EXPECT_EQ(p.view->getMouseCursorType(), C::CopyingCursor) << "a pending copy";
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
        // A slanting drag of 5 pixels right and 4 down per event. The takes as recorded must be
        // unchanged after each one, which means that the preview lives in the view's drag fields
        // and not in the takes.
        p.dragTo(at(48000, 0), {xOf(48000) + 5 * i, yOf(0) + 4 * i});
        ASSERT_EQ(recordTakes(p.engine), before) << "drag event " << i;
    }
    // After 20 events the pointer is 100 pixels right and 80 down: 100 times 750 are 75000
    // samples, and 80 pixels count as one lane.
    EXPECT_EQ(p.view->dragShiftSamples, 100 * samplesPerPixel);
    EXPECT_EQ(p.view->getCurrentDraggingAudioTakeVerticalIndexShift(), 1);
    p.release(at(48000, 0), {xOf(48000) + 100, yOf(0) + 80});
    EXPECT_NE(recordTakes(p.engine), before);
    // The release applies the values last previewed, one lane down and 75000 samples on.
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
    // Replaces the list behind the view's back, as loading a project does. The view still has the
    // old take in its selection and as the last one added.
    p.engine.tracks[0]->replaceAudioTakes(std::move(none));
    // The next event sees the replacement before touching a pointer.
    p.press({xOf(96000), yOf(3)});
    EXPECT_TRUE(p.view->selectedAudioTakes.isEmpty());
    EXPECT_EQ(p.view->lastAddedAudioTake, nullptr);
    // The delete key may answer either way here. What isn't accepted is a key that reports being
    // used while a take is left.
    EXPECT_FALSE(p.key(deleteKey) && p.takeCount() != 0);
}

TEST(LooperTimelineEditing, PastingIntoALooperAtAnotherRateConvertsTheTakes)
{
    Page source;
    source.addTake(0, 48000, 48000);
    source.click(at(72000, 0));
    EXPECT_TRUE(source.key(Page::command('C')));
    Page target;
    // The target runs at twice the rate of the copied take. The one second of audio has to become
    // 96000 frames, otherwise it would play at double speed and an octave too high.
    target.engine.setSampleRate(96000.0f);
    ASSERT_EQ(&target.view->clipboard.get(), &source.view->clipboard.get()) << "one clipboard per process";
    target.engine.playHeadPosition.store(0);
    EXPECT_TRUE(target.key(Page::command('V')));
    ASSERT_EQ(target.takesOf(0).size(), 1u);
    auto* pasted = target.takesOf(0)[0];
    EXPECT_EQ(pasted->getNumFrames(), 96000);
    // The take started at 48000 in the source. A paste is placed by the head, here at 0, and not
    // by the old position.
    EXPECT_EQ(pasted->startIndex, 0);
    // The end index names the last frame and is inclusive, so 96000 frames from 0 end at 95999.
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
    // A plain press on one of two selected takes keeps both, so the preview in the next snapshot
    // shows the group moving and not a single take.
    p.press(at(96000, 0));
    p.dragTo(at(96000, 0), at(200000, 1));
    EXPECT_NE(p.view->draggedAudioTake, nullptr);
    Sarvik::testing::writeSnapshot(*p.view, "move_preview");
    p.release(at(96000, 0), at(200000, 1));
    ASSERT_EQ(a->trackIndex, 1);
    // Worked out from the take's new start, because 104000 samples aren't a whole number of pixels
    // and the drop position is therefore rounded.
    juce::Point<int> const handle{xOf(a->startIndex) + 2, yOf(1)};
    p.press(handle);
    p.dragTo(handle, handle + juce::Point<int>(60, 0));
    EXPECT_EQ(p.view->trimStartAudioTake, a);
    Sarvik::testing::writeSnapshot(*p.view, "trim");
    p.release(handle, handle + juce::Point<int>(60, 0));
    p.press({xOf(400000), 60});
    p.dragTo({xOf(400000), 60}, {xOf(600000), 60});
    // The snapshot has to be taken before the release, which ends the drawing.
    EXPECT_TRUE(p.view->creatingLoop);
    Sarvik::testing::writeSnapshot(*p.view, "loop_being_drawn");
    p.release({xOf(400000), 60}, {xOf(600000), 60});
}
} // namespace

namespace
{
/** A folder of its own under the temporary folder, removed with its contents afterwards. */
struct ScratchFolder
{
    ScratchFolder()
    {
        // A modifiable string, because mkdtemp writes the unique name over the six X characters in
        // place. Its result points into this same string, so the string has to live until the path
        // has been copied.
        std::string pattern =
            (juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName() + "/looper_drop_test_XXXXXX")
                .toStdString();
        char const* made = ::mkdtemp(pattern.data());
        folder = made != nullptr ? juce::File(juce::String::fromUTF8(made)) : juce::File();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }
    juce::File operator/(char const* name) const { return folder.getChildFile(name); }
    juce::File folder;
};

/** A WAV file of frames at a rate; channel c holds a sine of its own (silence for long files). */
bool writeWav(juce::File const& file, double rate, int channels, int frames, int bits, bool silent = false)
{
    // A juce::FileOutputStream opened on an existing file writes at its end. Without the deletion
    // a second call would append to the old WAV file.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer completes the header's sizes when it is destroyed, so the file can be read
    // properly once this function has returned and not before.
    std::unique_ptr<juce::AudioFormatWriter> writer{
        wav.createWriterFor(new juce::FileOutputStream(file), rate, static_cast<unsigned int>(channels), bits, {}, 0)};
    if (writer == nullptr)
        return false;
    // Written in pieces of 65536 frames, so that a file of nearly 17 million frames doesn't need a
    // buffer of that size.
    constexpr int piece = 1 << 16;
    juce::AudioBuffer<float> block(channels, piece);
    for (int at = 0; at < frames; at += piece)
    {
        // The last piece is usually shorter: 100000 frames give one of 65536 and one of 34464. The
        // sine is computed from the position in the file, not in the piece, so it runs on smoothly
        // across the joint.
        int const n = std::min(piece, frames - at);
        // Channel c peaks at 0.2 times c + 1, so four channels give 0.2, 0.4, 0.6 and 0.8. None of
        // them clips, and the peak alone tells which channel ended up in a take.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample(c, i, silent ? 0.0f : 0.2f * (c + 1) * std::sin(0.05f * (c + 1) * float(at + i)));
        if (!writer->writeFromAudioSampleBuffer(block, 0, n))
            return false;
    }
    return true;
}

/** A WAV header that claims far more 8-bit mono frames than an int can count, with a little data. */
bool writeOversizedWav(juce::File const& file)
{
    juce::MemoryOutputStream out;
    // JUCE's writeInt and writeShort put the low byte first, which is the byte order that RIFF
    // files use.
    auto u32 = [&](juce::uint32 v) { out.writeInt(static_cast<int>(v)); };
    auto u16 = [&](int v) { out.writeShort(static_cast<short>(v)); };
    out.write("RIFF", 4);
    u32(0xfffffff0u);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    out.write("data", 4);
    // The claimed size is 4294967248 bytes. At one byte per frame that many frames don't fit an
    // int, whose limit is 2147483647. With 16-bit samples the count would be 2147483624 and would
    // just fit, which is why the format is 8-bit mono.
    u32(0xffffffd0u);
    // Unsigned 8-bit samples have their zero line at 128, so the little data there is holds
    // silence.
    for (int i = 0; i < 4096; ++i)
        out.writeByte(static_cast<char>(128));
    return file.replaceWithData(out.getData(), out.getDataSize());
}

juce::File mp3Fixture()
{
    // The folder comes from a macro that the build has to define. The MP3 is a stored file because
    // JUCE has no MP3 encoder of its own to make one here.
    return juce::File(TAVREL_TEST_DATA_DIR).getChildFile("looper-drop/tone-48k-mono.mp3");
}

float peakOf(AudioTake const& take, int channel)
{
    // One number that stands for a channel's content. It is enough to tell the test sines apart
    // and to notice audio that was lost or replaced by silence.
    return take.buffer->getMagnitude(channel, 0, take.getNumFrames());
}

// Members are destroyed in reverse order, after the pages local to a test. The folder therefore
// goes last, when the looper no longer uses the files in it.
class LooperFileDrop : public ::testing::Test
{
protected:
    ScratchFolder scratch;
    ScopedBoxes boxes;
};

TEST_F(LooperFileDrop, ReadableFilesBecomeTakesAndTheOthersAreNamedInOneBox)
{
    Page p;
    ASSERT_TRUE(writeWav(scratch / "stereo.wav", 48000.0, 2, 24000, 16));
    ASSERT_TRUE(writeWav(scratch / "quad.wav", 48000.0, 4, 12000, 24));
    ASSERT_TRUE(writeWav(scratch / "at44.wav", 44100.0, 1, 44100, 16));
    ASSERT_TRUE(writeWav(scratch / "cut.wav", 48000.0, 2, 48000, 16));
    ASSERT_TRUE((scratch / "notaudio.wav").replaceWithText("this is not audio"));
    ASSERT_TRUE(writeOversizedWav(scratch / "huge.wav"));
    ASSERT_TRUE(mp3Fixture().existsAsFile());
    ASSERT_TRUE(mp3Fixture().copyFileTo(scratch / "tone.mp3"));
    {
        juce::MemoryBlock whole;
        ASSERT_TRUE((scratch / "cut.wav").loadFileAsData(whole));
        // The header still promises 48000 frames while half of the bytes are gone, so the file
        // opens normally and fails later, when its samples are read.
        ASSERT_TRUE((scratch / "cut.wav").replaceWithData(whole.getData(), whole.getSize() / 2));
        ASSERT_TRUE(mp3Fixture().loadFileAsData(whole));
        ASSERT_TRUE((scratch / "cut.mp3").replaceWithData(whole.getData(), whole.getSize() / 2 + 101));
    }
    // The order matters: file number i goes to track 1 + i, held at 7. A file that can't be added
    // still uses up its place, so quad.wav lands on 4 although notaudio.wav before it is refused,
    // and at44.wav lands on 7.
    juce::StringArray const files{
        (scratch / "stereo.wav").getFullPathName(),   (scratch / "tone.mp3").getFullPathName(),
        (scratch / "notaudio.wav").getFullPathName(), (scratch / "quad.wav").getFullPathName(),
        (scratch / "cut.wav").getFullPathName(),      (scratch / "huge.wav").getFullPathName(),
        (scratch / "at44.wav").getFullPathName(),     (scratch / "cut.mp3").getFullPathName()};
    EXPECT_TRUE(p.view->isInterestedInFileDrag(files));
    EXPECT_FALSE(p.view->isInterestedInFileDrag({(scratch / "a.flac").getFullPathName()}));
    // These paths don't exist, so the decision during a drag rests on the extension, whatever its
    // case. The contents are examined at the drop.
    EXPECT_TRUE(p.view->isInterestedInFileDrag({"/x/UPPER.WAV", "/x/b.Mp3"}));

    // The flag marks files hovering over the view. The drop has to clear it as well, or the view
    // would go on showing a drag that has ended.
    p.view->fileDragEnter(files, xOf(96000), yOf(1));
    EXPECT_TRUE(p.view->fileDragOver);
    p.view->filesDropped(files, xOf(96000), yOf(1));
    EXPECT_FALSE(p.view->fileDragOver);

    struct Row
    {
        char const* name;
        int track;  // -1: not added
        int frames; // 0: not checked exactly
    } const rows[] = {
        {"stereo.wav", 1, 24000}, {"tone.mp3", 2, 0},  {"notaudio.wav", -1, 0}, {"quad.wav", 4, 12000},
        {"cut.wav", -1, 0},       {"huge.wav", -1, 0}, {"at44.wav", 7, 48000},  {"cut.mp3", -1, 0},
    };
    ASSERT_EQ(boxes.boxes.size(), 1u) << "one box for every file not added";
    juce::String const message = boxes.boxes[0].message;

    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Searched by file name through all the tracks, so a take on a wrong track is found and
        // reported with its index, and a refused file is shown to be nowhere.
        AudioTake const* found = nullptr;
        for (auto* track : p.engine.tracks)
            for (auto* take : track->getAudioTakes())
                if (take->file.getFileName() == row.name)
                    found = take;
        if (row.track < 0)
        {
            EXPECT_EQ(found, nullptr);
            EXPECT_TRUE(message.contains(row.name));
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_FALSE(message.contains(row.name));
        EXPECT_EQ(found->trackIndex, row.track);
        EXPECT_EQ(found->startIndex, 96000) << "every file starts at the drop time";
        EXPECT_TRUE(found->imported);
        EXPECT_TRUE(AudioTrack::isPlayable(*found));
        if (row.frames > 0)
            EXPECT_EQ(found->getNumFrames(), row.frames);
    }
    // The MP3 is half a second at 48 kHz (the decoder adds up to a frame of lead-in at each end);
    // a mono file fills both channels. Cut-off files are damaged: the decoder fails at their end.
    auto const* tone = p.takesOf(2)[0];
    EXPECT_GE(tone->getNumFrames(), 24000);
    EXPECT_LE(tone->getNumFrames(), 24000 + 3 * 1152);
    EXPECT_GT(peakOf(*tone, 0), 0.3f);
    // Equal to the last bit, since both channels are filled from the same mono samples.
    EXPECT_EQ(peakOf(*tone, 0), peakOf(*tone, 1));
    // The four-channel file keeps its first two channels.
    auto const* quad = p.takesOf(4)[0];
    // 0.2 and 0.4 are the peaks written to channels 0 and 1. A mixdown of all four, or the last
    // two (0.6 and 0.8), would miss these values.
    EXPECT_NEAR(peakOf(*quad, 0), 0.2f, 0.01f);
    EXPECT_NEAR(peakOf(*quad, 1), 0.4f, 0.01f);
    // The message gives a reason for each file. A file that is too long, one that breaks off and
    // one that isn't audio at all have to be told apart.
    EXPECT_TRUE(message.contains("huge.wav: it is longer than the looper can hold"));
    EXPECT_TRUE(message.contains("cut.wav: it is damaged"));
    EXPECT_TRUE(message.contains("cut.mp3: it is damaged"));
    EXPECT_TRUE(message.contains("notaudio.wav: it isn't an audio file"));

    // Saved and loaded again, the dropped takes keep their audio.
    juce::File const project = scratch / "dropped.kbp";
    ASSERT_TRUE(p.engine.saveProject(project).wasOk());
    Page q;
    ASSERT_TRUE(q.engine.loadProject(project).wasOk());
    for (int t = 0; t < 8; ++t)
    {
        // A fatal check, because the loop below uses the same index for both lists and would read
        // past the end of the shorter one.
        ASSERT_EQ(q.takesOf(t).size(), p.takesOf(t).size()) << "track " << t;
        for (size_t k = 0; k < p.takesOf(t).size(); ++k)
        {
            auto const* a = p.takesOf(t)[k];
            auto const* b = q.takesOf(t)[k];
            EXPECT_EQ(b->startIndex, a->startIndex);
            EXPECT_EQ(b->endIndex, a->endIndex);
            EXPECT_TRUE(b->imported);
            EXPECT_NEAR(peakOf(*b, 0), peakOf(*a, 0), 1.0e-3f);
        }
    }
}

TEST_F(LooperFileDrop, ThreeFilesOnLaneSixGoToTracksSixSevenAndSeven)
{
    Page p;
    p.engine.snapEnabled = true; // 24000-sample beats at 120 BPM
    juce::StringArray files;
    for (auto const* name : {"one.wav", "two.wav", "three.wav"})
    {
        ASSERT_TRUE(writeWav(scratch / name, 48000.0, 2, 4800, 16));
        files.add((scratch / name).getFullPathName());
    }
    // Sample 100000 goes down to the beat at 96000. The lanes count on from 6: the second file
    // goes to 7, and the third would go to 8 but stays on 7, after the second in the list.
    p.view->filesDropped(files, xOf(100000), yOf(6));
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_EQ(p.takesOf(6).size(), 1u);
    ASSERT_EQ(p.takesOf(7).size(), 2u);
    for (auto* take : {p.takesOf(6)[0], p.takesOf(7)[0], p.takesOf(7)[1]})
        EXPECT_EQ(take->startIndex, 96000) << "the drop time, snapped to a beat";
    EXPECT_EQ(p.takesOf(7)[0]->file.getFileName(), "two.wav");
    // Outside the lanes nothing is dropped.
    p.view->filesDropped(files, xOf(100000), 60);
    EXPECT_EQ(p.takeCount(), 3);
}

TEST_F(LooperFileDrop, AFileTooLongToConvertInOnePieceIsConvertedInPieces)
{
    Page p;
    // The file is at 48 kHz, so a looper at 44.1 kHz has to convert it. At equal rates the limit
    // on a single conversion wouldn't come into play.
    p.engine.setSampleRate(44100.0f);
    // More than 2^24 frames at 48 kHz (5 min 50 s): beyond one conversion.
    int const frames = (1 << 24) + 48000;
    // Silent 8-bit mono keeps this to one byte per frame, about 17 MB, and saves computing the
    // sine 16825216 times.
    ASSERT_TRUE(writeWav(scratch / "long.wav", 48000.0, 1, frames, 8, true));
    p.view->filesDropped({(scratch / "long.wav").getFullPathName()}, xOf(0), yOf(0));
    EXPECT_TRUE(boxes.boxes.empty()) << (boxes.boxes.empty() ? juce::String() : boxes.boxes[0].message);
    ASSERT_EQ(p.takesOf(0).size(), 1u);
    auto const* take = p.takesOf(0)[0];
    // The pieces together must be as long as one conversion of the whole would be. If the length
    // were rounded piece by piece, the errors could add up to some frames more or less.
    EXPECT_EQ(take->getNumFrames(), KobalAudioProcessor::resampledLength(frames, 48000.0, 44100.0));
    EXPECT_EQ(take->endIndex - take->startIndex + 1, take->getNumFrames());
    EXPECT_TRUE(AudioTrack::isPlayable(*take));
}

TEST_F(LooperFileDrop, TakesSharingAudioAreSavedAsOneFileAndLoadedOnce)
{
    Page p;
    p.addTake(0, 0, 96000);
    p.view->scissorsMode = true;
    // With cut mode on, the click splits the take at 48000. The mode is switched off before the
    // next click, which would otherwise split the left half again instead of selecting it.
    p.click(at(48000, 0)); // two halves
    p.view->scissorsMode = false;
    p.click(at(24000, 0));
    ASSERT_TRUE(p.key(Page::command('C')));
    // The head is put beyond the end of the original take at 96000, so the pasted copy doesn't
    // overlap either half.
    p.engine.playHeadPosition.store(200000);
    ASSERT_TRUE(p.key(Page::command('V'))); // a pasted copy on track 0
    ASSERT_EQ(p.takesOf(0).size(), 3u);
    juce::File const project = scratch / "shared.kbp";
    ASSERT_TRUE(p.engine.saveProject(project).wasOk());
    auto const wavs = p.engine.getProjectAudioDataFolder(project).findChildFiles(juce::File::findFiles, false, "*.wav");
    // Three takes use the buffer, but the save writes it once. With a file for each take, the
    // project would store the same audio three times.
    EXPECT_EQ(wavs.size(), 1) << "one buffer, one file";
    Page q;
    ASSERT_TRUE(q.engine.loadProject(project).wasOk());
    auto const loaded = q.takesOf(0);
    ASSERT_EQ(loaded.size(), 3u);
    // Loading has to restore the sharing too: one buffer behind all three takes, not three equal
    // copies read from the same file.
    EXPECT_EQ(loaded[0]->buffer.get(), loaded[1]->buffer.get());
    EXPECT_EQ(loaded[0]->buffer.get(), loaded[2]->buffer.get());
    for (size_t k = 0; k < 3; ++k)
    {
        // The halves differ just in their trims, so these edges are what tells them apart after
        // loading. If the trims were lost, both would show the full two seconds.
        EXPECT_EQ(loaded[k]->getVisibleStart(), p.takesOf(0)[k]->getVisibleStart());
        EXPECT_EQ(loaded[k]->getVisibleEnd(), p.takesOf(0)[k]->getVisibleEnd());
    }
}
} // namespace
